/*
 * Runs LinuxDesktop against real processes, shell scripts and files in one temporary folder shared
 * by all the tests. initTestCase() lays out a small installation there, and the tests put their
 * own maintenance tool into it, removing what earlier ones left where it could mislead them. The
 * scripts write their arguments and process id to files beside themselves, which readLines()
 * brings back for comparison. Links go to a UrlSink in place of a browser. The check with a second
 * user's process needs root and is reported as skipped otherwise.
 */
#include "LinuxDesktop.h"

#include "LogCapture.h"

#include <QDesktopServices>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <unistd.h>

namespace {

// Receives the links the desktop would open, so no browser starts.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, given as a string, so it must remain a slot called
    // "open" that takes one QUrl.
    void open(const QUrl &p_url) { urls << p_url; }
};

// Writes an executable shell script.
bool writeScript(const QString &p_sPath, const QByteArray &p_body)
{
    QFile file(p_sPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n" + p_body);
    // Closing writes out the buffered text, and Linux refuses to execute a file that is still open
    // for writing.
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A file that does not exist yet gives an empty list, so callers can poll with it. Just one
// trailing empty piece is dropped: "a\n\n" splits into "a", "", "" and returns "a", "", which
// keeps an empty last argument.
QStringList readLines(const QString &p_sPath)
{
    QFile file(p_sPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A fake maintenance tool: records its arguments (one a line) in
// <tool>.args, writes p_output and exits with p_iCode; "crash" kills
// itself, "hang" sleeps.
QByteArray toolScript(const QByteArray &p_output, int p_iCode, const QByteArray &p_behaviour = QByteArray())
{
    // Arguments and process id are recorded before the script crashes or hangs, so tests can read
    // them in those cases too.
    QByteArray body = "printf '%s\\n' \"$@\" > \"$0.args\"\necho $$ > \"$0.pid\"\n";
    if (p_behaviour == "crash")
        body += "kill -SEGV $$\n";
    // With exec, sleep takes over the shell's process id, so the .pid file names the process that
    // hangs.
    if (p_behaviour == "hang")
        body += "exec sleep 30\n";
    // p_output lands between single quotes in the script, so it must not contain one. printf adds
    // no line feed, so an empty p_output really prints nothing.
    body += "printf '%s' '" + p_output + "'\nexit " + QByteArray::number(p_iCode) + "\n";
    return body;
}

// Waiting also reaps the child, so no zombie stays in /proc to be counted. A process that was
// never started may be passed; both calls then do nothing.
void stop(QProcess &p_process)
{
    p_process.kill();
    p_process.waitForFinished(3000);
}

} // namespace

class tst_LinuxDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void countsOnlyThisUsersProcessesOfThatName();
    void updateCheck_data();
    void updateCheck();
    void updateCheckEndsAToolOverItsTime();
    void updaterStartsDetachedFromTheInstallation();
    void autostartEntry();
    void opensOnlyWebLinks_data();
    void opensOnlyWebLinks();
    void startsProgramsWithoutAShell();

private:
    QTemporaryDir m_dir;
    QString m_sPrefix;
    QString m_sTool;
};

void tst_LinuxDesktop::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // An installation: <prefix>/bin and the tool beside it.
    m_sPrefix = m_dir.filePath("prefix");
    QVERIFY(QDir().mkpath(m_sPrefix + "/bin"));
    // Just the path: tests that need the tool write it, and others rely on it being absent.
    m_sTool = m_sPrefix + "/TessalTool";
}

void tst_LinuxDesktop::countsOnlyThisUsersProcessesOfThatName()
{
    // A name of this run's own, so no other process can share it.
    const QString name = QStringLiteral("TessalClient_%1").arg(QCoreApplication::applicationPid());
    const QString program = m_dir.filePath(name);
    // Differs from the first program in letter case alone, to show that the name is compared
    // exactly.
    const QString otherCase = m_dir.filePath(name.toLower());
    QVERIFY(QFile::copy("/bin/sleep", program));
    QVERIFY(QFile::copy("/bin/sleep", otherCase));

    LinuxDesktop desktop(m_sPrefix + "/bin");
    QCOMPARE(desktop.countProcesses(name), 0);

    QProcess first, second, lowerCase, otherUser;
    first.start(program, {"30"});
    QVERIFY(first.waitForStarted());
    QCOMPARE(desktop.countProcesses(name), 1);
    // A single process of that name does not count as "already running"; it takes a second one.
    QVERIFY(!desktop.isAlreadyRunning(name));

    second.start(program, {"30"});
    lowerCase.start(otherCase, {"30"});
    QVERIFY(second.waitForStarted() && lowerCase.waitForStarted());
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        // The same program run by another user is not ours.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ExeOther | QFileDevice::ReadOther);
        // setpriv changes the user and then executes the program under the same process id.
        // waitForStarted() proves only that setpriv began, hence the wait until /proc shows the
        // program itself.
        otherUser.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", program, "30"});
        QVERIFY(otherUser.waitForStarted());
        QTRY_VERIFY(QFileInfo(QStringLiteral("/proc/%1/exe").arg(otherUser.processId())).symLinkTarget()
                    == program);
    }
    // Four processes may be running here, but just "first" and "second" count: one of the others
    // differs in case, the other in its user.
    QCOMPARE(desktop.countProcesses(name), 2);
    QVERIFY(desktop.isAlreadyRunning(name));

    stop(second);
    QCOMPARE(desktop.countProcesses(name), 1);
    stop(first);
    stop(lowerCase);
    stop(otherUser);
    // QSKIP leaves the function, so it comes last, after the checks that work without root.
    if (!asRoot)
        QSKIP("another user's process was not tried: needs root");
}

void tst_LinuxDesktop::updateCheck_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("behaviour");
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("logLine");

    // An update needs both exit code 0 and some output; the next two rows each lack one of these.
    // An empty log line means that nothing may be logged.
    QTest::newRow("exit 0 with output: an update") << QByteArray("v1.3.9") << 0 << QByteArray() << true << "";
    QTest::newRow("exit 0, no output: none") << QByteArray() << 0 << QByteArray() << false << "No updates available";
    QTest::newRow("exit 1 with output: none") << QByteArray("v1.3.9") << 1 << QByteArray() << false
                                              << "No updates available";
    QTest::newRow("crashed") << QByteArray("v1.3.9") << 0 << QByteArray("crash") << false
                             << "Error checking for updates";
    // "missing" is handled by updateCheck(), which then writes no tool; toolScript() does not know
    // the word.
    QTest::newRow("missing") << QByteArray() << 0 << QByteArray("missing") << false << "Error checking for updates";
}

void tst_LinuxDesktop::updateCheck()
{
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, behaviour);
    QFETCH(bool, update);
    QFETCH(QString, logLine);

    // The rows share one tool path, so a tool or argument record from the row before could make
    // this one pass wrongly.
    QFile::remove(m_sTool);
    QFile::remove(m_sTool + ".args");
    if (behaviour != "missing")
        QVERIFY(writeScript(m_sTool, toolScript(output, exitCode, behaviour)));

    LogCapture log;
    LinuxDesktop desktop(m_sPrefix + "/bin");
    QCOMPARE(desktop.checkForUpdates(), update);
    if (logLine.isEmpty())
        QVERIFY2(log.messages().isEmpty(), qPrintable(log.messages().join('\n')));
    else
        QVERIFY2(log.contains(logLine), qPrintable(log.messages().join('\n')));
    if (behaviour != "missing")
        QCOMPARE(readLines(m_sTool + ".args"), QStringList{"--checkupdates"});
}

void tst_LinuxDesktop::updateCheckEndsAToolOverItsTime()
{
    QVERIFY(writeScript(m_sTool, toolScript("v1.3.9", 0, "hang")));
    LogCapture log;
    LinuxDesktop desktop(m_sPrefix + "/bin", 300);
    QVERIFY(!desktop.checkForUpdates());
    // The log line is what proves the tool was cut short. Left to finish its sleep, it would exit
    // 0 without output, which also returns false but logs "No updates available".
    QVERIFY(log.contains("Error checking for updates"));
    const QString pid = readLines(m_sTool + ".pid").value(0);
    QVERIFY(!pid.isEmpty());
    // A killed process keeps its /proc entry until it is reaped, so this requires both to have
    // happened.
    QVERIFY2(!QFileInfo::exists("/proc/" + pid), "the tool still runs");
}

void tst_LinuxDesktop::updaterStartsDetachedFromTheInstallation()
{
    QFile::remove(m_sTool + ".args");
    QVERIFY(writeScript(m_sTool, toolScript("", 0)));
    // From another working folder, with a bin folder given relatively:
    // the tool is still the one beside the installation.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // The relative folder has to be resolved here, while m_dir is current. Resolved after the
    // change to "/", it would become /prefix/bin.
    LinuxDesktop desktop("prefix/bin");
    QVERIFY(QDir::setCurrent("/"));
    QCOMPARE(desktop.maintenanceToolPath(), m_sTool);
    QVERIFY(desktop.startUpdater());
    // The updater runs on its own after startUpdater() returns, so its record is polled for.
    QTRY_COMPARE(readLines(m_sTool + ".args"), QStringList{"--updater"});
    QDir::setCurrent(previous);

    QFile::remove(m_sTool);
    QVERIFY(!desktop.startUpdater());
}

void tst_LinuxDesktop::autostartEntry()
{
    const QString config = m_dir.filePath("config home");
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    // An installation folder with characters the entry must escape.
    const QString bin = m_dir.filePath("my $apps\\100%/bin");
    LinuxDesktop desktop(bin);
    const QString file = config + "/autostart/TessalStartupLauncher.desktop";
    QCOMPARE(desktop.autostartFile(), file);
    QVERIFY(!desktop.isAutostartEnabled());

    QVERIFY(desktop.setAutostart(true));
    QVERIFY(desktop.isAutostartEnabled());
    // The folder's real name is "my $apps\100%". In the file's Exec line the dollar sign gets two
    // backslashes before it, the single backslash becomes four, and the percent sign is doubled.
    // The backslashes are escaped twice, once for the quoted argument and once for the entry's
    // string value, and a lone percent sign would start a field code.
    QStringList expected = {
        "[Desktop Entry]",
        "Type=Application",
        "Name=TessalClient",
        "Exec=\"" + m_dir.path() + "/my \\\\$apps\\\\\\\\100%%/bin/TessalClient\"",
        "Terminal=false",
        "X-GNOME-Autostart-enabled=true",
    };
    QCOMPARE(readLines(file), expected);

    // Made outside the program, it counts as well; turning it off removes it.
    QVERIFY(desktop.setAutostart(false));
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!desktop.isAutostartEnabled());
    // Turning it off when there is no entry still succeeds.
    QVERIFY(desktop.setAutostart(false));
    QFile outside(file);
    // Creates an empty file, so its existence alone must count as enabled, whatever it contains.
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.close();
    QVERIFY(desktop.isAutostartEnabled());
    QVERIFY(desktop.setAutostart(false));
    QVERIFY(!QFileInfo::exists(file));
    qunsetenv("XDG_CONFIG_HOME");
}

void tst_LinuxDesktop::opensOnlyWebLinks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://10.1.2.3:8443/ui" << true;
    QTest::newRow("http") << "http://plc-7.example/" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://EXAMPLE.ORG/" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    // The scheme is allowed, but three slashes leave the host empty and make the rest a path.
    QTest::newRow("no host") << "https:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("ftp") << "ftp://example.org/" << false;
    QTest::newRow("no scheme") << "/usr/bin/xterm" << false;
    QTest::newRow("smb") << "smb://fileserver/share" << false;
}

void tst_LinuxDesktop::opensOnlyWebLinks()
{
    QFETCH(QString, url);
    QFETCH(bool, opened);

    UrlSink sink;
    const QStringList schemes = {"http", "https", "file", "javascript", "ftp", "smb", ""};
    // Refused schemes get the handler too, so a link let through by mistake lands in the sink and
    // starts no program.
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &sink, "open");
    LinuxDesktop desktop(m_sPrefix + "/bin");
    QCOMPARE(desktop.openUrl(QUrl(url)), opened);
    // The sink is local to this function, so the handlers are taken back before it is destroyed.
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    // Checks the effect as well as the answer: a refused link must not have been passed on.
    QCOMPARE(sink.urls.size(), opened ? 1 : 0);
}

void tst_LinuxDesktop::startsProgramsWithoutAShell()
{
    const QString program = m_dir.filePath("record-args");
    const QString recorded = program + ".args";
    // The record is written under a temporary name and then renamed, so once .args exists it is
    // complete and the wait below can test for existence alone.
    QVERIFY(writeScript(program, "printf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n"));
    const QString marker = m_dir.filePath("shell-ran");
    // A shell would split "two words", expand the star, drop the empty argument and run the touch
    // commands, creating the marker file. Passed on directly, all six arrive unchanged.
    const QStringList arguments = {"10.1.2.7", "two words", "$(touch " + marker + ")", "; touch " + marker, "*", ""};

    LinuxDesktop desktop(m_sPrefix + "/bin");
    QVERIFY(desktop.startDetached(program, arguments));
    QTRY_VERIFY(QFileInfo::exists(recorded));
    QCOMPARE(readLines(recorded), arguments);
    QVERIFY(!QFileInfo::exists(marker));

    // An empty program name and a program that does not exist must both be reported as failures.
    QVERIFY(!desktop.startDetached(QString(), {"https://example.org/"}));
    QVERIFY(!desktop.startDetached(m_dir.filePath("no-such-program"), {}));
}

// QDesktopServices belongs to Qt Gui, so these tests need a GUI application object, not just a
// core one.
QTEST_MAIN(tst_LinuxDesktop)
#include "tst_LinuxDesktop.moc"
