#include "ConnectionManager.h"
#include "PptpAccountStore.h"
#include "DataManager.h"
#include "FakeService.h"
#include "GatewayObject.h"
#include "ObjectType.h"
#include "PasswordStore.h"
#include "QuietWait.h"
#include "SharedSettings.h"
#include "VpnObject.h"
#include "VpnTcpClient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

// The connection state machine driven by a scripted service: the commands
// it sends on each road, its answers to replies and notifications, and its
// time-outs (shortened here).
class tst_ConnectionManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startWithLinkUpChecksStatus();
    void connectRoadAndRepeatedConnect();
    void switchVpnReconnectsWithOtherProfile();
    void secondEndReportKeepsNewAttempt_data();
    void secondEndReportKeepsNewAttempt();
    void errorReplyOrUnknownStateDisconnects_data();
    void errorReplyOrUnknownStateDisconnects();
    void intermediateStateCyclesThroughError();
    void pptpCheckCyclesThroughItsOwnError();
    void connectingTimesOutWithoutProfile();
    void staleProfileDropped();
    void pptpDialRetryAndSingleHangUp();
    void pptpForOtherVpnSwitchesWithoutDial();
    void pptpRetryEndsWithItsState();
    void serviceLinkLost();
    void disconnectRequests();
    void pptpPasswordKeptSealed();
    void lateDisconnectedReportLeavesVpnFree_data();
    void lateDisconnectedReportLeavesVpnFree();
    void errorOutsideTheConnectionKeepsVpn_data();
    void errorOutsideTheConnectionKeepsVpn();
    void pptpDropHangsNothingUp();
    void pptpOnlyDisconnectStopsRedial();
    void pptpWithoutAccountDialsNothing_data();
    void pptpWithoutAccountDialsNothing();
    void refusedCommandLeavesConnecting_data();
    void refusedCommandLeavesConnecting();
    void connectionNamesAre64Bit();

private:
    // Waits for exactly this command from the client and takes it.
    bool expect(const QByteArray &p_command, int p_iMs = 2000);
    bool inState(const QString &p_sName) const;
    // Nothing more goes to the service: the link's last reply is handled and
    // the link is drained both ways (a command that follows a reply is
    // written at once, so it would be on the link or received by then).
    bool quiet();
    // Brings VPN p_iVpnId up through the whole road.
    void connectVpn(int p_iVpnId);
    void startDisconnected();
    // Starts the machine; the service answers its first "status" with p_sReply.
    void startWithStatus(const QString &p_sReply);

    QTemporaryDir m_config;
    FakeService m_service;
    std::unique_ptr<ConnectionManager> m_pManager;
    ConnectionManager::Timeouts m_timeouts;
};

// A command sent to the service through the client's link.
using Send = std::function<void(VpnTcpClient *)>;
Q_DECLARE_METATYPE(Send)

namespace {
const char *kVpnData = R"({"data":[
 {"idvpn":1,"name":"Office","org_id":3,
  "gw":{"data":[{"idacc":5,"name":"gw5","subnet":{"data":[
     {"idsubnet":7,"type":1,"cidr":"192.168.7.0/24"},
     {"idsubnet":8,"type":2,"cidr":"192.168.8.0/24"},
     {"idsubnet":9,"type":1,"cidr":"192.168.9.0/24"}]}}]}},
 {"idvpn":2,"name":"Plant","org_id":3,"gw":{"data":[{"idacc":6,"name":"gw6"}]}},
 {"idvpn":3,"name":"Late","org_id":3},
 {"idvpn":4,"name":"Later","org_id":3},
 {"idvpn":5,"name":"Odd","org_id":3}]})";
} // namespace

void tst_ConnectionManager::initTestCase()
{
    QVERIFY(m_config.isValid());
    QVERIFY(m_service.listenAsService(m_config.path()));
    QVERIFY(PptpAccountStore::store("pu", "pp"));
    PasswordStore::instance()->SetPassword("pw");
    DataManager::instance()->LoadVpnData(QJsonDocument::fromJson(kVpnData).object());
    const auto vpns = DataManager::instance()->GetVpns();
    QCOMPARE(vpns.size(), 5);
    vpns[1]->userConfigFromJson(QJsonObject{{"remote", "vpn1.example 1194"}}, false);
    vpns[2]->userConfigFromJson(QJsonObject{{"remote", "vpn2.example 1194"}}, false);
    // A profile the control protocol cannot carry ("%" would close its block).
    vpns[5]->userConfigFromJson(QJsonObject{{"remote", "vpn5%.example 1194"}}, false);
    DataManager::instance()->SetUpdatesEnabled(true);
    DataManager::instance()->SetObjectStatus(1, ObjectGateway, 5, StatusConnected,
                                             QHostAddress("10.8.0.5").toIPv4Address(),
                                             QHostAddress("198.51.100.5").toIPv4Address());

    QMetaObject::invokeMethod(VpnTcpClient::instance(), "checkTcpServer");
    QTRY_VERIFY_WITH_TIMEOUT(m_service.hasClient(), 3000);
    QTRY_VERIFY(VpnTcpClient::instance()->GetVpnState() != -1);

    m_timeouts.vpnCheck = 400;
    m_timeouts.vpnConnecting = 1500;
    m_timeouts.vpnDisconnecting = 400;
    m_timeouts.pptpCheck = 1500;
    m_timeouts.pptpConnecting = 1500;
    m_timeouts.pptpDisconnecting = 400;
    m_timeouts.pptpRetry = 200;
}

void tst_ConnectionManager::init()
{
    // A command the last case left unanswered is answered on the old link,
    // so the client need not wait for its time-out.
    if (!VpnTcpClient::instance()->IsIdle() && m_service.hasClient())
        m_service.send("OK");
    // A fresh link: no reply of the last case is still due on it.
    QSignalSpy link(VpnTcpClient::instance(), &VpnTcpClient::ServerMessage);
    m_service.dropClient();
    QTRY_VERIFY(link.contains(QVariantList{QStringLiteral("Tcp Server Disconnected")}));
    QMetaObject::invokeMethod(VpnTcpClient::instance(), "checkTcpServer");
    QTRY_VERIFY_WITH_TIMEOUT(m_service.hasClient(), 3000);
    // The service reports a disconnected VPN unless a case says otherwise.
    QSignalSpy reports(VpnTcpClient::instance(), &VpnTcpClient::VpnStateEvent);
    m_service.send("<<STATE, [DISCONNECTED], ");
    QTRY_VERIFY(!reports.isEmpty());
    QCOMPARE(VpnTcpClient::instance()->GetVpnState(), 8);
    // Anything still in flight from the last case is released.
    QTRY_VERIFY_WITH_TIMEOUT(VpnTcpClient::instance()->IsIdle(), 3000);
    m_service.take();
    m_pManager.reset(new ConnectionManager(m_timeouts));
}

void tst_ConnectionManager::cleanup()
{
    m_pManager.reset();
}

bool tst_ConnectionManager::expect(const QByteArray &p_command, int p_iMs)
{
    const QByteArray bytes = p_command + " \n\r";
    if (!m_service.waitFor(bytes, p_iMs)) {
        qWarning() << "expected" << p_command << "received" << m_service.received();
        return false;
    }
    const QByteArray got = m_service.take();
    if (got != bytes) {
        qWarning() << "expected" << p_command << "received" << got;
        return false;
    }
    return true;
}

bool tst_ConnectionManager::inState(const QString &p_sName) const
{
    return m_pManager->ActiveStates().contains(p_sName);
}

bool tst_ConnectionManager::quiet()
{
    const QTcpSocket *client = VpnTcpClient::instance()->findChild<QTcpSocket *>();
    const QTcpSocket *service = m_service.clientSocket();
    if (!client || !service)
        return false;
    // The event loop has a turn first: a reply that has arrived is handled.
    QCoreApplication::processEvents();
    if (!QTest::qWaitFor([&] { return VpnTcpClient::instance()->IsIdle() && QuietWait::linkDrained(client, service); },
                         5000))
        return false;
    return m_service.received().isEmpty();
}

void tst_ConnectionManager::startWithStatus(const QString &p_sReply)
{
    m_pManager->Start(false);
    QVERIFY(expect("status"));
    m_service.send(p_sReply);
}

void tst_ConnectionManager::startDisconnected()
{
    startWithStatus("OK, DISCONNECTED, ");
    QTRY_VERIFY(inState("STATE_VPN_DISCONNECTED"));
}

void tst_ConnectionManager::connectVpn(int p_iVpnId)
{
    startDisconnected();
    QVERIFY(m_pManager->ConnectVpn(p_iVpnId));
    QVERIFY(expect(QStringLiteral("loadcfgdata % \nremote vpn%1.example 1194\nusername \n\n %")
                       .arg(p_iVpnId).toUtf8()));
    QCOMPARE(m_pManager->GetStatus().vpnStatus, int(LinkConnecting));
    QCOMPARE(m_pManager->GetStatus().vpnId, p_iVpnId);
    m_service.send("OK");
    QVERIFY(expect(QStringLiteral("connect  pw %1").arg(p_iVpnId).toUtf8()));
    m_service.send("OK");
    m_service.send("<<STATE, [CONNECTING], " + QString::number(p_iVpnId));
    m_service.send("<<STATE, [CONNECTED], " + QString::number(p_iVpnId));
    QTRY_VERIFY(inState("STATE_VPN_CONNECTED"));
    QCOMPARE(m_pManager->GetStatus().vpnStatus, int(LinkConnected));
    QVERIFY(expect("pptpstatus"));
    m_service.send("OK, Disconnected, ");
    QTRY_VERIFY(inState("STATE_PPTP_DISCONNECTED"));
}

void tst_ConnectionManager::startWithLinkUpChecksStatus()
{
    QSignalSpy changes(m_pManager.get(), &ConnectionManager::_ConnectionStatusChanged);
    startDisconnected();
    const ConnectionStatus status = m_pManager->GetStatus();
    QVERIFY(status.serviceConnected);
    QCOMPARE(status.vpnStatus, int(LinkDisconnected));
    QCOMPARE(status.vpnId, -1);
    QVERIFY(!changes.isEmpty()); // listeners were told
}

void tst_ConnectionManager::connectRoadAndRepeatedConnect()
{
    connectVpn(1);
    QCOMPARE(m_pManager->GetStatus().vpnId, 1);
    // The VPN that is up: true and nothing sent; a negative id: false.
    QVERIFY(m_pManager->ConnectVpn(1));
    QVERIFY(!m_pManager->ConnectVpn(-1));
    QVERIFY2(quiet(), m_service.received().constData());
}

void tst_ConnectionManager::switchVpnReconnectsWithOtherProfile()
{
    connectVpn(1);
    QVERIFY(m_pManager->ConnectVpn(2));
    QVERIFY(expect("disconnect"));
    QCOMPARE(m_pManager->GetStatus().vpnStatus, int(LinkDisconnecting));
    QCOMPARE(m_pManager->GetStatus().pendingVpnId, 2);
    m_service.send("OK");
    m_service.send("<<STATE, [DISCONNECTED], 1");
    QVERIFY(expect("loadcfgdata % \nremote vpn2.example 1194\nusername \n\n %"));
    m_service.send("OK");
    QVERIFY(expect("connect  pw 2"));
    QCOMPARE(m_pManager->GetStatus().vpnId, 2);
    QCOMPARE(m_pManager->GetStatus().pendingVpnId, -1);
}

void tst_ConnectionManager::secondEndReportKeepsNewAttempt_data()
{
    // The service reports the end of a connection twice (openvpn's end, then
    // its worker's); the next attempt starts on the first.
    QTest::addColumn<bool>("switching"); // VPN 1 -> 2 in one request, or disconnect, then connect 2
    QTest::addColumn<bool>("afterProfile"); // the second report after the profile's OK, else before it
    QTest::newRow("switch, before the profile's OK") << true << false;
    QTest::newRow("switch, before the connect's OK") << true << true;
    QTest::newRow("click between the reports, before the profile's OK") << false << false;
    QTest::newRow("click between the reports, before the connect's OK") << false << true;
}

void tst_ConnectionManager::secondEndReportKeepsNewAttempt()
{
    QFETCH(bool, switching);
    QFETCH(bool, afterProfile);
    connectVpn(1);
    if (switching) {
        QVERIFY(m_pManager->ConnectVpn(2));
        QVERIFY(expect("disconnect"));
        m_service.send("OK");
        m_service.send("<<STATE, [DISCONNECTED], ");
    } else {
        m_pManager->Disconnect(false);
        QVERIFY(expect("disconnect"));
        m_service.send("OK");
        m_service.send("<<STATE, [DISCONNECTED], ");
        QTRY_VERIFY(inState("STATE_VPN_DISCONNECTED"));
        QVERIFY(m_pManager->ConnectVpn(2));
    }
    QVERIFY(expect("loadcfgdata % \nremote vpn2.example 1194\nusername \n\n %"));
    if (!afterProfile)
        m_service.send("<<STATE, [DISCONNECTED], ");
    m_service.send("OK");
    QVERIFY(expect("connect  pw 2"));
    if (afterProfile)
        m_service.send("<<STATE, [DISCONNECTED], ");
    m_service.send("OK");
    QTRY_VERIFY(VpnTcpClient::instance()->IsIdle());
    QVERIFY2(inState("STATE_VPN_CONNECTING"), qPrintable(m_pManager->ActiveStates().join(' ')));
    QCOMPARE(m_pManager->GetStatus().vpnId, 2);
    QCOMPARE(m_pManager->GetStatus().vpnStatus, int(LinkConnecting));

    // Once the service has taken the connect, an end report is this attempt's.
    m_service.send("<<STATE, [DISCONNECTED], 2");
    QTRY_VERIFY(inState("STATE_VPN_DISCONNECTED"));
    QCOMPARE(m_pManager->GetStatus().vpnStatus, int(LinkDisconnected));
}

void tst_ConnectionManager::errorReplyOrUnknownStateDisconnects_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("error reply to pptpstatus") << "ERROR, unknown error";
    QTest::newRow("state 0 notification") << "<<STATE, [UNKNOWN], 1";
}

void tst_ConnectionManager::errorReplyOrUnknownStateDisconnects()
{
    QFETCH(QString, message);
    startWithStatus("OK, CONNECTED, 1");
    QTRY_VERIFY(inState("STATE_VPN_CONNECTED"));
    QCOMPARE(m_pManager->GetStatus().vpnId, 1);
    QVERIFY(expect("pptpstatus"));
    m_service.send(message);
    QVERIFY(expect("disconnect"));
    QTRY_VERIFY(inState("STATE_VPN_DISCONNECTED"));
    QCOMPARE(m_pManager->GetStatus().vpnId, -1);
    QCOMPARE(m_pManager->GetStatus().vpnStatus, int(LinkDisconnected));
}

void tst_ConnectionManager::intermediateStateCyclesThroughError()
{
    QList<int> vpnStatuses;
    connect(m_pManager.get(), &ConnectionManager::_ConnectionStatusChanged, this,
            [&]() { vpnStatuses << m_pManager->GetStatus().vpnStatus; });
    startWithStatus("OK, CONNECTING, 1");
    // The check times out, shows the error for an instant and checks again.
    QVERIFY(expect("status", 1500));
    QVERIFY(vpnStatuses.contains(int(LinkError)));
    QVERIFY(inState("STATE_VPN_CHECK"));
    m_service.send("OK, DISCONNECTED, ");
    QTRY_VERIFY(inState("STATE_VPN_DISCONNECTED"));
}

void tst_ConnectionManager::pptpCheckCyclesThroughItsOwnError()
{
    QList<ConnectionStatus> statuses;
    connect(m_pManager.get(), &ConnectionManager::_ConnectionStatusChanged, this,
            [&]() { statuses << m_pManager->GetStatus(); });
    startWithStatus("OK, CONNECTED, 1");
    QVERIFY(expect("pptpstatus"));
    // Unanswered, the PPTP check times out: the PPTP link shows the error
    // for an instant, the VPN stays up, and the link is checked again.
    const auto pptpError = [&statuses]() {
        return std::any_of(statuses.cbegin(), statuses.cend(),
                           [](const ConnectionStatus &p_status) { return p_status.pptpStatus == LinkError; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(pptpError(), 3000);
    for (const ConnectionStatus &status : qAsConst(statuses)) {
        if (status.pptpStatus == LinkError)
            QCOMPARE(status.vpnStatus, int(LinkConnected));
    }
    QTRY_VERIFY(inState("STATE_PPTP_CHECK"));
    QVERIFY(inState("STATE_VPN_CONNECTED"));
}

void tst_ConnectionManager::connectingTimesOutWithoutProfile()
{
    // A short connecting time-out of its own, so the case is quick.
    ConnectionManager::Timeouts timeouts = m_timeouts;
    timeouts.vpnConnecting = 300;
    m_pManager.reset(new ConnectionManager(timeouts));
    startDisconnected();
    QElapsedTimer waited;
    waited.start();
    QVERIFY(m_pManager->ConnectVpn(42)); // not in the store: no profile
    QTRY_VERIFY(inState("VPN_CONNECTING_BUILD_CFG"));
    // It waits for the profile until connecting times out into the error
    // state, which checks again.
    QVERIFY(expect("status", timeouts.vpnConnecting + 1500));
    // Not before the time-out (Qt's coarse timers may fire 5 % early).
    QVERIFY2(waited.elapsed() >= timeouts.vpnConnecting * 9 / 10, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(inState("STATE_VPN_CHECK"));
}

void tst_ConnectionManager::staleProfileDropped()
{
    const auto vpns = DataManager::instance()->GetVpns();
    startDisconnected();
    QVERIFY(m_pManager->ConnectVpn(3)); // its profile is still being fetched
    QTRY_VERIFY(inState("VPN_CONNECTING_BUILD_CFG"));
    QVERIFY(m_pManager->ConnectVpn(4)); // the service reports no link: straight over
    QTRY_VERIFY(inState("VPN_CONNECTING_BUILD_CFG"));
    QCOMPARE(m_pManager->GetStatus().vpnId, 4);
    // VPN 3's profile arrives late: dropped, nothing sent.
    emit vpns[3]->vpnUserConfig("remote three 1194\n");
    QVERIFY2(quiet(), m_service.received().constData());
    QVERIFY(inState("VPN_CONNECTING_BUILD_CFG"));
    emit vpns[4]->vpnUserConfig("remote four 1194\n");
    QVERIFY(expect("loadcfgdata % \nremote four 1194\nusername \n\n %"));
}

void tst_ConnectionManager::pptpDialRetryAndSingleHangUp()
{
    connectVpn(1);
    QVERIFY(!m_pManager->ConnectPptp(99));
    QVERIFY(m_pManager->ConnectPptp(5));
    // Disconnected with a gateway pending: the retry timer dials.
    QVERIFY(expect("pptpconnect 5 10.8.0.5 pu pp 192.168.7.0/24,192.168.9.0/24"));
    ConnectionStatus status = m_pManager->GetStatus();
    QCOMPARE(status.pptpStatus, int(LinkConnecting));
    QCOMPARE(status.pptpGwId, 5);
    QCOMPARE(status.pendingGwId, -1);
    m_service.send("OK");
    m_service.send("<<PPTP, Connected, 5");
    QTRY_VERIFY(inState("STATE_PPTP_CONNECTED"));
    QCOMPARE(m_pManager->GetStatus().pptpStatus, int(LinkConnected));

    m_pManager->Disconnect(true);
    QVERIFY(expect("pptpdisconnect"));
    m_service.send("OK");
    QVERIFY2(quiet(), m_service.received().constData()); // no second hang-up
    QCOMPARE(m_pManager->GetStatus().pptpStatus, int(LinkDisconnecting));
    m_service.send("<<PPTP, Disconnected, 5");
    QTRY_VERIFY(inState("STATE_PPTP_DISCONNECTED"));
    QCOMPARE(m_pManager->GetStatus().pptpStatus, int(LinkDisconnected));
    QVERIFY(inState("STATE_VPN_CONNECTED"));
}

void tst_ConnectionManager::pptpForOtherVpnSwitchesWithoutDial()
{
    connectVpn(2);
    QVERIFY(m_pManager->ConnectPptp(5)); // a gateway of VPN 1
    QVERIFY(expect("disconnect"));
    QCOMPARE(m_pManager->GetStatus().pendingGwId, -1);
    m_service.send("OK");
    m_service.send("<<STATE, [DISCONNECTED], 2");
    QVERIFY(expect("loadcfgdata % \nremote vpn1.example 1194\nusername \n\n %"));
    m_service.send("OK");
    QVERIFY(expect("connect  pw 1"));
    m_service.send("OK");
    m_service.send("<<STATE, [CONNECTED], 1");
    QVERIFY(expect("pptpstatus"));
    m_service.send("OK, Disconnected, ");
    QTRY_VERIFY(inState("STATE_PPTP_DISCONNECTED"));
    // No dial: the gateway was dropped with the old VPN. A dial would come
    // from the redial timer, which nothing outside shows: twice its delay.
    QTest::qWait(2 * m_timeouts.pptpRetry);
    QCOMPARE(m_service.received(), QByteArray());
}

void tst_ConnectionManager::pptpRetryEndsWithItsState()
{
    startWithStatus("OK, CONNECTED, 1");
    QVERIFY(expect("pptpstatus"));
    QVERIFY(m_pManager->ConnectPptp(5)); // waits for the check's answer
    m_service.send("OK, Disconnected, ");
    QTRY_VERIFY(inState("STATE_PPTP_DISCONNECTED")); // the redial timer runs
    m_service.send("<<STATE, [DISCONNECTED], 1");
    QTRY_VERIFY(inState("STATE_VPN_DISCONNECTED"));
    // The redial would have started a VPN connection from here; its timer
    // shows nothing outside, so three of its delays pass.
    QTest::qWait(3 * m_timeouts.pptpRetry);
    QVERIFY(inState("STATE_VPN_DISCONNECTED"));
    QCOMPARE(m_service.received(), QByteArray());
}

void tst_ConnectionManager::serviceLinkLost()
{
    connectVpn(1);
    m_service.dropClient();
    QTRY_VERIFY(m_pManager->ActiveStates() == QStringList{QString()});
    const ConnectionStatus status = m_pManager->GetStatus();
    QVERIFY(!status.serviceConnected);
    QCOMPARE(status.vpnId, -1);
    QCOMPARE(status.pptpGwId, -1);
    QCOMPARE(status.vpnStatus, int(LinkConnected)); // kept until the link returns
    QMetaObject::invokeMethod(VpnTcpClient::instance(), "checkTcpServer");
    QVERIFY(expect("status", 3000));
    QVERIFY(m_pManager->GetStatus().serviceConnected);
}

void tst_ConnectionManager::disconnectRequests()
{
    QSignalSpy pptp(m_pManager.get(), &ConnectionManager::_PptpDisconnectRequest);
    QSignalSpy vpn(m_pManager.get(), &ConnectionManager::_VpnDisconnectRequest);
    m_pManager->Disconnect(true);
    QCOMPARE(pptp.count(), 1);
    QCOMPARE(vpn.count(), 0);
    m_pManager->Disconnect(false);
    QCOMPARE(pptp.count(), 2);
    QCOMPARE(vpn.count(), 1);
}

void tst_ConnectionManager::pptpPasswordKeptSealed()
{
    QSettings user(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
    const QString stored = user.value(PptpAccountStore::kPasswordKey).toString();
    // A sealed blob, not the password itself.
    QVERIFY(QByteArray::fromBase64(stored.toLatin1()).startsWith("TDP1"));
    QCOMPARE(PptpAccountStore::password(), QStringLiteral("pp"));

    // A plain-text or damaged value is never sent as the password.
    for (const QString &bad : {QStringLiteral("pp"), stored.left(stored.size() - 4) + "AAAA"}) {
        user.setValue(PptpAccountStore::kPasswordKey, bad);
        user.sync();
        QCOMPARE(PptpAccountStore::password(), QString());
    }
    user.setValue(PptpAccountStore::kPasswordKey, stored);
}

void tst_ConnectionManager::lateDisconnectedReportLeavesVpnFree_data()
{
    QTest::addColumn<int>("gateway"); // -1: connect the VPN itself
    QTest::addColumn<int>("vpn");
    QTest::newRow("same VPN again") << -1 << 1;
    QTest::newRow("another VPN") << -1 << 2;
    QTest::newRow("PPTP to a gateway of the old VPN") << 5 << 1;
}

void tst_ConnectionManager::lateDisconnectedReportLeavesVpnFree()
{
    QFETCH(int, gateway);
    QFETCH(int, vpn);
    startDisconnected();
    QVERIFY(m_pManager->ConnectVpn(1));
    QVERIFY(expect("loadcfgdata % \nremote vpn1.example 1194\nusername \n\n %"));
    m_service.send("OK");
    QVERIFY(expect("connect  pw 1"));
    m_service.send("ERROR, there is another vpn connection in progress");
    QVERIFY(expect("disconnect"));
    QTRY_VERIFY(inState("STATE_VPN_DISCONNECTED"));
    m_service.send("OK");
    // The service's own report of the ended attempt comes late.
    QSignalSpy reports(VpnTcpClient::instance(), &VpnTcpClient::VpnStateEvent);
    m_service.send("<<STATE, [DISCONNECTED], 1");
    QTRY_VERIFY(!reports.isEmpty());
    QVERIFY2(quiet(), m_service.received().constData());
    QCOMPARE(m_pManager->GetStatus().vpnId, -1);

    QVERIFY(gateway < 0 ? m_pManager->ConnectVpn(vpn) : m_pManager->ConnectPptp(gateway));
    QVERIFY(expect(QStringLiteral("loadcfgdata % \nremote vpn%1.example 1194\nusername \n\n %").arg(vpn).toUtf8()));
    QCOMPARE(m_pManager->GetStatus().vpnId, vpn);
    QCOMPARE(m_pManager->GetStatus().vpnStatus, int(LinkConnecting));
}

void tst_ConnectionManager::errorOutsideTheConnectionKeepsVpn_data()
{
    QTest::addColumn<Send>("send");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("set") << Send([](VpnTcpClient *c) { c->SetSettings("mqtt_update=false"); })
                         << QByteArray("set %\n mqtt_update=false\n %");
    QTest::newRow("hello") << Send([](VpnTcpClient *c) { c->Hello("default_user=u"); })
                           << QByteArray("hello %\n default_user=u\n %");
    QTest::newRow("downloadcerts") << Send([](VpnTcpClient *c) { c->DownloadCerts("u"); })
                                   << QByteArray("downloadcerts u pw");
    QTest::newRow("get") << Send([](VpnTcpClient *c) { c->SendCommand("get log_level"); })
                         << QByteArray("get log_level");
    QTest::newRow("pptp hang-up") << Send([](VpnTcpClient *c) { c->PptpDisconnect(); })
                                  << QByteArray("pptpdisconnect");
}

void tst_ConnectionManager::errorOutsideTheConnectionKeepsVpn()
{
    QFETCH(Send, send);
    QFETCH(QByteArray, command);
    connectVpn(1);
    send(VpnTcpClient::instance());
    QVERIFY(expect(command));
    m_service.send("ERROR, it failed");
    QVERIFY2(quiet(), m_service.received().constData()); // no "disconnect"
    QVERIFY(inState("STATE_VPN_CONNECTED"));
    QCOMPARE(m_pManager->GetStatus().vpnStatus, int(LinkConnected));
    QCOMPARE(m_pManager->GetStatus().vpnId, 1);
}

void tst_ConnectionManager::pptpDropHangsNothingUp()
{
    connectVpn(1);
    QVERIFY(m_pManager->ConnectPptp(5));
    QVERIFY(expect("pptpconnect 5 10.8.0.5 pu pp 192.168.7.0/24,192.168.9.0/24"));
    m_service.send("OK");
    m_service.send("<<PPTP, Connected, 5");
    QTRY_VERIFY(inState("STATE_PPTP_CONNECTED"));
    // The link drops by itself: the service knows, nothing to hang up.
    m_service.send("<<PPTP, Disconnected, 5");
    QTRY_VERIFY(inState("STATE_PPTP_DISCONNECTED"));
    QVERIFY2(quiet(), m_service.received().constData());
    QVERIFY(inState("STATE_VPN_CONNECTED"));
    QCOMPARE(m_pManager->GetStatus().pptpStatus, int(LinkDisconnected));
}

void tst_ConnectionManager::pptpOnlyDisconnectStopsRedial()
{
    startWithStatus("OK, CONNECTED, 1");
    QVERIFY(expect("pptpstatus"));
    QVERIFY(m_pManager->ConnectPptp(5));
    m_service.send("OK, Disconnected, ");
    QTRY_VERIFY(inState("STATE_PPTP_DISCONNECTED")); // the redial timer runs
    m_pManager->Disconnect(true);
    QTest::qWait(3 * m_timeouts.pptpRetry);
    QCOMPARE(m_service.received(), QByteArray());
    QVERIFY(inState("STATE_PPTP_DISCONNECTED"));
    QCOMPARE(m_pManager->GetStatus().pendingGwId, -1);
    QCOMPARE(m_pManager->GetStatus().pptpStatus, int(LinkDisconnected));
}

void tst_ConnectionManager::pptpWithoutAccountDialsNothing_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password"); // "damaged": a value that cannot be opened
    QTest::newRow("no password") << "pu" << QString();
    QTest::newRow("no user") << QString() << "pp";
    QTest::newRow("unreadable password") << "pu" << "damaged";
}

void tst_ConnectionManager::pptpWithoutAccountDialsNothing()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QVERIFY(PptpAccountStore::store("pu", "pp"));
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
    if (user.isEmpty())
        settings.remove(PptpAccountStore::kUserKey);
    if (password.isEmpty())
        settings.remove(PptpAccountStore::kPasswordKey);
    else if (password == "damaged")
        settings.setValue(PptpAccountStore::kPasswordKey, "VERQMQ==");
    settings.sync();

    connectVpn(1);
    QSignalSpy errors(m_pManager.get(), &ConnectionManager::ConnectionError);
    QVERIFY(m_pManager->ConnectPptp(5));
    QTRY_COMPARE(errors.count(), 1);
    QVERIFY(errors.at(0).at(0).toString().contains("PPTP account"));
    QTest::qWait(3 * m_timeouts.pptpRetry); // no dial, no redial
    QCOMPARE(m_service.received(), QByteArray());
    QVERIFY(inState("STATE_PPTP_DISCONNECTED"));
    QCOMPARE(m_pManager->GetStatus().pptpStatus, int(LinkDisconnected));
    QVERIFY(PptpAccountStore::store("pu", "pp"));
}

void tst_ConnectionManager::refusedCommandLeavesConnecting_data()
{
    QTest::addColumn<int>("vpn");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("pptpUser");
    QTest::addColumn<QString>("refused");
    QTest::newRow("profile breaks the block") << 5 << "pw" << "pu" << "LOADCFGDATA";
    QTest::newRow("password with a blank") << 1 << "p w" << "pu" << "CONNECT";
    QTest::newRow("PPTP user with a blank") << 1 << "pw" << "p u" << "PPTPCONNECT";
}

void tst_ConnectionManager::refusedCommandLeavesConnecting()
{
    QFETCH(int, vpn);
    QFETCH(QString, password);
    QFETCH(QString, pptpUser);
    QFETCH(QString, refused);
    QSignalSpy refusals(VpnTcpClient::instance(), &VpnTcpClient::CommandRefused);
    // A user the settings file holds as written by hand: the store refuses
    // such a user, the manager must refuse it too.
    QVERIFY(PptpAccountStore::store("pu", "pp"));
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
    settings.setValue(PptpAccountStore::kUserKey, pptpUser);
    settings.sync();
    if (refused == "PPTPCONNECT") {
        connectVpn(vpn);
        QVERIFY(m_pManager->ConnectPptp(5));
        // Straight back to disconnected, not after the connecting time-out
        // by way of the error state.
        QTRY_VERIFY(inState("STATE_PPTP_DISCONNECTED"));
        QCOMPARE(m_pManager->GetStatus().pptpStatus, int(LinkDisconnected));
        QVERIFY(inState("STATE_VPN_CONNECTED"));
    } else {
        PasswordStore::instance()->SetPassword(password);
        startDisconnected();
        QVERIFY(m_pManager->ConnectVpn(vpn));
        if (refused == "CONNECT") {
            QVERIFY(expect("loadcfgdata % \nremote vpn1.example 1194\nusername \n\n %"));
            m_service.send("OK");
        }
        QTRY_VERIFY(inState("STATE_VPN_DISCONNECTED"));
        QCOMPARE(m_pManager->GetStatus().vpnStatus, int(LinkDisconnected));
        QCOMPARE(m_pManager->GetStatus().vpnId, -1);
    }
    PasswordStore::instance()->SetPassword("pw");
    QVERIFY(PptpAccountStore::store("pu", "pp"));
    QCOMPARE(refusals.count(), 1);
    QCOMPARE(refusals.at(0).at(0).toString(), refused);
    QVERIFY2(quiet(), m_service.received().constData());
}

void tst_ConnectionManager::connectionNamesAre64Bit()
{
    startWithStatus("OK, CONNECTED, 4294967297");
    QTRY_VERIFY(inState("STATE_VPN_CONNECTED"));
    QCOMPARE(m_pManager->GetStatus().vpnId, 4294967297LL);
    QVERIFY(expect("pptpstatus"));
    m_service.send("OK, Connected, 2147483648");
    QTRY_COMPARE(m_pManager->GetStatus().pptpGwId, 2147483648LL);
}

QTEST_GUILESS_MAIN(tst_ConnectionManager)
#include "tst_connectionmanager.moc"
