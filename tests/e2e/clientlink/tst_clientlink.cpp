#include "BackendFixture.h"
#include "BackendSession.h"
#include "ConnectionManager.h"
#include "DataManager.h"
#include "Fixtures.h"
#include "OpenvpnServerFixture.h"
#include "RestApiManager.h"
#include "ServiceUnderTest.h"
#include "SharedSettings.h"
#include "VpnObject.h"
#include "VpnTcpClient.h"

#include <QTemporaryDir>
#include <QtTest>

// The whole client link without windows: log in to the backend fixture, load
// the VPNs, pick one; the state machine fetches its profile, the service
// loads it with the account's certificates and connects to the openvpn
// server in its namespace; traffic crosses the tunnel; then disconnect.
class tst_ClientLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectTrafficDisconnect();

private:
    QString backend(const QString &p_sKey) const { return m_pBackend->value(p_sKey); }

    QTemporaryDir m_dir;
    OpenvpnServerFixture m_server;
    std::unique_ptr<BackendFixture> m_pBackend;
    std::unique_ptr<ServiceUnderTest> m_pService;
};

void tst_ClientLink::initTestCase()
{
    QString why;
    if (!OpenvpnServerFixture::canRun(&why))
        QSKIP(qPrintable(why));
    QVERIFY(m_dir.isValid());
    // The server requires tls-crypt; its key reaches the service inline in
    // the profile that the client builds from the backend's configuration.
    const QString state = m_dir.filePath("openvpn");
    QVERIFY2(m_server.start(state), qPrintable(m_server.error()));

    m_pBackend = std::make_unique<BackendFixture>(m_dir.path());
    QVERIFY(m_pBackend->start({"--openvpn-env", state + "/server.env"}));

    // The service and this client share one settings file.
    m_pService = std::make_unique<ServiceUnderTest>();
    qputenv("XDG_CONFIG_DIRS", m_pService->path("etc").toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("home").toUtf8());
    qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());

    // The account's certificate and key, as the credentials tool records them.
    const QString user = backend("BACKEND_USER");
    const QString pki = m_server.value("OVPN_PKI");
    QVERIFY(Fixtures::makePki(pki, {user}));
    m_pService->setSetting(SharedSettings::kCaFile, pki + "/ca.crt");
    m_pService->setSetting(SharedSettings::accountKey(user, SharedSettings::kCertFile), pki + "/" + user + ".crt");
    m_pService->setSetting(SharedSettings::accountKey(user, SharedSettings::kKeyFile), pki + "/" + user + ".key");
    QVERIFY(m_pService->start());
}

void tst_ClientLink::cleanupTestCase()
{
    m_pService.reset();
    m_pBackend.reset();
    m_server.stop();
}

void tst_ClientLink::connectTrafficDisconnect()
{
    const QString user = backend("BACKEND_USER");
    const QString password = backend("BACKEND_PASSWORD");
    QVERIFY(BackendSession::login(backend("BACKEND_URL"), backend("BACKEND_CA"), user, password));
    QVERIFY(BackendSession::loadVpns());
    const auto vpns = DataManager::instance()->GetVpns();
    QVERIFY(!vpns.isEmpty());
    const int vpnId = vpns.firstKey();
    QVERIFY(!vpns.first()->IsBuilt()); // the state machine fetches the profile

    ConnectionManager manager;
    manager.Start(false);
    // The client finds the service on its own (first attempt after 3 s).
    QTRY_VERIFY_WITH_TIMEOUT(manager.GetStatus().serviceConnected, 8000);
    QTRY_VERIFY_WITH_TIMEOUT(manager.ActiveStates().contains("STATE_VPN_DISCONNECTED"), 5000);
    QCOMPARE(manager.GetStatus().vpnStatus, int(LinkDisconnected));
    QVERIFY(m_server.tunnelRouteGone());

    QVERIFY(manager.ConnectVpn(vpnId));
    QTRY_VERIFY_WITH_TIMEOUT(manager.GetStatus().vpnStatus == LinkConnected, 30000);
    ConnectionStatus status = manager.GetStatus();
    QCOMPARE(status.vpnId, vpnId);
    QVERIFY(status.serviceConnected);
    QCOMPARE(VpnTcpClient::instance()->GetVpnState(), 7);
    QVERIFY(vpns.first()->IsBuilt());
    // The backend's tls-crypt key went inline; the server requires it.
    QVERIFY(vpns.first()->GetProfileText().contains("<tls-crypt>\n-----BEGIN OpenVPN Static key V1-----\n"));

    // Traffic crosses the tunnel: the server's tunnel address and the pushed network.
    QVERIFY(m_server.pingThroughTunnel(m_server.value("OVPN_TUNNEL_SERVER")));
    QVERIFY(m_server.pingThroughTunnel());
    QTest::qWait(500);
    QCOMPARE(manager.GetStatus().vpnStatus, int(LinkConnected)); // nothing tore it down

    manager.Disconnect(false);
    QTRY_VERIFY_WITH_TIMEOUT(manager.GetStatus().vpnStatus == LinkDisconnected, 15000);
    status = manager.GetStatus();
    QCOMPARE(status.vpnId, -1);
    QVERIFY(status.serviceConnected);
    QCOMPARE(VpnTcpClient::instance()->GetVpnState(), 8);
    QVERIFY(m_server.tunnelRouteGone());
    QVERIFY(!m_pService->logText().contains(password.toUtf8()));
    QFile tlsCrypt(m_server.value("OVPN_PKI") + "/tls-crypt.key");
    QVERIFY(tlsCrypt.open(QIODevice::ReadOnly));
    const QList<QByteArray> keyLines = tlsCrypt.readAll().split('\n');
    const QByteArray keyLine = keyLines.value(keyLines.indexOf("-----BEGIN OpenVPN Static key V1-----") + 1);
    QVERIFY(keyLine.size() > 16);
    QVERIFY(!m_pService->logText().contains(keyLine));
}

QTEST_GUILESS_MAIN(tst_ClientLink)
#include "tst_clientlink.moc"
