#include "KeyfetchRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QtTest>

#include <unistd.h>

// keyfetch's actions that need no backend: command line, seed, import,
// removal, refused downloads, and a backend that never answers.
class tst_Keyfetch : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void seed_data();
    void seed();
    void importReplacesSharedSettings();
    void importRefusals();
    void removeKeepsSeed();
    void removeRefusesForeignFolders_data();
    void removeRefusesForeignFolders();
    void refusedDownloadMakesNoRequest_data();
    void refusedDownloadMakesNoRequest();
    void silentBackendTimesOut();

private:
    static void writeIni(const QString &p_sFile, const QMap<QString, QString> &p_values);
};

void tst_Keyfetch::writeIni(const QString &p_sFile, const QMap<QString, QString> &p_values)
{
    QSettings ini(p_sFile, QSettings::IniFormat);
    for (auto it = p_values.begin(); it != p_values.end(); ++it)
        ini.setValue(it.key(), it.value());
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
}

void tst_Keyfetch::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("stdoutHas");
    QTest::newRow("no action") << QStringList() << 0 << QByteArray();
    QTest::newRow("verbose only") << QStringList{"--verbose"} << 0 << QByteArray();
    QTest::newRow("help") << QStringList{"-h"} << 0 << QByteArray("TESSAL Setup Credentials Tool");
    QTest::newRow("help lists options")
        << QStringList{"--help"} << 0 << QByteArray("--tessal-api-url <url>");
    QTest::newRow("version") << QStringList{"-v"} << 0 << QByteArray("keyfetch 1.0");
    QTest::newRow("long version") << QStringList{"--version"} << 0 << QByteArray("keyfetch 1.0");
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << QByteArray();
}

void tst_Keyfetch::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, stdoutHas);
    KeyfetchRunner keyfetch;
    QVERIFY(keyfetch.isValid());
    const auto result = keyfetch.run(args);
    QCOMPARE(result.iExitCode, exitCode);
    QVERIFY2(result.baOut.contains(stdoutHas), result.baOut.constData());
    QVERIFY(!QFile::exists(keyfetch.sharedFile()));
}

void tst_Keyfetch::seed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stored"); // empty: the old value stays
    QTest::newRow("short") << QStringList{"-s", "n3wSeed"} << 0 << "n3wSeed";
    QTest::newRow("long, with blanks") << QStringList{"--seed", "two words"} << 0 << "two words";
    QTest::newRow("empty") << QStringList{"-s", ""} << -1 << "";
    // Only the first action given runs.
    QTest::newRow("after import") << QStringList{"-c", "/nonexistent.ini", "-s", "x"} << -1 << "";
}

void tst_Keyfetch::seed()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stored);
    KeyfetchRunner keyfetch;
    QVERIFY(keyfetch.isValid());
    QVERIFY(QDir().mkpath(keyfetch.systemFolder()));
    writeIni(keyfetch.seedFile(), {{"seed", "old"}});
    const auto result = keyfetch.run(args);
    QCOMPARE(result.iExitCode, exitCode);
    if (exitCode == -1 && args.first() == "-s")
        QVERIFY(result.baErr.contains("missing required argument"));
    QSettings seed(keyfetch.seedFile(), QSettings::NativeFormat);
    QCOMPARE(seed.value("seed").toString(), stored.isEmpty() ? QString("old") : stored);
}

void tst_Keyfetch::importReplacesSharedSettings()
{
    KeyfetchRunner keyfetch;
    QVERIFY(keyfetch.isValid());
    QVERIFY(QDir().mkpath(keyfetch.systemFolder()));
    writeIni(keyfetch.sharedFile(), {{"old_key", "gone"}, {"log_level", "Error"}});
    const QString source = keyfetch.root() + "/import.ini";
    writeIni(source, {{"log_level", "Debug"},
                      {"tcp_server_port", "9999"},
                      {"alice_example.com/cert_file", "/x/a.crt"},
                      {"alice_example.com/key_file", "/x/a.key"}});

    const auto result = keyfetch.run({"-c", source, "--verbose"});
    QCOMPARE(result.iExitCode, 0);
    const QByteArray copying = "Copying file " + source.toUtf8() + " in " + keyfetch.sharedFile().toUtf8();
    QVERIFY2(result.baOut.contains(copying), result.baOut.constData());
    QVERIFY(result.baErr.contains(copying));

    QSettings shared(keyfetch.sharedFile(), QSettings::IniFormat);
    QCOMPARE(shared.allKeys().size(), 4);
    QCOMPARE(shared.value("log_level").toString(), QString("Debug"));
    QCOMPARE(shared.value("alice_example.com/cert_file").toString(), QString("/x/a.crt"));
    QCOMPARE(shared.value("alice_example.com/key_file").toString(), QString("/x/a.key"));
    QVERIFY(!shared.contains("old_key"));
}

void tst_Keyfetch::importRefusals()
{
    KeyfetchRunner keyfetch;
    QVERIFY(keyfetch.isValid());
    QVERIFY(QDir().mkpath(keyfetch.systemFolder()));
    writeIni(keyfetch.sharedFile(), {{"log_level", "Error"}});

    // A source that cannot be read leaves the shared settings as they were.
    auto result = keyfetch.run({"-c", keyfetch.root() + "/missing.ini"});
    QCOMPARE(result.iExitCode, -1);
    QCOMPARE(QSettings(keyfetch.sharedFile(), QSettings::IniFormat).value("log_level").toString(),
             QString("Error"));

    // A shared settings entry that cannot be removed (a folder, even for root).
    const QString source = keyfetch.root() + "/import.ini";
    writeIni(source, {{"log_level", "Debug"}});
    QVERIFY(QFile::remove(keyfetch.sharedFile()));
    QVERIFY(QDir().mkpath(keyfetch.sharedFile() + "/occupied"));
    result = keyfetch.run({"-c", source});
    QCOMPARE(result.iExitCode, -1);
    const QByteArray text = keyfetch.sharedFile().toUtf8() + " already exists and cannot be removed.";
    QVERIFY2(result.baOut.contains(text + "\n"), result.baOut.constData());
    QVERIFY(result.baErr.contains(text));
}

void tst_Keyfetch::removeKeepsSeed()
{
    KeyfetchRunner keyfetch;
    QVERIFY(keyfetch.isValid());
    QVERIFY(QDir().mkpath(keyfetch.systemFolder()));
    QVERIFY(QDir().mkpath(keyfetch.userFolder() + "/sub"));
    writeIni(keyfetch.sharedFile(), {{"log_level", "Error"}});
    writeIni(keyfetch.seedFile(), {{"seed", "keep-me"}});
    writeIni(keyfetch.userFolder() + "/tessal_usr.ini", {{"a_b/pwd_stored", "true"}});
    QFile stored(keyfetch.userFolder() + "/a_b.bin");
    QVERIFY(stored.open(QIODevice::WriteOnly));
    stored.close();
    // A folder outside ours, linked in, is not followed.
    const QString outside = keyfetch.root() + "/outside";
    QVERIFY(QDir().mkpath(outside));
    QFile keep(outside + "/keep.txt");
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    QVERIFY(QFile::link(outside, keyfetch.userFolder() + "/sub/link"));

    // "-r" wins over "-d": no download is attempted.
    const auto result = keyfetch.run({"-r", "-d", "-u", "x", "-p", "y", "-a", "https://127.0.0.1:1/"});
    QCOMPARE(result.iExitCode, 0);
    QVERIFY(!QFileInfo::exists(keyfetch.userFolder()));
    QCOMPARE(QDir(keyfetch.systemFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"EntropySeed.conf"});
    QVERIFY(QFile::exists(outside + "/keep.txt"));
    QVERIFY(!QFileInfo::exists(keyfetch.configFolder()));
}

void tst_Keyfetch::removeRefusesForeignFolders_data()
{
    QTest::addColumn<bool>("systemFolder"); // else the user folder
    QTest::addColumn<bool>("link");         // else a folder of another user
    QTest::newRow("user folder is a link") << false << true;
    QTest::newRow("system folder is a link") << true << true;
    QTest::newRow("user folder of another user") << false << false;
}

void tst_Keyfetch::removeRefusesForeignFolders()
{
    QFETCH(bool, systemFolder);
    QFETCH(bool, link);
    if (!link && geteuid() != 0)
        QSKIP("a folder of another user needs root");
    KeyfetchRunner keyfetch;
    QVERIFY(keyfetch.isValid());
    const QString refused = systemFolder ? keyfetch.systemFolder() : keyfetch.userFolder();
    const QString other = systemFolder ? keyfetch.userFolder() : keyfetch.systemFolder();
    QVERIFY(QDir().mkpath(QFileInfo(refused).absolutePath()));
    QVERIFY(QDir().mkpath(other));
    writeIni(other + "/other.ini", {{"a", "b"}});
    // What the refused folder holds, or points at, stays.
    const QString target = link ? keyfetch.root() + "/elsewhere" : refused;
    QVERIFY(QDir().mkpath(target));
    writeIni(target + "/precious.ini", {{"keep", "me"}});
    if (link)
        QVERIFY(QFile::link(target, refused));
    else
        QCOMPARE(chown(QFile::encodeName(refused).constData(), 65534, 65534), 0);

    const auto result = keyfetch.run({"-r"});
    QCOMPARE(result.iExitCode, -1);
    QVERIFY2(result.baErr.contains("not removing " + refused.toUtf8()), result.baErr.constData());
    QVERIFY(QFile::exists(target + "/precious.ini"));
    QVERIFY(QFileInfo(refused).exists());
    // The other folder is still removed.
    QVERIFY(!QFileInfo::exists(other + "/other.ini"));
}

void tst_Keyfetch::refusedDownloadMakesNoRequest_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("stdinData");
    QTest::newRow("no password") << QStringList{"-d", "-u", "alice"} << QByteArray();
    QTest::newRow("empty password") << QStringList{"-d", "-u", "alice", "-p", ""} << QByteArray();
    QTest::newRow("no user") << QStringList{"-d", "-p", "pw"} << QByteArray();
    QTest::newRow("empty standard input")
        << QStringList{"-d", "-u", "alice", "--password-stdin"} << QByteArray();
    QTest::newRow("blank line on standard input")
        << QStringList{"-d", "-u", "alice", "--password-stdin"} << QByteArray("\r\n");
    QTest::newRow("plain http") << QStringList{"-d", "-u", "alice", "-p", "pw", "-a", "http://127.0.0.1:%1/api/"}
                                << QByteArray();
}

void tst_Keyfetch::refusedDownloadMakesNoRequest()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, stdinData);
    QTcpServer backend;
    QVERIFY(backend.listen(QHostAddress::LocalHost));
    KeyfetchRunner keyfetch;
    QVERIFY(keyfetch.isValid());
    const bool plain = args.contains("-a");
    if (plain)
        args.last() = args.last().arg(backend.serverPort());
    else
        args << "-a" << QString("https://127.0.0.1:%1/api/").arg(backend.serverPort());
    const auto result = keyfetch.run(args, stdinData);
    QCOMPARE(result.iExitCode, -1);
    QVERIFY(result.baErr.contains(plain ? "must start with https://" : "missing required argument"));
    QVERIFY(!backend.waitForNewConnection(100));
    QVERIFY(!QFileInfo::exists(keyfetch.configFolder()));
}

void tst_Keyfetch::silentBackendTimesOut()
{
    // Accepts connections (the kernel does) and never answers; the password
    // comes on standard input and must not show in the process list.
    QTcpServer backend;
    QVERIFY(backend.listen(QHostAddress::LocalHost));
    KeyfetchRunner keyfetch;
    QVERIFY(keyfetch.isValid());
    keyfetch.environment().insert("TESSAL_KEYFETCH_TIMEOUT_MS", "1500");
    QScopedPointer<QProcess> process(keyfetch.start(
        {"-d", "-u", "alice", "--password-stdin", "-a",
         QString("https://127.0.0.1:%1/api/").arg(backend.serverPort())}));
    QVERIFY(process->waitForStarted());
    process->write("Pr0cessListSecret\n");
    QVERIFY(process->waitForBytesWritten(5000));
    process->closeWriteChannel();
    QVERIFY(backend.waitForNewConnection(5000));
    QFile cmdline(QString("/proc/%1/cmdline").arg(process->processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QByteArray shown = cmdline.readAll();
    QVERIFY(shown.contains("alice"));
    QVERIFY(!shown.contains("Pr0cessListSecret"));

    QVERIFY(process->waitForFinished(10000));
    QCOMPARE(int(static_cast<signed char>(process->exitCode())), -2);
    const QByteArray err = process->readAllStandardError();
    QVERIFY2(err.contains("no response from TESSAL API"), err.constData());
    QVERIFY(!err.contains("Pr0cessListSecret"));
}

QTEST_GUILESS_MAIN(tst_Keyfetch)
#include "tst_keyfetch.moc"
