// The text control protocol of the running service, byte for byte: framing
// of lines and blocks, split and merged writes, every reply text, settings
// written through HELLO and SET, the credentials tool run, and who may
// connect at all.
#include "Fixtures.h"
#include "LocalAccess.h"
#include "OtherUser.h"
#include "ServiceUnderTest.h"
#include "TestHttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>

#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <grp.h>
#include <poll.h>
#include <unistd.h>

class tst_VpnTcpServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exchanges_data();
    void exchanges();
    void blockWaitsForItsLineFeed();
    void helloAndSetWriteTheSettingsFile();
    void quitClosesWithoutReply();
    void secondClientTakesThePlace();
    void httpRequestIsDropped_data();
    void httpRequestIsDropped();
    void oversizedCommandIsDropped();
    void otherUserIsRefused();
    void closedPeerRunsNothing();
    void memberReadsOnlyWhatItCouldRead_data();
    void memberReadsOnlyWhatItCouldRead();
    void memberEmbedsOnlyAccountFilesItCouldRead_data();
    void memberEmbedsOnlyAccountFilesItCouldRead();
    void downloadCertsRunsKeyfetch_data();
    void downloadCertsRunsKeyfetch();
    void secretsStayOutOfTheLog();
    void notificationsCannotBeForged();
    void quickConnectDisconnectLeavesServiceRunning();
    void accountFilesFillBareLines_data();
    void accountFilesFillBareLines();

private:
    // A client profile with the test PKI's certificates inline; without
    // p_boWithCert the certificate and key are left out (external PKI: the
    // connection fails at once without starting openvpn).
    QByteArray profile(bool p_boWithCert) const;
    // Replaces the service by one, not yet started, whose machine has a
    // member of the group tessal; gives the member.
    OtherUser::Identity serviceWithMember();

    QTemporaryDir m_pki;
    std::unique_ptr<ServiceUnderTest> m_service;
    std::unique_ptr<QTcpSocket> m_client;
};

namespace {

QByteArray msg(const QByteArray &p_baText)
{
    return p_baText + kEnd;
}

// True when a thread of the process has a child (openvpn, here).
bool hasChild(qint64 p_iPid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(p_iPid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + "/" + tid + "/children");
        if (children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty())
            return true;
    }
    return false;
}

// The reply to one command as a client of p_identity gets it: "OK" or
// "ERROR, <text>".
QByteArray replyAs(const OtherUser::Identity &p_identity, quint16 p_uiPort, const QByteArray &p_baCommand)
{
    const QByteArray got = OtherUser::exchange(p_identity, p_uiPort, p_baCommand, kEnd);
    return got.left(got.indexOf(kEnd));
}

// The same for a POST to the HTTP API, made of "result" and "error_msg".
QByteArray httpReplyAs(const OtherUser::Identity &p_identity, quint16 p_uiPort, const QByteArray &p_baTarget,
                       const QByteArray &p_baBody)
{
    const QByteArray got = OtherUser::exchange(
        p_identity, p_uiPort, TestHttpClient::build(p_uiPort, "POST", p_baTarget, p_baBody, {"Connection: close"}),
        QByteArray());
    const QJsonObject reply = QJsonDocument::fromJson(got.mid(got.indexOf("\r\n\r\n") + 4)).object();
    const QByteArray result = reply.value("result").toString().toUtf8();
    return result == "OK" ? result : result + ", " + reply.value("error_msg").toString().toUtf8();
}

// Rows of a request that goes over the text protocol and over HTTP.
void addChannelRows(const char *p_pszCommand, const char *p_pszHttp)
{
    QTest::addColumn<bool>("overHttp");
    QTest::newRow(p_pszCommand) << false;
    QTest::newRow(p_pszHttp) << true;
}

// A folder that every user may list and enter.
bool openToAll(const QTemporaryDir &p_dir)
{
    return QFile::setPermissions(p_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                   | QFile::ExeOther);
}

const QByteArray kHelp =
    "OK, \n\r*****************************\n\r\n\r Please, insert one command \n\r"
    "\n\r*****************************\n\r- CONNECT \n\r- DISCONNECT \n\r- DOWNLOADCERTS \n\r"
    "- GET \n\r- GETCFG \n\r- HELLO \n\r- HELP \n\r- LOADCFGDATA \n\r- LOADCFGFILE \n\r"
    "- PPTPCONNECT \n\r- PPTPDISCONNECT \n\r- PPTPSTATUS \n\r- QUIT \n\r- SET \n\r- STATUS \n\r";

} // namespace

void tst_VpnTcpServer::initTestCase()
{
    if (!LocalAccess::isUidAllowed(static_cast<long>(::getuid())))
        QSKIP("only root or members of the group tessal may drive the service");
    QVERIFY(Fixtures::makePki(m_pki.path(), {"client"}));
}

QByteArray tst_VpnTcpServer::profile(bool p_boWithCert) const
{
    auto read = [this](const char *p_pszName) {
        QFile f(m_pki.filePath(QString::fromLatin1(p_pszName)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Nothing answers on this port: openvpn starts and keeps trying.
    QByteArray text = "client\ndev tun\nproto udp\nremote 127.0.0.1 9\nnobind\nverb 1\n<ca>\n" + read("ca.crt")
        + "</ca>\n";
    if (p_boWithCert)
        text += "<cert>\n" + read("client.crt") + "</cert>\n<key>\n" + read("client.key") + "</key>\n";
    return "loadcfgdata % \n" + text + "\n %\n";
}

OtherUser::Identity tst_VpnTcpServer::serviceWithMember()
{
    m_client.reset();
    m_service = std::make_unique<ServiceUnderTest>();
    return m_service->addMember();
}

void tst_VpnTcpServer::init()
{
    m_service = std::make_unique<ServiceUnderTest>();
    QVERIFY(m_service->start());
    m_client = m_service->connectClient();
    QVERIFY(m_client);
}

void tst_VpnTcpServer::cleanup()
{
    m_client.reset();
    m_service.reset();
}

void tst_VpnTcpServer::exchanges_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("status before any connection")
        << QList<QByteArray>{"status \n\r"} << msg("OK, UNKNOWN, ");
    QTest::newRow("word in any case") << QList<QByteArray>{"StAtUs\n"} << msg("OK, UNKNOWN, ");
    QTest::newRow("unknown word quoted upper-cased")
        << QList<QByteArray>{"frobnicate now\n"} << msg("ERROR, invalid command 'FROBNICATE'");
    QTest::newRow("split line") << QList<QByteArray>{"sta", "tu", "s \n\r"} << msg("OK, UNKNOWN, ");
    QTest::newRow("carriage return of the previous command trimmed")
        << QList<QByteArray>{"status \n\r", "get tcp_server_port \n\r"}
        << msg("OK, UNKNOWN, ") + msg("OK, %PORT%");
    QTest::newRow("several commands in one write, in order")
        << QList<QByteArray>{"get default_user\nget nokey\nbogus\nstatus\n"}
        << msg("OK") + msg("ERROR, invalid setting name") + msg("ERROR, invalid command 'BOGUS'")
               + msg("OK, UNKNOWN, ");
    QTest::newRow("empty lines get no reply") << QList<QByteArray>{"\n \r\n", "status\n"}
                                              << msg("OK, UNKNOWN, ");
    QTest::newRow("hello block names a new user")
        << QList<QByteArray>{"hello %\n default_user=someone\n %", " \n\r"}
        << msg("OK, DISCONNECTED, ");
    QTest::newRow("get of a setting") << QList<QByteArray>{"get mqtt_update\n"} << msg("OK, true");
    QTest::newRow("set key value") << QList<QByteArray>{"set default_user bob\nget default_user\n"}
                                   << msg("OK") + msg("OK, bob");
    QTest::newRow("set key = value on one line")
        << QList<QByteArray>{"set default_user = carol\nget default_user\n"}
        << msg("OK") + msg("OK, carol");
    QTest::newRow("set key=value asks for a key holding '='")
        << QList<QByteArray>{"set default_user=dave\n"} << msg("ERROR, invalid setting name");
    QTest::newRow("set of an unknown key") << QList<QByteArray>{"set nokey 1\n"}
                                           << msg("ERROR, invalid setting name");
    QTest::newRow("set block of one line")
        << QList<QByteArray>{"set %\n default_user=erin\n %", " \n\r", "get default_user\n"}
        << msg("OK") + msg("OK, erin");
    QTest::newRow("pptpstatus does not repeat an earlier error")
        << QList<QByteArray>{"get nokey\npptpstatus\n"}
        << msg("ERROR, invalid setting name") + msg("OK, Disconnected, ");
    QTest::newRow("loadcfgfile without a path") << QList<QByteArray>{"loadcfgfile  \n"}
                                                << msg("ERROR, missing path of file");
    QTest::newRow("downloadcerts with one field") << QList<QByteArray>{"downloadcerts bob\n"}
                                                  << msg("ERROR, missing parameters");
    QTest::newRow("pptpconnect with three fields")
        << QList<QByteArray>{"pptpconnect gw 10.0.0.1 user\n"} << msg("ERROR, wrong arguments count");
    // Empty fields would shift a password into the next field.
    QTest::newRow("connect with an empty password") << QList<QByteArray>{"connect bob  vpn7\n"}
                                                    << msg("ERROR, missing parameters");
    QTest::newRow("connect with a blank in the password")
        << QList<QByteArray>{"connect bob pass word vpn7\n"} << msg("ERROR, missing parameters");
    QTest::newRow("downloadcerts with an empty field") << QList<QByteArray>{"downloadcerts bob  pw\n"}
                                                       << msg("ERROR, missing parameters");
    QTest::newRow("pptpconnect with an empty field")
        << QList<QByteArray>{"pptpconnect gw 10.0.0.1 user  pw 10.1.0.0/16\n"} << msg("ERROR, wrong arguments count");
    // Two blanks after the word leave the first field empty; the password
    // must not become the user name.
    QTest::newRow("connect with an empty user") << QList<QByteArray>{"connect  Pa55 vpn7\n"}
                                                << msg("ERROR, missing parameters");
    QTest::newRow("downloadcerts with an empty first field") << QList<QByteArray>{"downloadcerts  bob pw\n"}
                                                             << msg("ERROR, missing parameters");
    QTest::newRow("pptpconnect with an empty first field")
        << QList<QByteArray>{"pptpconnect  gw 10.0.0.1 user pw\n"} << msg("ERROR, wrong arguments count");
    // A NUL used to cut the value short silently.
    QTest::newRow("NUL in a command")
        << QList<QByteArray>{QByteArray("set default_user a\0b\nget default_user\n",
                                        sizeof("set default_user a\0b\nget default_user\n") - 1)}
        << msg("ERROR, invalid character in command") + msg("OK");
    QTest::newRow("set block line without '='")
        << QList<QByteArray>{"set %\n S3cretWord\n %\n"} << msg("ERROR, invalid setting name");
    QTest::newRow("help") << QList<QByteArray>{"help\n"} << msg(kHelp);
    QTest::newRow("getcfg with nothing loaded") << QList<QByteArray>{"getcfg\n"}
                                                << msg("OK, %\n\r%");
    QTest::newRow("utf-8 split inside a character")
        << QList<QByteArray>{"set default_user J\xC3", "\xBCrgen\nget default_user\n"}
        << msg("OK") + msg("OK, J\xC3\xBCrgen");
}

void tst_VpnTcpServer::exchanges()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QByteArray, expected);
    expected.replace("%PORT%", QByteArray::number(m_service->tcpPort()));

    for (const QByteArray &chunk : writes) {
        m_client->write(chunk);
        QVERIFY(m_client->waitForBytesWritten(2000));
        QTest::qWait(30); // each chunk arrives on its own
    }
    const QByteArray got = readMessages(m_client.get(), expected.count(kEnd));
    QCOMPARE(got, expected);
    // Nothing more follows.
    QVERIFY(!m_client->waitForReadyRead(200));
}

void tst_VpnTcpServer::blockWaitsForItsLineFeed()
{
    m_client->write("set %\n default_user=frank\n %");
    QVERIFY(m_client->waitForBytesWritten(2000));
    QVERIFY(!m_client->waitForReadyRead(300));
    QVERIFY(m_service->setting("default_user").toString() != "frank");
    m_client->write("\n");
    QCOMPARE(readMessages(m_client.get(), 1), msg("OK"));
    QCOMPARE(m_service->setting("default_user").toString(), QString("frank"));
}

void tst_VpnTcpServer::helloAndSetWriteTheSettingsFile()
{
    m_client->write("hello %\n default_user=gina@example\n backend_api_url=https://b.example/api/\n"
                    " nokey=1\n %  \n\r");
    QCOMPARE(readMessages(m_client.get(), 1), msg("OK, DISCONNECTED, "));
    m_client->write("set %\n mqtt_update=false\n tcp_server_port = 9998\n %  \n\r");
    QCOMPARE(readMessages(m_client.get(), 1), msg("OK"));

    QCOMPARE(m_service->setting("default_user").toString(), QString("gina@example"));
    QCOMPARE(m_service->setting("backend_api_url").toString(), QString("https://b.example/api/"));
    QCOMPARE(m_service->setting("mqtt_update").toString(), QString("false"));
    QCOMPARE(m_service->setting("tcp_server_port").toString(), QString("9998"));
    QVERIFY(!m_service->setting("nokey").isValid());

    // A block with an unknown key stops there; earlier lines stay written.
    m_client->write("set %\n log_level=Warning\n bogus=2\n default_user=x\n %\n");
    QCOMPARE(readMessages(m_client.get(), 1), msg("ERROR, invalid setting name"));
    QCOMPARE(m_service->setting("log_level").toString(), QString("Warning"));
    QCOMPARE(m_service->setting("default_user").toString(), QString("gina@example"));
}

void tst_VpnTcpServer::quitClosesWithoutReply()
{
    m_client->write("quit\n");
    QByteArray data;
    QVERIFY(waitForClose(m_client.get(), &data));
    QCOMPARE(data, QByteArray());
    // The service goes on listening.
    m_client = m_service->connectClient();
    QVERIFY(m_client);
    m_client->write("status\n");
    QCOMPARE(readMessages(m_client.get(), 1), msg("OK, UNKNOWN, "));
}

void tst_VpnTcpServer::secondClientTakesThePlace()
{
    m_client->write("status\n");
    QCOMPARE(readMessages(m_client.get(), 1), msg("OK, UNKNOWN, "));

    auto second = m_service->connectClient();
    QVERIFY(second);
    QByteArray data;
    QVERIFY2(waitForClose(m_client.get(), &data), "the older connection is closed");
    QCOMPARE(data, QByteArray());

    second->write("status\n");
    QCOMPARE(readMessages(second.get(), 1), msg("OK, UNKNOWN, "));
}

void tst_VpnTcpServer::httpRequestIsDropped_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("POST with commands in the body")
        << QByteArray("POST / HTTP/1.1\r\nHost: 127.0.0.1:9999\r\nContent-Type: text/plain\r\n"
                      "Content-Length: 24\r\n\r\nset default_user mallory\n");
    QTest::newRow("GET") << QByteArray("GET /?x HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QTest::newRow("OPTIONS") << QByteArray("OPTIONS * HTTP/1.1\r\n\r\n");
    QTest::newRow("host header after an odd first line")
        << QByteArray("set default_user mallory\r\nHost: evil.example\r\n\r\n");
}

void tst_VpnTcpServer::httpRequestIsDropped()
{
    QFETCH(QByteArray, request);
    m_client->write(request);
    QByteArray data;
    QVERIFY(waitForClose(m_client.get(), &data));
    QCOMPARE(data, QByteArray());
    QVERIFY(m_service->setting("default_user").toString() != "mallory");
    QVERIFY(m_service->logText().contains("speaks HTTP"));
}

void tst_VpnTcpServer::oversizedCommandIsDropped()
{
    // An open block that never ends cannot grow without bound.
    m_client->write("set %" + QByteArray(1100 * 1024, 'a'));
    QByteArray data;
    QVERIFY(waitForClose(m_client.get(), &data, 10000));
    QCOMPARE(data, QByteArray());
    m_client = m_service->connectClient();
    m_client->write("status\n");
    QCOMPARE(readMessages(m_client.get(), 1), msg("OK, UNKNOWN, "));
}

void tst_VpnTcpServer::otherUserIsRefused()
{
    if (::getuid() != 0)
        QSKIP("needs root to connect as another user");
    const int port = m_service->tcpPort();
    // A child that drops to "nobody" and reports what the service answered:
    // 0 closed without a word, 1 got data, 2 no answer at all, 3 no socket.
    // Three attempts: a refused user must not fill the log.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
                ::_exit(3);
            const char cmd[] = "set default_user nobody\nstatus\n";
            if (::write(fd, cmd, sizeof cmd - 1) < 0)
                ::_exit(3);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 3000) <= 0)
                ::_exit(2);
            char buf[256];
            ::_exit(::read(fd, buf, sizeof buf) > 0 ? 1 : 0);
        }
        QVERIFY(pid > 0);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
    QVERIFY(m_service->setting("default_user").toString() != "nobody");
    const QByteArray log = m_service->logFileText();
    QCOMPARE(log.count("Refused control connection of uid 65534"), 1);
    // Only the test's own connection was announced.
    QCOMPARE(log.count("New client connected"), 1);

    // The current client was not disturbed.
    m_client->write("status\n");
    QCOMPARE(readMessages(m_client.get(), 1), msg("OK, UNKNOWN, "));
}

void tst_VpnTcpServer::closedPeerRunsNothing()
{
    if (::getuid() != 0)
        QSKIP("needs root to connect as another user");
    // A peer that wrote and closed before the service read its data is no
    // process any more: the kernel lists its end with uid 0. The service is
    // stopped while the peers come and go, as a busy service would be late.
    const qint64 pid = m_service->pid();
    const quint16 httpPort = m_service->httpPort();
    auto stopped = [pid](const std::function<void()> &p_fn) {
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(static_cast<pid_t>(pid), SIGCONT); });
        p_fn();
    };

    // A user outside the group, on both ports: refused when accepted.
    stopped([&] {
        QVERIFY(OtherUser::writeAndClose(OtherUser::nobody(), m_service->tcpPort(), "set default_user mallory\n", 20));
        QVERIFY(OtherUser::writeAndClose(OtherUser::nobody(), httpPort,
                                         TestHttpClient::build(httpPort, "GET", "/status?closed-peer"), 20));
    });
    QTRY_VERIFY(m_service->logFileText().contains("Refused control connection of uid -1"));
    QTRY_VERIFY(m_service->logFileText().contains("HTTP API: refused connection from uid -1"));

    // Root's own clients, accepted while alive, gone before their next
    // command or request is read: it does not run either.
    auto text = m_service->connectClient();
    QVERIFY(text);
    text->write("status\n");
    QCOMPARE(readMessages(text.get(), 1), msg("OK, UNKNOWN, "));
    QTcpSocket http;
    http.connectToHost(QHostAddress::LocalHost, httpPort);
    QVERIFY(http.waitForConnected(3000));
    http.write(TestHttpClient::build(httpPort, "GET", "/status"));
    QByteArray first;
    QTRY_VERIFY((first += http.readAll()).contains("\r\n\r\n"));
    QVERIFY(first.startsWith("HTTP/1.1 200"));
    stopped([&] {
        text->write("set default_user zed\n");
        http.write(TestHttpClient::build(httpPort, "GET", "/status?gone-root"));
        QVERIFY(text->waitForBytesWritten(2000));
        QVERIFY(http.waitForBytesWritten(2000));
        text->disconnectFromHost();
        http.disconnectFromHost();
    });
    // Served only after whatever was waiting before it.
    QCOMPARE(TestHttpClient::send(httpPort, "GET", "/status").status, 200);
    auto after = m_service->connectClient();
    QVERIFY(after);
    after->write("get default_user\n");
    QCOMPARE(readMessages(after.get(), 1), msg("OK"));

    const QByteArray log = m_service->logFileText();
    QVERIFY2(!log.contains("closed-peer") && !log.contains("gone-root"), log.constData());
    // Every refusal of the same (unknown) peer within a minute: one line.
    QCOMPARE(log.count("Refused control connection of uid -1"), 1);
    QCOMPARE(log.count("HTTP API: refused connection from uid -1"), 1);
}

void tst_VpnTcpServer::memberReadsOnlyWhatItCouldRead_data()
{
    addChannelRows("loadcfgfile", "POST /loadcfgfile");
}

void tst_VpnTcpServer::memberReadsOnlyWhatItCouldRead()
{
    if (::getuid() != 0)
        QSKIP("needs root to act as a member of the group tessal");
    QFETCH(bool, overHttp);
    const OtherUser::Identity member = serviceWithMember();
    QVERIFY(m_service->start());

    // A folder the member can reach, with its own profiles and one file
    // that only root may read: a certificate standing in for a secret.
    QTemporaryDir dir;
    QVERIFY(openToAll(dir));
    auto put = [&](const QString &p_sName, const QByteArray &p_baText, bool p_boRootOnly) {
        QFile f(dir.filePath(p_sName));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(p_baText);
        QVERIFY(f.setPermissions(p_boRootOnly ? QFile::ReadOwner | QFile::WriteOwner
                                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    };
    QFile ca(m_pki.filePath("ca.crt"));
    QFile secret(m_pki.filePath("client.crt"));
    QVERIFY(ca.open(QIODevice::ReadOnly) && secret.open(QIODevice::ReadOnly));
    const QByteArray secretText = secret.readAll();
    const QByteArray head = "client\ndev tun\nproto udp\nremote 127.0.0.1 9\nnobind\n";
    put("ca.pem", ca.readAll(), false);
    put("secret.pem", secretText, true);
    put("mine.ovpn", head + "ca ca.pem\n", false);
    put("steal.ovpn", head + "ca secret.pem\n", false);
    put("missing.ovpn", head + "ca nothing.pem\n", false);
    put("rootonly.ovpn", head + "ca ca.pem\n", true);

    // The reply as the member gets it: "OK" or "ERROR, <text>".
    auto load = [&](const QString &p_sName) {
        const QByteArray path = QFile::encodeName(dir.filePath(p_sName));
        return overHttp ? httpReplyAs(member, m_service->httpPort(), "/loadcfgfile", "{\"filename\": \"" + path + "\"}")
                        : replyAs(member, m_service->tcpPort(), "loadcfgfile " + path + "\n");
    };
    auto withoutName = [&](QByteArray p_baReply, const char *p_pszName) {
        return p_baReply.replace(QFile::encodeName(dir.filePath(p_pszName)), "<profile>");
    };

    QCOMPARE(load("mine.ovpn"), QByteArray("OK"));
    const QByteArray stolen = load("steal.ovpn");
    QVERIFY2(stolen.startsWith("ERROR, "), stolen.constData());
    // Nothing tells the root-only file from one that does not exist.
    QCOMPARE(stolen, load("missing.ovpn"));
    const QByteArray rootOnly = load("rootonly.ovpn");
    QVERIFY2(rootOnly.startsWith("ERROR, "), rootOnly.constData());
    QCOMPARE(withoutName(rootOnly, "rootonly.ovpn"), withoutName(load("none.ovpn"), "none.ovpn"));

    // The secret appears nowhere.
    auto root = m_service->connectClient();
    QVERIFY(root);
    root->write("getcfg\n");
    const QByteArray view = readMessages(root.get(), 1);
    QVERIFY(view.startsWith("OK, "));
    const QByteArray secretLine = secretText.split('\n').value(1);
    QVERIFY(!secretLine.isEmpty());
    QVERIFY(!view.contains(secretLine));
    QVERIFY(!m_service->logText().contains(secretLine));
}

void tst_VpnTcpServer::memberEmbedsOnlyAccountFilesItCouldRead_data()
{
    addChannelRows("loadcfgdata", "POST /loadcfgdata");
}

void tst_VpnTcpServer::memberEmbedsOnlyAccountFilesItCouldRead()
{
    if (::getuid() != 0)
        QSKIP("needs root to act as a member of the group tessal");
    QFETCH(bool, overHttp);
    const OtherUser::Identity member = serviceWithMember();
    const OtherUser::Identity root{0, 0, {}};

    // The account's files as keyfetch leaves them (0640, group tessal), and
    // a certificate and a key that only root may read (0600).
    QTemporaryDir dir;
    QVERIFY(openToAll(dir));
    auto put = [&](const char *p_pszName, const char *p_pszFrom, bool p_boRootOnly) {
        const QString target = dir.filePath(QString::fromLatin1(p_pszName));
        QVERIFY(QFile::copy(m_pki.filePath(QString::fromLatin1(p_pszFrom)), target));
        QCOMPARE(::chown(QFile::encodeName(target).constData(), 0, p_boRootOnly ? 0 : member.groups.value(0)), 0);
        QVERIFY(QFile::setPermissions(target, p_boRootOnly ? QFile::ReadOwner | QFile::WriteOwner
                                                           : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    };
    put("ca.crt", "ca.crt", false);
    put("client.crt", "client.crt", false);
    put("client.key", "client.key", false);
    put("secret.crt", "server.crt", true);
    put("secret.key", "server.key", true);
    m_service->setSetting("ca_file", dir.filePath("ca.crt"));
    m_service->setSetting("bob/cert_file", dir.filePath("client.crt"));
    m_service->setSetting("bob/key_file", dir.filePath("client.key"));
    QVERIFY(m_service->start());

    // A line of root's certificate that the account's files do not hold.
    QByteArray secretLine;
    {
        QFile secret(m_pki.filePath("server.crt"));
        QFile ca(m_pki.filePath("ca.crt"));
        QFile mine(m_pki.filePath("client.crt"));
        QVERIFY(secret.open(QIODevice::ReadOnly) && ca.open(QIODevice::ReadOnly) && mine.open(QIODevice::ReadOnly));
        const QByteArray others = ca.readAll() + mine.readAll();
        for (const QByteArray &line : secret.readAll().split('\n'))
            if (line.size() > 40 && !others.contains(line))
                secretLine = line;
        QVERIFY(!secretLine.isEmpty());
    }

    const quint16 port = m_service->tcpPort();
    auto load = [&](const OtherUser::Identity &p_who) {
        return overHttp ? httpReplyAs(p_who, m_service->httpPort(), "/loadcfgdata",
                                      "{\"client\": \"\", \"dev\": \"tun\", \"remote\": \"127.0.0.1 9\", "
                                      "\"username\": \"bob\", \"ca\": \"\", \"cert\": \"\", \"key\": \"\"}")
                        : replyAs(p_who, port,
                                  "loadcfgdata %\nclient\ndev tun\nremote 127.0.0.1 9\nusername bob\nca\ncert\nkey\n %\n");
    };
    auto set = [&](const OtherUser::Identity &p_who, const QByteArray &p_baKey, const char *p_pszName) {
        const QByteArray path = QFile::encodeName(dir.filePath(QString::fromLatin1(p_pszName)));
        QCOMPARE(replyAs(p_who, port, "set " + p_baKey + " " + path + "\n"), QByteArray("OK"));
    };
    const QByteArray refused = "ERROR, failed to fix config certificates";

    // The account's own files: embedded for a member as for root.
    QCOMPARE(load(member), QByteArray("OK"));
    // The member names root's key, then a file that does not exist: one
    // answer, and nothing is embedded.
    set(member, "bob/key_file", "secret.key");
    QCOMPARE(load(member), refused);
    set(member, "bob/key_file", "none.key");
    QCOMPARE(load(member), refused);
    // Root's certificate named as the CA does not reach the view.
    set(member, "bob/key_file", "client.key");
    set(member, "ca_file", "secret.crt");
    QCOMPARE(load(member), refused);
    const QByteArray view = replyAs(member, port, "getcfg\n");
    QVERIFY2(view.startsWith("OK, ") && view.contains("<ca> = -----BEGIN CERTIFICATE-----"), view.constData());
    QVERIFY(!view.contains(secretLine));
    // Nor does the log, which members may read, tell a missing file from
    // root's.
    const QByteArray log = m_service->logText();
    QVERIFY(!log.contains(secretLine));
    QVERIFY2(!log.contains("No such file") && !log.contains("Permission denied"), log.constData());

    // Root still gets root's files embedded.
    set(root, "bob/key_file", "secret.key");
    QCOMPARE(load(root), QByteArray("OK"));
    QVERIFY(replyAs(root, port, "getcfg\n").contains(secretLine));
}

void tst_VpnTcpServer::downloadCertsRunsKeyfetch_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("success") << 0 << msg("OK");
    QTest::newRow("failure") << 2 << msg("ERROR, unknown error");
}

void tst_VpnTcpServer::downloadCertsRunsKeyfetch()
{
    QFETCH(int, exitCode);
    QFETCH(QByteArray, reply);
    // Stands in for keyfetch: records its arguments and its standard input.
    const QString record = m_service->path("keyfetch.rec");
    m_service->installTool("keyfetch", QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" > '%1'\n"
                                                      "read -r pw; printf '\\n%s' \"$pw\" >> '%1'\n"
                                                      "[ %2 = 0 ] || echo 'Host backend.example not found' >&2\n"
                                                      "exit %2\n")
                                           .arg(record)
                                           .arg(exitCode)
                                           .toUtf8());
    m_client->write("downloadcerts hank@example Pa55word \n\r");
    QCOMPARE(readMessages(m_client.get(), 1), reply);
    QFile f(record);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("-d|-u|hank@example|--password-stdin|\nPa55word"));
    // The reply can only say "unknown error": the reason is in the log.
    if (exitCode != 0)
        QVERIFY(m_service->logFileText().contains("WARNING: " + QFile::encodeName(m_service->path("bin/keyfetch"))
                                                  + " failed with exit code 2: Host backend.example not found\n"));
}

void tst_VpnTcpServer::secretsStayOutOfTheLog()
{
    // A root-only file loaded as a profile must not come back either.
    const QString secretFile = m_service->path("shadow");
    {
        QFile f(secretFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("root:S3cretFile:19000:0:99999:7:::\n");
        f.setPermissions(QFile::ReadOwner);
    }
    m_client->write("connect ivan S3cretOne vpn1\n"
                    "downloadcerts ivan S3cretTwo\n"
                    "pptpconnect gw 127.0.0.2 ivan S3cretThree 10.9.0.0/24\n"
                    "loadcfgdata %\nclient\n<key>\nS3cretFour\n</key>\nusername ivan\n %\n"
                    // Mistyped, run together, or a field short: still secrets.
                    "conect ivan S3cretFive\n"
                    "status connect ivan S3cretSix\n"
                    "set %\n S3cretSeven\n %\n"
                    "pptpconnect gw 127.0.0.2 ivan  S3cretEight 10.9.0.0/24\n"
                    "pptpconnect gw 127.0.0.2 ivan S3cretNine 10.9.0.0/24,S3cretNine\n"
                    "loadcfgfile " + QFile::encodeName(secretFile) + "\n"
                    // A "%" in a logged argument opens a block that swallows
                    // the next command up to the next "%".
                    "get a%b\nconnect ivan S3cretTen vpn1\nx%\n"
                    "loadcfgfile /no%such\nconnect ivan S3cretEleven vpn1\n%\n");
    // Twelve replies; a failed PPTP dial may add a notification.
    QByteArray got = readMessages(m_client.get(), 12);
    got += readMessages(m_client.get(), 1, 500);
    QCOMPARE(got.count(kEnd) - got.count("<<PPTP, "), 12);
    QVERIFY2(got.contains("ERROR, config error (unknown directive on line 1)"), got.constData());
    {
        QFile ini(m_service->settingsFile());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(!ini.readAll().contains("S3cret"));
    }
    QVERIFY(!got.contains("S3cret"));
    const QByteArray log = m_service->logText();
    QVERIFY(log.contains("[RX]  \"CONNECT\""));
    QVERIFY(log.contains("[RX]  \"LOADCFGDATA\""));
    QVERIFY2(!log.contains("S3cret"), log.constData());
}

void tst_VpnTcpServer::notificationsCannotBeForged()
{
    // The connection name comes from any local client (here over HTTP) and
    // travels in every state notification: its line breaks and end markers
    // must not split one notification into several.
    m_client->write(profile(false));
    QCOMPARE(readMessages(m_client.get(), 1), msg("OK"));
    const QByteArray forged = "<<STATE, [CONNECTED], 9";
    const QByteArray degree = "\xC2\xB0";
    const QByteArray marker = degree + "<END>" + degree;
    // The last part is a marker that taking out the inner one would join.
    const QByteArray name = "x\r\n" + forged + "\n\r" + marker + forged + degree + "<" + marker + "END>" + degree;
    const QByteArray body = QJsonDocument(QJsonObject{{"username", "u"}, {"password", "p"},
                                                      {"connname", QString::fromUtf8(name)}})
                                .toJson(QJsonDocument::Compact);
    QCOMPARE(TestHttpClient::send(m_service->httpPort(), "POST", "/connect", body).status, 200);

    // The connection fails at once (no certificate): its notifications end
    // with two [DISCONNECTED].
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (got.count("[DISCONNECTED]") < 2 && timer.elapsed() < 10000)
        got += readMessages(m_client.get(), 1, 200);
    QCOMPARE(got.count("[DISCONNECTED]"), 2);
    int start = 0;
    int count = 0;
    for (int end; (end = got.indexOf(kEnd, start)) >= 0; start = end + kEnd.size(), ++count) {
        const QByteArray message = got.mid(start, end - start);
        QVERIFY2(message.startsWith("<<STATE, [EPKI_ERROR], x ") || message.startsWith("<<STATE, [DISCONNECTED], x ")
                     || message.startsWith("<<LOG, "),
                 message.constData());
        QVERIFY(!message.contains('\n') && !message.contains('\r'));
    }
    QCOMPARE(start, got.size());
    QCOMPARE(count, 4);
}

void tst_VpnTcpServer::quickConnectDisconnectLeavesServiceRunning()
{
    // A stop that reaches openvpn between fork and exec used to run the
    // service's own SIGTERM handler in the child, which ended the service.
    if (!QFile::exists("/usr/sbin/openvpn"))
        QSKIP("openvpn is not installed");
    m_client->write(profile(true));
    QCOMPARE(readMessages(m_client.get(), 1), msg("OK"));

    // Messages one at a time; notifications of the previous round may come
    // before a reply.
    QByteArray pending;
    auto next = [&]() {
        QElapsedTimer timer;
        timer.start();
        while (!pending.contains(kEnd) && timer.elapsed() < 10000 && m_service->running()) {
            if (m_client->waitForReadyRead(100))
                pending += m_client->readAll();
        }
        const int end = pending.indexOf(kEnd);
        if (end < 0)
            return QByteArray();
        const QByteArray message = pending.left(end);
        pending.remove(0, end + kEnd.size());
        return message;
    };
    auto reply = [&](const QByteArray &p_baCommand) {
        m_client->write(p_baCommand + "\n");
        m_client->flush();
        QByteArray message;
        while ((message = next()).startsWith("<<")) {
        }
        return message;
    };

    int forked = 0;
    for (int i = 0; i < 300; ++i) {
        const QByteArray connect = "connect u p " + QByteArray::number(i);
        QByteArray answer = reply(connect);
        // The previous connection may still be winding down.
        while (answer == "ERROR, there is another vpn connection in progress")
            answer = reply(connect);
        QVERIFY2(answer == "OK", ("round " + QByteArray::number(i) + ": " + answer + "\n"
                                  + m_service->logFileText().right(1500)).constData());
        // The stop lands at varying points of openvpn's start: in even
        // rounds in small steps around the fork, in odd ones once openvpn
        // is there and then a little later.
        QElapsedTimer spin;
        spin.start();
        if (i % 2 == 0) {
            while (spin.nsecsElapsed() < (i / 2 % 40) * 50000) {
            }
        } else {
            while (!hasChild(m_service->pid()) && spin.elapsed() < 2000) {
            }
            forked += hasChild(m_service->pid()) ? 1 : 0;
            spin.restart();
            while (spin.nsecsElapsed() < (i / 2 % 10) * 1000000) {
            }
        }
        QCOMPARE(reply("disconnect"), QByteArray("OK"));
        // Every connection ends with two [DISCONNECTED]: openvpn's end, then
        // the worker's.
        int ends = 0;
        while (ends < 2) {
            const QByteArray message = next();
            QVERIFY2(!message.isEmpty(), ("round " + QByteArray::number(i) + ": no answer, the service ran "
                                          + (m_service->running() ? "on" : "no more")).constData());
            ends += message == "<<STATE, [DISCONNECTED], " ? 1 : 0;
        }
    }
    QVERIFY(m_service->running());
    QCOMPARE(reply("status"), QByteArray("OK, DISCONNECTED, "));
    // The stops came while openvpn ran, not only before it started.
    QVERIFY2(forked > 100, QByteArray::number(forked).constData());
    // No openvpn of the service is left behind.
    QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute("pgrep", {"-P", QString::number(m_service->pid()), "openvpn"}) == 1,
                             10000);
}

void tst_VpnTcpServer::accountFilesFillBareLines_data()
{
    QTest::addColumn<QByteArray>("lines");

    // The block's text is trimmed: its last line has no line feed after it.
    QTest::newRow("key ends the block") << QByteArray("username bob\nca\ncert\nkey");
    QTest::newRow("ca ends the block") << QByteArray("username bob\ncert\nkey\nca");
    QTest::newRow("username ends the block") << QByteArray("ca\ncert\nkey\nusername bob");
}

void tst_VpnTcpServer::accountFilesFillBareLines()
{
    QFETCH(QByteArray, lines);
    // The files keyfetch records for the account "bob".
    m_service->setSetting("ca_file", m_pki.filePath("ca.crt"));
    m_service->setSetting("bob/cert_file", m_pki.filePath("client.crt"));
    m_service->setSetting("bob/key_file", m_pki.filePath("client.key"));

    m_client->write("loadcfgdata %\nclient\ndev tun\nremote 127.0.0.1 9\n" + lines + "\n %\n");
    QCOMPARE(readMessages(m_client.get(), 1), msg("OK"));
    m_client->write("getcfg\n");
    const QByteArray view = readMessages(m_client.get(), 1);
    QVERIFY2(view.contains("<ca> = -----BEGIN CERTIFICATE-----"), view.constData());
    QVERIFY2(view.contains("<cert> = -----BEGIN CERTIFICATE-----"), view.constData());
}

QTEST_GUILESS_MAIN(tst_VpnTcpServer)
#include "tst_vpntcpserver.moc"
