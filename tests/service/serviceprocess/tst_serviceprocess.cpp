// The real service program, copied into a temporary prefix with its own
// settings folder and runtime folder: start-up, settings on first and second
// start, log level, listening sockets, and the service host's options.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so the waiting loops can poll a log or table that
// does not exist yet.
QByteArray readAll(const QString &p_sPath)
{
    QFile f(p_sPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Port 0 lets the kernel choose. The socket closes when s goes out of scope, which releases the
// number for the service to bind.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A prefix with bin/tessal-client-service, etc/ for the shared settings and
// run/ as the root-only runtime folder.
class Prefix
{
public:
    // The program is copied because its logs go to a folder beside its own bin/, so each Prefix
    // collects only its own. The folders logs/, run/ and units/ are not made here; the tests look
    // for what the service itself puts there.
    Prefix()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
        QDir(m_dir.path()).mkpath(QStringLiteral("etc/Kervale"));
        m_sExe = m_dir.filePath(QStringLiteral("bin/tessal-client-service"));
        QFile::copy(qEnvironmentVariable("TESSAL_SERVICE_BIN"), m_sExe);
    }
    // A failing QVERIFY returns from the test at once, so this is what ends a service still
    // running then. The body runs before the members are destroyed, so the process is gone before
    // m_dir removes its files.
    ~Prefix() { stop(); }

    QString path(const QString &p_sRel) const { return m_dir.filePath(p_sRel); }
    QString exe() const { return m_sExe; }
    QString settingsFile() const { return path(QStringLiteral("etc/Kervale/tessal_sys.ini")); }

    // Replaces the whole file. A test calls it before start() so that the service finds these keys
    // on its first start.
    void writeSettings(const QByteArray &p_baIni) const
    {
        QFile f(settingsFile());
        f.open(QIODevice::WriteOnly);
        f.write(p_baIni);
    }

    // Shared by run() and start(), so an option run as a second process looks in the same runtime
    // folder as the service it is meant to reach. The rest of the environment is inherited.
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("etc")));
        e.insert(QStringLiteral("TESSAL_RUNTIME_DIR"), path(QStringLiteral("run")));
        e.insert(QStringLiteral("TESSAL_SYSTEMD_UNIT_DIR"), path(QStringLiteral("units")));
        return e;
    }

    // Runs one option to completion.
    int run(const QStringList &p_slArgs, QByteArray *p_pOut = nullptr) const
    {
        // A process of its own, separate from m_proc, so options can be run while the service is
        // up.
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(m_sExe, p_slArgs);
        // Also false when the program could not be started. Real exit codes on Unix lie between 0
        // and 255, so -999 here and -998 for a crash cannot be mistaken for one.
        if (!p.waitForFinished(15000))
            return -999;
        // All of stdout comes first and stderr after it, whatever order they were written in;
        // tests should not rely on the order between the two.
        if (p_pOut)
            *p_pOut = p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -998;
    }

    // Starts the service in the console and waits until its start is logged;
    // p_slLauncher (a program and its arguments) runs it when given.
    bool start(const QStringList &p_slLauncher = QStringList())
    {
        m_proc.setProcessEnvironment(env());
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        // A second start must be waited for in its own, new log file.
        const QStringList filesBefore = logFiles();
        if (p_slLauncher.isEmpty())
            m_proc.start(m_sExe, {QStringLiteral("-e")});
        else
            m_proc.start(p_slLauncher.first(), p_slLauncher.mid(1) + QStringList{m_sExe, QStringLiteral("-e")});
        if (!m_proc.waitForStarted(5000))
            return false;
        // Ready means three things: the last log file was not there before, it reports a listening
        // port, and the control file exists. On a second start the first run's log already has the
        // port message, so without the comparison with filesBefore the wait could end too early.
        return QTest::qWaitFor(
            [&] {
                const QStringList files = logFiles();
                return !files.isEmpty() && !filesBefore.contains(files.last())
                    && readAll(path(QStringLiteral("logs/") + files.last())).contains("Server listen on Port")
                    && QFileInfo::exists(path(QStringLiteral("run/tessal-client-service.ctl")));
            },
            10000);
    }

    // On a timeout the result is false and p_pCode keeps its old value. A process ended by a
    // signal or crash gives -1, so a code of 0 proves that the service returned by itself.
    bool waitForExit(int *p_pCode)
    {
        if (!m_proc.waitForFinished(10000))
            return false;
        *p_pCode = m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
        return true;
    }

    // kill() sends SIGKILL, which leaves the service no chance to tidy up. Tests of an orderly end
    // therefore use -t or a signal and then waitForExit(); this is only the fallback.
    void stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

    // Whether a file written now gets a later time than p_time: the file
    // system's clock has moved on, so a rewrite would show in a file's time.
    bool writesAfter(const QDateTime &p_time) const
    {
        // The probe lies in the same temporary tree as the settings file, so its time comes from
        // the same file system clock.
        QFile probe(path(QStringLiteral("clock-probe")));
        if (!probe.open(QIODevice::WriteOnly) || probe.write("x") != 1)
            return false;
        probe.close();
        return QFileInfo(probe.fileName()).lastModified() > p_time;
    }

    // Still the service when a launcher such as setpriv was used, because setpriv replaces itself
    // with the program and keeps the process id.
    qint64 pid() const { return m_proc.processId(); }
    // Each read drains the pipe, so the text is gathered in m_stderr and every call returns all
    // that has been collected so far, across restarts too. Output left unread when the process is
    // started again is not kept by QProcess.
    QByteArray stderrText() { return m_stderr += m_proc.readAllStandardError(); }

    QStringList logFiles() const
    {
        // The names carry a time stamp from year down to millisecond, so order by name is order of
        // creation and last() is the newest. A missing folder gives an empty list.
        return QDir(path(QStringLiteral("logs"))).entryList(QDir::Files, QDir::Name);
    }
    QByteArray logText() const
    {
        // Joined from oldest to newest, so comparing positions in the result compares times, also
        // across files.
        QByteArray all;
        for (const QString &f : logFiles())
            all += readAll(path(QStringLiteral("logs/") + f));
        return all;
    }

private:
    QTemporaryDir m_dir;
    QString m_sExe;
    QProcess m_proc;
    QByteArray m_stderr;
};

// Local addresses of the TCP sockets the process listens on ("0100007F:270F").
QSet<QByteArray> listeningSockets(qint64 p_iPid)
{
    // The kernel's socket tables cover the whole network namespace, not one process. So the socket
    // inodes are first taken from the process's open descriptors, and then only table rows with
    // one of these inodes are kept.
    QSet<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(p_iPid));
    // Descriptor links to sockets point to names such as socket:[12345] that are no real paths.
    // QDir::System is needed to list such dangling links.
    for (const QString &fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        // Qt may put the folder's path in front of the link text, which is why the pattern below
        // is not anchored at the start.
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("socket:\\[(\\d+)\\]")).match(target);
        if (m.hasMatch())
            inodes.insert(m.captured(1).toLatin1());
    }
    QSet<QByteArray> result;
    for (const char *table : {"tcp", "tcp6"}) {
        const QList<QByteArray> lines = readAll(QStringLiteral("/proc/%1/net/%2").arg(p_iPid).arg(table)).split('\n');
        // Row 0 is the heading. In the others, once runs of spaces are collapsed, field 1 is the
        // local address, field 3 the state (0A is LISTEN) and field 9 the inode. The empty piece
        // after the last line break fails the size test.
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines.at(i).simplified().split(' ');
            if (f.size() > 9 && f.at(3) == "0A" && inodes.contains(f.at(9)))
                result.insert(f.at(1));
        }
    }
    return result;
}

// Compared byte for byte, so the order of the keys and the final line break count. Its six keys
// are also the six "Create missing parameter" messages expected on a first start.
const QByteArray kDefaults = "[General]\n"
                             "backend_api_url=https://backend.tessal.example/api/\n"
                             "default_user=\n"
                             "http_api_port=8081\n"
                             "log_level=Debug\n"
                             "mqtt_update=true\n"
                             "tcp_server_port=9999\n";

} // namespace

// Each test, and each data row, builds its own Prefix, so no settings, logs or control file carry
// over. Tests that set no ports get 8081 and 9999, so two of their services must not run side by
// side; the Prefix destructor ends one before the next test begins.
class tst_ServiceProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstAndSecondStart();
    void warningLevel();
    void listensOnLoopbackOnly();
    void controlsReachRunningService();
    void signalsEndCleanly_data();
    void signalsEndCleanly();
    void optionsWithoutService_data();
    void optionsWithoutService();
    void installAndUninstall();
    void memoryStaysPrivate_data();
    void memoryStaysPrivate();
};

void tst_ServiceProcess::initTestCase()
{
    // The Prefix constructor does not report a failed copy. Checking here names the cause, and a
    // failure in initTestCase keeps the other tests from running.
    QVERIFY2(QFileInfo(qEnvironmentVariable("TESSAL_SERVICE_BIN")).isExecutable(),
             "TESSAL_SERVICE_BIN must name the built service (ctest sets it)");
}

void tst_ServiceProcess::firstAndSecondStart()
{
    Prefix prefix;
    QVERIFY(prefix.start());
    QCOMPARE(readAll(prefix.settingsFile()), kDefaults);
    // Written before the start's log line, but they come through a pipe.
    QTRY_COMPARE(prefix.stderrText().count("Create missing parameter '"), 6);
    QVERIFY(prefix.logText().contains("INFO   : tessal client service  v1.3.8  start\n"));
    QVERIFY(prefix.logText().contains("INFO   : Server listen on Port 8081\n"));
    QVERIFY(!prefix.logText().contains("Using log level"));
    // A zero code here belongs to the process that asked for the stop. The service's own end and
    // exit code are awaited separately below.
    QCOMPARE(prefix.run({QStringLiteral("-t")}), 0);
    int code = -1;
    QVERIFY(prefix.waitForExit(&code));
    QCOMPARE(code, 0);
    // All of the first run's stderr, taken before the second start.
    QCOMPARE(prefix.stderrText().count("Create missing parameter '"), 6);

    // Second start: the file is left exactly as it was.
    const QDateTime mtime = QFileInfo(prefix.settingsFile()).lastModified();
    QTRY_VERIFY(prefix.writesAfter(mtime));
    QVERIFY(prefix.start());
    QCOMPARE(readAll(prefix.settingsFile()), kDefaults);
    QCOMPARE(QFileInfo(prefix.settingsFile()).lastModified(), mtime);
    // stderr of both runs together, each read to its end once it stopped:
    // the second added no such message.
    QCOMPARE(prefix.run({QStringLiteral("-t")}), 0);
    QVERIFY(prefix.waitForExit(&code));
    QCOMPARE(prefix.stderrText().count("Create missing parameter '"), 6);
    // Each start opens a log file of its own, so two runs leave exactly two.
    QCOMPARE(prefix.logFiles().size(), 2);
}

void tst_ServiceProcess::warningLevel()
{
    Prefix prefix;
    prefix.writeSettings("[General]\nlog_level=Warning\n");
    QVERIFY(prefix.start());
    const QList<QByteArray> lines = prefix.logText().split('\n');
    QCOMPARE(lines.at(0), QByteArray("----------------"));
    // The notice is logged at ERROR level, which lets it through the Warning filter it announces.
    // It must come directly after the separator; the pattern skips only the time stamp in
    // brackets.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[[^]]+\\] :0 ERROR  : Using log level Warning$"))
                 .match(QString::fromUtf8(lines.at(1))).hasMatch(), lines.at(1).constData());
    QVERIFY(!prefix.logText().contains("DEBUG  :"));
    // The missing keys were added, the existing one kept.
    const QByteArray ini = readAll(prefix.settingsFile());
    QVERIFY(ini.contains("log_level=Warning\n"));
    QVERIFY(ini.contains("tcp_server_port=9999\n"));
}

void tst_ServiceProcess::listensOnLoopbackOnly()
{
    Prefix prefix;
    const quint16 tcpPort = freePort();
    const quint16 httpPort = freePort();
    prefix.writeSettings(QStringLiteral("[General]\ntcp_server_port=%1\nhttp_api_port=%2\n")
                             .arg(tcpPort).arg(httpPort).toLatin1());
    QVERIFY(prefix.start());
    // Gives a port as the kernel's tables write it, four upper-case hex digits: 8081 becomes 1F91,
    // and 80 becomes 0050.
    const auto hex = [](quint16 port) { return QByteArray::number(port, 16).rightJustified(4, '0').toUpper(); };
    const QSet<QByteArray> allowed = {"0100007F:" + hex(tcpPort), "0100007F:" + hex(httpPort)};
    // Both of its ports are open, on whatever address.
    const auto listensOnBoth = [&] {
        QSet<QByteArray> ports;
        for (const QByteArray &s : listeningSockets(prefix.pid()))
            ports.insert(s.mid(s.lastIndexOf(':') + 1));
        return ports.contains(hex(tcpPort)) && ports.contains(hex(httpPort));
    };
    // start() returns after the first message about a listening port, so the other port may still
    // be closed. Only when both are open is the full set of sockets worth checking; before that a
    // late one could be missed.
    QTRY_VERIFY(listensOnBoth());
    const QSet<QByteArray> sockets = listeningSockets(prefix.pid());
    for (const QByteArray &s : sockets)
        QVERIFY2(allowed.contains(s), s.constData());
}

void tst_ServiceProcess::controlsReachRunningService()
{
    Prefix prefix;
    QVERIFY(prefix.start());
    QByteArray out;
    QCOMPARE(prefix.run({QStringLiteral("-p")}, &out), 0);
    QVERIFY2(out.contains("has been paused"), out.constData());
    QCOMPARE(prefix.run({QStringLiteral("-r")}, &out), 0);
    QCOMPARE(prefix.run({QStringLiteral("-c"), QStringLiteral("128")}, &out), 0);
    // The whole output is compared, so nothing else may be printed on either channel.
    QCOMPARE(out, QByteArray("The command 128 has been sent to the service TESSAL Client Service.\n"));
    QCOMPARE(prefix.run({QStringLiteral("-v")}, &out), 0);
    // The service was started with -e and has no unit file, so "installed" and "running" must be
    // reported independently of each other.
    QVERIFY2(out.contains("is not installed and running."), out.constData());
    QVERIFY2(out.contains("TESSAL Client Service v1.3.8"), out.constData());

    // Resume is the later of the two entries, so once it is there the log text read next holds the
    // pause as well.
    QTRY_VERIFY(prefix.logText().contains("INFO   : tessal client service resume\n"));
    const QByteArray log = prefix.logText();
    QCOMPARE(log.count("tessal client service pause"), 1);
    QVERIFY(log.indexOf("tessal client service pause") < log.indexOf("tessal client service resume"));

    QCOMPARE(prefix.run({QStringLiteral("-t")}, &out), 0);
    QVERIFY2(out.contains("has been stopped"), out.constData());
    int code = -1;
    QVERIFY(prefix.waitForExit(&code));
    QCOMPARE(code, 0);
    // start() takes this file as a sign of a running service, so an orderly end has to remove it.
    QVERIFY(!QFileInfo::exists(prefix.path(QStringLiteral("run/tessal-client-service.ctl"))));
}

void tst_ServiceProcess::signalsEndCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_ServiceProcess::signalsEndCleanly()
{
    QFETCH(int, signal);
    Prefix prefix;
    QVERIFY(prefix.start());
    QCOMPARE(::kill(pid_t(prefix.pid()), signal), 0);
    int code = -1;
    QVERIFY(prefix.waitForExit(&code));
    // The default action of either signal would end the process without a return, which
    // waitForExit() reports as -1. Zero shows that the service handled the signal.
    QCOMPARE(code, 0);
    QVERIFY(!QFileInfo::exists(prefix.path(QStringLiteral("run/tessal-client-service.ctl"))));
}

void tst_ServiceProcess::optionsWithoutService_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("output");
    QTest::newRow("-h") << QStringList{"-h"} << true << "-e(xec)";
    QTest::newRow("-help") << QStringList{"-help"} << true << "-c(ommand) num";
    QTest::newRow("-v") << QStringList{"-v"} << true << "is not installed and not running.";
    // The tab and the line break are part of the expectation, so the version has to stand on a
    // line of its own.
    QTest::newRow("-version") << QStringList{"-version"} << true << "\tTESSAL Client Service v1.3.8\n";
    QTest::newRow("-c not running") << QStringList{"-c", "5"} << false
                                    << "The command 5 could not be sent to the service TESSAL Client Service.";
    QTest::newRow("-t not running") << QStringList{"-t"} << false << "could not be stopped";
    QTest::newRow("-pause not running") << QStringList{"-pause"} << false << "could not be paused";
    QTest::newRow("-r not running") << QStringList{"-r"} << false << "could not be resumed";
    QTest::newRow("-c without number") << QStringList{"-c"} << false << "needs a number";
    QTest::newRow("-u not installed") << QStringList{"-u"} << false << "could not be uninstalled";
    QTest::newRow("unknown option") << QStringList{"-x"} << false << "Unknown option -x";
}

void tst_ServiceProcess::optionsWithoutService()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    QFETCH(QString, output);
    Prefix prefix;
    QByteArray out;
    const int code = prefix.run(args, &out);
    // Only zero against non-zero is compared. The -999 and -998 from run() would count as failures
    // too, so it is the output check that tells a refused option from a crash or a timeout.
    QCOMPARE(code == 0, ok);
    QVERIFY2(out.contains(output.toUtf8()), out.constData());
    // No Qt warning about a text (such as "Argument missing") slips out.
    QVERIFY2(!out.contains("QString::"), out.constData());
    // Options never start the service's work: no settings, no logs.
    QVERIFY(!QFileInfo::exists(prefix.settingsFile()));
    QVERIFY(!QFileInfo::exists(prefix.path(QStringLiteral("logs"))));
}

void tst_ServiceProcess::installAndUninstall()
{
    Prefix prefix;
    QByteArray out;
    // The unit folder comes from env(), so the file lands inside the prefix and the machine's own
    // units are not touched.
    QCOMPARE(prefix.run({QStringLiteral("-i")}, &out), 0);
    const QString unit = prefix.path(QStringLiteral("units/tessal-client-service.service"));
    const QByteArray text = readAll(unit);
    // The line break right after the path shows that the unit starts the program without
    // arguments.
    QVERIFY2(text.contains("ExecStart=" + QFile::encodeName(prefix.exe()) + "\n"), text.constData());
    QVERIFY(text.contains("Description=Windows service for the TESSAL remote access solution\n"));
    QVERIFY(text.contains("WantedBy=multi-user.target"));
    QVERIFY(text.contains("CapabilityBoundingSet=CAP_NET_ADMIN"));
    // Room for every local user's share of HTTP connections.
    QVERIFY(text.contains("\nLimitNOFILE=65536\n"));
    // Profiles under /tmp and in home folders stay readable for loadcfgfile,
    // and pppd may open the pseudo-terminal that pptp runs on.
    QVERIFY(text.contains("\nPrivateTmp=false\n"));
    QVERIFY(text.contains("\nProtectHome=read-only\n"));
    QVERIFY(text.contains("\nDeviceAllow=/dev/ptmx rw\n"));
    QVERIFY(text.contains("\nDeviceAllow=char-pts rw\n"));
    QVERIFY(text.contains("\nDeviceAllow=/dev/ppp rw\n"));
    // No account was named in this install, so the unit must not contain one; the install with
    // vpnuser below is the counterpart.
    QVERIFY(!text.contains("User="));
    QCOMPARE(prefix.run({QStringLiteral("-v")}, &out), 0);
    QVERIFY2(out.contains("is installed and not running."), out.constData());

    // Run over the existing unit without an uninstall, so it also shows that a second install
    // rewrites the file.
    QCOMPARE(prefix.run({QStringLiteral("-install"), QStringLiteral("vpnuser"), QStringLiteral("pw")}), 0);
    QVERIFY(readAll(unit).contains("\nUser=vpnuser\n"));

    QCOMPARE(prefix.run({QStringLiteral("-u")}, &out), 0);
    QVERIFY(!QFileInfo::exists(unit));
}

void tst_ServiceProcess::memoryStaysPrivate_data()
{
    // setpriv options: the account the service runs as (none: root), and
    // the attacker.
    QTest::addColumn<QStringList>("service");
    QTest::addColumn<QStringList>("attacker");
    // User and group id 65534 with the supplementary groups dropped, so no right of root's groups
    // is left over.
    const QStringList nobody = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups")};
    QTest::newRow("another local user") << QStringList() << nobody;
    // The unit may run the service under an account of its own; every other
    // process of that account has the same uid.
    QTest::newRow("a process of the service's account") << nobody << nobody;
}

void tst_ServiceProcess::memoryStaysPrivate()
{
    // The service keeps the VPN password for a reconnect without
    // credentials: neither its memory nor a core file may give it away.
    QFETCH(QStringList, service);
    QFETCH(QStringList, attacker);
    if (::geteuid() != 0)
        QSKIP("needs root to run the service and the attacker as other users");
    for (const char *tool : {"/usr/bin/setpriv", "/usr/bin/python3"}) {
        if (!QFileInfo::exists(QString::fromLatin1(tool)))
            QSKIP("needs setpriv and python3");
    }
    Prefix prefix;
    // Written before the chown below, so that the settings file changes owner together with the
    // rest of the prefix.
    prefix.writeSettings(QStringLiteral("[General]\ntcp_server_port=%1\nhttp_api_port=%2\n")
                             .arg(freePort()).arg(freePort()).toLatin1());
    QStringList launcher;
    if (!service.isEmpty()) {
        // Under its own account the service must still be able to write settings, logs and the
        // control file, so the whole prefix is handed to that account first.
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"),
                                                              prefix.path(QStringLiteral("."))}),
                 0);
        launcher = QStringList{QStringLiteral("/usr/bin/setpriv")} + service;
    }
    // Core files allowed up to the hard limit: the service gives them up itself.
    rlimit before{};
    QCOMPARE(::getrlimit(RLIMIT_CORE, &before), 0);
    // Soft and hard limit are both set to the old hard limit, and the child inherits them. With a
    // soft limit of 0 from the shell, the check at the end would say less about what the service
    // does itself.
    rlimit allowed{before.rlim_max, before.rlim_max};
    QCOMPARE(::setrlimit(RLIMIT_CORE, &allowed), 0);
    const bool started = prefix.start(launcher);
    // Restored before started is checked, because a failing QVERIFY would return and leave the
    // raised limit to later tests.
    QCOMPARE(::setrlimit(RLIMIT_CORE, &before), 0);
    QVERIFY(started);

    const QString pid = QString::number(prefix.pid());
    // Tries three ways in a fixed order and prints one word for each, so a mismatch names the one
    // that got through, as in "environ:open mem:denied ptrace:denied". Opening is enough for the
    // first two, as the kernel checks access at that point; nothing is read.
    const QString attack = QStringLiteral(
        "import ctypes, sys\n"
        "pid = sys.argv[1]\n"
        "out = []\n"
        "for name in ('environ', 'mem'):\n"
        "    try:\n"
        "        open('/proc/%s/%s' % (pid, name), 'rb').close()\n"
        "        out.append(name + ':open')\n"
        "    except OSError:\n"
        "        out.append(name + ':denied')\n"
        "libc = ctypes.CDLL(None, use_errno=True)\n"
        "PTRACE_SEIZE = 0x4206\n"
        "seized = libc.ptrace(PTRACE_SEIZE, int(pid), None, None) == 0\n"
        "out.append('ptrace:' + ('attached' if seized else 'denied'))\n"
        "print(' '.join(out))\n");
    QProcess intruder;
    // Arguments after the -c script are handed to it, so pid arrives as sys.argv[1].
    intruder.start(QStringLiteral("/usr/bin/setpriv"),
                   attacker + QStringList{QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), attack, pid});
    QVERIFY(intruder.waitForFinished(15000));
    QCOMPARE(QString::fromLatin1(intruder.readAllStandardOutput()).trimmed(),
             QStringLiteral("environ:denied mem:denied ptrace:denied"));
    // Both columns, soft and hard, must be 0: with only the soft limit at 0 the process could
    // raise it again. The multiline option lets the anchors match one row of the table.
    const QRegularExpression core(QStringLiteral("^Max core file size +0 +0 +bytes *$"),
                                  QRegularExpression::MultilineOption);
    const QString limits = QString::fromLatin1(readAll(QStringLiteral("/proc/%1/limits").arg(pid)));
    QVERIFY2(core.match(limits).hasMatch(), qPrintable(limits));
}

// Gives the tests a QCoreApplication, whose event loop QTRY_VERIFY and qWaitFor run, without
// needing a display.
QTEST_GUILESS_MAIN(tst_ServiceProcess)
#include "tst_serviceprocess.moc"
