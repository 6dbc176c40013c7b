#pragma once

#include <QString>
#include <Qt>

// Item roles of the lists and tables that the client paints itself. The
// display role holds the first line; the fillers (pages, editors, main
// window) and the delegates that paint the items read these by name.

constexpr int ROLE_ID = Qt::UserRole;               // combo boxes: the entry's id
constexpr int ROLE_SECOND_LINE = Qt::UserRole + 1;  // tables, side menu: second line
constexpr int ROLE_INDENT = Qt::UserRole + 1;       // combo boxes: indent flag (bool)
constexpr int ROLE_TYPE_TEXT = Qt::UserRole + 2;    // tables: type text that picks the icon
constexpr int ROLE_ROW_KIND = Qt::UserRole + 3;     // connections page: row kind (int)
constexpr int ROLE_AUTO_DISCOVERY = Qt::UserRole + 3; // device tables: auto-discovery flag
constexpr int ROLE_SELECTED_ICON = Qt::UserRole + 3;  // side menu: icon when selected
constexpr int ROLE_GROUP = Qt::AccessibleDescriptionRole; // combo boxes: GROUP_PARENT or GROUP_CHILD

// Values of ROLE_GROUP: a group header and an entry under it.
static const QString GROUP_PARENT = QStringLiteral("parent");
static const QString GROUP_CHILD = QStringLiteral("child");
