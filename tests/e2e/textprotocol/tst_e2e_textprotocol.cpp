// A VPN connected end to end through the text protocol, the way the desktop
// client drives it: the profile block with the account's certificate files
// embedded by the service, connect, the state notifications up to
// [CONNECTED], traffic through the tunnel, status, disconnect and the final
// notifications. The server is Debian's openvpn in a network namespace.
#include "OpenvpnServerFixture.h"
#include "ServiceUnderTest.h"

#include <QProcess>

#include <unistd.h>

class tst_E2eTextProtocol : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectAndDisconnect();
    void wrongPasswordEndsDisconnected();
    void keysStayOutAtHighestVerb();

private:
    // Sends one command as the desktop client frames it and waits for its
    // reply; notifications that arrive meanwhile are kept.
    QByteArray command(const QByteArray &p_baCommand);
    // Waits until a notification containing p_baText arrived.
    bool waitForNotification(const QByteArray &p_baText, int p_iTimeoutMs);
    QByteArray profileBlock(const QString &p_sAccount, int p_iVerb = 3) const;
    bool ping(const QString &p_sTarget) const;

    QTemporaryDir m_state;
    OpenvpnServerFixture m_server;
    std::unique_ptr<ServiceUnderTest> m_service;
    std::unique_ptr<QTcpSocket> m_client;
    QByteArray m_baPending;
    QList<QByteArray> m_notifications;
};

namespace {

const QString kAccount = QStringLiteral("alice@example");

} // namespace

void tst_E2eTextProtocol::initTestCase()
{
    if (::getuid() != 0)
        QSKIP("needs root: network namespaces, tun devices and routes");
    QVERIFY2(m_server.start(m_state.path()), qPrintable(m_server.error()));
    QVERIFY(m_server.env().contains("OVPN_PKI"));

    m_service = std::make_unique<ServiceUnderTest>();
    // The account's files, as keyfetch records them.
    const QString pki = m_server.value("OVPN_PKI");
    m_service->setSetting("ca_file", pki + "/ca.crt");
    m_service->setSetting("alice_example/cert_file", pki + "/client.crt");
    m_service->setSetting("alice_example/key_file", pki + "/client.key");
    QVERIFY(m_service->start());
    m_client = m_service->connectClient();
    QVERIFY(m_client);
}

void tst_E2eTextProtocol::cleanupTestCase()
{
    m_client.reset();
    m_service.reset();
    m_server.stop();
}

QByteArray tst_E2eTextProtocol::command(const QByteArray &p_baCommand)
{
    m_client->write(p_baCommand + " \n\r");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        int end;
        while ((end = m_baPending.indexOf(kEnd)) >= 0) {
            const QByteArray message = m_baPending.left(end);
            m_baPending.remove(0, end + kEnd.size());
            if (message.startsWith("<<"))
                m_notifications << message;
            else
                return message;
        }
        if (m_client->waitForReadyRead(100))
            m_baPending += m_client->readAll();
    }
    return "<no reply>";
}

bool tst_E2eTextProtocol::waitForNotification(const QByteArray &p_baText, int p_iTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < p_iTimeoutMs) {
        int end;
        while ((end = m_baPending.indexOf(kEnd)) >= 0) {
            m_notifications << m_baPending.left(end);
            m_baPending.remove(0, end + kEnd.size());
        }
        for (const QByteArray &n : qAsConst(m_notifications))
            if (n.contains(p_baText))
                return true;
        if (m_client->waitForReadyRead(100))
            m_baPending += m_client->readAll();
    }
    return false;
}

QByteArray tst_E2eTextProtocol::profileBlock(const QString &p_sAccount, int p_iVerb) const
{
    QFile tlsCrypt(m_server.value("OVPN_PKI") + "/tls-crypt.key");
    tlsCrypt.open(QIODevice::ReadOnly);
    // The certificate lines are left empty for the service to fill in.
    const QString profile = QStringLiteral("client\ndev tun\nproto %1\nremote %2 %3\nnobind\n"
                                           "remote-cert-tls server\nauth-user-pass\n"
                                           "data-ciphers AES-256-GCM:AES-128-GCM\nverb %5\n"
                                           "ca\ncert\nkey\n<tls-crypt>\n%4</tls-crypt>\n")
                                .arg(m_server.value("OVPN_PROTO"), m_server.value("OVPN_REMOTE"),
                                     m_server.value("OVPN_PORT"), QString::fromUtf8(tlsCrypt.readAll()))
                                .arg(p_iVerb);
    return "loadcfgdata % \n" + profile.toUtf8() + "username " + p_sAccount.toUtf8() + "\n\n %";
}

bool tst_E2eTextProtocol::ping(const QString &p_sTarget) const
{
    return QProcess::execute("ping", {"-c", "1", "-W", "3", p_sTarget}) == 0;
}

void tst_E2eTextProtocol::connectAndDisconnect()
{
    const QByteArray user = m_server.value("OVPN_USER").toUtf8();
    const QByteArray password = m_server.value("OVPN_PASSWORD").toUtf8();

    QCOMPARE(command("hello %\n default_user=" + kAccount.toUtf8() + "\n %"),
             QByteArray("OK, DISCONNECTED, "));
    QCOMPARE(command(profileBlock(kAccount)), QByteArray("OK"));

    // The view shows the embedded certificates, never a key.
    const QByteArray config = command("getcfg");
    QVERIFY(config.startsWith("OK, %\n\r"));
    QVERIFY(config.contains("<ca> = -----BEGIN CERTIFICATE-----"));
    QVERIFY(config.contains("<cert> = -----BEGIN CERTIFICATE-----"));
    QVERIFY(config.contains("username = alice@example\n\n"));
    QVERIFY(!config.contains("PRIVATE KEY"));
    QVERIFY(!config.contains("Static key"));

    QCOMPARE(command("connect " + user + " " + password + " 42"), QByteArray("OK"));
    QVERIFY2(waitForNotification("<<STATE, [CONNECTED], 42", 30000),
             m_notifications.join('|').constData());
    QVERIFY(m_notifications.contains("<<STATE, [CONNECTING], 42"));
    bool sawLog = false;
    for (const QByteArray &n : qAsConst(m_notifications))
        sawLog = sawLog || (n.startsWith("<<LOG, ") && !n.endsWith('\n'));
    QVERIFY(sawLog);

    QCOMPARE(command("status"), QByteArray("OK, CONNECTED, 42"));
    // The same default user again: the connection stays and is reported.
    QCOMPARE(command("hello %\n default_user=" + kAccount.toUtf8() + "\n %"),
             QByteArray("OK, CONNECTED, 42"));
    QVERIFY(ping(m_server.value("OVPN_TUNNEL_SERVER")));
    QVERIFY(ping(m_server.value("OVPN_PUSHED_TARGET")));

    // Refusals while the connection runs.
    QCOMPARE(command("connect " + user + " " + password + " 43"),
             QByteArray("ERROR, there is another vpn connection in progress"));
    QCOMPARE(command(profileBlock(kAccount)),
             QByteArray("ERROR, there is another vpn connection in progress"));

    m_notifications.clear();
    QCOMPARE(command("disconnect"), QByteArray("OK"));
    QVERIFY2(waitForNotification("<<STATE, [DISCONNECTED], ", 15000),
             m_notifications.join('|').constData());
    QTRY_COMPARE_WITH_TIMEOUT(command("status"), QByteArray("OK, DISCONNECTED, "), 10000);
    QVERIFY(!ping(m_server.value("OVPN_PUSHED_TARGET")));

    const QByteArray log = m_service->logText();
    QVERIFY(log.contains("VPN Connection State:  \"[CONNECTED], 42\""));
    QVERIFY2(!log.contains(password), "the password must not reach the log");
    QVERIFY(!log.contains("PRIVATE KEY"));
}

void tst_E2eTextProtocol::wrongPasswordEndsDisconnected()
{
    m_notifications.clear();
    QCOMPARE(command(profileBlock(kAccount)), QByteArray("OK"));
    QCOMPARE(command("connect " + m_server.value("OVPN_USER").toUtf8() + " wrong-password 7"),
             QByteArray("OK"));
    QVERIFY2(waitForNotification("<<STATE, [AUTH_FAILED], 7", 30000),
             m_notifications.join('|').constData());
    QVERIFY(waitForNotification("<<STATE, [DISCONNECTED], ", 15000));
    QTRY_COMPARE_WITH_TIMEOUT(command("status").left(16), QByteArray("OK, DISCONNECTED"), 10000);
    // The worker is free again: a new connect is not refused as "in progress".
    QVERIFY(command("connect a b 8") != "ERROR, there is another vpn connection in progress");
    command("disconnect");
}

void tst_E2eTextProtocol::keysStayOutAtHighestVerb()
{
    // From verb 7 on, openvpn prints the keys it derives from the tls-crypt
    // key and the data channel's session keys. A profile may ask for any
    // verb; none of it may reach a client or the log.
    // The connection the test before left may still be ending.
    QTRY_COMPARE_WITH_TIMEOUT(command(profileBlock(kAccount, 11)), QByteArray("OK"), 15000);
    m_notifications.clear();
    QCOMPARE(command("connect " + m_server.value("OVPN_USER").toUtf8() + " "
                     + m_server.value("OVPN_PASSWORD").toUtf8() + " 11"),
             QByteArray("OK"));
    QVERIFY2(waitForNotification("<<STATE, [CONNECTED], 11", 30000), m_notifications.join('|').constData());
    QCOMPARE(command("disconnect"), QByteArray("OK"));
    QVERIFY(waitForNotification("<<STATE, [DISCONNECTED], ", 15000));
    QTRY_COMPARE_WITH_TIMEOUT(command("status"), QByteArray("OK, DISCONNECTED, "), 10000);

    QByteArray logs;
    for (const QByteArray &n : qAsConst(m_notifications)) {
        if (n.startsWith("<<LOG, "))
            logs += n + '\n';
    }
    QVERIFY(logs.contains("Initialization Sequence Completed"));
    QCOMPARE(m_server.keyMaterialIn(logs), QByteArray());
    QCOMPARE(m_server.keyMaterialIn(m_service->logFileText()), QByteArray());
}

QTEST_GUILESS_MAIN(tst_E2eTextProtocol)
#include "tst_e2e_textprotocol.moc"
