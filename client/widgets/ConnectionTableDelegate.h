#pragma once

#include <QAbstractItemDelegate>
#include <QIcon>
#include <QMap>

// Paints the DEVICE column of the connections page, by row kind: VPN and
// gateway titles, message rows, and gateway, subnet and device rows
// indented by their depth.
class ConnectionTableDelegate final : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    // Row kinds (item role ROLE_ROW_KIND; no kind reads as a VPN title).
    enum RowKind {
        ROW_VPN_TITLE = 0,
        ROW_GATEWAY_TITLE = 1,
        ROW_GATEWAY = 2,
        ROW_SUBNET = 3,
        ROW_DEVICE = 4,
        ROW_MESSAGE = 5,
    };

    explicit ConnectionTableDelegate(QObject *p_pParent = nullptr);
    ~ConnectionTableDelegate() override;

    void paint(QPainter *p_pPainter, const QStyleOptionViewItem &p_option, const QModelIndex &p_index) const override;
    QSize sizeHint(const QStyleOptionViewItem &p_option, const QModelIndex &p_index) const override;

private:
    QMap<QString, QIcon> m_icons;
    QIcon m_vpnIcon;
};
