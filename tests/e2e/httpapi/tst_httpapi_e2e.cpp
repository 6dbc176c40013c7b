/*
 * Drives the service's HTTP API from outside, against a real service process started anew for each
 * test or data row. A test stores its settings or environment first, starts the service, reads the
 * port from the settings and then sends requests. The cases cover normal answers, refused origins,
 * hosts and users, memory use under repeated bad bodies, time-outs, many held connections, and a
 * full VPN connection. Some need root or a usable openvpn server and skip themselves otherwise.
 */
#include "LocalAccess.h"
#include "OpenvpnServerFixture.h"
#include "OtherUser.h"
#include "ServiceUnderTest.h"
#include "SharedSettings.h"
#include "TestHttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// The state names /status may report; any other text fails runningServiceAnswers.
const QStringList kStateNames = {"UNKNOWN",   "RESOLVE",   "WAIT",     "CONNECTING",  "RECONNECTING",
                                 "GET_CONFIG", "ASSIGN_IP", "CONNECTED", "DISCONNECTED"};

QByteArray json(const QJsonObject &p_object)
{
    return QJsonDocument(p_object).toJson(QJsonDocument::Compact);
}

// A file that can't be opened and an empty one both give an empty result, so callers check the
// content they need.
QByteArray fileText(const QString &p_sPath)
{
    QFile f(p_sPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Resident memory of a process in KiB (-1 when unknown).
qint64 residentKiB(qint64 p_iPid)
{
    const QByteArray status = fileText(QStringLiteral("/proc/%1/status").arg(p_iPid));
    for (const QByteArray &line : status.split('\n')) {
        // From "VmRSS:   5120 kB", mid(6) drops the label, simplified() leaves "5120 kB" and the
        // first word becomes 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

// The tests share no members: each has its own service, so settings, log and connection state
// don't carry over from one to the next.
class tst_HttpApiE2e : public QObject
{
    Q_OBJECT

private:
    // Called after start() throughout. A missing setting converts to 0, which no request can
    // reach.
    static quint16 httpPort(const ServiceUnderTest &p_service)
    {
        return static_cast<quint16>(p_service.setting(SharedSettings::kHttpApiPort).toUInt());
    }

    static TestHttpResponse post(quint16 p_uiPort, const QByteArray &p_baPath, const QJsonObject &p_body)
    {
        return TestHttpClient::send(p_uiPort, "POST", p_baPath, json(p_body));
    }

    // A reply without a status string gives an empty string, so the polling comparisons below
    // simply try again until their time runs out.
    static QString status(quint16 p_uiPort)
    {
        return TestHttpClient::send(p_uiPort, "GET", "/status").json().value("status").toString();
    }

private slots:
    void initTestCase()
    {
        // The service judges a peer by its uid, so under a uid it doesn't admit the requests of
        // this process would be refused. Skipping here skips the whole run.
        if (!LocalAccess::isUidAllowed(static_cast<long>(getuid())))
            QSKIP("the service admits only root and the group tessal");
        QVERIFY2(QFileInfo(qEnvironmentVariable("TESSAL_SERVICE_BIN")).isExecutable(),
                 "TESSAL_SERVICE_BIN must name the built service (ctest sets it)");
    }

    void runningServiceAnswers()
    {
        ServiceUnderTest service;
        // Stored before start(); the same origin must come back in the access-control-allow-origin
        // header below.
        service.setSetting(SharedSettings::kHttpAllowedOrigin, QStringLiteral("https://portal.example"));
        QVERIFY(service.start());
        const quint16 port = httpPort(service);

        TestHttpResponse r;
        // The macro evaluates its expression again on each try, so r ends up holding the reply
        // that had status 200. The inner parentheses make the assignment happen before .status is
        // read.
        QTRY_VERIFY_WITH_TIMEOUT((r = TestHttpClient::send(port, "GET", "/status")).status == 200, 5000);
        QCOMPARE(r.json().value("result").toString(), QStringLiteral("OK"));
        QCOMPARE(r.json().value("error_msg").toString(), QStringLiteral("none"));
        QVERIFY2(kStateNames.contains(r.json().value("status").toString()), r.body.constData());
        QCOMPARE(r.header("access-control-allow-origin"), QByteArray("https://portal.example"));

        // The root path echoes the query and the body, even for a GET: x=1 comes back as "x = 1"
        // and the body after post_data.
        const TestHttpResponse echo = TestHttpClient::send(port, "GET", "/?x=1", "hi");
        QCOMPARE(echo.body, QByteArray("TESSAL Client API\n\nparams: x = 1\npost_data: hi"));

        const TestHttpResponse pptp = TestHttpClient::send(port, "GET", "/pptpstatus");
        QCOMPARE(pptp.status, 200);
        QVERIFY(pptp.json().value("status").toObject().contains("state"));

        // A page of another site, and a rebound host name: refused.
        QCOMPARE(TestHttpClient::send(port, "POST", "/disconnect", "{}", {"Origin: https://evil.example"}).status,
                 403);
        // The port in this Host header is right and only the name is foreign, so the 403 is due to
        // the name. value(0) yields a default response when nothing came back, which fails the
        // comparison instead of reading past the list.
        const TestHttpExchange rebound = TestHttpClient::exchange(
            port, {TestHttpClient::build(port, "GET", "/status", {}, {}, "evil.example:" + QByteArray::number(port))});
        QCOMPARE(rebound.responses.value(0).status, 403);

        // Passwords never reach the log.
        post(port, "/connect", {{"username", "u"}, {"password", "Pa55-never-logged"}, {"connname", "c"}});
        // Both passwords contain "never-logged", so one search of the log below covers the two
        // requests.
        post(port, "/pptpconnect", {{"name", "n"}, {"srv-addr", "127.0.0.2"}, {"srv-user", "u"},
                                    {"srv-pwd", "Pptp-never-logged"}, {"subnets", QJsonArray{"10.9.0.0/24"}}});
        // Gives the service a moment to write its last lines; read too early, the log could lack a
        // password merely because it wasn't written yet.
        QTest::qWait(100);
        const QByteArray log = service.logText();
        // The two lines that must be present also show that the log was really read, without which
        // the absence check would prove nothing.
        QVERIFY(log.contains("start Restful API server (listen port " + QByteArray::number(port) + ")"));
        QVERIFY(log.contains("Restapi Response: 200 - OK (none)"));
        QVERIFY(!log.contains("never-logged"));
    }

    // A body that names a key twice after an escape Qt reads as its
    // character ("\}") is refused like any repeated key: 200 of them, 100 KB
    // each, leave the service's memory as it was (Qt's parser loses the
    // first value of a repeated key, some 780 kB each).
    void hostileBodiesCostNoMemory()
    {
        ServiceUnderTest service;
        QVERIFY(service.start());
        const quint16 port = httpPort(service);
        QTRY_VERIFY_WITH_TIMEOUT(TestHttpClient::send(port, "GET", "/status").status == 200, 5000);

        QByteArray numbers;
        // Adds two bytes a round and stops at 102400, which makes 51200 elements. The last comma
        // is then cut off so that the array is valid JSON.
        while (numbers.size() < 100 * 1024)
            numbers += "1,";
        numbers.chop(1);
        const QByteArray body = "{\"x\":\"\\}\",\"username\":[" + numbers + "],\"username\":1}";
        // Any HTTP status counts as an answer here, refusals included; status 0 ends the run as a
        // failure.
        const auto sendAll = [&](int p_iCount) {
            for (int i = 0; i < p_iCount; ++i) {
                if (TestHttpClient::send(port, "POST", "/connect", body).status == 0)
                    return false;
            }
            return true;
        };
        // The first requests settle the service's own buffers.
        QVERIFY(sendAll(10));
        // Measured after the warm-up, so growth from first use isn't counted. The check for a
        // positive value catches a failed reading, which would be -1.
        const qint64 before = residentKiB(service.pid());
        QVERIFY(before > 0);
        QVERIFY(sendAll(200));
        const qint64 after = residentKiB(service.pid());
        // At some 780 kB lost per body, 200 bodies would add about 156 MB, and six would already
        // pass the 4096 KiB limit. The limit leaves room for ordinary allocator movement.
        QVERIFY2(after - before < 4096, qPrintable(QStringLiteral("%1 KiB -> %2 KiB").arg(before).arg(after)));
        // Still UNKNOWN: the service answers, and none of the bodies started a connection.
        QCOMPARE(status(port), QStringLiteral("UNKNOWN"));
    }

    void peerOutsideTheGroupIsRefused()
    {
        // Switching to another uid with setpriv takes root's rights.
        if (geteuid() != 0)
            QSKIP("needs root to run a client as another user");
        ServiceUnderTest service;
        QVERIFY(service.start());
        const quint16 port = httpPort(service);
        // This process is answered first, so the refusals that follow can't be put down to a
        // service that isn't up yet.
        QTRY_VERIFY_WITH_TIMEOUT(TestHttpClient::send(port, "GET", "/status").status == 200, 5000);
        // Three attempts: a refused user must not fill the log.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QProcess curl;
            // --clear-groups drops the groups inherited from root as well, so that no
            // supplementary group can admit the client.
            curl.start(QStringLiteral("/usr/bin/setpriv"),
                       {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/curl", "-s", "-o", "/dev/null",
                        "-w", "%{http_code}", QStringLiteral("http://127.0.0.1:%1/status").arg(port)});
            QVERIFY(curl.waitForFinished(10000));
            // curl prints 000 as the code when it got no HTTP response: the peer is dropped
            // without even an error page.
            QCOMPARE(curl.readAllStandardOutput(), QByteArray("000"));
        }
        QTRY_VERIFY(service.logText().contains("HTTP API: refused connection from uid 65534"));
        // Three refusals of the same uid must leave a single line in the log file.
        QCOMPARE(service.logFileText().count("HTTP API: refused connection from uid 65534"), 1);
    }

    // A peer that keeps a connection without finishing a request (or
    // without sending the next one) gets it closed after the time-out,
    // shortened here.
    void slowPeersAreClosed_data()
    {
        // "answered" says whether a 200 is expected before the connection is closed.
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("answered");
        QTest::newRow("nothing sent") << QByteArray() << false;
        // The blank line that ends a request head is missing, so the service must go on waiting
        // for more headers.
        QTest::newRow("head without its end") << QByteArray("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-a: 1\r\n")
                                              << false;
        // Announces 100 bytes and sends 6.
        QTest::newRow("body short of its length")
            << QByteArray("POST /connect HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"user") << false;
        // A complete request: the answer arrives, the connection stays open for a next one, and
        // the time-out then applies to the idle wait.
        QTest::newRow("idle after an answer") << QByteArray("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << true;
    }

    void slowPeersAreClosed()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, answered);
        ServiceUnderTest service;
        // The process gets its environment when it starts, so this has to come before start().
        service.setEnv(QStringLiteral("TESSAL_HTTP_TIMEOUT_MS"), QStringLiteral("300"));
        QVERIFY(service.start());
        const quint16 port = httpPort(service);
        // The rows are written before the port is known, so it is put into their Host header here.
        // The empty row has nothing to replace.
        sent.replace("Host: 127.0.0.1", "Host: 127.0.0.1:" + QByteArray::number(port));

        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peer.waitForConnected(3000));
        peer.write(sent);
        QByteArray got;
        // Waits up to 30 s although the time-out is 300 ms, which leaves slack for a slow machine.
        // What arrives before the close is kept in got.
        QVERIFY2(waitForClose(&peer, &got, 30000), "the connection is still open");
        // Works both ways: the complete request must have got its 200, and the unfinished ones
        // must not.
        QCOMPARE(got.startsWith("HTTP/1.1 200 OK"), answered);
        // The service goes on answering.
        QCOMPARE(TestHttpClient::send(port, "GET", "/status").status, 200);
    }

    void manyConnectionsOfOneMemberLeaveRootIn()
    {
        if (geteuid() != 0)
            QSKIP("needs root to act as a member of the group tessal");
        // The member holds far more connections than the service may open
        // files; each has sent half a request.
        ServiceUnderTest service;
        // The member and the file limit are both set up before the service starts.
        const OtherUser::Identity member = service.addMember();
        service.setFileLimit(256);
        QVERIFY(service.start());
        const quint16 port = httpPort(service);
        QTRY_VERIFY_WITH_TIMEOUT(TestHttpClient::send(port, "GET", "/status").status == 200, 5000);

        // 600 connections against a limit of 256 files, each with a request line and no end of
        // head. The object lives until the test ends, so the connections are still held while root
        // asks below.
        OtherUser::HeldConnections held(member, port, 600, "GET /status HTTP/1.1\r\n");
        // How many get through depends on the service, so one is enough here; what counts is that
        // the next request, made as root, is answered.
        QVERIFY(held.waitUntilOpened() > 0);
        const TestHttpResponse r = TestHttpClient::send(port, "GET", "/status");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value("status").toString(), QStringLiteral("UNKNOWN"));
    }

    // Profile in, connect, tunnel up and usable, disconnect: all over HTTP.
    void connectThroughTheApi()
    {
        QString why;
        if (!OpenvpnServerFixture::canRun(&why))
            QSKIP(qPrintable(why));
        // Declared before the server, so the folder is removed after the server object is gone.
        QTemporaryDir state;
        OpenvpnServerFixture server;
        QVERIFY2(server.start(state.path()), qPrintable(server.error()));
        const QString pki = server.value("OVPN_PKI");
        const QString user = server.value("OVPN_USER");

        ServiceUnderTest service;
        // The CA is a general setting, while the certificate and key are stored under the
        // account's own key, made from the user name.
        service.setSetting(SharedSettings::kCaFile, pki + "/ca.crt");
        service.setSetting(SharedSettings::accountKey(user, SharedSettings::kCertFile), pki + "/client.crt");
        service.setSetting(SharedSettings::accountKey(user, SharedSettings::kKeyFile), pki + "/client.key");
        QVERIFY(service.start());
        const quint16 port = httpPort(service);
        QTRY_VERIFY_WITH_TIMEOUT(TestHttpClient::send(port, "GET", "/status").status == 200, 5000);
        // Connected over the text protocol before the VPN is started, so that its state
        // notifications are there to read later.
        auto notifications = service.connectClient();
        QVERIFY(notifications);

        // ca, cert and key come from the account's files; the server wants
        // tls-crypt, whose key (comments and all, as the key file has it)
        // travels as the member's value and becomes its inline block.
        const QString tlsCrypt = QString::fromUtf8(fileText(pki + "/tls-crypt.key"));
        // fileText gives an empty string for an unreadable file; this stops the test here rather
        // than at a tunnel that never comes up.
        QVERIFY(tlsCrypt.contains("-----BEGIN OpenVPN Static key V1-----"));
        // Each member is one profile option: an empty string stands for an option without
        // arguments, and remote joins host and port with a space.
        const QJsonObject profile{
            {"client", ""},
            {"dev", "tun"},
            {"proto", server.value("OVPN_PROTO")},
            {"remote", server.value("OVPN_REMOTE") + " " + server.value("OVPN_PORT")},
            {"nobind", ""},
            {"remote-cert-tls", "server"},
            {"auth-user-pass", ""},
            {"verb", "3"},
            {"ca", ""},
            {"cert", ""},
            {"key", ""},
            {"tls-crypt", tlsCrypt},
            {"username", user},
        };
        const TestHttpResponse load = post(port, "/loadcfgdata", profile);
        QVERIFY2(load.status == 200, load.body.constData());

        const QJsonObject config = TestHttpClient::send(port, "GET", "/config").json().value("vpn_config").toObject();
        QCOMPARE(config.value("remote").toString(), server.value("OVPN_REMOTE") + " " + server.value("OVPN_PORT"));
        // /config must not give key material back. A name containing "key" covers key itself, and
        // tls-crypt needs its own check because it lacks that word.
        for (const QString &key : config.keys())
            QVERIFY2(!key.contains("key") && !key.contains("tls-crypt"), qPrintable(key));

        const TestHttpResponse connect = post(
            port, "/connect",
            {{"username", user}, {"password", server.value("OVPN_PASSWORD")}, {"connname", "e2e-http"}});
        QVERIFY2(connect.status == 200, connect.body.constData());
        // The 200 to /connect only means that the attempt was accepted, so the tunnel's state is
        // polled for up to 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(status(port), QStringLiteral("CONNECTED"), 30000);

        // The connection name given over HTTP reaches the notifications.
        QVERIFY(readMessages(notifications.get(), 1, 3000).contains("[CONNECTED], e2e-http"));
        // execute() returns ping's exit code, 0 when a reply came back, and a negative value when
        // ping can't be run, so either trouble fails the comparison.
        QCOMPARE(QProcess::execute(QStringLiteral("ping"),
                                   {"-c", "1", "-W", "3", server.value("OVPN_PUSHED_TARGET")}),
                 0);

        // Sent while the tunnel is up: a second connect must be turned down with a reason and not
        // replace the first.
        const TestHttpResponse again =
            post(port, "/connect", {{"username", user}, {"password", server.value("OVPN_PASSWORD")}});
        QCOMPARE(again.status, 400);
        QCOMPARE(again.json().value("error_msg").toString(),
                 QStringLiteral("there is another vpn connection in progress"));

        // The reply doesn't wait for the tunnel to be gone, so the state is polled again
        // afterwards.
        QCOMPARE(post(port, "/disconnect", {}).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(status(port), QStringLiteral("DISCONNECTED"), 15000);
        QVERIFY(!service.logText().contains(server.value("OVPN_PASSWORD").toUtf8()));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_HttpApiE2e)
#include "tst_httpapi_e2e.moc"
