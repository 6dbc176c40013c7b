#pragma once

#include <Qt>

// Page numbers of the main window's page stack (fixed by the order in which
// its form adds the pages) and the two special requests. Pages and editors
// ask for a page with one of these numbers; any other number changes nothing.

constexpr int PAGE_PREVIOUS = -1; // the page shown before the last switch

constexpr int PAGE_DEVICES = 0;
constexpr int PAGE_NETWORKS = 1;
constexpr int PAGE_USERS = 2;
constexpr int PAGE_SETTINGS = 3;
constexpr int PAGE_EDITOR_NET = 4;
constexpr int PAGE_EDITOR_USER = 5;
constexpr int PAGE_GATEWAYS = 6;
constexpr int PAGE_EDITOR_GW = 7;
constexpr int PAGE_EDITOR_DEV = 8;
constexpr int PAGE_MAP = 9;
// Reached only through the side menu: a page request for 10 changes nothing.
constexpr int PAGE_CONNECTIONS = 10;

constexpr int PAGE_FROM_MENU = 100; // the page of the current side-menu item

// Item role of a side-menu item that holds its page number.
constexpr int SIDE_MENU_PAGE_ROLE = Qt::UserRole + 2;
