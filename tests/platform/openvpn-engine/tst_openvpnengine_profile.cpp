// Profile evaluation, profile-file merging and management quoting of the
// OpenVPN engine.

#include "Connection.h"
#include "OpenVPNClient.h"
#include "ProfileEvaluator.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using OpenvpnEngine::ProfileEvaluator;

namespace {

const QString kCert = QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIBdummy\n-----END CERTIFICATE-----\n");
const QString kKey = QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIGHdummy\n-----END PRIVATE KEY-----\n");
const QString kStatic = QStringLiteral("-----BEGIN OpenVPN Static key V1-----\n00ff\n-----END OpenVPN Static key V1-----\n");

QString block(const QString &p_sTag, const QString &p_sContent)
{
    return QStringLiteral("<%1>\n%2</%1>\n").arg(p_sTag, p_sContent);
}

// A complete client profile with p_sExtra lines after the remote.
QString profile(const QString &p_sExtra = QString())
{
    return QStringLiteral("client\ndev tun\nproto udp\nremote vpn.example.test 1194\nauth-user-pass\n") + p_sExtra
        + block("ca", kCert) + block("cert", kCert) + block("key", kKey) + block("tls-crypt", kStatic);
}

std::string utf8(const QString &s) { return s.toUtf8().toStdString(); }

bool writeFile(const QString &p_sPath, const QByteArray &p_Data)
{
    QFile f(p_sPath);
    return f.open(QIODevice::WriteOnly) && f.write(p_Data) == p_Data.size();
}

} // namespace

class TestOpenvpnEngineProfile : public QObject
{
    Q_OBJECT

private slots:
    void evaluateAccepts_data();
    void evaluateAccepts();
    void evaluateRefuses_data();
    void evaluateRefuses();
    void evaluatedConfigIsCanonical();
    void mergeInlinesReferences();
    void mergeFailures_data();
    void mergeFailures();
    void managementQuoting_data();
    void managementQuoting();
};

void TestOpenvpnEngineProfile::evaluateAccepts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("externalPki");
    QTest::addColumn<bool>("autologin");

    QTest::newRow("plain") << profile() << false << false;
    QTest::newRow("account hint of the desktop client") << profile("username alice@example.test\n") << false << false;
    QTest::newRow("comments, CRLF, dashes") << profile("# note\r\n; other\r\n--nobind\r\nverb 3\r\n") << false << false;
    QTest::newRow("bare directive lines beside their blocks") << profile("ca\ncert\nkey\ntls-crypt\n") << false << false;
    QTest::newRow("routes, pushes, keepalive") << profile("route 10.1.0.0 255.255.0.0\nredirect-gateway def1\n"
                                                         "keepalive 10 60\nresolv-retry infinite\npersist-tun\n"
                                                         "dhcp-option DNS 10.1.0.1\ncompress lz4-v2\n")
                                               << false << false;
    QTest::newRow("Windows-only lines are dropped") << profile("block-outside-dns\nsetenv FRIENDLY_NAME x\n") << false << false;
    QTest::newRow("no certificate: external PKI")
        << QStringLiteral("remote 127.0.0.1\nauth-user-pass\n") + block("ca", kCert) << true << false;
    QTest::newRow("no auth-user-pass: autologin")
        << QStringLiteral("remote 127.0.0.1\n") + block("ca", kCert) + block("cert", kCert) + block("key", kKey)
        << false << true;
}

void TestOpenvpnEngineProfile::evaluateAccepts()
{
    QFETCH(QString, text);
    QFETCH(bool, externalPki);
    QFETCH(bool, autologin);
    const auto r = ProfileEvaluator::evaluate(utf8(text));
    QVERIFY2(!r.eval.error, r.eval.message.c_str());
    QCOMPARE(r.eval.externalPki, externalPki);
    QCOMPARE(r.eval.autologin, autologin);
    QCOMPARE(r.needsCredentials, !autologin);
    QVERIFY(!r.openvpnConfig.empty());
}

void TestOpenvpnEngineProfile::evaluateRefuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    // Anything that runs programs, loads code, touches files or opens control channels.
    const QStringList refused = {"up /bin/sh", "down /bin/sh", "route-up /bin/sh", "ipchange x", "tls-verify x",
                                 "script-security 2", "plugin /lib/x.so", "config /etc/x", "cd /", "chroot /",
                                 "log /tmp/x", "log-append /tmp/x", "status /tmp/x", "writepid /tmp/x", "daemon",
                                 "management 127.0.0.1 7505", "askpass /etc/x", "auth-user-pass-verify x via-file",
                                 "dev-node /dev/x", "secret /etc/x", "pkcs12 /etc/x", "dh /etc/x", "crl-verify /etc/x",
                                 "client-connect x", "learn-address x", "iproute /bin/x", "setcon x", "ifconfig-pool-persist x",
                                 "ignore-unknown-option up", "--up /bin/sh", "no-such-directive"};
    for (const QString &line : refused) {
        const QString name = line.section(' ', 0, 0).remove(QRegularExpression("^--"));
        QTest::newRow(qPrintable(line)) << profile(line + "\n")
                                        << QStringLiteral("directive '%1' is not allowed on line 6").arg(name);
    }
    QTest::newRow("auth-user-pass file") << profile("auth-user-pass /etc/shadow\n")
                                         << "'auth-user-pass' must not name a file on line 6";
    QTest::newRow("ca from a file") << profile("ca /etc/ssl/certs/ca.pem\n")
                                    << "'ca' must be an inline block, not a file on line 6";
    QTest::newRow("bare ca without block") << QStringLiteral("remote h\nca\n")
                                           << "'ca' has no inline block on line 2";
    QTest::newRow("dh block") << profile(block("dh", kStatic)) << "inline block <dh> is not allowed";
    QTest::newRow("connection block") << profile("<connection>\nremote x\n</connection>\n")
                                      << "inline block <connection> is not allowed";
    QTest::newRow("certificate in the key block")
        << QStringLiteral("remote h\n") + block("ca", kCert) + block("cert", kCert) + block("key", kCert)
        << "inline block <key> holds a CERTIFICATE block";
    QTest::newRow("no PEM in ca") << QStringLiteral("remote h\n") + block("ca", "root:x:0:0\n")
                                  << "inline block <ca> holds no PEM data";
    QTest::newRow("unterminated PEM") << QStringLiteral("remote h\n") + block("ca", "-----BEGIN CERTIFICATE-----\nMII\n")
                                      << "inline block <ca> has an unterminated CERTIFICATE block";
    QTest::newRow("unclosed block") << QStringLiteral("remote h\n<ca>\n") + kCert
                                    << "inline block <ca> on line 2 has no </ca>";
    QTest::newRow("unterminated quote") << profile("verify-x509-name \"server name\n")
                                        << "unterminated quote on line 6";
    QTest::newRow("no remote") << QStringLiteral("client\n") + block("ca", kCert) << "no 'remote' given";
    QTest::newRow("no ca") << QStringLiteral("remote h\n") << "no CA certificate given";
    QTest::newRow("cert without key") << QStringLiteral("remote h\n") + block("ca", kCert) + block("cert", kCert)
                                      << "certificate without private key";
    QTest::newRow("bad host") << profile("remote h;reboot 1194\n") << "bad host in 'remote' on line 6";
    QTest::newRow("option as host") << profile("remote --up 1194\n") << "bad host in 'remote' on line 6";
    QTest::newRow("bad port") << profile("remote h 70000\n") << "bad port in 'remote' on line 6";
    QTest::newRow("bad proto") << profile("proto sctp\n") << "unknown protocol 'sctp' on line 6";
    QTest::newRow("device path") << profile("dev ../../x\n") << "bad device name '../../x' on line 6";
    QTest::newRow("not a number") << profile("verb x\n") << "'verb' needs a number on line 6";
    QTest::newRow("too many arguments") << profile("nobind yes\n") << "wrong number of arguments to 'nobind' on line 6";
    QTest::newRow("two tls keys") << profile(block("tls-auth", kStatic)) << "only one of tls-auth, tls-crypt, tls-crypt-v2 may be given";
    QTest::newRow("NUL") << profile(QStringLiteral("verb 3") + QChar(0) + "\n") << "profile holds a NUL character";
    QTest::newRow("control character") << profile(QStringLiteral("verify-x509-name \"a\x01\"\n"))
                                       << "control character on line 6";
    QTest::newRow("empty") << QString() << "no 'remote' given";
}

void TestOpenvpnEngineProfile::evaluateRefuses()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    const auto r = ProfileEvaluator::evaluate(utf8(text));
    QVERIFY(r.eval.error);
    QCOMPARE(QString::fromStdString(r.eval.message), message);
    QVERIFY(r.openvpnConfig.empty());
}

void TestOpenvpnEngineProfile::evaluatedConfigIsCanonical()
{
    // Every word is re-quoted, so nothing in an argument can start a new
    // directive; the account hint and Windows-only lines do not reach openvpn.
    const auto r = ProfileEvaluator::evaluate(
        utf8(QStringLiteral("remote 10.0.0.1 1194 udp\nusername bob\nblock-outside-dns\n"
                            "verify-x509-name 'a\" b\\c' name\ntls-auth [inline] 1\n")
             + block("ca", kCert) + block("tls-auth", kStatic)));
    QVERIFY2(!r.eval.error, r.eval.message.c_str());
    const QString cfg = QString::fromStdString(r.openvpnConfig);
    QVERIFY(cfg.contains("\nclient\n"));
    QVERIFY(cfg.contains("\ndev tun\n"));
    QVERIFY(cfg.contains("\nremote \"10.0.0.1\" \"1194\" \"udp\"\n"));
    QVERIFY(cfg.contains("\nverify-x509-name \"a\\\" b\\\\c\" \"name\"\n"));
    QVERIFY(cfg.contains("\nkey-direction 1\n"));
    QVERIFY(cfg.contains("<tls-auth>\n" + kStatic + "</tls-auth>\n"));
    QVERIFY(!cfg.contains("username"));
    QVERIFY(!cfg.contains("block-outside-dns"));
    QCOMPARE(r.eval.remoteHost, std::string("10.0.0.1"));
    QCOMPARE(r.eval.remotePort, std::string("1194"));
    QCOMPARE(r.eval.remoteProto, std::string("udp"));
}

void TestOpenvpnEngineProfile::mergeInlinesReferences()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("keys"));
    QVERIFY(writeFile(dir.filePath("ca.crt"), kCert.toUtf8()));
    QVERIFY(writeFile(dir.filePath("keys/me.crt"), kCert.toUtf8()));
    QVERIFY(writeFile(dir.filePath("keys/me.key"), kKey.toUtf8()));
    QVERIFY(writeFile(dir.filePath("ta.key"), kStatic.toUtf8()));
    const QByteArray text = "remote 127.0.0.1 1194\nca ca.crt\ncert keys/me.crt\nkey \"" + dir.filePath("keys/me.key").toUtf8()
        + "\"\ntls-auth ta.key 1\nverb 3\n";
    QVERIFY(writeFile(dir.filePath("p.ovpn"), text));

    using openvpn::ClientAPI::OpenVPNClient;
    const auto m = OpenVPNClient::merge_config(utf8(dir.filePath("p.ovpn")), true);
    QCOMPARE(QString::fromStdString(m.status), QStringLiteral("MERGE_SUCCESS"));
    QCOMPARE(m.basename, std::string("p.ovpn"));
    QCOMPARE(int(m.refPathList.size()), 4);
    const QString merged = QString::fromStdString(m.profileContent);
    QVERIFY(merged.contains(block("ca", kCert)));
    QVERIFY(merged.contains(block("cert", kCert)));
    QVERIFY(merged.contains(block("key", kKey)));
    QVERIFY(merged.contains("key-direction 1\n" + block("tls-auth", kStatic)));
    QVERIFY(merged.contains("verb 3"));
    QVERIFY(!merged.contains("ca.crt"));
    QVERIFY(!ProfileEvaluator::evaluate(m.profileContent).eval.error);

    // Without following references the text stays as it is.
    const auto plain = OpenVPNClient::merge_config(utf8(dir.filePath("p.ovpn")), false);
    QCOMPARE(plain.status, std::string("MERGE_SUCCESS"));
    QCOMPARE(QByteArray::fromStdString(plain.profileContent), text);
}

void TestOpenvpnEngineProfile::mergeFailures_data()
{
    QTest::addColumn<QString>("profileName");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("missing profile") << "absent.ovpn" << QByteArray() << "MERGE_OVPN_FILE_FAIL" << "No such file";
    QTest::newRow("folder as profile") << "sub" << QByteArray() << "MERGE_OVPN_FILE_FAIL" << "not a regular file";
    QTest::newRow("too large") << "big.ovpn" << QByteArray(1024 * 1024 + 1, '#') << "MERGE_OVPN_FILE_FAIL" << "larger than 1 MiB";
    QTest::newRow("missing reference") << "p.ovpn" << QByteArray("remote h\nca nothere.crt\n") << "MERGE_REF_FAIL"
                                       << "ca: ";
    QTest::newRow("folder as reference") << "p.ovpn" << QByteArray("remote h\nkey sub\n") << "MERGE_REF_FAIL"
                                         << "not a regular file";
    QTest::newRow("device as reference") << "p.ovpn" << QByteArray("remote h\nca /dev/zero\n") << "MERGE_REF_FAIL"
                                         << "not a regular file";
}

void TestOpenvpnEngineProfile::mergeFailures()
{
    QFETCH(QString, profileName);
    QFETCH(QByteArray, text);
    QFETCH(QString, status);
    QFETCH(QString, errorPart);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    if (!text.isEmpty())
        QVERIFY(writeFile(dir.filePath(profileName), text));
    const auto m = openvpn::ClientAPI::OpenVPNClient::merge_config(utf8(dir.filePath(profileName)), true);
    QCOMPARE(QString::fromStdString(m.status), status);
    QVERIFY2(QString::fromStdString(m.errorText).contains(errorPart), m.errorText.c_str());
    QVERIFY(m.profileContent.empty());
}

void TestOpenvpnEngineProfile::managementQuoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "alice" << true << "\"alice\"";
    QTest::newRow("quote and backslash") << "a\"b\\c" << true << "\"a\\\"b\\\\c\"";
    QTest::newRow("blank") << "a b" << true << "\"a b\"";
    QTest::newRow("LF") << "a\nhold release" << false << "";
    QTest::newRow("CR") << "a\r" << false << "";
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) << false << "";
}

void TestOpenvpnEngineProfile::managementQuoting()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, quoted);
    std::string out;
    QCOMPARE(OpenvpnEngine::Connection::quoteForManagement(utf8(text), out), ok);
    if (ok)
        QCOMPARE(QString::fromStdString(out), quoted);
}

QTEST_GUILESS_MAIN(TestOpenvpnEngineProfile)
#include "tst_openvpnengine_profile.moc"
