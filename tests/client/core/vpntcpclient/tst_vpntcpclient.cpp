#include "DataManager.h"
#include "FakeService.h"
#include "PasswordStore.h"
#include "SharedSettings.h"
#include "VpnTcpClient.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

// The control-protocol client against a scripted service on a loopback
// port: the exact bytes of every command, one command in flight, time-outs,
// framing across reads and the reading of replies and notifications.
class tst_VpnTcpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void commandBytes_data();
    void commandBytes();
    void refusesFramingBreakers_data();
    void refusesFramingBreakers();
    void sendLogKeepsSecretsOut();
    void oneCommandInFlightFifo();
    void timeoutSendsNextAndDropsLateReply();
    void downloadCertsWaitsLonger();
    void framingAcrossReads();
    void replies_data();
    void replies();
    void reconnectsEvery3000ms();
    void statusStyleSheet_data();
    void statusStyleSheet();

private:
    // Signals of the client as one line each, in order of emission.
    QStringList record(const std::function<void()> &p_action, int p_iSettleMs = 100);
    void releasePending();

    QTemporaryDir m_config;
    FakeService m_service;
    VpnTcpClient *m_pClient = nullptr;
};

void tst_VpnTcpClient::initTestCase()
{
    QVERIFY(m_config.isValid());
    QVERIFY(m_service.listenAsService(m_config.path()));
    m_pClient = VpnTcpClient::instance();
    QCOMPARE(m_pClient->GetVpnState(), -1); // before the first connection

    QSignalSpy messages(m_pClient, &VpnTcpClient::ServerMessage);
    QMetaObject::invokeMethod(m_pClient, "checkTcpServer");
    QTRY_VERIFY_WITH_TIMEOUT(m_service.hasClient(), 3000);
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Tcp Server Connected"));
    PasswordStore::instance()->SetPassword(QStringLiteral("s3cret"));
}

void tst_VpnTcpClient::init()
{
    // Each case starts with nothing in flight and nothing received.
    QTest::qWait(20);
    m_service.take();
}

void tst_VpnTcpClient::releasePending()
{
    m_service.send(QStringLiteral("OK"));
    QTest::qWait(30);
    m_service.take();
}

QStringList tst_VpnTcpClient::record(const std::function<void()> &p_action, int p_iSettleMs)
{
    QStringList events;
    QList<QMetaObject::Connection> links;
    links << connect(m_pClient, &VpnTcpClient::VpnStateEvent, this,
                     [&](int s, QString n) { events << QStringLiteral("vpn %1 %2").arg(s).arg(n); });
    links << connect(m_pClient, &VpnTcpClient::PptpStateEvent, this,
                     [&](int s, QString n) { events << QStringLiteral("pptp %1 %2").arg(s).arg(n); });
    links << connect(m_pClient, &VpnTcpClient::ServerMessage, this,
                     [&](QString m) { events << QStringLiteral("message ") + m; });
    links << connect(m_pClient, &VpnTcpClient::VpnLogEvent, this,
                     [&](QString m) { events << QStringLiteral("log ") + m; });
    links << connect(m_pClient, &VpnTcpClient::LoadDataSucceful, this,
                     [&]() { events << QStringLiteral("loaded"); });
    links << connect(m_pClient, &VpnTcpClient::CertsDownloaded, this,
                     [&]() { events << QStringLiteral("certs"); });
    p_action();
    QTest::qWait(p_iSettleMs);
    for (const auto &link : links)
        disconnect(link);
    return events;
}

void tst_VpnTcpClient::commandBytes_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("connect with id") << 0 << QByteArray("connect alice s3cret 12 \n\r");
    QTest::newRow("connect without id") << 1 << QByteArray("connect alice s3cret \n\r");
    QTest::newRow("disconnect") << 2 << QByteArray("disconnect \n\r");
    QTest::newRow("downloadcerts") << 3 << QByteArray("downloadcerts alice s3cret \n\r");
    QTest::newRow("hello") << 4 << QByteArray("hello %\n default_user=alice\n % \n\r");
    QTest::newRow("loadcfgdata") << 5
                                 << QByteArray("loadcfgdata % \nclient\nremote h 1194\nusername \n\n % \n\r");
    QTest::newRow("pptpconnect subnets")
        << 6 << QByteArray("pptpconnect 7 10.8.0.2 pu pp 192.168.1.0/24,10.1.0.0/16 \n\r");
    QTest::newRow("pptpconnect no list") << 7 << QByteArray("pptpconnect 7 10.8.0.2 pu pp  \n\r");
    QTest::newRow("pptpdisconnect") << 8 << QByteArray("pptpdisconnect \n\r");
    QTest::newRow("pptpstatus") << 9 << QByteArray("pptpstatus \n\r");
    QTest::newRow("set") << 10 << QByteArray("set %\n mqtt_update=false\n log_level=2\n % \n\r");
    QTest::newRow("status") << 11 << QByteArray("status \n\r");
    QTest::newRow("utf-8 user") << 12 << QByteArray("connect j\xC3\xB6rg s3cret \n\r");
}

void tst_VpnTcpClient::commandBytes()
{
    QFETCH(int, which);
    QFETCH(QByteArray, bytes);
    QStringList subnets = {QStringLiteral("192.168.1.0/24"), QStringLiteral("10.1.0.0/16")};
    bool sent = false;
    switch (which) {
    case 0: sent = m_pClient->VpnConnect("alice", "12"); break;
    case 1: sent = m_pClient->VpnConnect("alice", QString()); break;
    case 2: sent = m_pClient->VpnDisconnect(); break;
    case 3: sent = m_pClient->DownloadCerts("alice"); break;
    case 4: sent = m_pClient->Hello("default_user=alice"); break;
    case 5: sent = m_pClient->LoadCfgData("client\nremote h 1194\n"); break;
    case 6: sent = m_pClient->PptpConnect("7", "10.8.0.2", "pu", "pp", &subnets); break;
    case 7: sent = m_pClient->PptpConnect("7", "10.8.0.2", "pu", "pp", nullptr); break;
    case 8: sent = m_pClient->PptpDisconnect(); break;
    case 9: sent = m_pClient->PptpStatus(); break;
    case 10: sent = m_pClient->SetSettings("mqtt_update=false\n log_level=2"); break;
    case 11: sent = m_pClient->VpnStatus(); break;
    case 12: sent = m_pClient->VpnConnect(QString::fromUtf8("j\xC3\xB6rg"), QString()); break;
    }
    QVERIFY(sent);
    QVERIFY(m_service.waitFor(bytes));
    QCOMPARE(m_service.take(), bytes);
    releasePending();
}

void tst_VpnTcpClient::refusesFramingBreakers_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("value");
    const QStringList bad = {"a b", "a%b", "a\rb", "a\nb", QString("a") + QChar(0) + "b"};
    for (const QString &v : bad) {
        const QByteArray shown = QByteArray("'") + v.toUtf8().toPercentEncoding() + "'";
        QTest::newRow(("connect user " + shown).constData()) << 0 << v;
        if (!v.contains(QChar(0))) // the password store keeps no NUL
            QTest::newRow(("connect password " + shown).constData()) << 1 << v;
        QTest::newRow(("connect id " + shown).constData()) << 2 << v;
        QTest::newRow(("downloadcerts user " + shown).constData()) << 3 << v;
        QTest::newRow(("pptpconnect password " + shown).constData()) << 4 << v;
    }
    QTest::newRow("pptpconnect subnet with comma") << 5 << QString("10.0.0.0/8,1.0.0.0/8");
    QTest::newRow("hello block with %") << 6 << QString("a=%b");
    QTest::newRow("set block with %") << 7 << QString("a=b\n %\nquit");
    QTest::newRow("profile with %") << 8 << QString("client\n%\n");
}

void tst_VpnTcpClient::refusesFramingBreakers()
{
    QFETCH(int, which);
    QFETCH(QString, value);
    PasswordStore::instance()->SetPassword(which == 1 ? value : QStringLiteral("s3cret"));
    QStringList subnets = {value};
    bool sent = true;
    switch (which) {
    case 0: sent = m_pClient->VpnConnect(value, "1"); break;
    case 1: sent = m_pClient->VpnConnect("alice", "1"); break;
    case 2: sent = m_pClient->VpnConnect("alice", value); break;
    case 3: sent = m_pClient->DownloadCerts(value); break;
    case 4: sent = m_pClient->PptpConnect("7", "10.8.0.2", "pu", value, nullptr); break;
    case 5: sent = m_pClient->PptpConnect("7", "10.8.0.2", "pu", "pp", &subnets); break;
    case 6: sent = m_pClient->Hello(value); break;
    case 7: sent = m_pClient->SetSettings(value); break;
    case 8: sent = m_pClient->LoadCfgData(value); break;
    }
    PasswordStore::instance()->SetPassword(QStringLiteral("s3cret"));
    QVERIFY(!sent);
    // Nothing went out and nothing is in flight: the next command is written at once.
    QTest::qWait(20);
    QCOMPARE(m_service.received(), QByteArray());
    m_pClient->VpnStatus();
    QVERIFY(m_service.waitFor("status \n\r", 300));
    releasePending();
}

static QStringList s_logLines;

void tst_VpnTcpClient::sendLogKeepsSecretsOut()
{
    s_logLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &p_sMsg) { s_logLines << p_sMsg; });
    m_pClient->VpnConnect("alice", "1");
    m_pClient->DownloadCerts("alice");
    m_pClient->PptpConnect("7", "10.8.0.2", "pu", "pptp-secret", nullptr);
    m_pClient->LoadCfgData("client\n<key>\nKEY-MATERIAL\n</key>\n");
    for (int i = 0; i < 4; ++i) {
        QVERIFY(m_service.waitFor(" \n\r"));
        m_service.take();
        m_service.send("OK");
        QTest::qWait(30);
    }
    qInstallMessageHandler(previous);
    const QString all = s_logLines.join('\n');
    QVERIFY(all.contains("[TX] connect alice ******** 1"));
    QVERIFY(all.contains("[TX] pptpconnect 7 10.8.0.2 pu ********"));
    QVERIFY(all.contains("[TX] loadcfgdata"));
    QVERIFY(!all.contains("s3cret"));
    QVERIFY(!all.contains("pptp-secret"));
    QVERIFY(!all.contains("KEY-MATERIAL"));
}

void tst_VpnTcpClient::oneCommandInFlightFifo()
{
    m_pClient->VpnStatus();
    m_pClient->PptpStatus();
    m_pClient->VpnDisconnect();
    QVERIFY(m_service.waitFor("status \n\r"));
    QTest::qWait(50);
    QCOMPARE(m_service.take(), QByteArray("status \n\r"));

    // The STATUS reply sets the VPN state, not the PPTP one; then pptpstatus goes out.
    const QStringList events = record([&]() { m_service.send("OK, CONNECTED, 12"); });
    QCOMPARE(events, QStringList{"vpn 7 12"});
    QCOMPARE(m_service.take(), QByteArray("pptpstatus \n\r"));

    QCOMPARE(record([&]() { m_service.send("OK, Connected, 3"); }), QStringList{"pptp 2 3"});
    QCOMPARE(m_service.take(), QByteArray("disconnect \n\r"));
    releasePending();
}

void tst_VpnTcpClient::timeoutSendsNextAndDropsLateReply()
{
    m_pClient->VpnStatus();
    m_pClient->PptpStatus();
    QVERIFY(m_service.waitFor("status \n\r"));
    m_service.take();
    // No reply: after 1000 ms the queued command goes out.
    QTest::qWait(700);
    QCOMPARE(m_service.received(), QByteArray());
    QVERIFY(m_service.waitFor("pptpstatus \n\r", 1000));
    m_service.take();

    // The late STATUS reply belongs to the timed-out command: dropped; the
    // next reply is the one of PPTPSTATUS.
    QCOMPARE(record([&]() { m_service.send("OK, CONNECTED, late"); }), QStringList());
    QCOMPARE(record([&]() { m_service.send("OK, Disconnected, 4"); }), QStringList{"pptp 0 4"});
    // With nothing pending a reply only gives a debug line.
    QCOMPARE(record([&]() { m_service.send("ERROR, stray"); }), QStringList());
}

void tst_VpnTcpClient::downloadCertsWaitsLonger()
{
    m_pClient->DownloadCerts("alice");
    m_pClient->VpnStatus();
    QVERIFY(m_service.waitFor("downloadcerts"));
    QTest::qWait(1500);
    QCOMPARE(m_service.take(), QByteArray("downloadcerts alice s3cret \n\r"));
    QCOMPARE(record([&]() { m_service.send("OK"); }), (QStringList{"message OK", "certs"}));
    QCOMPARE(m_service.take(), QByteArray("status \n\r"));
    releasePending();
}

void tst_VpnTcpClient::framingAcrossReads()
{
    m_pClient->VpnStatus();
    QVERIFY(m_service.waitFor("status \n\r"));
    // A reply split inside the end marker's bytes, then two messages in one write.
    const QByteArray reply = FakeService::frame("OK, CONNECTING, a");
    QStringList events = record([&]() {
        m_service.sendRaw(reply.left(reply.size() - 5));
        QTest::qWait(50);
        m_service.sendRaw(reply.mid(reply.size() - 5));
    });
    QCOMPARE(events, QStringList{"vpn 3 a"});
    events = record([&]() {
        m_service.sendRaw(FakeService::frame("<<LOG, one") + FakeService::frame("<<STATE, [WAIT], b")
                          + QByteArray("<<STATE, [CONN"));
        QTest::qWait(50);
        m_service.sendRaw(FakeService::frame("ECTED], c").mid(0));
    });
    QCOMPARE(events, (QStringList{"log <<LOG, one", "vpn 2 b", "vpn 7 c"}));
}

void tst_VpnTcpClient::replies_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("hello OK alone") << "hello" << "OK" << QStringList{"vpn 0 "};
    QTest::newRow("hello state") << "hello" << "OK, DISCONNECTED, " << QStringList{"vpn 8 "};
    QTest::newRow("status OK alone") << "status" << "OK" << QStringList();
    QTest::newRow("status connected") << "status" << "OK, CONNECTED, 12" << QStringList{"vpn 7 12"};
    QTest::newRow("status unknown name") << "status" << "OK, EXITING, 12" << QStringList{"vpn 0 12"};
    QTest::newRow("pptpstatus") << "pptpstatus" << "OK, Connecting, 3" << QStringList{"pptp 1 3"};
    QTest::newRow("pptpstatus alone") << "pptpstatus" << "OK" << QStringList();
    QTest::newRow("loadcfgdata") << "loadcfgdata" << "OK" << QStringList{"message OK", "loaded"};
    QTest::newRow("set") << "set" << "OK" << QStringList{"message OK"};
    QTest::newRow("connect OK") << "connect" << "OK" << QStringList();
    QTest::newRow("error to status") << "status" << "ERROR, unknown error"
                                     << QStringList{"message ERROR, unknown error"};
    QTest::newRow("error to loadcfgdata") << "loadcfgdata" << "ERROR, failed to fix config certificates"
                                          << QStringList{"message ERROR, failed to fix config certificates"};
    QTest::newRow("state bracketed") << "" << "<<STATE, [CONNECTED], 12" << QStringList{"vpn 7 12"};
    QTest::newRow("state bare") << "" << "<<STATE, CONNECTED, 12" << QStringList{"vpn 0 12"};
    QTest::newRow("state no name") << "" << "<<STATE, [RESOLVE]" << QStringList{"vpn 1 "};
    QTest::newRow("state without fields") << "" << "<<STATE" << QStringList();
    QTest::newRow("pptp connected") << "" << "<<PPTP, Connected, 5" << QStringList{"pptp 2 5"};
    QTest::newRow("pptp unknown") << "" << "<<PPTP, Dialling, 5" << QStringList{"pptp 4 5"};
    QTest::newRow("log") << "" << "<<LOG, a, b" << QStringList{"log <<LOG, a, b"};
    QTest::newRow("other notification") << "" << "<<OTHER, x" << QStringList();
}

void tst_VpnTcpClient::replies()
{
    QFETCH(QString, command);
    QFETCH(QString, message);
    QFETCH(QStringList, events);
    if (!command.isEmpty()) {
        m_pClient->SendCommand(command);
        QVERIFY(m_service.waitFor(command.toUtf8() + " \n\r"));
    }
    QCOMPARE(record([&]() { m_service.send(message); }), events);
}

void tst_VpnTcpClient::reconnectsEvery3000ms()
{
    m_service.send("<<STATE, [CONNECTED], 9");
    QTRY_COMPARE(m_pClient->GetVpnState(), 7);
    QSignalSpy messages(m_pClient, &VpnTcpClient::ServerMessage);
    m_service.dropClient();
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Tcp Server Disconnected"));
    QCOMPARE(m_pClient->GetVpnState(), -1);
    // The reconnect timer brings the link back by itself, with the stored state.
    QTRY_VERIFY_WITH_TIMEOUT(m_service.hasClient(), 4000);
    QTRY_COMPARE(messages.count(), 2);
    QCOMPARE(messages.at(1).at(0).toString(), QStringLiteral("Tcp Server Connected"));
    QCOMPARE(m_pClient->GetVpnState(), 7);
}

void tst_VpnTcpClient::statusStyleSheet_data()
{
    QTest::addColumn<int>("serviceState");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("vpnId");
    QTest::addColumn<int>("connectedId");
    QTest::addColumn<QString>("rule");
    const QString green = "background-color: #92bd6c; color: #ffffff;";
    QTest::newRow("connected vpn, solid green") << 7 << 5 << 3 << -1 << green;
    QTest::newRow("service not connected, translucent")
        << 3 << 5 << 3 << -1 << "background-color: rgba(146,189,108,176); color: #ffffff;";
    QTest::newRow("explicit connected id") << 3 << 2 << 4 << 4 << green;
    QTest::newRow("other vpn") << 7 << 1 << 4 << -1
                               << "background-color: rgba(224,127,127,176); color: #ffffff;";
    QTest::newRow("red solid") << 7 << 3 << 3 << -1 << "background-color: #e07f7f; color: #ffffff;";
    QTest::newRow("yellow solid") << 7 << 4 << 3 << -1 << "background-color: #ffc547; color: #ffffff;";
    QTest::newRow("yellow") << 7 << 4 << -1 << -1 << "background-color: rgba(255,197,71,176); color: #ffffff;";
    QTest::newRow("disabled solid") << 7 << 6 << 3 << -1 << "background-color: #b0b0b0; color: #606060;";
    QTest::newRow("unknown") << 7 << 0 << -1 << -1
                             << "background-color: rgba(176,176,176,176); color: #606060;";
}

void tst_VpnTcpClient::statusStyleSheet()
{
    QFETCH(int, serviceState);
    QFETCH(int, status);
    QFETCH(int, vpnId);
    QFETCH(int, connectedId);
    QFETCH(QString, rule);
    const char *names[] = {"UNKNOWN", "", "", "CONNECTING", "", "", "", "CONNECTED"};
    m_service.send(QStringLiteral("<<STATE, [%1], 3").arg(names[serviceState]));
    QTRY_COMPARE(m_pClient->GetVpnState(), serviceState);
    DataManager::instance()->SetConnectedVpnId(3);
    QCOMPARE(GetStatusStyleSheet(status, vpnId, connectedId),
             QStringLiteral("border-radius: 4px; margin: 10px;") + rule);
}

QTEST_GUILESS_MAIN(tst_VpnTcpClient)
#include "tst_vpntcpclient.moc"
