/*
 * Paints a device cell from the index's item roles: selection fill, icon, then two lines of text.
 * The kind given to the constructor is fixed for the delegate's life and decides whether paint
 * draws at all. The icon map is filled once in the constructor and only read by paint.
 */
#include "DeviceTableDelegate.h"

#include "DelegatePainting.h"
#include "ItemRoles.h"

#include <QPainter>

using namespace DelegatePainting;

DeviceTableDelegate::DeviceTableDelegate(QObject *p_pParent, int p_iKind)
    : QAbstractItemDelegate(p_pParent)
    , m_iKind(p_iKind)
    , m_icons(deviceTypeIcons())
{
    m_icons.insert(QStringLiteral("AUTO-DISCOVERY"), QIcon(QPixmap(QStringLiteral(":/images/unknown-dev.png"))));
}

DeviceTableDelegate::~DeviceTableDelegate() = default;

void DeviceTableDelegate::paint(QPainter *p_pPainter, const QStyleOptionViewItem &p_option,
                                const QModelIndex &p_index) const
{
    // Only the device column is drawn this way.
    if (m_iKind != KIND_DEVICE)
        return;
    const QColor textColour = fillSelection(p_pPainter, p_option, QColor(80, 80, 80));
    // The auto-discovery flag outranks the type text, so a flagged row shows that icon whatever
    // its type.
    const QIcon icon = p_index.data(ROLE_AUTO_DISCOVERY).toBool()
                           ? m_icons.value(QStringLiteral("AUTO-DISCOVERY"))
                           : typeIcon(m_icons, p_index.data(ROLE_TYPE_TEXT).toString());
    drawIcon(p_pPainter, p_option.rect, icon);
    drawText(p_pPainter, p_option.rect.adjusted(50, 2, 0, -5), LEFT_TOP, QFont("Calibri", 11, QFont::Normal),
             textColour, p_index.data(Qt::DisplayRole).toString());
    drawText(p_pPainter, p_option.rect.adjusted(50, 0, 0, -8), LEFT_BOTTOM, QFont("Calibri", 8, QFont::Normal),
             textColour, p_index.data(ROLE_SECOND_LINE).toString());
}

QSize DeviceTableDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The kind is not consulted: a delegate of another kind paints nothing but still asks for this
    // size.
    return rowSizeHint();
}
