/*
 * Paints combo box entries that are either group headers or children of a group, told apart by
 * ROLE_GROUP. The selection is filled first, then a header is drawn as a blue band or a child as
 * plain text; sizeHint gives headers a size of their own. An entry of neither sort gets the
 * selection fill but no text.
 */
#include "EditorsComboBoxDelegate.h"

#include "DelegatePainting.h"
#include "ItemRoles.h"

#include <QPainter>

using namespace DelegatePainting;

EditorsComboBoxDelegate::EditorsComboBoxDelegate(QObject *p_pParent)
    : QItemDelegate(p_pParent)
{
}

EditorsComboBoxDelegate::~EditorsComboBoxDelegate() = default;

void EditorsComboBoxDelegate::paint(QPainter *p_pPainter, const QStyleOptionViewItem &p_option,
                                    const QModelIndex &p_index) const
{
    const QColor textColour = fillSelection(p_pPainter, p_option, Qt::black);
    const int indent = p_index.data(ROLE_INDENT).toBool() ? 30 : 5;
    QRect textRect = p_option.rect.adjusted(indent, 0, 0, 0);
    const QString group = p_index.data(ROLE_GROUP).toString();
    const QString text = p_index.data(Qt::DisplayRole).toString();

    if (group == GROUP_PARENT) {
        // The band starts 5 pixels down, which leaves a gap above it, and covers the selection
        // fill from there on; the 9 below puts the text 4 pixels inside the band.
        fillOutlined(p_pPainter, p_option.rect.adjusted(-1, 5, 0, 0), HEADER_BLUE, Qt::white);
        textRect.adjust(0, 9, 0, 0);
        drawText(p_pPainter, textRect, LEFT_TOP, QFont("Franklin Gothic Medium Cond", 11, QFont::Bold), Qt::white,
                 text);
    } else if (group == GROUP_CHILD) {
        drawText(p_pPainter, textRect, LEFT_TOP, QFont("Franklin Gothic Medium Cond", 11, QFont::Normal),
                 textColour, text);
    }
}

QSize EditorsComboBoxDelegate::sizeHint(const QStyleOptionViewItem &p_option, const QModelIndex &p_index) const
{
    return comboSizeHint(p_index, QItemDelegate::sizeHint(p_option, p_index));
}
