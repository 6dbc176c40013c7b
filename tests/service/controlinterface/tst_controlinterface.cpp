// The control facade in-process: certificate embedding, the configuration
// view, settings read/write and HELLO against a private settings file, the
// error table, and the runner of the credentials tool.
#include "ControlInterface.h"
#include "Fixtures.h"
#include "ScriptedRemoteAccess.h"
#include "SharedSettings.h"
#include "VpnClientThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Tests that need a facade build their own ControlInterface, so the last error and the loaded
// profile start fresh. The temporary directory, the scripted dialer and the settings file are
// shared: init() resets only the settings file, so a test that changes m_ras has to put it back
// itself.
class tst_ControlInterface : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once before the tests, and init() again before each test
    // function and each row of its data.
    void initTestCase();
    void init();

    void errorTable_data();
    void errorTable();
    void embedCertificates_data();
    void embedCertificates();
    void embedOnlyPemOfTheRightKind();
    void embedReadsOnlyBoundedRegularFiles();
    void configView_data();
    void configView();
    void getAndSetSetting();
    void setSettingsLines();
    void helloWritesSettingsAndReportsState();
    void pptpStatusResetsError();
    void downloadCertsWithoutPasswordStartsNothing();
    void runTool();
    void runToolTimeout();
    void loadConfigDataEmbedsTheAccountsFiles();
    void loadConfigDataFailures_data();
    void loadConfigDataFailures();
    void loadConfigFileReportsTheWorkersText();
    void connectWithoutProfile();
    void endedConnectionIsWaitedFor_data();
    void endedConnectionIsWaitedFor();
    void pptpPassThrough();
    void pptpFailuresHaveTheirOwnText();

private:
    QString writeFile(const QString &p_sName, const QByteArray &p_baContent);
    QString readFile(const QString &p_sPath);
    // A complete profile with its certificates inline.
    QString validProfile()
    {
        // The closing tags are appended without a newline of their own. They land on separate
        // lines only because each PEM file ends with one.
        return "client\ndev tun\nremote 127.0.0.1 1194\nauth-user-pass\n<ca>\n"
            + readFile(m_sPki + "/ca.crt") + "</ca>\n<cert>\n" + readFile(m_sPki + "/bob.crt")
            + "</cert>\n<key>\n" + readFile(m_sPki + "/bob.key") + "</key>\n";
    }
    // QSettings can be neither copied nor moved, so this return relies on C++17 constructing the
    // object directly in the caller. A temporary used for a single setValue() writes the file when
    // it is destroyed at the end of the statement.
    QSettings fileSettings() const
    {
        return QSettings(m_sSettingsFile, QSettings::IniFormat);
    }

    // Removes the directory with everything in it when the test object is destroyed, so the files
    // the tests write need no cleanup.
    QTemporaryDir m_dir;
    // The dialer's layer: scripted, so no pppd runs and no peers file is written.
    ScriptedRemoteAccess m_ras;
    QString m_sPki;
    // The path the shared settings must resolve to after the redirection in initTestCase(). init()
    // checks it against the real one.
    QString m_sSettingsFile;
};

void tst_ControlInterface::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Qt reads these on the first settings access: isolate the shared file.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.filePath("xdg")));
    // The per-user directory is redirected as well, so the settings of the account running the
    // tests play no part.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("home")));
    m_sSettingsFile = m_dir.filePath("xdg/Kervale/tessal_sys.ini");
    IRemoteAccess::setInstance(&m_ras);

    m_sPki = m_dir.filePath("pki");
    QVERIFY(Fixtures::makePki(m_sPki, {"bob"}));
}

// Gives each test the default settings and nothing else. Removing the file first matters because
// writing the defaults only overwrites keys in the table: an entry such as bob_example/key_file
// from an earlier test would otherwise survive.
void tst_ControlInterface::init()
{
    QFile::remove(m_sSettingsFile);
    const auto settings = SharedSettings::open();
    const auto &defaults = SharedSettings::defaultTable();
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        settings->setValue(it.key(), it.value());
    // Puts the defaults on disk now, before a test opens the file through its own QSettings. The
    // comparison after it fails the test if the environment variables did not lead to the private
    // file.
    settings->sync();
    QCOMPARE(settings->fileName(), m_sSettingsFile);
}

// Replaces any earlier content under that name and returns the full path, or a null string if the
// file cannot be opened. The file is closed on return, so the caller can hand the path straight to
// the code under test.
QString tst_ControlInterface::writeFile(const QString &p_sName, const QByteArray &p_baContent)
{
    const QString path = m_dir.filePath(p_sName);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(p_baContent);
    return path;
}

// A file that cannot be opened gives a null string, the same to most callers as an empty file.
// runToolTimeout() uses this for a process entry that vanishes between two looks.
QString tst_ControlInterface::readFile(const QString &p_sPath)
{
    QFile f(p_sPath);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

void tst_ControlInterface::errorTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "none";
    QTest::newRow("1") << 1 << "unknown error";
    // Code 2 has no row, because its text is not fixed: loadConfigFileReportsTheWorkersText()
    // shows it arriving with a message of its own.
    QTest::newRow("3") << 3 << "configuration error";
    QTest::newRow("4") << 4 << "no vpn client thread";
    QTest::newRow("5") << 5 << "no von config set";
    QTest::newRow("6") << 6 << "can't connect";
    QTest::newRow("7") << 7 << "there is another vpn connection in progress";
    QTest::newRow("8") << 8 << "invalid setting name";
    QTest::newRow("9") << 9 << "failed to fix config certificates";
    QTest::newRow("pptp connect") << 10 << "can't start pptp connection";
    QTest::newRow("pptp disconnect") << 11 << "no pptp connection to disconnect";
    // A code without an entry falls back to the text of code 1.
    QTest::newRow("outside the table") << 42 << "unknown error";
}

void tst_ControlInterface::errorTable()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(ControlInterface::errorText(code), text);

    // A new facade starts with code 0, and lastError() hands out the text that belongs to the code
    // through its pointer.
    ControlInterface control;
    QString current;
    QCOMPARE(control.lastError(&current), 0);
    QCOMPARE(current, QString("none"));
}

void tst_ControlInterface::embedCertificates_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("paths"); // ca, cert, key; "-" = no entry
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected"); // %CA% %CERT% %KEY% stand for the PEM text

    const QStringList all = {"ca.crt", "bob.crt", "bob.key"};
    QTest::newRow("bare lines")
        << "client\nca\ncert\nkey\nusername bob\n" << all << true
        << "client\n<ca>\n%CA%\n</ca>\n<cert>\n%CERT%\n</cert>\n<key>\n%KEY%\n</key>\nusername bob\n";
    // The replacement starts with a newline even when no line precedes it, so the result gains an
    // empty first line.
    QTest::newRow("bare line first in the text")
        << "ca\nclient\n" << all << true << "\n<ca>\n%CA%\n</ca>\nclient\n";
    // Filling an existing block leaves an extra blank line after its closing tag, which replacing
    // a bare line does not. The expected text keeps that difference.
    QTest::newRow("empty blocks on two lines")
        << "client\n<ca>\n</ca>\n<key>\n</key>\n" << all << true
        << "client\n<ca>\n%CA%\n</ca>\n\n<key>\n%KEY%\n</key>\n\n";
    QTest::newRow("empty blocks on one line")
        << "client\n<cert></cert>\n" << all << true << "client\n<cert>\n%CERT%\n</cert>\n\n";
    // All three paths are supplied here, so a match on the last letters of "ta.key" would show up
    // as an embedded block.
    QTest::newRow("line ending in a tag's letters untouched")
        << "client\ntls-auth ta.key\nremote-cert-tls server\n" << all << true
        << "client\ntls-auth ta.key\nremote-cert-tls server\n";
    QTest::newRow("no forms, no paths needed")
        << "client\ndev tun\n" << QStringList{"-", "-", "-"} << true << "client\ndev tun\n";
    // An entry with an empty path is an error, whereas a tag without an entry leaves its line as
    // it is. This row and the next one hold the two cases apart.
    QTest::newRow("missing key path") << "client\nkey\n" << QStringList{"ca.crt", "bob.crt", ""}
                                      << false << "";
    QTest::newRow("key path without an entry is left alone")
        << "client\nkey\n" << QStringList{"ca.crt", "bob.crt", "-"} << true << "client\nkey\n";
    QTest::newRow("unreadable file") << "client\nca\n" << QStringList{"nope.crt", "-", "-"} << false
                                     << "";
    // bob.key exists and holds a valid PEM block, so the refusal must come from the kind of block
    // and not from reading the file. The next row checks the opposite mix-up.
    QTest::newRow("private key offered as CA") << "client\nca\n"
                                               << QStringList{"bob.key", "-", "-"} << false << "";
    QTest::newRow("certificate offered as key") << "client\nkey\n"
                                                << QStringList{"-", "-", "bob.crt"} << false << "";
}

void tst_ControlInterface::embedCertificates()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, paths);
    QFETCH(bool, ok);
    QFETCH(QString, expected);

    // The order must match the three positions in the paths column, since the loop pairs tag and
    // path by index.
    const QStringList tags = {"ca", "cert", "key"};
    QMap<QString, QString> map;
    for (int i = 0; i < tags.size(); ++i) {
        if (paths.at(i) == "-")
            continue;
        // An empty string in the row becomes an entry with an empty path, unlike "-", which leaves
        // the map without that tag.
        map[tags.at(i)] = paths.at(i).isEmpty() ? QString() : m_sPki + "/" + paths.at(i);
    }
    QString text = profile;
    QCOMPARE(ControlInterface::embedCertificates(text, map, 0), ok);
    // Rows that fail carry no expected text. That a refused profile stays unchanged is checked in
    // embedOnlyPemOfTheRightKind().
    if (!ok)
        return;
    // The templates bring their own newline before each closing tag, so the PEM text is inserted
    // without the one at the end of its file.
    expected.replace("%CA%", readFile(m_sPki + "/ca.crt").trimmed());
    expected.replace("%CERT%", readFile(m_sPki + "/bob.crt").trimmed());
    expected.replace("%KEY%", readFile(m_sPki + "/bob.key").trimmed());
    QCOMPARE(text, expected);
}

void tst_ControlInterface::embedOnlyPemOfTheRightKind()
{
    // Text around the PEM block (as some tools print) is not embedded, and a
    // private key sitting in the same file as a certificate never reaches a
    // certificate block.
    const QString cert = readFile(m_sPki + "/bob.crt").trimmed();
    const QString key = readFile(m_sPki + "/bob.key").trimmed();
    // The certificate sits between unrelated text and a private key, so copying too much in either
    // direction would show. The exact comparison below allows only the certificate block itself.
    const QString mixed = writeFile("mixed.pem", ("Certificate:\n    Data: secret-ish words\n" + cert
                                                  + "\n" + key + "\n").toUtf8());
    QString profile = "client\ncert\n";
    QVERIFY(ControlInterface::embedCertificates(profile, {{"cert", mixed}}, 0));
    QCOMPARE(profile, "client\n<cert>\n" + cert + "\n</cert>\n");
    QVERIFY(!profile.contains("PRIVATE"));
    QVERIFY(!profile.contains("secret-ish"));

    QString other = "client\nca\n";
    // This file is readable but holds no PEM block at all. The call fails and the profile keeps
    // its bare "ca" line.
    QVERIFY(!ControlInterface::embedCertificates(other, {{"ca", writeFile("passwd", "root:x:0:0\n")}}, 0));
    QCOMPARE(other, QString("client\nca\n"));
}

void tst_ControlInterface::embedReadsOnlyBoundedRegularFiles()
{
    // A setting naming a FIFO, a device or a huge file must not freeze the
    // service: each fails at once.
    const QString fifo = m_dir.filePath("ca.fifo");
    // Nothing ever opens the writing end, so an ordinary blocking open for reading would wait
    // forever.
    QCOMPARE(QProcess::execute("mkfifo", {fifo}), 0);
    const QString huge = m_dir.filePath("huge.crt");
    {
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Sets the length to 2 * 1024 * 1024 = 2097152 bytes without writing that much data. The
        // surrounding scope closes the file before it is offered as a certificate.
        QVERIFY(f.resize(2 * 1024 * 1024));
    }
    // /dev/zero delivers bytes without end, so reading it to the end would never return. A refused
    // path must also leave the profile text as it was.
    for (const QString &path : {fifo, QStringLiteral("/dev/zero"), huge}) {
        QString profile = "client\nca\n";
        QVERIFY2(!ControlInterface::embedCertificates(profile, {{"ca", path}}, 0), qPrintable(path));
        QCOMPARE(profile, QString("client\nca\n"));
    }
}

void tst_ControlInterface::configView_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("expected"); // key=value pairs in key order

    QTest::newRow("directives") << "client\ndev tun\nremote  10.0.0.1 1194 \n\n  proto udp\n"
                                << QStringList{"client=", "dev=tun", "proto=udp", "remote=10.0.0.1 1194"};
    QTest::newRow("repeated key keeps the last")
        << "remote a\nremote b\n" << QStringList{"remote=b"};
    // A block is stored under its opening tag. Its value is the body with the newlines removed,
    // followed by the closing tag.
    QTest::newRow("block collected without separators")
        << "<ca>\n-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n</ca>\n"
        << QStringList{"<ca>=-----BEGIN CERTIFICATE-----AAAA-----END CERTIFICATE-----</ca>"};
    // The tls-auth tag has blanks around it on purpose: it must still be recognised as secret.
    // Only the certificate block may remain, and it comes before client because "<" sorts ahead of
    // letters.
    QTest::newRow("secret blocks left out")
        << "client\n<key>\nK\n</key>\n<tls-crypt>\nT\n</tls-crypt>\n <tls-auth> \nA\n</tls-auth>\n"
           "<secret>\nS\n</secret>\n<tls-crypt-v2>\nV\n</tls-crypt-v2>\n<pkcs12>\nP\n</pkcs12>\n"
           "<auth-user-pass>\nu\np\n</auth-user-pass>\n<http-proxy-user-pass>\nx\n</http-proxy-user-pass>\n"
           "<cert>\nC\n</cert>\n"
        << QStringList{"<cert>=C</cert>", "client="};
    QTest::newRow("comments are no keys") << "# note\n; other\nverb 3\n" << QStringList{"verb=3"};
    // A line that looks like a closing tag inside a certificate used to end
    // the view's block early and show the key block under another name.
    QTest::newRow("stray closing tag in a block shows nothing")
        << "<cert>\n-----BEGIN CERTIFICATE-----\n</x>\n-----END CERTIFICATE-----\n</cert>\n"
           "<key>\nK3yMaterial\n</key>\n"
        << QStringList{};
}

void tst_ControlInterface::configView()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, expected);
    const QMap<QString, QString> view = ControlInterface::configView(profile);
    QStringList got;
    // QMap iterates in key order, which is why the expected lists are sorted by key and not by the
    // order of lines in the profile.
    for (auto it = view.cbegin(); it != view.cend(); ++it)
        got << it.key() + "=" + it.value();
    QCOMPARE(got, expected);
}

void tst_ControlInterface::getAndSetSetting()
{
    ControlInterface control;
    QString text;
    // The value comes from the default table that init() wrote to the file.
    QCOMPARE(control.getSetting("tcp_server_port"), QString("9999"));
    QCOMPARE(control.lastError(&text), 0);

    QCOMPARE(control.getSetting("no_such_key"), QString());
    QCOMPARE(control.lastError(&text), 8);
    QCOMPARE(text, QString("invalid setting name"));

    // An unknown key is refused, not created. The file is read back below to show that nothing was
    // added.
    QVERIFY(!control.setSetting("no_such_key", "1"));
    QCOMPARE(control.lastError(), 8);
    QVERIFY(!fileSettings().contains("no_such_key"));

    QVERIFY(control.setSetting("default_user", "alice@example"));
    QCOMPARE(control.lastError(), 0);
    // Reading through a separate QSettings shows that the value has reached the settings file and
    // is not merely remembered by the facade.
    QCOMPARE(fileSettings().value("default_user").toString(), QString("alice@example"));

    // A per-account entry is reachable once it exists.
    fileSettings().setValue("alice_example/cert_file", "/old");
    QVERIFY(control.setSetting("alice_example/cert_file", "/new"));
    QCOMPARE(fileSettings().value("alice_example/cert_file").toString(), QString("/new"));
}

void tst_ControlInterface::setSettingsLines()
{
    ControlInterface control;
    // A valid line is written before the unknown key stops the rest.
    QVERIFY(!control.setSettings(" default_user = carol \nbogus=1\nmqtt_update=false\n"));
    QCOMPARE(control.lastError(), 8);
    // Blanks around key and value are dropped, so " default_user = carol " is stored as plain
    // "carol". The value of mqtt_update stays at its default because its line follows the refused
    // one.
    QSettings file = fileSettings();
    QCOMPARE(file.value("default_user").toString(), QString("carol"));
    QVERIFY(!file.contains("bogus"));
    QCOMPARE(file.value("mqtt_update").toString(), QString("true"));

    // A line without "=" (a password sent by mistake, say) is refused like
    // an unknown key and written nowhere.
    control.getSetting("tcp_server_port");
    QVERIFY(!control.setSettings("http_api_port=8082\n  S3cretWord  \nmqtt_update=false"));
    QCOMPARE(control.lastError(), 8);
    // A line that has a "=" but nothing in front of it counts as an error too.
    QVERIFY(!control.setSettings("=value"));
    QSettings again = fileSettings();
    QVERIFY(!again.contains("S3cretWord"));
    QVERIFY(!again.contains("=value"));
    // The port line stood before the refused one and was kept, so a false result does not mean
    // that nothing was written.
    QCOMPARE(again.value("http_api_port").toString(), QString("8082"));
    QCOMPARE(again.value("mqtt_update").toString(), QString("true"));

    // Success leaves the last error as it was.
    QVERIFY(control.setSettings("\n\nhttp_api_port=8083"));
    // The 8 is left over from the refused "=value" call. setSetting() differs here:
    // getAndSetSetting() shows it putting 0 in place of an earlier 8.
    QCOMPARE(control.lastError(), 8);
}

void tst_ControlInterface::helloWritesSettingsAndReportsState()
{
    fileSettings().setValue("default_user", "bob");
    ControlInterface control;
    // The name starts as "x" so that the empty string checked later proves that hello() wrote to
    // it.
    QString state, name = "x";
    // Lines with a second "=" and unknown keys are skipped.
    QVERIFY(control.hello("  default_user = dave\nbackend_api_url=https://a/b=c\nunknown=1\n"
                          "mqtt_update=false",
                          &state, &name));
    // With no connection made, hello() answers DISCONNECTED, while connectWithoutProfile() gets
    // UNKNOWN from vpnStatus() on a facade just as new.
    QCOMPARE(state, QString("DISCONNECTED"));
    QCOMPARE(name, QString());
    QSettings file = fileSettings();
    QCOMPARE(file.value("default_user").toString(), QString("dave"));
    QCOMPARE(file.value("backend_api_url").toString(), QString("https://backend.tessal.example/api/"));
    QCOMPARE(file.value("mqtt_update").toString(), QString("false"));
    QVERIFY(!file.contains("unknown"));
}

void tst_ControlInterface::pptpStatusResetsError()
{
    ControlInterface control;
    control.getSetting("no_such_key");
    QCOMPARE(control.lastError(), 8);
    QString state, name;
    // The result is 5 with no connection here and 5 again while connected in pptpPassThrough(), so
    // it does not tell the state. The text written through the first pointer does.
    QCOMPARE(control.pptpStatus(&state, &name), 5);
    QCOMPARE(control.lastError(), 0);
    QVERIFY(!state.isEmpty());
}

void tst_ControlInterface::downloadCertsWithoutPasswordStartsNothing()
{
    ControlInterface control;
    QString text;
    // An empty password and an empty user name each make the call return false, and the missing
    // password leaves code 1.
    QVERIFY(!control.downloadCerts("bob", ""));
    QCOMPARE(control.lastError(&text), 1);
    QCOMPARE(text, QString("unknown error"));
    QVERIFY(!control.downloadCerts("", "pw"));
}

void tst_ControlInterface::runTool()
{
    const QString record = m_dir.filePath("record");
    // The script writes each argument followed by "|", then a newline and the first line of its
    // standard input, and ends with the code the test chose. The first write truncates the record,
    // so each run starts a new one.
    const QString script = writeFile("tool.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$REC\"\n"
                                                "read -r line; printf '\\n%s' \"$line\" >> \"$REC\"\n"
                                                "exit \"$CODE\"\n");
    // A file created through QFile is not executable, so without this the tool could not be
    // started.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The child process inherits the environment. Passing the path and the exit code this way
    // keeps the argument list free for the arguments under test.
    qputenv("REC", QFile::encodeName(record));

    qputenv("CODE", "0");
    QVERIFY(ControlInterface::runTool(script, {"-d", "-u", "bob"}, "s3cret\n", 10000));
    // Three arguments give "-d|-u|bob|". The input follows on its own line without its final
    // newline, because read strips it.
    QCOMPARE(readFile(record), QString("-d|-u|bob|\ns3cret"));

    qputenv("CODE", "3");
    // The tool starts and reads its input here, so the false result comes from exit code 3 alone.
    // The next call fails earlier, as there is no program to start.
    QVERIFY(!ControlInterface::runTool(script, {"-d"}, "x\n", 10000));
    QVERIFY(!ControlInterface::runTool(m_dir.filePath("missing-tool"), {}, "", 10000));
}

void tst_ControlInterface::runToolTimeout()
{
    const QString pidFile = m_dir.filePath("sleeper.pid");
    // exec replaces the shell with sleep under the same process number, so the recorded number
    // belongs to the process that would keep running.
    const QString script = writeFile("sleeper.sh", "#!/bin/sh\necho $$ > \"$PIDFILE\"\nexec sleep 30\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PIDFILE", QFile::encodeName(pidFile));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!ControlInterface::runTool(script, {}, "", 500));
    // The limit is 500 ms and the script would sleep for 30 s. Returning within 10 s therefore
    // means the wait was cut short, with ample room for a slow machine.
    QVERIFY(timer.elapsed() < 10000);
    const QString pid = readFile(pidFile).trimmed();
    QVERIFY(!pid.isEmpty());
    // A process that is gone has no /proc entry, and one that was killed but not yet reaped has an
    // empty command line. Either counts as ended.
    QVERIFY2(!QFile::exists("/proc/" + pid + "/cmdline") || readFile("/proc/" + pid + "/cmdline").isEmpty(),
             "the tool must be killed after its time-out");
}

void tst_ControlInterface::loadConfigDataEmbedsTheAccountsFiles()
{
    QSettings file = fileSettings();
    file.setValue("ca_file", m_sPki + "/ca.crt");
    // The account bob@example in the profile's username line selects the group bob_example, with
    // "@" turned into "_". The CA file is one setting shared by all accounts.
    file.setValue("bob_example/cert_file", m_sPki + "/bob.crt");
    file.setValue("bob_example/key_file", m_sPki + "/bob.key");
    // The values must be on disk before the facade looks them up.
    file.sync();

    ControlInterface control;
    control.getSetting("no_such_key"); // an earlier error that success replaces
    QVERIFY(control.loadConfigData("client\ndev tun\nremote 127.0.0.1 1194\nauth-user-pass\n"
                                   "ca\ncert\nkey\nusername bob@example\n",
                                   0));
    QString text;
    QCOMPARE(control.lastError(&text), 0);
    QCOMPARE(text, QString("none"));

    const QMap<QString, QString> view = control.getConfig();
    QVERIFY(view.value("<ca>").startsWith("-----BEGIN CERTIFICATE-----"));
    QVERIFY(view.value("<cert>").startsWith("-----BEGIN CERTIFICATE-----"));
    // Loading needed the key file as well, but the view leaves its block out. The loop below makes
    // sure that no key text turns up under another name either.
    QVERIFY(!view.contains("<key>"));
    QCOMPARE(view.value("username"), QString("bob@example"));
    for (const QString &value : view)
        QVERIFY(!value.contains("PRIVATE KEY"));
}

void tst_ControlInterface::loadConfigDataFailures_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The account has a cert_file entry but no key_file, so the bare "key" line cannot be filled
    // and the load ends with code 9.
    QTest::newRow("account without a key file")
        << "client\nremote 127.0.0.1\nca\ncert\nkey\nusername nokey@example\n" << 9
        << "failed to fix config certificates";
    // In OpenVPN, "up" names a program to run once the tunnel device is open. The profile is
    // refused for it with code 3.
    QTest::newRow("refused directive")
        << "client\nremote 127.0.0.1\nup /bin/sh\n" << 3 << "configuration error";
}

void tst_ControlInterface::loadConfigDataFailures()
{
    QFETCH(QString, profile);
    QFETCH(int, code);
    QFETCH(QString, text);
    QSettings file = fileSettings();
    file.setValue("ca_file", m_sPki + "/ca.crt");
    file.setValue("nokey_example/cert_file", m_sPki + "/bob.crt");
    file.sync();

    ControlInterface control;
    // A good profile goes in first, so that the failing load has a view to clear. Without it, an
    // empty view afterwards would prove nothing.
    QVERIFY(control.loadConfigData(validProfile(), 0));
    QVERIFY(!control.getConfig().isEmpty());
    QVERIFY(!control.loadConfigData(profile, 0));
    QString got;
    QCOMPARE(control.lastError(&got), code);
    QCOMPARE(got, text);
    if (code == 3) // only a profile that evaluated is shown
        QVERIFY(control.getConfig().isEmpty());
}

void tst_ControlInterface::loadConfigFileReportsTheWorkersText()
{
    ControlInterface control;
    QVERIFY(!control.loadConfigFile(m_dir.filePath("no-such.ovpn"), 0));
    QString text;
    // Code 2 carries a message about this particular failure, and it must arrive without a "config
    // error" prefix.
    QCOMPARE(control.lastError(&text), 2);
    QVERIFY(!text.isEmpty());
    QVERIFY(!text.startsWith("config error"));

    const QString path = writeFile("ok.ovpn", validProfile().toUtf8());
    QVERIFY(control.loadConfigFile(path, 0));
    // A successful load also clears the error left by the failed one.
    QCOMPARE(control.lastError(&text), 0);
    QCOMPARE(text, QString("none"));
    QCOMPARE(control.getConfig().value("remote"), QString("127.0.0.1 1194"));
}

void tst_ControlInterface::connectWithoutProfile()
{
    ControlInterface control;
    QString state, name;
    QCOMPARE(control.vpnStatus(&state, &name), 0);
    QCOMPARE(state, QString("UNKNOWN"));
    QVERIFY(!control.connectVpn("u", "p", "1"));
    QString text;
    QCOMPARE(control.lastError(&text), 6);
    QCOMPARE(text, QString("can't connect"));
    // Ending a VPN connection that does not exist counts as success, whereas pptpDisconnect()
    // reports code 11 in the same situation.
    QVERIFY(control.disconnectVpn());
}

void tst_ControlInterface::endedConnectionIsWaitedFor_data()
{
    // The worker's thread is held on the connection's report: after its end
    // report it only tears down, before it the connection still runs.
    QTest::addColumn<QString>("heldAt");
    QTest::addColumn<bool>("free");
    QTest::newRow("end reported") << "[DISCONNECTED]" << true;
    QTest::newRow("still running") << "[EPKI_ERROR]" << false;
}

// The worker's thread is stopped inside one of its own reports while the test acts as a client
// would. If the end has been reported, loadConfigData() must wait for the thread and succeed. If
// the connection still runs, it must refuse with code 7.
void tst_ControlInterface::endedConnectionIsWaitedFor()
{
    QFETCH(QString, heldAt);
    QFETCH(bool, free);
    // No client certificate: the connection fails at once, without openvpn.
    const QString profile = "client\nremote 127.0.0.1 1194\nauth-user-pass\n<ca>\n"
        + readFile(m_sPki + "/ca.crt") + "</ca>\n";
    ControlInterface control;
    auto *worker = control.findChild<VpnClientThread *>();
    QVERIFY(worker);
    QSemaphore reached;
    QSemaphore release;
    bool held = false;
    // With a direct connection the lambda runs in the thread that emits the report, which is what
    // holds that thread up. The flag limits this to the first matching report, so the second
    // connection runs through freely.
    connect(worker, &VpnClientThread::OpenvpnEvent, worker, [&](const QString &p_sEvent) {
        if (held || p_sEvent != heldAt)
            return;
        held = true;
        reached.release();
        // In the "end reported" row nobody releases the semaphore: the thread goes on after 300
        // ms, and loadConfigData() has to outlast that. In the other row it stays held until the
        // test releases it, with 20 s as the upper limit.
        release.tryAcquire(1, free ? 300 : 20000);
    }, Qt::DirectConnection);
    QSignalSpy reports(&control, &ControlInterface::vpnStateChange);

    QVERIFY(control.loadConfigData(profile, 0));
    QVERIFY(control.connectVpn("u", "p", "5"));
    QVERIFY(reached.tryAcquire(1, 10000));
    // What a client sends on the report ([DISCONNECTED] ends the road, any
    // report is taken here): a new profile, then a new connection.
    QCOMPARE(control.loadConfigData(profile, 0), free);
    QString text;
    if (!free) {
        QCOMPARE(control.lastError(&text), 7);
        QCOMPARE(control.connectVpn("u", "p", "6"), false);
        release.release();
        // The lambda refers to the semaphores and the flag on this stack frame, so the thread must
        // have finished before the function returns.
        QVERIFY(worker->wait(10000));
        return;
    }
    // The old connection's last reports went out before the answer, under
    // its own name.
    QCOMPARE(reports.count(), 3);
    // The test has not run an event loop so far, so the reports must have reached the spy before
    // loadConfigData() returned. The "5" is the third argument of connectVpn().
    QCOMPARE(reports.last().at(0).toString(), QString("[DISCONNECTED], 5"));
    QVERIFY(control.connectVpn("u", "p", "6"));
    QCOMPARE(control.lastError(&text), 0);
    QVERIFY(worker->wait(10000));
    // The last reports may still be queued when the thread ends. QTRY_COMPARE runs the event loop
    // until they are delivered.
    QTRY_COMPARE(reports.count(), 6);
    QStringList names;
    for (const QList<QVariant> &r : qAsConst(reports))
        names << r.at(0).toString();
    QCOMPARE(names, QStringList({"[EPKI_ERROR], 5", "[DISCONNECTED], 5", "[DISCONNECTED], 5",
                                 "[EPKI_ERROR], 6", "[DISCONNECTED], 6", "[DISCONNECTED], 6"}));
}

void tst_ControlInterface::pptpPassThrough()
{
    fileSettings().setValue(ControlInterface::kPptpGatewayKey, "10.99.0.1");
    m_ras.dialResult = Ras::Success;
    m_ras.projectionResult = 1; // no projection: routes use the configured gateway
    // The scripted dialer plays these two states back. They come out of the facade as "Connecting"
    // and "Connected".
    m_ras.reports = {{Ras::OpenPort, 0, 0, 0}, {Ras::Connected, 0, 0, 0}};
    ControlInterface control;
    QSignalSpy spy(&control, &ControlInterface::pptpStateChange);

    QString state, name;
    control.pptpStatus(&state, &name);
    QCOMPARE(state, QString("Disconnected"));

    QVERIFY(control.pptpConnect("gw7", "192.0.2.10", "pptpuser", "pptppass", {"10.20.0.0/16"}));
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QString("Connecting, gw7"));
    QCOMPARE(spy.at(1).at(0).toString(), QString("Connected, gw7"));
    QCOMPARE(m_ras.lastDialParams.phoneNumber, QString("192.0.2.10"));
    QCOMPARE(m_ras.lastDialParams.password, QString("pptppass"));
    QCOMPARE(m_ras.routes.size(), 1);
    QVERIFY(m_ras.routes.at(0).contains("10.99.0.1"));

    QCOMPARE(control.pptpStatus(&state, &name), 5);
    QCOMPARE(state, QString("Connected"));
    QCOMPARE(name, QString("gw7"));

    // An empty name ends the current connection. The report is there as soon as the call returns,
    // so the count is checked without waiting.
    QVERIFY(control.pptpDisconnect(QString()));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(2).at(0).toString(), QString("Disconnected, gw7"));
    // m_ras outlives this test, and reports left in it would be played back on a later dial.
    m_ras.reports.clear();
}

void tst_ControlInterface::pptpFailuresHaveTheirOwnText()
{
    ControlInterface control;
    QString text;
    QVERIFY(!control.pptpDisconnect(QString()));
    QCOMPARE(control.lastError(&text), 11);
    QCOMPARE(text, QString("no pptp connection to disconnect"));

    // A dial result other than Ras::Success makes pptpConnect() fail with code 10. The value is
    // set back below because the scripted layer is shared.
    m_ras.dialResult = 623;
    QVERIFY(!control.pptpConnect("gw", "192.0.2.10", "u", "p", {}));
    QCOMPARE(control.lastError(&text), 10);
    QCOMPARE(text, QString("can't start pptp connection"));
    m_ras.dialResult = Ras::Success;

    QString state, name;
    control.pptpStatus(&state, &name);
    QCOMPARE(control.lastError(), 0);
}

QTEST_GUILESS_MAIN(tst_ControlInterface)
#include "tst_controlinterface.moc"
