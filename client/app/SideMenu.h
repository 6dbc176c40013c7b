#pragma once

class QListWidget;

// The main window's side menu: one entry per page (title, second line, icon
// and its white form when selected, the page number in SIDE_MENU_PAGE_ROLE),
// the gateways and users pages only for the organisation's administrator.
namespace SideMenu {

// Fills the list again and makes its first entry current.
void fill(QListWidget *p_pList, bool p_boAdmin);

} // namespace SideMenu
