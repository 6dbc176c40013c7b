#pragma once

#include <QAbstractItemDelegate>
#include <QIcon>
#include <QMap>

// Paints the DEVICE column of the devices and gateways pages: the type's
// icon, the name and a second line below it.
class DeviceTableDelegate final : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    // The column kind the pages use: the device column.
    static constexpr int KIND_DEVICE = 1;

    DeviceTableDelegate(QObject *p_pParent, int p_iKind);
    ~DeviceTableDelegate() override;

    void paint(QPainter *p_pPainter, const QStyleOptionViewItem &p_option, const QModelIndex &p_index) const override;
    QSize sizeHint(const QStyleOptionViewItem &p_option, const QModelIndex &p_index) const override;

private:
    const int m_iKind;
    QMap<QString, QIcon> m_icons;
};
