// The text control protocol of the running service, byte for byte: framing
// of lines and blocks, split and merged writes, every reply text, settings
// written through HELLO and SET, the credentials tool run, and who may
// connect at all.
#include "LocalAccess.h"
#include "ServiceUnderTest.h"

#include <QSettings>

#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <grp.h>
#include <poll.h>
#include <unistd.h>

class TestVpnTcpServer : public QObject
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
    void downloadCertsRunsKeyfetch_data();
    void downloadCertsRunsKeyfetch();
    void secretsStayOutOfTheLog();

private:
    std::unique_ptr<ServiceUnderTest> m_service;
    std::unique_ptr<QTcpSocket> m_client;
};

namespace {

QByteArray msg(const QByteArray &p_baText)
{
    return p_baText + kEnd;
}

const QByteArray kHelp =
    "OK, \n\r*****************************\n\r\n\r Please, insert one command \n\r"
    "\n\r*****************************\n\r- CONNECT \n\r- DISCONNECT \n\r- DOWNLOADCERTS \n\r"
    "- GET \n\r- GETCFG \n\r- HELLO \n\r- HELP \n\r- LOADCFGDATA \n\r- LOADCFGFILE \n\r"
    "- PPTPCONNECT \n\r- PPTPDISCONNECT \n\r- PPTPSTATUS \n\r- QUIT \n\r- SET \n\r- STATUS \n\r";

} // namespace

void TestVpnTcpServer::initTestCase()
{
    if (!LocalAccess::isUidAllowed(static_cast<long>(::getuid())))
        QSKIP("only root or members of the group tessal may drive the service");
}

void TestVpnTcpServer::init()
{
    m_service = std::make_unique<ServiceUnderTest>();
    QVERIFY(m_service->start());
    m_client = m_service->connectClient();
    QVERIFY(m_client);
}

void TestVpnTcpServer::cleanup()
{
    m_client.reset();
    m_service.reset();
}

void TestVpnTcpServer::exchanges_data()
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
    QTest::newRow("help") << QList<QByteArray>{"help\n"} << msg(kHelp);
    QTest::newRow("getcfg with nothing loaded") << QList<QByteArray>{"getcfg\n"}
                                                << msg("OK, %\n\r%");
    QTest::newRow("utf-8 split inside a character")
        << QList<QByteArray>{"set default_user J\xC3", "\xBCrgen\nget default_user\n"}
        << msg("OK") + msg("OK, J\xC3\xBCrgen");
}

void TestVpnTcpServer::exchanges()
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

void TestVpnTcpServer::blockWaitsForItsLineFeed()
{
    m_client->write("set %\n default_user=frank\n %");
    QVERIFY(m_client->waitForBytesWritten(2000));
    QVERIFY(!m_client->waitForReadyRead(300));
    QVERIFY(m_service->setting("default_user").toString() != "frank");
    m_client->write("\n");
    QCOMPARE(readMessages(m_client.get(), 1), msg("OK"));
    QCOMPARE(m_service->setting("default_user").toString(), QString("frank"));
}

void TestVpnTcpServer::helloAndSetWriteTheSettingsFile()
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

void TestVpnTcpServer::quitClosesWithoutReply()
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

void TestVpnTcpServer::secondClientTakesThePlace()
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

void TestVpnTcpServer::httpRequestIsDropped_data()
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

void TestVpnTcpServer::httpRequestIsDropped()
{
    QFETCH(QByteArray, request);
    m_client->write(request);
    QByteArray data;
    QVERIFY(waitForClose(m_client.get(), &data));
    QCOMPARE(data, QByteArray());
    QVERIFY(m_service->setting("default_user").toString() != "mallory");
    QVERIFY(m_service->logText().contains("speaks HTTP"));
}

void TestVpnTcpServer::oversizedCommandIsDropped()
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

void TestVpnTcpServer::otherUserIsRefused()
{
    if (::getuid() != 0)
        QSKIP("needs root to connect as another user");
    const int port = m_service->tcpPort();
    // A child that drops to "nobody" and reports what the service answered:
    // 0 closed without a word, 1 got data, 2 no answer at all, 3 no socket.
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
    QVERIFY(m_service->setting("default_user").toString() != "nobody");
    QVERIFY(m_service->logText().contains("Refused control connection of uid 65534"));

    // The current client was not disturbed.
    m_client->write("status\n");
    QCOMPARE(readMessages(m_client.get(), 1), msg("OK, UNKNOWN, "));
}

void TestVpnTcpServer::downloadCertsRunsKeyfetch_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("success") << 0 << msg("OK");
    QTest::newRow("failure") << 2 << msg("ERROR, unknown error");
}

void TestVpnTcpServer::downloadCertsRunsKeyfetch()
{
    QFETCH(int, exitCode);
    QFETCH(QByteArray, reply);
    // Stands in for keyfetch: records its arguments and its standard input.
    const QString record = m_service->path("keyfetch.rec");
    m_service->installTool("keyfetch", QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" > '%1'\n"
                                                      "read -r pw; printf '\\n%s' \"$pw\" >> '%1'\n"
                                                      "exit %2\n")
                                           .arg(record)
                                           .arg(exitCode)
                                           .toUtf8());
    m_client->write("downloadcerts hank@example Pa55word \n\r");
    QCOMPARE(readMessages(m_client.get(), 1), reply);
    QFile f(record);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("-d|-u|hank@example|--password-stdin|\nPa55word"));
}

void TestVpnTcpServer::secretsStayOutOfTheLog()
{
    m_client->write("connect ivan S3cretOne vpn1\n"
                    "downloadcerts ivan S3cretTwo\n"
                    "pptpconnect gw 127.0.0.2 ivan S3cretThree 10.9.0.0/24\n"
                    "loadcfgdata %\nclient\n<key>\nS3cretFour\n</key>\nusername ivan\n %\n");
    // Four replies; the failed PPTP dial may add a notification.
    QByteArray got = readMessages(m_client.get(), 4);
    got += readMessages(m_client.get(), 1, 500);
    QCOMPARE(got.count(kEnd) - got.count("<<PPTP, "), 4);
    QVERIFY(!got.contains("S3cret"));
    const QByteArray log = m_service->logText();
    QVERIFY(log.contains("[RX]  \"CONNECT\""));
    QVERIFY(log.contains("[RX]  \"LOADCFGDATA\""));
    QVERIFY2(!log.contains("S3cret"), log.constData());
}

QTEST_GUILESS_MAIN(TestVpnTcpServer)
#include "tst_vpntcpserver.moc"
