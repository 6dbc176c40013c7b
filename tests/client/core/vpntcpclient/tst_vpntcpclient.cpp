/*
 * Runs the one VpnTcpClient instance against a FakeService and checks both directions: the bytes
 * the client writes and the signals it emits for what it reads. Client, password and link are set
 * up once and shared by the cases, so init() waits for an idle client and empties the service's
 * buffer before each of them. A case that leaves a command in flight answers it, often through
 * releasePending(); otherwise the next one has to wait for the time-out. record() turns signals
 * into text lines, so one compare covers their order, values and number.
 */
#include "DataManager.h"
#include "FakeService.h"
#include "LogCapture.h"
#include "PasswordStore.h"
#include "SharedSettings.h"
#include "VpnTcpClient.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include <unistd.h>

// A command of the client, and one that takes the value under test.
using Command = std::function<bool(VpnTcpClient *)>;
using CommandWith = std::function<bool(VpnTcpClient *, const QString &)>;
// Lets the std::function types travel through QVariant, which QTest::addColumn() and QFETCH need.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(CommandWith)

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
    void commandsOfReplyHandlersQueueBehind();
    void receiveBufferCapped();
    void secretsOnlyToTheService();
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

    // Declared before m_service, so the directory is removed only after the service using its path
    // has been destroyed.
    QTemporaryDir m_config;
    FakeService m_service;
    // Borrowed from VpnTcpClient::instance() and never deleted here. Its state carries over from
    // one case to the next.
    VpnTcpClient *m_pClient = nullptr;
};

// The service has to listen before the client is told to connect. checkTcpServer is invoked by
// name through the meta-object, which saves waiting for the reconnect timer.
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
    // The client takes the password from this store, so this value turns up in the expected
    // connect and downloadcerts bytes.
    PasswordStore::instance()->SetPassword(QStringLiteral("s3cret"));
}

// QTRY_VERIFY runs the event loop while it waits, so a command left over from the previous case
// can still time out here.
void tst_VpnTcpClient::init()
{
    // Each case starts with nothing in flight and nothing received.
    QTRY_VERIFY(m_pClient->IsIdle());
    m_service.take();
}

// Answers the single command in flight so that the client is idle without waiting for a time-out.
// With a further command queued, one OK would not be enough: it would only send the next one out.
void tst_VpnTcpClient::releasePending()
{
    m_service.send(QStringLiteral("OK"));
    QTRY_VERIFY(m_pClient->IsIdle());
    m_service.take();
}

// Connects a recorder to the client's signals, runs the action, then lets the event loop run for
// p_iSettleMs before returning the lines. The wait has a fixed length on purpose: stopping at the
// first expected signal would miss surplus ones, and an empty result would prove nothing.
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
    links << connect(m_pClient, &VpnTcpClient::CommandError, this,
                     [&](QString c) { events << QStringLiteral("error of ") + c; });
    links << connect(m_pClient, &VpnTcpClient::CommandRefused, this,
                     [&](QString c) { events << QStringLiteral("refused ") + c; });
    p_action();
    QTest::qWait(p_iSettleMs);
    // The lambdas hold references to the local event list, so they must be disconnected before
    // this method returns.
    for (const auto &link : links)
        disconnect(link);
    return events;
}

// Each row holds a complete command up to its closing space, LF and CR. An absent connect id drops
// its field together with the space, whereas an absent subnet list leaves an empty field and so
// two spaces before the LF.
void tst_VpnTcpClient::commandBytes_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QByteArray>("bytes");
    const QStringList subnets = {QStringLiteral("192.168.1.0/24"), QStringLiteral("10.1.0.0/16")};
    QTest::newRow("connect with id") << Command([](VpnTcpClient *c) { return c->VpnConnect("alice", "12"); })
                                     << QByteArray("connect alice s3cret 12 \n\r");
    QTest::newRow("connect without id")
        << Command([](VpnTcpClient *c) { return c->VpnConnect("alice", QString()); })
        << QByteArray("connect alice s3cret \n\r");
    QTest::newRow("disconnect") << Command([](VpnTcpClient *c) { return c->VpnDisconnect(); })
                                << QByteArray("disconnect \n\r");
    QTest::newRow("downloadcerts") << Command([](VpnTcpClient *c) { return c->DownloadCerts("alice"); })
                                   << QByteArray("downloadcerts alice s3cret \n\r");
    QTest::newRow("hello") << Command([](VpnTcpClient *c) { return c->Hello("default_user=alice"); })
                           << QByteArray("hello %\n default_user=alice\n % \n\r");
    // The profile ends in "remote h 1194\n", and the client adds a "username" line of its own
    // before the closing percent sign.
    QTest::newRow("loadcfgdata") << Command([](VpnTcpClient *c) { return c->LoadCfgData("client\nremote h 1194\n"); })
                                 << QByteArray("loadcfgdata % \nclient\nremote h 1194\nusername \n\n % \n\r");
    // PptpConnect() takes a pointer to a non-const list, while the captured list is const inside
    // the lambda, hence the local copy.
    QTest::newRow("pptpconnect subnets") << Command([subnets](VpnTcpClient *c) {
        QStringList list = subnets;
        return c->PptpConnect("7", "10.8.0.2", "pu", "pp", &list);
    }) << QByteArray("pptpconnect 7 10.8.0.2 pu pp 192.168.1.0/24,10.1.0.0/16 \n\r");
    QTest::newRow("pptpconnect no list")
        << Command([](VpnTcpClient *c) { return c->PptpConnect("7", "10.8.0.2", "pu", "pp", nullptr); })
        << QByteArray("pptpconnect 7 10.8.0.2 pu pp  \n\r");
    QTest::newRow("pptpdisconnect") << Command([](VpnTcpClient *c) { return c->PptpDisconnect(); })
                                    << QByteArray("pptpdisconnect \n\r");
    QTest::newRow("pptpstatus") << Command([](VpnTcpClient *c) { return c->PptpStatus(); })
                                << QByteArray("pptpstatus \n\r");
    QTest::newRow("set") << Command([](VpnTcpClient *c) { return c->SetSettings("mqtt_update=false\n log_level=2"); })
                         << QByteArray("set %\n mqtt_update=false\n log_level=2\n % \n\r");
    QTest::newRow("status") << Command([](VpnTcpClient *c) { return c->VpnStatus(); })
                            << QByteArray("status \n\r");
    QTest::newRow("utf-8 user")
        << Command([](VpnTcpClient *c) { return c->VpnConnect(QString::fromUtf8("j\xC3\xB6rg"), QString()); })
        << QByteArray("connect j\xC3\xB6rg s3cret \n\r");
}

void tst_VpnTcpClient::commandBytes()
{
    QFETCH(Command, command);
    QFETCH(QByteArray, bytes);
    QVERIFY(command(m_pClient));
    QVERIFY(m_service.waitFor(bytes));
    // The wait ends once the expected bytes are there; the full compare also rejects anything
    // written before or after them.
    QCOMPARE(m_service.take(), bytes);
    releasePending();
}

// In the commands above, spaces part the fields, percent signs enclose blocks and LF CR ends the
// command. A value containing one of these would change where a field, a block or the command
// ends, so the client has to refuse it.
void tst_VpnTcpClient::refusesFramingBreakers_data()
{
    QTest::addColumn<CommandWith>("command");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusedCommand");
    const CommandWith connectUser = [](VpnTcpClient *c, const QString &v) { return c->VpnConnect(v, "1"); };
    // VpnConnect() has no password argument, so the value goes in through the store.
    // refusesFramingBreakers() puts the usual password back.
    const CommandWith connectPassword = [](VpnTcpClient *c, const QString &v) {
        PasswordStore::instance()->SetPassword(v);
        return c->VpnConnect("alice", "1");
    };
    const CommandWith connectId = [](VpnTcpClient *c, const QString &v) { return c->VpnConnect("alice", v); };
    const CommandWith certsUser = [](VpnTcpClient *c, const QString &v) { return c->DownloadCerts(v); };
    const CommandWith pptpPassword = [](VpnTcpClient *c, const QString &v) {
        return c->PptpConnect("7", "10.8.0.2", "pu", v, nullptr);
    };
    // The NUL is added as a QChar because a literal "a\0b" would end at the NUL when converted to
    // QString.
    const QStringList bad = {"a b", "a%b", "a\rb", "a\nb", QString("a") + QChar(0) + "b"};
    for (const QString &v : bad) {
        // Percent-encoding keeps the row names printable and distinct: "a\nb" becomes 'a%0Ab'.
        const QByteArray shown = QByteArray("'") + v.toUtf8().toPercentEncoding() + "'";
        QTest::newRow(("connect user " + shown).constData()) << connectUser << v << "CONNECT";
        if (!v.contains(QChar(0))) // the password store keeps no NUL
            QTest::newRow(("connect password " + shown).constData()) << connectPassword << v << "CONNECT";
        QTest::newRow(("connect id " + shown).constData()) << connectId << v << "CONNECT";
        QTest::newRow(("downloadcerts user " + shown).constData()) << certsUser << v << "DOWNLOADCERTS";
        QTest::newRow(("pptpconnect password " + shown).constData()) << pptpPassword << v << "PPTPCONNECT";
    }
    // Subnets are joined with commas on the wire, so this one entry would arrive as two networks.
    QTest::newRow("pptpconnect subnet with comma") << CommandWith([](VpnTcpClient *c, const QString &v) {
        QStringList subnets = {v};
        return c->PptpConnect("7", "10.8.0.2", "pu", "pp", &subnets);
    }) << QString("10.0.0.0/8,1.0.0.0/8") << "PPTPCONNECT";
    QTest::newRow("hello block with %") << CommandWith([](VpnTcpClient *c, const QString &v) { return c->Hello(v); })
                                        << QString("a=%b") << "HELLO";
    // The percent sign on its own line would close the block early and leave "quit" outside it.
    QTest::newRow("set block with %")
        << CommandWith([](VpnTcpClient *c, const QString &v) { return c->SetSettings(v); })
        << QString("a=b\n %\nquit") << "SET";
    QTest::newRow("profile with %")
        << CommandWith([](VpnTcpClient *c, const QString &v) { return c->LoadCfgData(v); })
        << QString("client\n%\n") << "LOADCFGDATA";
}

void tst_VpnTcpClient::refusesFramingBreakers()
{
    QFETCH(CommandWith, command);
    QFETCH(QString, value);
    QFETCH(QString, refusedCommand);
    QSignalSpy refused(m_pClient, &VpnTcpClient::CommandRefused);
    const bool sent = command(m_pClient, value);
    // Restored before the first check, since a failing QVERIFY returns from the method and would
    // leave the bad password to later cases.
    PasswordStore::instance()->SetPassword(QStringLiteral("s3cret"));
    QVERIFY(!sent);
    // A local error the shell can show, naming the command.
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(0).toString(), refusedCommand);
    QVERIFY(refused.at(0).at(1).toString().contains("framing"));
    // Nothing went out and nothing is in flight: the next command is written
    // at once, and is the first thing the service receives.
    QVERIFY(m_pClient->IsIdle());
    m_pClient->VpnStatus();
    // The 300 ms are well below the 1000 ms command time-out, so the write cannot be explained by
    // a refused command that first had to expire.
    QVERIFY(m_service.waitFor("status \n\r", 300));
    QCOMPARE(m_service.received(), QByteArray("status \n\r"));
    releasePending();
}

void tst_VpnTcpClient::sendLogKeepsSecretsOut()
{
    QScopedPointer<LogCapture> log(new LogCapture);
    m_pClient->VpnConnect("alice", "1");
    m_pClient->DownloadCerts("alice");
    m_pClient->PptpConnect("7", "10.8.0.2", "pu", "pptp-secret", nullptr);
    m_pClient->LoadCfgData("client\n<key>\nKEY-MATERIAL\n</key>\n");
    // One turn for each of the four commands above, as the next is written only after a reply. The
    // terminator occurs once per command, even in the multi-line loadcfgdata, so each turn sees
    // exactly one command; take() clears it so that the next wait cannot match the old one.
    for (int i = 0; i < 4; ++i) {
        QVERIFY(m_service.waitFor(" \n\r"));
        m_service.take();
        m_service.send("OK");
    }
    QTRY_VERIFY(m_pClient->IsIdle());
    // The text is copied out before the capture is destroyed. Masked lines keep the user and id
    // readable, and the negative checks below search the whole log, downloadcerts included.
    const QString all = log->messages().join('\n');
    log.reset();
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
    // Gives the two waiting commands time to slip out, so that the compare would notice them.
    QTest::qWait(50);
    QCOMPARE(m_service.take(), QByteArray("status \n\r"));

    // The STATUS reply sets the VPN state, not the PPTP one; then pptpstatus goes out.
    const QStringList events = record([&]() { m_service.send("OK, CONNECTED, 12"); });
    QCOMPARE(events, QStringList{"vpn 7 12"});
    QCOMPARE(m_service.take(), QByteArray("pptpstatus \n\r"));

    // The word is nearly the same as in the STATUS reply, but it now comes out as a PPTP state:
    // the command in flight decides how a reply is read.
    QCOMPARE(record([&]() { m_service.send("OK, Connected, 3"); }), QStringList{"pptp 2 3"});
    QCOMPARE(m_service.take(), QByteArray("disconnect \n\r"));
    releasePending();
}

// The first reply raises the state signal, whose handler adds "get a" to the queue. Each of the
// three replies then releases one command: pptpstatus, disconnect and finally "get a".
void tst_VpnTcpClient::commandsOfReplyHandlersQueueBehind()
{
    // A handler of the STATUS reply sends "get a" while "pptpstatus" and
    // "disconnect" already wait: it leaves after them.
    m_pClient->VpnStatus();
    m_pClient->PptpStatus();
    m_pClient->VpnDisconnect();
    QVERIFY(m_service.waitFor("status \n\r"));
    m_service.take();
    bool once = true;
    // The flag limits the handler to a single extra command. It is a local captured by reference,
    // so the connection is cut before the method ends.
    const auto link = connect(m_pClient, &VpnTcpClient::VpnStateEvent, this, [&]() {
        if (once)
            m_pClient->SendCommand("get a");
        once = false;
    });
    QByteArray order;
    for (int i = 0; i < 3; ++i) {
        m_service.send(i == 0 ? "OK, CONNECTED, 1" : "OK");
        QVERIFY(m_service.waitFor(" \n\r"));
        QTest::qWait(30); // a second command would follow at once
        order += m_service.take();
    }
    disconnect(link);
    QCOMPARE(order, QByteArray("pptpstatus \n\rdisconnect \n\rget a \n\r"));
    releasePending();
}

// The filler is 64 bytes short of the cap and the "<<LOG, " prefix takes 7, so the first message
// stands 57 bytes below it and leaves room for the end marker. The second one carries the filler
// twice, 2 * cap - 121 bytes in all, and goes past it.
void tst_VpnTcpClient::receiveBufferCapped()
{
    QSignalSpy messages(m_pClient, &VpnTcpClient::ServerMessage);
    // Just under the cap without an end marker: kept, and the message
    // completed afterwards is read.
    const QByteArray filler(VpnTcpClient::kMaxReceiveBytes - 64, 'x');
    QStringList events = record([&]() {
        m_service.sendRaw("<<LOG, " + filler);
        // Lets the client read the unfinished part by itself, so that it really has to be kept in
        // the buffer until the end marker comes.
        QTest::qWait(200);
        m_service.sendRaw(FakeService::frame(QString()));
    }, 200);
    QCOMPARE(events.size(), 1);
    QVERIFY(events.first().startsWith("log <<LOG, xxx"));
    QCOMPARE(messages.count(), 0);

    // Past the cap: the link is dropped and made anew (by the client's own
    // retry if a slow machine lets it come first; asking early changes
    // nothing then).
    m_service.sendRaw("<<LOG, " + filler + filler);
    QTRY_VERIFY(messages.count() >= 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Tcp Server Disconnected"));
    QMetaObject::invokeMethod(m_pClient, "checkTcpServer");
    QTRY_VERIFY_WITH_TIMEOUT(messages.count() >= 2, 10000);
    // Exactly one disconnect and one connect: the early request and the client's own timer must
    // not produce two links.
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(1).at(0).toString(), QStringLiteral("Tcp Server Connected"));
    QTRY_VERIFY(m_service.hasClient());
    // The new link has to start with an empty buffer; bytes left from the oversized message would
    // stand in front of this one and spoil it.
    QCOMPARE(record([&]() { m_service.send("<<STATE, [WAIT], 3"); }), QStringList{"vpn 2 3"});
}

// Goes through three stages: no service at all, a listener run by another user on the configured
// port, and the real service again. Commands carrying a password or key must be refused in the
// first two, while a plain status still goes out to the foreign listener.
void tst_VpnTcpClient::secretsOnlyToTheService()
{
    // Without a connection a secret is not written (it would wait in the
    // socket for whoever answers next).
    // The service is gone, not just the link: the client's own retry must
    // not find it again before the command is tried.
    QSignalSpy messages(m_pClient, &VpnTcpClient::ServerMessage);
    m_service.close();
    QTRY_VERIFY(messages.contains(QVariantList{QStringLiteral("Tcp Server Disconnected")}));
    QTRY_COMPARE(m_pClient->GetVpnState(), -1);
    // VpnConnect() returns true here because the command is accepted into the queue; the refusal
    // comes as a signal when it is due to be written. A framing error, in contrast, already
    // returns false.
    QCOMPARE(record([&]() { QVERIFY(m_pClient->VpnConnect("alice", "1")); }),
             QStringList{"refused CONNECT"});
    QVERIFY(m_service.reopen());
    QMetaObject::invokeMethod(m_pClient, "checkTcpServer");
    QTRY_VERIFY(m_service.hasClient());
    // A secret held back during the outage must not be delivered after the reconnect either.
    QVERIFY(!m_service.received().contains("s3cret"));

    // Only root may switch a child process to another user. The checks above have already run by
    // then, so an ordinary user skips just the rest.
    if (geteuid() != 0)
        QSKIP("a listener of another user needs root");
    // Another user listens on the control port while the service is down.
    const QString python = QStandardPaths::findExecutable("python3", {"/usr/bin", "/bin"});
    if (python.isEmpty())
        QSKIP("no /usr/bin/python3 for the other user's listener");
    QProcess intruder;
    // The script binds to port 0, prints the port the system chose, accepts one connection and
    // prints each chunk it receives as a line of hex. Hex keeps the line breaks within commands
    // apart from those of the output. The parent-death signal ends the listener if the test dies
    // first.
    intruder.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--pdeathsig", "KILL",
                               python, "-c",
                               "import socket,sys\n"
                               "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(1)\n"
                               "print(s.getsockname()[1], flush=True)\n"
                               "c,_=s.accept()\n"
                               "while True:\n"
                               "  d=c.recv(65536)\n"
                               "  if not d: break\n"
                               "  print(d.hex(), flush=True)\n"});
    QVERIFY(intruder.waitForStarted());
    QTRY_VERIFY(intruder.canReadLine());
    const int port = intruder.readLine().trimmed().toInt();
    QVERIFY(port > 0);
    auto settings = SharedSettings::open();
    // Kept so that the port can be put back, both in the normal course below and by the guard on
    // an early return.
    const QVariant servicePort = settings->value(SharedSettings::kTcpServerPort);
    // The cases after this one talk to the test's service again, whatever
    // happens here.
    const auto restorePort = qScopeGuard([&]() {
        settings->setValue(SharedSettings::kTcpServerPort, servicePort);
        settings->sync();
    });
    // The new port counts only for the next connection, which is why the existing link is dropped
    // afterwards.
    settings->setValue(SharedSettings::kTcpServerPort, port);
    settings->sync();
    // The client's reconnect timer may find the new port before a poll of
    // its state would see the link down: wait for the message instead.
    messages.clear();
    m_service.dropClient();
    QTRY_VERIFY(messages.contains(QVariantList{QStringLiteral("Tcp Server Disconnected")}));
    QMetaObject::invokeMethod(m_pClient, "checkTcpServer");
    QTRY_VERIFY(m_pClient->GetVpnState() != -1);

    // What carries no secret goes out; what does is refused with the reason.
    QByteArray heard;
    // This listener never replies, so the status stays in flight until it times out, and whatever
    // follows has to queue behind it.
    m_pClient->VpnStatus();
    // Every poll of the macro empties the process output, so the decoded bytes are added up in
    // heard instead of being compared per read.
    QTRY_VERIFY((heard += QByteArray::fromHex(intruder.readAll().replace('\n', ""))).contains("status"));
    QSignalSpy refused(m_pClient, &VpnTcpClient::CommandRefused);
    QVERIFY(m_pClient->VpnConnect("alice", "1")); // queued behind status, refused when due
    // The refusal is due only after the unanswered status has expired at 1000 ms, hence the 3000
    // ms limit.
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, 3000);
    QVERIFY(m_pClient->DownloadCerts("alice"));
    QVERIFY(m_pClient->PptpConnect("7", "10.8.0.2", "pu", "pptp-secret", nullptr));
    QVERIFY(m_pClient->LoadCfgData("client\n<tls-crypt>\nKEY-MATERIAL\n</tls-crypt>\n"));
    // No waiting is needed for these three: nothing is in flight any more, so each is due, and
    // refused, within its own call.
    QCOMPARE(refused.count(), 4);
    QStringList words;
    for (const auto &args : refused)
        words << args.at(0).toString();
    QCOMPARE(words, (QStringList{"CONNECT", "DOWNLOADCERTS", "PPTPCONNECT", "LOADCFGDATA"}));
    // The second argument of the signal is the reason, and it names the user id the listener was
    // started with.
    QVERIFY(refused.at(0).at(1).toString().contains("held by user 65534"));
    m_pClient->VpnStatus();
    QTRY_VERIFY((heard += QByteArray::fromHex(intruder.readAll().replace('\n', ""))).count("status") == 2);

    // The port is put back before the listener is killed, so that a reconnect by the client's own
    // timer already goes to the test's service.
    settings->setValue(SharedSettings::kTcpServerPort, servicePort);
    settings->sync();
    // Cleared so that the wait below can only be met by the disconnect that killing the listener
    // causes.
    messages.clear();
    intruder.kill();
    intruder.waitForFinished();
    heard += QByteArray::fromHex(intruder.readAll().replace('\n', ""));
    // An exact compare over all that the listener received: the two status commands and not a byte
    // of the four refused ones.
    QCOMPARE(heard, QByteArray("status \n\rstatus \n\r"));
    QTRY_VERIFY(messages.contains(QVariantList{QStringLiteral("Tcp Server Disconnected")}));
    QMetaObject::invokeMethod(m_pClient, "checkTcpServer");
    QTRY_VERIFY(m_service.hasClient());
    QTRY_VERIFY_WITH_TIMEOUT(m_pClient->IsIdle(), 3000); // the last status times out
}

void tst_VpnTcpClient::timeoutSendsNextAndDropsLateReply()
{
    m_pClient->VpnStatus();
    m_pClient->PptpStatus();
    QVERIFY(m_service.waitFor("status \n\r"));
    m_service.take();
    // No reply: after 1000 ms the queued command goes out.
    QTest::qWait(700);
    // At 700 ms the 1000 ms limit has not passed, so pptpstatus must still be waiting. The next
    // line allows another 1000 ms for it to appear.
    QCOMPARE(m_service.received(), QByteArray());
    QVERIFY(m_service.waitFor("pptpstatus \n\r", 1000));
    m_service.take();

    // The late STATUS reply belongs to the timed-out command: dropped; the
    // next reply is the one of PPTPSTATUS.
    QCOMPARE(record([&]() { m_service.send("OK, CONNECTED, late"); }), QStringList());
    // The record() call before this one settles for only 100 ms, so PPTPSTATUS is still within its
    // own time limit when its reply arrives.
    QCOMPARE(record([&]() { m_service.send("OK, Disconnected, 4"); }), QStringList{"pptp 0 4"});
    // With nothing pending a reply only gives a debug line.
    QCOMPARE(record([&]() { m_service.send("ERROR, stray"); }), QStringList());
}

void tst_VpnTcpClient::downloadCertsWaitsLonger()
{
    m_pClient->DownloadCerts("alice");
    m_pClient->VpnStatus();
    QVERIFY(m_service.waitFor("downloadcerts"));
    // Longer than the 1000 ms after which a status would have been given up; only downloadcerts
    // may have been written by then.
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
    // The first write holds two whole messages and the start of a third, "<<STATE, [CONN". The
    // second write completes it to "[CONNECTED], c", which gives the last event, "vpn 7 c".
    events = record([&]() {
        m_service.sendRaw(FakeService::frame("<<LOG, one") + FakeService::frame("<<STATE, [WAIT], b")
                          + QByteArray("<<STATE, [CONN"));
        QTest::qWait(50);
        m_service.sendRaw(FakeService::frame("ECTED], c").mid(0));
    });
    QCOMPARE(events, (QStringList{"log <<LOG, one", "vpn 2 b", "vpn 7 c"}));
}

// A row with an empty command is a notification; in the others the message answers that command.
// Events carry the state number and the last field, so a missing field leaves a trailing space, as
// in "vpn 0 ".
void tst_VpnTcpClient::replies_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("hello OK alone") << "hello" << "OK" << QStringList{"vpn 0 "};
    QTest::newRow("hello state") << "hello" << "OK, DISCONNECTED, " << QStringList{"vpn 8 "};
    QTest::newRow("status OK alone") << "status" << "OK" << QStringList();
    QTest::newRow("status connected") << "status" << "OK, CONNECTED, 12" << QStringList{"vpn 7 12"};
    // A VPN state name the client does not know becomes 0, whereas an unknown PPTP name becomes 4
    // further down.
    QTest::newRow("status unknown name") << "status" << "OK, EXITING, 12" << QStringList{"vpn 0 12"};
    QTest::newRow("pptpstatus") << "pptpstatus" << "OK, Connecting, 3" << QStringList{"pptp 1 3"};
    QTest::newRow("pptpstatus alone") << "pptpstatus" << "OK" << QStringList();
    QTest::newRow("loadcfgdata") << "loadcfgdata" << "OK" << QStringList{"message OK", "loaded"};
    QTest::newRow("set") << "set" << "OK" << QStringList{"message OK"};
    QTest::newRow("connect OK") << "connect" << "OK" << QStringList();
    // An error is reported twice: first the text as a server message, then the command it belongs
    // to, in upper case.
    QTest::newRow("error to status") << "status" << "ERROR, unknown error"
                                     << QStringList{"message ERROR, unknown error", "error of STATUS"};
    QTest::newRow("error to loadcfgdata") << "loadcfgdata" << "ERROR, failed to fix config certificates"
                                          << QStringList{"message ERROR, failed to fix config certificates",
                                                         "error of LOADCFGDATA"};
    QTest::newRow("error to set") << "set" << "ERROR, invalid setting name"
                                  << QStringList{"message ERROR, invalid setting name", "error of SET"};
    QTest::newRow("state bracketed") << "" << "<<STATE, [CONNECTED], 12" << QStringList{"vpn 7 12"};
    // In a notification the name counts only within brackets: the bare CONNECTED gives 0 and not
    // 7, unlike in a reply to status.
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
        // The command must have reached the service before the reply is sent, because a reply that
        // meets no command in flight is dropped. The reply also completes the command, so no
        // releasePending() is needed.
        m_pClient->SendCommand(command);
        QVERIFY(m_service.waitFor(command.toUtf8() + " \n\r"));
    }
    QCOMPARE(record([&]() { m_service.send(message); }), events);
}

void tst_VpnTcpClient::reconnectsEvery3000ms()
{
    // Puts a known state, 7 for CONNECTED, into the client before the link is cut.
    m_service.send("<<STATE, [CONNECTED], 9");
    QTRY_COMPARE(m_pClient->GetVpnState(), 7);
    QSignalSpy messages(m_pClient, &VpnTcpClient::ServerMessage);
    m_service.dropClient();
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Tcp Server Disconnected"));
    // While the link is down the client reports -1 in place of the state it has stored.
    QCOMPARE(m_pClient->GetVpnState(), -1);
    // The reconnect timer brings the link back by itself, with the stored state.
    QTRY_VERIFY_WITH_TIMEOUT(m_service.hasClient(), 4000);
    QTRY_COMPARE(messages.count(), 2);
    QCOMPARE(messages.at(1).at(0).toString(), QStringLiteral("Tcp Server Connected"));
    // The service has sent no new state since the reconnect, so the 7 is the value kept from
    // before the drop.
    QCOMPARE(m_pClient->GetVpnState(), 7);
}

// The colour follows the status, and solid or translucent depends on whether the row's VPN counts
// as connected. A connectedId of -1 falls back to the store's connected VPN, which is 3, and then
// the service state must be 7 as well. So 7, 5, 3, -1 gives solid green, and the same row with
// state 3 the translucent one.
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
    // An explicit connected id equal to the VPN's id is enough for the solid colour, even though
    // the service state is only 3.
    QTest::newRow("explicit connected id") << 3 << 2 << 4 << 4 << green;
    QTest::newRow("other vpn") << 7 << 1 << 4 << -1
                               << "background-color: rgba(224,127,127,176); color: #ffffff;";
    QTest::newRow("red solid") << 7 << 3 << 3 << -1 << "background-color: #e07f7f; color: #ffffff;";
    QTest::newRow("yellow solid") << 7 << 4 << 3 << -1 << "background-color: #ffc547; color: #ffffff;";
    // Both ids are -1, yet they do not count as a match, because the second is replaced by the
    // store's 3 before the compare.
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
    // Indexed by state number. The rows use only 0, 3 and 7, so the other places stay blank.
    const char *names[] = {"UNKNOWN", "", "", "CONNECTING", "", "", "", "CONNECTED"};
    m_service.send(QStringLiteral("<<STATE, [%1], 3").arg(names[serviceState]));
    // The style depends on the client's current state, so the notification must have been read
    // before the sheet is asked for.
    QTRY_COMPARE(m_pClient->GetVpnState(), serviceState);
    DataManager::instance()->SetConnectedVpnId(3);
    QCOMPARE(GetStatusStyleSheet(status, vpnId, connectedId),
             QStringLiteral("border-radius: 4px; margin: 10px;") + rule);
}

QTEST_GUILESS_MAIN(tst_VpnTcpClient)
#include "tst_vpntcpclient.moc"
