// Profile evaluation, profile-file merging and management quoting of the
// OpenVPN engine.

#include "Connection.h"
#include "ClientApi.h"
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

class tst_OpenvpnEngineProfile : public QObject
{
    Q_OBJECT

private slots:
    void evaluateAccepts_data();
    void evaluateAccepts();
    void evaluateRefuses_data();
    void evaluateRefuses();
    void evaluatedConfigIsCanonical();
    void blocksAreWrittenCanonically();
    void verbStaysBelowKeyOutput_data();
    void verbStaysBelowKeyOutput();
    void refusalsNeverQuoteTheProfile_data();
    void refusalsNeverQuoteTheProfile();
    void mergeInlinesReferences();
    void mergeFailures_data();
    void mergeFailures();
    void managementQuoting_data();
    void managementQuoting();
};

void tst_OpenvpnEngineProfile::evaluateAccepts_data()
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

void tst_OpenvpnEngineProfile::evaluateAccepts()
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

void tst_OpenvpnEngineProfile::evaluateRefuses_data()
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
                                 "ignore-unknown-option up", "--up /bin/sh"};
    for (const QString &line : refused) {
        const QString name = line.section(' ', 0, 0).remove(QRegularExpression("^--"));
        QTest::newRow(qPrintable(line)) << profile(line + "\n")
                                        << QStringLiteral("directive '%1' is not allowed on line 6").arg(name);
    }
    // A word openvpn does not know may be text of a secret file: not repeated.
    QTest::newRow("unknown directive") << profile("no-such-directive\n") << "unknown directive on line 6";
    QTest::newRow("auth-user-pass file") << profile("auth-user-pass /etc/shadow\n")
                                         << "'auth-user-pass' must not name a file on line 6";
    QTest::newRow("ca from a file") << profile("ca /etc/ssl/certs/ca.pem\n")
                                    << "'ca' must be an inline block, not a file on line 6";
    QTest::newRow("bare ca without block") << QStringLiteral("remote h\nca\n")
                                           << "'ca' has no inline block on line 2";
    QTest::newRow("dh block") << profile(block("dh", kStatic)) << "inline block <dh> is not allowed";
    QTest::newRow("connection block") << profile("<connection>\nremote x\n</connection>\n")
                                      << "inline block <connection> is not allowed";
    QTest::newRow("unknown block") << profile("<rootpw>\nx\n</rootpw>\n") << "unknown inline block on line 6";
    QTest::newRow("certificate in the key block")
        << QStringLiteral("remote h\n") + block("ca", kCert) + block("cert", kCert) + block("key", kCert)
        << "inline block <key> on line 12 holds a PEM object of the wrong kind";
    QTest::newRow("no PEM in ca") << QStringLiteral("remote h\n") + block("ca", "root:x:0:0\n")
                                  << "inline block <ca> on line 2 holds no PEM data";
    QTest::newRow("unterminated PEM") << QStringLiteral("remote h\n") + block("ca", "-----BEGIN CERTIFICATE-----\nMII\n")
                                      << "inline block <ca> on line 2 holds an unterminated PEM object";
    QTest::newRow("unclosed block") << QStringLiteral("remote h\n<ca>\n") + kCert
                                    << "inline block on line 2 is not closed";
    // openvpn ends a block at a line that begins with its end tag: what
    // follows would reach it as directives nobody checked.
    QTest::newRow("end tag with text after it")
        << QStringLiteral("remote h\n<ca>\n") + kCert + "</ca>x\nplugin /tmp/x.so\n</ca>\n"
        << "line 6 inside an inline block begins with '<'";
    QTest::newRow("indented end tag with text after it")
        << QStringLiteral("remote h\n<ca>\n") + kCert + "  </ca> plugin\n</ca>\n"
        << "line 6 inside an inline block begins with '<'";
    QTest::newRow("a tag inside a block") << QStringLiteral("remote h\n<ca>\n<key>\n") + kKey + "</key>\n</ca>\n"
                                          << "line 3 inside an inline block begins with '<'";
    QTest::newRow("other text inside a PEM object")
        << QStringLiteral("remote h\n") + block("ca", "-----BEGIN CERTIFICATE-----\nMII\nplugin x\n-----END CERTIFICATE-----\n")
        << "inline block <ca> on line 2 holds a line that is not PEM";
    // openvpn splits lines past 255 characters, and the split-off end of a
    // line inside a block can end it.
    QTest::newRow("PEM line longer than openvpn reads")
        << QStringLiteral("remote h\n")
            + block("ca", "-----BEGIN CERTIFICATE-----\n" + QString(300, 'A') + "\n-----END CERTIFICATE-----\n")
        << "inline block <ca> on line 2 holds a line that is not PEM";
    QTest::newRow("directive line longer than openvpn reads")
        << profile("verify-x509-name \"" + QString(260, 'x') + "\" name\n") << "line 6 is too long";
    QTest::newRow("unterminated quote") << profile("verify-x509-name \"server name\n")
                                        << "unterminated quote on line 6";
    QTest::newRow("no remote") << QStringLiteral("client\n") + block("ca", kCert) << "no 'remote' given";
    QTest::newRow("no ca") << QStringLiteral("remote h\n") << "no CA certificate given";
    QTest::newRow("cert without key") << QStringLiteral("remote h\n") + block("ca", kCert) + block("cert", kCert)
                                      << "certificate without private key";
    QTest::newRow("bad host") << profile("remote h;reboot 1194\n") << "bad host in 'remote' on line 6";
    QTest::newRow("option as host") << profile("remote --up 1194\n") << "bad host in 'remote' on line 6";
    QTest::newRow("bad port") << profile("remote h 70000\n") << "bad port in 'remote' on line 6";
    QTest::newRow("bad proto") << profile("proto sctp\n") << "unknown protocol in 'proto' on line 6";
    QTest::newRow("device path") << profile("dev ../../x\n") << "bad device name in 'dev' on line 6";
    QTest::newRow("not a number") << profile("verb x\n") << "'verb' needs a number on line 6";
    QTest::newRow("too many arguments") << profile("nobind yes\n") << "wrong number of arguments to 'nobind' on line 6";
    QTest::newRow("two tls keys") << profile(block("tls-auth", kStatic)) << "only one of tls-auth, tls-crypt, tls-crypt-v2 may be given";
    QTest::newRow("NUL") << profile(QStringLiteral("verb 3") + QChar(0) + "\n") << "profile holds a NUL character";
    QTest::newRow("control character") << profile(QStringLiteral("verify-x509-name \"a\x01\"\n"))
                                       << "control character on line 6";
    QTest::newRow("empty") << QString() << "no 'remote' given";
}

void tst_OpenvpnEngineProfile::evaluateRefuses()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    const auto r = ProfileEvaluator::evaluate(utf8(text));
    QVERIFY(r.eval.error);
    QCOMPARE(QString::fromStdString(r.eval.message), message);
    QVERIFY(r.openvpnConfig.empty());
}

void tst_OpenvpnEngineProfile::evaluatedConfigIsCanonical()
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
    QVERIFY(cfg.contains("\ndev \"tun\"\n"));
    QVERIFY(cfg.contains("\nremote \"10.0.0.1\" \"1194\" \"udp\"\n"));
    QVERIFY(cfg.contains("\nverify-x509-name \"a\\\" b\\\\c\" \"name\"\n"));
    QVERIFY(cfg.contains("\nkey-direction \"1\"\n"));
    QVERIFY(cfg.contains("<tls-auth>\n" + kStatic + "</tls-auth>\n"));
    QVERIFY(!cfg.contains("username"));
    QVERIFY(!cfg.contains("block-outside-dns"));
    QCOMPARE(r.eval.remoteHost, std::string("10.0.0.1"));
    QCOMPARE(r.eval.remotePort, std::string("1194"));
    QCOMPARE(r.eval.remoteProto, std::string("udp"));
}

void tst_OpenvpnEngineProfile::blocksAreWrittenCanonically()
{
    // Only the PEM objects reach openvpn, line by line as PEM has them:
    // text around them, blanks and CRs are gone, and so is anything that
    // could end the block for openvpn.
    const QString ca = QStringLiteral("Certificate:\r\n    Data: x\r\n  -----BEGIN CERTIFICATE-----  \r\n"
                                      "\tMIIBdummy\r\n-----END CERTIFICATE-----\r\ntrailing words\r\n");
    const QString legacyKey = QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                                             "DEK-Info: AES-128-CBC,00FF\n\n\nMIIEow==\n\n-----END RSA PRIVATE KEY-----\n");
    const QString staticKey = QStringLiteral("#\n# 2048 bit OpenVPN static key\n#\n") + kStatic;
    const auto r = ProfileEvaluator::evaluate(utf8(QStringLiteral("remote h\n") + block("ca", ca)
                                                   + block("cert", kCert) + block("key", legacyKey)
                                                   + block("tls-crypt", staticKey)));
    QVERIFY2(!r.eval.error, r.eval.message.c_str());
    const QString cfg = QString::fromStdString(r.openvpnConfig);
    QVERIFY2(cfg.contains("<ca>\n" + kCert + "</ca>\n"), qPrintable(cfg));
    QVERIFY2(cfg.contains("<key>\n-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                          "DEK-Info: AES-128-CBC,00FF\n\nMIIEow==\n-----END RSA PRIVATE KEY-----\n</key>\n"),
             qPrintable(cfg));
    QVERIFY(cfg.contains("<tls-crypt>\n" + kStatic + "</tls-crypt>\n"));
    QVERIFY(!cfg.contains('\r'));
    QVERIFY(!cfg.contains("Data: x"));
    QVERIFY(!cfg.contains("static key\n"));
}

void tst_OpenvpnEngineProfile::verbStaysBelowKeyOutput_data()
{
    // From verb 7 on, openvpn prints key material.
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("written");
    QTest::newRow("0") << "0" << "0";
    QTest::newRow("6, the highest without keys") << "6" << "6";
    QTest::newRow("7") << "7" << "6";
    QTest::newRow("11") << "11" << "6";
    QTest::newRow("ten digits") << "9999999999" << "6";
}

void tst_OpenvpnEngineProfile::verbStaysBelowKeyOutput()
{
    QFETCH(QString, asked);
    QFETCH(QString, written);
    const auto r = ProfileEvaluator::evaluate(utf8(profile("verb " + asked + "\n")));
    QVERIFY2(!r.eval.error, r.eval.message.c_str());
    const QString cfg = QString::fromStdString(r.openvpnConfig);
    QVERIFY2(cfg.contains("\nverb \"" + written + "\"\n"), qPrintable(cfg));
    QCOMPARE(cfg.count(QLatin1String("\nverb ")), 1);
}

void tst_OpenvpnEngineProfile::refusalsNeverQuoteTheProfile_data()
{
    // Each profile is refused at a place that holds the word; a root-only
    // file loaded as a profile must not come back through the message.
    QTest::addColumn<QString>("text");
    const QString w = QStringLiteral("S3cretWord");
    QTest::newRow("first word of a file") << "root:" + w + ":19000:0:99999:7:::\n";
    QTest::newRow("unknown block tag") << profile("<" + w + ">\nx\n</" + w + ">\n");
    QTest::newRow("protocol") << profile("proto " + w + "\n");
    QTest::newRow("device") << profile("dev " + w + "/x\n");
    QTest::newRow("PEM label") << QStringLiteral("remote h\n")
                                      + block("ca", "-----BEGIN " + w + "-----\nAAAA\n-----END " + w + "-----\n");
    QTest::newRow("line inside a block") << QStringLiteral("remote h\n") + block("ca", "<" + w + "\n" + kCert);
    QTest::newRow("argument count") << profile("nobind " + w + "\n");
    QTest::newRow("number") << profile("verb " + w + "\n");
}

void tst_OpenvpnEngineProfile::refusalsNeverQuoteTheProfile()
{
    QFETCH(QString, text);
    const auto r = ProfileEvaluator::evaluate(utf8(text));
    QVERIFY(r.eval.error);
    QVERIFY2(!QString::fromStdString(r.eval.message).contains("S3cret"), r.eval.message.c_str());
    QVERIFY2(QString::fromStdString(r.eval.message).contains("line"), r.eval.message.c_str());

    // Nor through a file the profile names.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("p.ovpn"), "remote h\nca /S3cretWord/ca.crt\n"));
    const auto m = openvpn::ClientAPI::OpenVPNClient::merge_config(utf8(dir.filePath("p.ovpn")), true);
    QCOMPARE(m.status, std::string("MERGE_REF_FAIL"));
    QVERIFY2(m.errorText.find("S3cret") == std::string::npos, m.errorText.c_str());
}

void tst_OpenvpnEngineProfile::mergeInlinesReferences()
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

void tst_OpenvpnEngineProfile::mergeFailures_data()
{
    QTest::addColumn<QString>("profileName");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("missing profile") << "absent.ovpn" << QByteArray() << "MERGE_OVPN_FILE_FAIL" << "No such file";
    QTest::newRow("folder as profile") << "sub" << QByteArray() << "MERGE_OVPN_FILE_FAIL" << "not a regular file";
    QTest::newRow("too large") << "big.ovpn" << QByteArray(1024 * 1024 + 1, '#') << "MERGE_OVPN_FILE_FAIL" << "larger than 1 MiB";
    QTest::newRow("missing reference") << "p.ovpn" << QByteArray("remote h\nca nothere.crt\n") << "MERGE_REF_FAIL"
                                       << "ca on line 2: No such file";
    QTest::newRow("folder as reference") << "p.ovpn" << QByteArray("remote h\nkey sub\n") << "MERGE_REF_FAIL"
                                         << "not a regular file";
    QTest::newRow("device as reference") << "p.ovpn" << QByteArray("remote h\nca /dev/zero\n") << "MERGE_REF_FAIL"
                                         << "not a regular file";
}

void tst_OpenvpnEngineProfile::mergeFailures()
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

void tst_OpenvpnEngineProfile::managementQuoting_data()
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

void tst_OpenvpnEngineProfile::managementQuoting()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, quoted);
    std::string out;
    QCOMPARE(OpenvpnEngine::Connection::quoteForManagement(utf8(text), out), ok);
    if (ok)
        QCOMPARE(QString::fromStdString(out), quoted);
}

QTEST_GUILESS_MAIN(tst_OpenvpnEngineProfile)
#include "tst_openvpnengine_profile.moc"
