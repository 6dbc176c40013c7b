#pragma once

#include "ItemRoles.h"

#include <QVariant>

class QStandardItem;
class QStandardItemModel;

// Rows of the grouped choosers (the main window's VPN selector, the editors'
// gateway, subnet and VPN choosers): group headers ("parent") that cannot be
// chosen, and entries ("child") that carry an id. The combo-box delegates
// paint them; the fillers add what their chooser needs to the returned item.
namespace GroupedChooser {

// Appends a header row. By default it is neither selectable nor enabled;
// p_removedFlags names other flags to take away instead.
QStandardItem *appendHeader(QStandardItemModel *p_pModel, const QString &p_sText,
                            Qt::ItemFlags p_removedFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled);

// Appends an entry row: ROLE_ID = p_id, ROLE_INDENT = p_boIndent.
QStandardItem *appendEntry(QStandardItemModel *p_pModel, const QString &p_sText, const QVariant &p_id,
                           bool p_boIndent);

} // namespace GroupedChooser
