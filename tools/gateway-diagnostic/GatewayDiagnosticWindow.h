#pragma once

#include <QHostAddress>
#include <QList>
#include <QMainWindow>
#include <QNetworkInterface>

#include <memory>

class GatewayDiagnosticWidget;
class QUdpSocket;

namespace Ui {
class GatewayDiagnosticWindow;
}

// Listens for the diagnostic documents that gateways multicast on the local
// network, on one chosen Ethernet interface, and shows each gateway in a tab
// of its own titled with its serial number.
class GatewayDiagnosticWindow final : public QMainWindow
{
    Q_OBJECT
public:
    static const QHostAddress kMulticastGroup; // 239.0.0.10
    static constexpr quint16 kPort = 50600;
    // Datagrams come from anyone on the network: never more than the largest
    // UDP payload is read, and at most this many gateways get a tab.
    static constexpr qint64 kMaxDatagramSize = 65507;
    static constexpr int kMaxTabs = 256;

    explicit GatewayDiagnosticWindow(QWidget *p_pParent = nullptr);
    ~GatewayDiagnosticWindow() override;

private slots:
    void readPendingDatagrams();
    void onEthernetInterfaceChanged(int p_iNewIndex);

private:
    Q_DISABLE_COPY(GatewayDiagnosticWindow)
    void showDocument(const QByteArray &p_data);
    GatewayDiagnosticWidget *panelFor(const QString &p_sSerial);

    std::unique_ptr<Ui::GatewayDiagnosticWindow> m_pUi;
    QUdpSocket *m_pUdpSocket = nullptr;
    QList<QNetworkInterface> m_ethernetInterfaces;
    QNetworkInterface m_currentInterface; // invalid until a group is joined on one
    bool m_bFirstDatagram = true;
};
