#include "BackendSession.h"
#include "ConnectionManager.h"
#include "DataManager.h"
#include "OpenvpnServerFixture.h"
#include "RestApiManager.h"
#include "ServiceUnderTest.h"
#include "SharedSettings.h"
#include "VpnObject.h"
#include "VpnTcpClient.h"

#include <QProcess>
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
    bool ping(const QString &p_sAddress);

    QTemporaryDir m_dir;
    OpenvpnServerFixture m_server;
    QProcess m_backend;
    QMap<QString, QString> m_backendEnv;
    std::unique_ptr<ServiceUnderTest> m_pService;
};

void tst_ClientLink::initTestCase()
{
    QString why;
    if (!OpenvpnServerFixture::canRun(&why))
        QSKIP(qPrintable(why));
    QVERIFY(m_dir.isValid());
    // Profiles that travel through the client and the service carry no
    // tls-crypt key: the server runs without it.
    qputenv("TESSAL_OVPN_NO_TLS_CRYPT", "1");
    const QString state = m_dir.filePath("openvpn");
    QVERIFY2(m_server.start(state), qPrintable(m_server.error()));
    QCOMPARE(m_server.value("OVPN_TLS_CRYPT"), QStringLiteral("no"));

    const QString envFile = m_dir.filePath("backend.env");
    m_backend.setStandardOutputFile(QProcess::nullDevice());
    // The backend dies with this test, also when the test is killed.
    m_backend.start("setpriv", {"--pdeathsig", "KILL", "python3",
                                OpenvpnServerFixture::fixturesDir() + "/backend/backend.py", "--port", "0",
                                "--openvpn-env", state + "/server.env", "--env-file", envFile});
    QVERIFY(m_backend.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(BackendSession::readEnv(envFile).contains("BACKEND_USER"), 20000);
    m_backendEnv = BackendSession::readEnv(envFile);

    // The service and this client share one settings file.
    m_pService = std::make_unique<ServiceUnderTest>();
    qputenv("XDG_CONFIG_DIRS", m_pService->path("etc").toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("home").toUtf8());
    qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());

    // The account's certificate and key, as the credentials tool records them.
    const QString user = m_backendEnv.value("BACKEND_USER");
    const QString pki = m_server.value("OVPN_PKI");
    QVERIFY(BackendSession::run("bash", {OpenvpnServerFixture::fixturesDir() + "/make-test-pki.sh", pki, user}));
    m_pService->setSetting(SharedSettings::kCaFile, pki + "/ca.crt");
    m_pService->setSetting(SharedSettings::accountKey(user, SharedSettings::kCertFile), pki + "/" + user + ".crt");
    m_pService->setSetting(SharedSettings::accountKey(user, SharedSettings::kKeyFile), pki + "/" + user + ".key");
    QVERIFY(m_pService->start());
}

void tst_ClientLink::cleanupTestCase()
{
    m_pService.reset();
    if (m_backend.state() != QProcess::NotRunning) {
        m_backend.kill();
        m_backend.waitForFinished();
    }
    m_server.stop();
}

bool tst_ClientLink::ping(const QString &p_sAddress)
{
    return QProcess::execute("ping", {"-c", "1", "-W", "2", p_sAddress}) == 0;
}

void tst_ClientLink::connectTrafficDisconnect()
{
    const QString user = m_backendEnv.value("BACKEND_USER");
    const QString password = m_backendEnv.value("BACKEND_PASSWORD");
    QVERIFY(BackendSession::login(m_backendEnv.value("BACKEND_URL"), m_backendEnv.value("BACKEND_CA"), user,
                                  password));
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
    QVERIFY(!ping(m_server.value("OVPN_PUSHED_TARGET")));

    QVERIFY(manager.ConnectVpn(vpnId));
    QTRY_VERIFY_WITH_TIMEOUT(manager.GetStatus().vpnStatus == LinkConnected, 30000);
    ConnectionStatus status = manager.GetStatus();
    QCOMPARE(status.vpnId, vpnId);
    QVERIFY(status.serviceConnected);
    QCOMPARE(VpnTcpClient::instance()->GetVpnState(), 7);
    QVERIFY(vpns.first()->IsBuilt());

    // Traffic crosses the tunnel: the server's tunnel address and the pushed network.
    QVERIFY(ping(m_server.value("OVPN_TUNNEL_SERVER")));
    QVERIFY(ping(m_server.value("OVPN_PUSHED_TARGET")));
    QTest::qWait(500);
    QCOMPARE(manager.GetStatus().vpnStatus, int(LinkConnected)); // nothing tore it down

    manager.Disconnect(false);
    QTRY_VERIFY_WITH_TIMEOUT(manager.GetStatus().vpnStatus == LinkDisconnected, 15000);
    status = manager.GetStatus();
    QCOMPARE(status.vpnId, -1);
    QVERIFY(status.serviceConnected);
    QCOMPARE(VpnTcpClient::instance()->GetVpnState(), 8);
    QVERIFY(!ping(m_server.value("OVPN_PUSHED_TARGET")));
    QVERIFY(!m_pService->logText().contains(password.toUtf8()));
}

QTEST_GUILESS_MAIN(tst_ClientLink)
#include "tst_clientlink.moc"
