/*
 * Builds the menu from a fixed table: fill() walks kSideMenu in order, leaves out administrator
 * entries for other users and stores texts, pixmaps and page number as item data, from which
 * PageSwitcher later reads the page.
 */
#include "SideMenu.h"

#include "ItemRoles.h"
#include "PageNumbers.h"

#include <QListWidget>
#include <QPixmap>

namespace {

struct SideMenuEntry
{
    const char *title;
    const char *subtitle;
    // Kept apart from the row because rows shift: SETTINGS is row 6 for an administrator but row 4
    // for others, with GATEWAYS and USERS left out.
    int page;
    const char *icon;
    const char *selectedIcon;
    bool adminOnly;
};

const SideMenuEntry kSideMenu[] = {
    {"MAP", "Show map", PAGE_MAP, ":/images/map.png", ":/images/map_white.png", false},
    {"CONNECTIONS", "Show connections", PAGE_CONNECTIONS, ":/images/connections.png",
     ":/images/connections_white.png", false},
    {"DEVICES", "Remote devices", PAGE_DEVICES, ":/images/devices.png", ":/images/devices_white.png", false},
    {"NETWORKS", "Manage networks", PAGE_NETWORKS, ":/images/networks.png", ":/images/networks_white.png",
     false},
    {"GATEWAYS", "Show gateways", PAGE_GATEWAYS, ":/images/gw_icon_1.png", ":/images/gw_icon_1_white.png",
     true},
    {"USERS", "Show users", PAGE_USERS, ":/images/users.png", ":/images/users_white.png", true},
    {"SETTINGS", "Manage settings", PAGE_SETTINGS, ":/images/settings.png", ":/images/settings_white.png",
     false},
};

} // namespace

void SideMenu::fill(QListWidget *p_pList, bool p_boAdmin)
{
    p_pList->clear();
    for (const SideMenuEntry &entry : kSideMenu) {
        if (entry.adminOnly && !p_boAdmin)
            continue;
        auto *item = new QListWidgetItem(p_pList);
        item->setData(Qt::DisplayRole, QString::fromLatin1(entry.title));
        item->setData(Qt::DecorationRole, QPixmap(QString::fromLatin1(entry.icon)));
        item->setData(ROLE_SECOND_LINE, QString::fromLatin1(entry.subtitle));
        item->setData(SIDE_MENU_PAGE_ROLE, entry.page);
        item->setData(ROLE_SELECTED_ICON, QPixmap(QString::fromLatin1(entry.selectedIcon)));
    }
    // Row 0 exists for both kinds of user, as the table's first entry is not adminOnly; keep that
    // when reordering.
    p_pList->setCurrentRow(0);
}
