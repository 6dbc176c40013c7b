#include "GatewayDiagnosticWindow.h"

#include "GatewayDiagnosticWidget.h"
#include "ui_GatewayDiagnosticWindow.h"

#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTabBar>
#include <QUdpSocket>

#include <netinet/in.h>
#include <sys/socket.h>

const QHostAddress GatewayDiagnosticWindow::kMulticastGroup(QStringLiteral("239.0.0.10"));

namespace {

// Linux hands a socket bound to the wildcard address the group's datagrams
// from every interface where any socket of the machine joined the group.
// Only this socket's own membership should count, so that the tool hears the
// chosen interface alone.
void restrictToOwnMemberships(QUdpSocket *p_pSocket)
{
#ifdef IP_MULTICAST_ALL
    const int off = 0;
    ::setsockopt(int(p_pSocket->socketDescriptor()), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
#else
    Q_UNUSED(p_pSocket)
#endif
}

} // namespace

GatewayDiagnosticWindow::GatewayDiagnosticWindow(QWidget *p_pParent)
    : QMainWindow(p_pParent)
    , m_pUi(std::make_unique<Ui::GatewayDiagnosticWindow>())
{
    m_pUi->setupUi(this);
    m_bFirstDatagram = true;

    // A failed bind is not shown: the window then simply receives nothing.
    m_pUdpSocket = new QUdpSocket(this);
    if (m_pUdpSocket->bind(QHostAddress::AnyIPv4, kPort))
        restrictToOwnMemberships(m_pUdpSocket);

    m_pUi->tabWidget->tabBar()->hide();

    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        if (networkInterface.type() != QNetworkInterface::Ethernet)
            continue;
        m_ethernetInterfaces.append(networkInterface);
        m_pUi->comboBox_EthInterface->addItem(networkInterface.humanReadableName());
    }
    if (!m_ethernetInterfaces.isEmpty()) {
        m_pUi->comboBox_EthInterface->setCurrentIndex(0);
        m_currentInterface = m_ethernetInterfaces.first();
        m_pUdpSocket->joinMulticastGroup(kMulticastGroup, m_currentInterface);
    }

    // Connected only now, so that the initial selection is no change.
    connect(m_pUi->comboBox_EthInterface, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &GatewayDiagnosticWindow::onEthernetInterfaceChanged);
    connect(m_pUdpSocket, &QUdpSocket::readyRead, this, &GatewayDiagnosticWindow::readPendingDatagrams);
}

GatewayDiagnosticWindow::~GatewayDiagnosticWindow() = default;

void GatewayDiagnosticWindow::onEthernetInterfaceChanged(int p_iNewIndex)
{
    if (m_currentInterface.isValid())
        m_pUdpSocket->leaveMulticastGroup(kMulticastGroup, m_currentInterface);
    if (p_iNewIndex < 0 || p_iNewIndex >= m_ethernetInterfaces.size()) {
        m_currentInterface = QNetworkInterface();
        return;
    }
    m_currentInterface = m_ethernetInterfaces.at(p_iNewIndex);
    m_pUdpSocket->joinMulticastGroup(kMulticastGroup, m_currentInterface);
}

void GatewayDiagnosticWindow::readPendingDatagrams()
{
    while (m_pUdpSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_pUdpSocket->receiveDatagram(kMaxDatagramSize);
        showDocument(datagram.data());
    }
}

void GatewayDiagnosticWindow::showDocument(const QByteArray &p_data)
{
    QJsonObject object;
    if (!DiagnosticData::parseDocument(p_data, &object))
        return;

    QString serial = object.value(QLatin1String("serial_number")).toString();
    if (serial.isEmpty())
        serial = QStringLiteral("UNKOWN");

    GatewayDiagnosticWidget *panel = panelFor(serial);
    if (panel == nullptr)
        return;
    panel->diagnosticData().fromJson(object);
    panel->updateContent();
}

// The panel that shows the gateway with this serial; the first gateway heard
// takes the first tab, every further one gets a tab of its own.
GatewayDiagnosticWidget *GatewayDiagnosticWindow::panelFor(const QString &p_sSerial)
{
    QTabWidget *tabs = m_pUi->tabWidget;
    if (m_bFirstDatagram) {
        tabs->setTabText(0, p_sSerial);
        tabs->tabBar()->show();
        m_bFirstDatagram = false;
        return m_pUi->tab_firstRoute;
    }
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == p_sSerial)
            return qobject_cast<GatewayDiagnosticWidget *>(tabs->widget(i));
    }
    if (tabs->count() >= kMaxTabs)
        return nullptr;
    auto *panel = new GatewayDiagnosticWidget;
    panel->setAutoFillBackground(true);
    tabs->addTab(panel, p_sSerial);
    return panel;
}
