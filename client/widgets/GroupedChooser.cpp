/*
 * Builds chooser rows as single items and tags each with its group role, so that a painter can
 * tell headers from entries.
 */
#include "GroupedChooser.h"

#include <QStandardItemModel>

namespace GroupedChooser {

QStandardItem *appendHeader(QStandardItemModel *p_pModel, const QString &p_sText, Qt::ItemFlags p_removedFlags)
{
    auto *item = new QStandardItem(p_sText);
    item->setData(GROUP_PARENT, ROLE_GROUP);
    // Only the named flags are cleared; the item's other default flags stay set.
    item->setFlags(item->flags() & ~p_removedFlags);
    p_pModel->appendRow(item);
    return item;
}

QStandardItem *appendEntry(QStandardItemModel *p_pModel, const QString &p_sText, const QVariant &p_id,
                           bool p_boIndent)
{
    auto *item = new QStandardItem(p_sText);
    item->setData(p_id, ROLE_ID);
    item->setData(p_boIndent, ROLE_INDENT);
    item->setData(GROUP_CHILD, ROLE_GROUP);
    p_pModel->appendRow(item);
    return item;
}

} // namespace GroupedChooser
