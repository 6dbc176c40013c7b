/*
 * Draws each menu row by hand from the data roles of its index. paint() picks background, text
 * colour and icon by the selection state, then places the icon and two lines of text at fixed
 * pixel offsets. The layers go on in that order because each later one covers what lies beneath.
 * The height comes from the shared rowSizeHint(), so the offsets in paint() have to suit that
 * size.
 */
#include "SideMenuDelegate.h"

#include "DelegatePainting.h"
#include "ItemRoles.h"

#include <QLinearGradient>
#include <QPainter>

using namespace DelegatePainting;

namespace {

// The item's icon roles hold pixmaps; an icon is taken as well.
QIcon iconOf(const QVariant &p_value)
{
    if (p_value.userType() == QMetaType::QIcon)
        return p_value.value<QIcon>();
    const QPixmap pixmap = p_value.value<QPixmap>();
    // A role that is not set gives a null pixmap and so a null icon, which tells paint() to leave
    // out the icon column.
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

void drawEdges(QPainter *p_pPainter, const QRect &p_rect, const QColor &p_colour)
{
    // Saving and restoring the painter keeps this pen from reaching the text and the rows drawn
    // next.
    p_pPainter->save();
    p_pPainter->setPen(QPen(p_colour, 1, Qt::SolidLine));
    p_pPainter->drawLine(p_rect.topLeft(), p_rect.topRight());
    p_pPainter->drawLine(p_rect.topRight(), p_rect.bottomRight());
    p_pPainter->drawLine(p_rect.bottomRight(), p_rect.bottomLeft());
    p_pPainter->drawLine(p_rect.bottomLeft(), p_rect.topLeft());
    p_pPainter->restore();
}

} // namespace

SideMenuDelegate::SideMenuDelegate(QObject *p_pParent)
    : QAbstractItemDelegate(p_pParent)
{
}

SideMenuDelegate::~SideMenuDelegate() = default;

void SideMenuDelegate::paint(QPainter *p_pPainter, const QStyleOptionViewItem &p_option,
                             const QModelIndex &p_index) const
{
    const QRect &rect = p_option.rect;
    QColor textColour;
    QIcon icon;
    if (isSelected(p_option)) {
        QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
        gradient.setColorAt(0.0, QColor(119, 213, 247));
        gradient.setColorAt(0.9, QColor(27, 134, 183));
        gradient.setColorAt(1.0, QColor(0, 120, 174));
        p_pPainter->fillRect(rect, gradient);
        drawEdges(p_pPainter, rect, QColor(0, 90, 131));
        textColour = Qt::white;
        icon = iconOf(p_index.data(ROLE_SELECTED_ICON));
    } else {
        fill(p_pPainter, rect, QColor(53, 53, 53));
        drawEdges(p_pPainter, rect, QColor(211, 211, 211));
        textColour = QColor(200, 200, 200);
        icon = iconOf(p_index.data(Qt::DecorationRole));
    }

    // Without an icon the text begins at the left margin of 10; with one it moves to 55 to clear
    // it.
    int textStart = 10;
    if (!icon.isNull()) {
        drawIcon(p_pPainter, rect.adjusted(10, 10, -10, -10), icon);
        textStart = 55;
    }
    // The title's area stops 30 above the bottom edge and the subtitle's starts 30 below the top,
    // so in a row 60 high they meet in the middle.
    drawText(p_pPainter, rect.adjusted(textStart, 0, -10, -30), LEFT_BOTTOM, QFont("Verdana", 10, QFont::Normal),
             textColour, p_index.data(Qt::DisplayRole).toString());
    drawText(p_pPainter, rect.adjusted(textStart, 30, -10, 0), LEFT_TOP, QFont("Arial Narrow", 8, QFont::Normal),
             textColour, p_index.data(ROLE_SECOND_LINE).toString());
}

QSize SideMenuDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return rowSizeHint();
}
