/*
 * Draws a whole table cell by hand from the index's item roles. The row kind is read first: titles
 * and messages get a fixed background and return at once, while the other kinds share one path of
 * selection fill, icon and two text lines. The icons are loaded once in the constructor and only
 * read by paint.
 */
#include "ConnectionTableDelegate.h"

#include "DelegatePainting.h"
#include "ItemRoles.h"

#include <QPainter>

using namespace DelegatePainting;

ConnectionTableDelegate::ConnectionTableDelegate(QObject *p_pParent)
    : QAbstractItemDelegate(p_pParent)
    , m_icons(deviceTypeIcons())
    , m_vpnIcon(QPixmap(QStringLiteral(":/images/logo_ico_64x64_White.png")))
{
    // The shared map has no subnet entry, and without this one typeIcon would fall back to the
    // "UNKNOWN" icon.
    m_icons.insert(QStringLiteral("SUBNET"), QIcon(QPixmap(QStringLiteral(":/images/subnet.png"))));
}

ConnectionTableDelegate::~ConnectionTableDelegate() = default;

void ConnectionTableDelegate::paint(QPainter *p_pPainter, const QStyleOptionViewItem &p_option,
                                    const QModelIndex &p_index) const
{
    const QRect &rect = p_option.rect;
    const QString text = p_index.data(Qt::DisplayRole).toString();
    const int kind = p_index.data(ROLE_ROW_KIND).toInt();

    // The three kinds listed here return before fillSelection, so a selected title or message row
    // looks like an unselected one.
    switch (kind) {
    case ROW_VPN_TITLE:
        fill(p_pPainter, rect, QColor(140, 140, 140));
        drawIcon(p_pPainter, rect.adjusted(3, 5, -15, -5), m_vpnIcon);
        drawText(p_pPainter, rect.adjusted(29, 0, 0, 0), LEFT_CENTRE, QFont("Calibri", 12, QFont::Bold), Qt::white,
                 text);
        return;
    case ROW_GATEWAY_TITLE:
        fill(p_pPainter, rect, QColor(207, 207, 207));
        drawText(p_pPainter, rect.adjusted(3, 0, 0, 0), LEFT_CENTRE, QFont("Calibri", 11, QFont::Bold),
                 QColor(80, 80, 80), text.toUpper());
        return;
    case ROW_MESSAGE: {
        fill(p_pPainter, rect, Qt::white);
        // A copy, so the font in the view's option stays unchanged.
        QFont font = p_option.font;
        font.setItalic(true);
        font.setPointSize(10);
        drawText(p_pPainter, rect.adjusted(40, 0, 0, 0), LEFT_CENTRE, font, Qt::gray, text);
        return;
    }
    default:
        break;
    }

    // Gateways, subnets, devices and any further kind: one step of 50
    // pixels deeper per kind.
    const QColor textColour = fillSelection(p_pPainter, p_option, QColor(80, 80, 80));
    // ROW_GATEWAY (2) gives 0, ROW_SUBNET (3) 50 and ROW_DEVICE (4) 100; the text starts 50
    // further right, past the icon, so a device's at 150.
    const int indent = (kind - ROW_GATEWAY) * 50;
    drawIcon(p_pPainter, rect.adjusted(indent, 0, 0, 0), typeIcon(m_icons, p_index.data(ROLE_TYPE_TEXT).toString()));
    drawText(p_pPainter, rect.adjusted(indent + 50, 2, 0, 0), LEFT_TOP, QFont("Calibri", 11, QFont::Normal),
             textColour, text);
    drawText(p_pPainter, rect.adjusted(indent + 50, 0, 0, -8), LEFT_BOTTOM, QFont("Calibri", 8, QFont::Normal),
             textColour, p_index.data(ROLE_SECOND_LINE).toString());
}

QSize ConnectionTableDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return rowSizeHint();
}
