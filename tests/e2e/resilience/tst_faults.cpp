#include "LinkRig.h"
#include "TestJson.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "VpnTcpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtTest>

#include <csignal>

// Faults with real parts: openvpn dies under the service while connecting
// and while connected, the service dies under a connected client and comes
// back, the backend fails, stalls or breaks off a reply. After each the
// client's snapshot must say what is true, nothing may hang, and the next
// connection must work.
class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void openvpnKilledWhileConnecting();
    void openvpnKilledWhileConnected();
    void serviceKilledUnderConnectedClient();
    void backendFailures_data();
    void backendFailures();

private:
    void connectAndCheck();
    void checkDisconnectedAndClean();
    void nextConnectionWorks();

    LinkRig m_rig;
    ConnectionManager *m_pManager = nullptr;
};

void tst_Faults::initTestCase()
{
    QString why;
    if (!OpenvpnServerFixture::canRun(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(m_rig.start(&why), qPrintable(why));
    m_pManager = m_rig.startClient(&why);
    QVERIFY2(m_pManager, qPrintable(why));
}

void tst_Faults::cleanupTestCase()
{
    if (m_pManager && m_pManager->GetStatus().vpnStatus != LinkDisconnected) {
        m_pManager->Disconnect(false);
        QTRY_VERIFY_WITH_TIMEOUT(m_pManager->GetStatus().vpnStatus == LinkDisconnected, 15000);
    }
    m_rig.stop();
}

void tst_Faults::connectAndCheck()
{
    QVERIFY(m_pManager->ConnectVpn(m_rig.vpnId()));
    QTRY_VERIFY_WITH_TIMEOUT(m_pManager->GetStatus().vpnStatus == LinkConnected, 30000);
    QCOMPARE(m_pManager->GetStatus().vpnId, m_rig.vpnId());
    QCOMPARE(m_rig.openvpnChildren().size(), 1);
    QVERIFY(m_rig.pingThroughTunnel());
}

// The state every fault must end in: the client knows the VPN is down, the
// service runs on and has no openvpn left.
void tst_Faults::checkDisconnectedAndClean()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_pManager->GetStatus().vpnStatus == LinkDisconnected, 15000);
    const ConnectionStatus status = m_pManager->GetStatus();
    QCOMPARE(status.vpnId, ObjectId(-1));
    QVERIFY(status.serviceConnected);
    QTRY_COMPARE_WITH_TIMEOUT(VpnTcpClient::instance()->GetVpnState(), 8, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.openvpnChildren().isEmpty(), 10000);
    QVERIFY(m_rig.service().running());
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.tunnelRouteGone(), 5000);
}

// After a fault the next connection works and ends cleanly.
void tst_Faults::nextConnectionWorks()
{
    connectAndCheck();
    if (QTest::currentTestFailed())
        return;
    m_pManager->Disconnect(false);
    checkDisconnectedAndClean();
}

void tst_Faults::openvpnKilledWhileConnecting()
{
    // A server that does not answer keeps the tunnel in its connecting states.
    QVERIFY(m_rig.freezeServer());
    QVERIFY(m_pManager->ConnectVpn(m_rig.vpnId()));
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.openvpnChildren().size() == 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m_pManager->GetStatus().vpnStatus == LinkConnecting, 10000);
    QTest::qWait(500); // openvpn waits for the server's answer
    QCOMPARE(m_pManager->GetStatus().vpnStatus, int(LinkConnecting));

    QVERIFY(::kill(pid_t(m_rig.openvpnChildren().constFirst()), SIGKILL) == 0);
    checkDisconnectedAndClean();
    if (QTest::currentTestFailed())
        return;

    QVERIFY(m_rig.resumeServer());
    nextConnectionWorks();
}

void tst_Faults::openvpnKilledWhileConnected()
{
    connectAndCheck();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(::kill(pid_t(m_rig.openvpnChildren().constFirst()), SIGKILL) == 0);
    checkDisconnectedAndClean();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_rig.service().logText().contains("[DISCONNECTED]"));
    nextConnectionWorks();
}

void tst_Faults::serviceKilledUnderConnectedClient()
{
    connectAndCheck();
    if (QTest::currentTestFailed())
        return;
    const qint64 pid = m_rig.servicePid();
    QVERIFY(pid > 0);
    QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
    // openvpn ends with the service; the client sees the link go.
    QTRY_VERIFY_WITH_TIMEOUT(!m_pManager->GetStatus().serviceConnected, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.openvpnChildren().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig.service().running(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.tunnelRouteGone(), 5000);

    QVERIFY(m_rig.service().start());
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.servicePid() > 0, 5000);
    // Listening again: the client's retry, every 3000 ms, finds it.
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    QTRY_VERIFY_WITH_TIMEOUT(m_pManager->GetStatus().serviceConnected, 4500);
    QVERIFY2(sinceRestart.elapsed() <= 4500, qPrintable(QString::number(sinceRestart.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(m_pManager->ActiveStates().contains("STATE_VPN_DISCONNECTED"), 5000);
    const ConnectionStatus status = m_pManager->GetStatus();
    QCOMPARE(status.vpnStatus, int(LinkDisconnected));
    QCOMPARE(status.vpnId, ObjectId(-1));
    nextConnectionWorks();
}

void tst_Faults::backendFailures_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<int>("error"); // the network error, or -1 for any
    QTest::newRow("500") << QByteArray(R"({"path": "vpn/status", "method": "GET", "status": 500})")
                         << int(QNetworkReply::InternalServerError);
    QTest::newRow("timing out: 504 after 3 s")
        << QByteArray(R"({"path": "vpn/status", "method": "GET", "status": 504, "delay_ms": 3000})")
        << int(QNetworkReply::UnknownServerError);
    QTest::newRow("closes mid-reply") << QByteArray(R"({"path": "vpn/status", "method": "GET", "cut": true})")
                                      << -1;
}

void tst_Faults::backendFailures()
{
    QFETCH(QByteArray, rule);
    QFETCH(int, error);
    QVERIFY(m_rig.backend().clearRequests());
    QVERIFY(m_rig.backend().control("POST", "fail", testJson(rule)).contains("path"));

    RestApiManager *rest = RestApiManager::instance();
    QSignalSpy managerErrors(rest, &RestApiManager::RestApiReplyError);
    QPointer<RestApiReply> reply = rest->request(0, QStringLiteral("vpn/status"), nullptr, false);
    QVERIFY(reply);
    QSignalSpy finished(reply.data(), &RestApiReply::Finished);
    QVERIFY(finished.wait(15000) || finished.count() == 1);
    QVERIFY(reply->GetErrorCode() != 0);
    QVERIFY(!reply->GetErrorText().isEmpty());
    if (error >= 0)
        QCOMPARE(reply->GetErrorCode(), error);
    QTRY_COMPARE_WITH_TIMEOUT(managerErrors.count(), 1, 2000);
    reply->deleteLater();
    QTRY_VERIFY(reply.isNull());
    // Nothing of the request stays behind in the network layer.
    QTRY_VERIFY_WITH_TIMEOUT(rest->findChildren<QNetworkReply *>().isEmpty(), 2000);

    // The client goes on working.
    QVERIFY(!BackendSession::get(QStringLiteral("vpn/status")).isEmpty());
}

QTEST_GUILESS_MAIN(tst_Faults)
#include "tst_faults.moc"
