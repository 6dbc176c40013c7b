/*
 * Paints the entries of a grouped combo box, choosing the layout by the ROLE_GROUP text of each
 * index. The selection background goes down first and supplies the text colour for child entries;
 * headers then cover most of it with their own box.
 */
#include "VpnComboBoxDelegate.h"

#include "DelegatePainting.h"
#include "ItemRoles.h"

#include <QPainter>

using namespace DelegatePainting;

VpnComboBoxDelegate::VpnComboBoxDelegate(QObject *p_pParent)
    : QItemDelegate(p_pParent)
    , m_networksIcon(QPixmap(QStringLiteral(":/images/networks.png")))
{
}

VpnComboBoxDelegate::~VpnComboBoxDelegate() = default;

void VpnComboBoxDelegate::paint(QPainter *p_pPainter, const QStyleOptionViewItem &p_option,
                                const QModelIndex &p_index) const
{
    const QColor textColour = fillSelection(p_pPainter, p_option, Qt::black);
    const QString group = p_index.data(ROLE_GROUP).toString();
    const QString text = p_index.data(Qt::DisplayRole).toString();

    // An entry whose group is neither of the two values gets the selection background but no text.
    if (group == GROUP_PARENT) {
        const QRect header = p_option.rect.adjusted(5, 5, 0, -5);
        fillOutlined(p_pPainter, header, HEADER_BLUE, Qt::white);
        drawText(p_pPainter, header, LEFT_TOP, QFont("Franklin Gothic Medium Cond", 11, QFont::Bold), Qt::white,
                 text);
    } else if (group == GROUP_CHILD) {
        // The text starts at 5, or at 35 when the icon takes the space before it.
        int textStart = 5;
        if (p_index.data(ROLE_INDENT).toBool()) {
            drawIcon(p_pPainter, p_option.rect.adjusted(5, 0, 0, 0), m_networksIcon);
            textStart = 35;
        }
        drawText(p_pPainter, p_option.rect.adjusted(textStart, 0, 0, 0), LEFT_TOP,
                 QFont("Franklin Gothic Medium Cond", 11, QFont::Normal), textColour, text);
    }
}

QSize VpnComboBoxDelegate::sizeHint(const QStyleOptionViewItem &p_option, const QModelIndex &p_index) const
{
    // The base class's hint is handed on together with the index, so comboSizeHint() can work from
    // both.
    return comboSizeHint(p_index, QItemDelegate::sizeHint(p_option, p_index));
}
