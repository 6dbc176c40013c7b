#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QMap>
#include <QRect>
#include <QSize>

class QModelIndex;
class QPainter;
class QString;
class QStyleOptionViewItem;

// What the client's item delegates share: the selection fill, text and icon
// drawing with their alignments, and the two size-hint rules.
namespace DelegatePainting {

constexpr Qt::Alignment LEFT_TOP = Qt::AlignLeft | Qt::AlignTop;
constexpr Qt::Alignment LEFT_CENTRE = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment LEFT_BOTTOM = Qt::AlignLeft | Qt::AlignBottom;

// The blue of group headers and the combo boxes' accents.
const QColor HEADER_BLUE(0, 155, 219);

bool isSelected(const QStyleOptionViewItem &p_option);

// Selected: fills the rectangle with the palette's highlight, without
// outline, and returns white; otherwise returns p_normalText.
QColor fillSelection(QPainter *p_pPainter, const QStyleOptionViewItem &p_option, const QColor &p_normalText);

// Fills a rectangle without outline.
void fill(QPainter *p_pPainter, const QRect &p_rect, const QColor &p_colour);
// Fills a rectangle and outlines it (1-pixel solid pen).
void fillOutlined(QPainter *p_pPainter, const QRect &p_rect, const QColor &p_fill, const QColor &p_outline);

void drawText(QPainter *p_pPainter, const QRect &p_rect, Qt::Alignment p_align, const QFont &p_font,
              const QColor &p_colour, const QString &p_sText);
// Normal mode, off state, left-centre in the rectangle.
void drawIcon(QPainter *p_pPainter, const QRect &p_rect, const QIcon &p_icon);

// Combo delegates: 100 x 30 for a group header, else the base's size.
QSize comboSizeHint(const QModelIndex &p_index, QSize p_baseSize);
// Side menu and tables: 200 x 60 for every item.
QSize rowSizeHint();

// The icons of the device types that both device tables know, by type text.
QMap<QString, QIcon> deviceTypeIcons();
// The icon of a type text; a text not in the map takes the "UNKNOWN" icon.
QIcon typeIcon(const QMap<QString, QIcon> &p_icons, const QString &p_sType);

} // namespace DelegatePainting
