/*
 * Supplies the drawing steps that item delegates share, as free functions without state of their
 * own. A delegate fills the background first and then draws icon and text, since later drawing
 * covers earlier. The functions that change the painter's pen, brush or font save and restore it,
 * so one call does not affect the next.
 */
#include "DelegatePainting.h"

#include "ItemRoles.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace DelegatePainting {

bool isSelected(const QStyleOptionViewItem &p_option)
{
    return p_option.state & QStyle::State_Selected;
}

// Paints nothing for an unselected row. The returned colour has to be passed on to drawText, or
// the text keeps its normal colour on the highlight.
QColor fillSelection(QPainter *p_pPainter, const QStyleOptionViewItem &p_option, const QColor &p_normalText)
{
    if (!isSelected(p_option))
        return p_normalText;
    p_pPainter->fillRect(p_option.rect, p_option.palette.highlight());
    return Qt::white;
}

void fill(QPainter *p_pPainter, const QRect &p_rect, const QColor &p_colour)
{
    p_pPainter->fillRect(p_rect, p_colour);
}

void fillOutlined(QPainter *p_pPainter, const QRect &p_rect, const QColor &p_fill, const QColor &p_outline)
{
    p_pPainter->save();
    p_pPainter->setPen(QPen(p_outline, 1, Qt::SolidLine));
    p_pPainter->setBrush(p_fill);
    // The 1-pixel pen adds a column on the right and a row at the bottom: a 10 x 10 rectangle
    // covers 11 x 11 pixels.
    p_pPainter->drawRect(p_rect);
    p_pPainter->restore();
}

void drawText(QPainter *p_pPainter, const QRect &p_rect, Qt::Alignment p_align, const QFont &p_font,
              const QColor &p_colour, const QString &p_sText)
{
    p_pPainter->save();
    p_pPainter->setFont(p_font);
    p_pPainter->setPen(QPen(p_colour, 1, Qt::SolidLine));
    p_pPainter->drawText(p_rect, int(p_align), p_sText);
    p_pPainter->restore();
}

void drawIcon(QPainter *p_pPainter, const QRect &p_rect, const QIcon &p_icon)
{
    p_icon.paint(p_pPainter, p_rect, LEFT_CENTRE, QIcon::Normal, QIcon::Off);
}

QSize comboSizeHint(const QModelIndex &p_index, QSize p_baseSize)
{
    if (p_index.data(ROLE_GROUP).toString() == GROUP_PARENT)
        return QSize(100, 30);
    return p_baseSize;
}

QSize rowSizeHint()
{
    return QSize(200, 60);
}

QMap<QString, QIcon> deviceTypeIcons()
{
    // Returned by value, so a delegate can insert entries of its own without changing another's
    // map.
    return {
        {QStringLiteral("PC_DESKTOP"), QIcon(QPixmap(QStringLiteral(":/images/ic_desktop.png")))},
        {QStringLiteral("HMI"), QIcon(QPixmap(QStringLiteral(":/images/ic_hmi.png")))},
        {QStringLiteral("PLC"), QIcon(QPixmap(QStringLiteral(":/images/ic_plc.png")))},
        {QStringLiteral("BOARD"), QIcon(QPixmap(QStringLiteral(":/images/pcb_icon.png")))},
        {QStringLiteral("UNKNOWN"), QIcon(QPixmap(QStringLiteral(":/images/device_icon.png")))},
        {QStringLiteral("GW"), QIcon(QPixmap(QStringLiteral(":/images/gw_48x48.png")))},
    };
}

QIcon typeIcon(const QMap<QString, QIcon> &p_icons, const QString &p_sType)
{
    // The match is exact, letter case included. A map without an "UNKNOWN" entry would give a null
    // icon, which paints nothing.
    return p_icons.value(p_sType, p_icons.value(QStringLiteral("UNKNOWN")));
}

} // namespace DelegatePainting
