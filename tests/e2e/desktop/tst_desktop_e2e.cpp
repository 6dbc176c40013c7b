#include "EnvFile.h"
#include "Fixtures.h"
#include "XSession.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>
#include <unistd.h>

// The real TessalClient on a real X display (Xvfb with a window manager and
// a tray host), driven with real input events (xdotool), against the real
// service, the demo's backend, broker and openvpn server, all in a private
// network namespace: log in, choose a VPN, CONNECT, reach the machine
// behind the tunnel, Disconnect, connect again and quit from the tray.
// Screenshots of every step go to build/artifacts.
class tst_DesktopE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void logIn();
    void chooseVpnAndConnect();
    void disconnect();
    void closeHidesInTheTray();
    void quitFromTrayEndsTheVpn();
    void noPasswordInLogsOrProcessList();

private:
    struct Geometry
    {
        int x = 0, y = 0, width = 0, height = 0;
    };
    QString run(const QString &p_sProgram, const QStringList &p_args, int *p_pCode = nullptr, int p_iMs = 60000);
    QString xdo(const QStringList &p_args);
    // The window's size, and where its client area starts on the screen
    // (found with the pointer: window managers that add a frame make the
    // reported position unreliable).
    Geometry geometry(const QString &p_sWindow);
    QString waitForWindow(const QString &p_sName);
    void click(const QString &p_sWindow, int p_iX, int p_iY, int p_iButton = 1);
    // The whole screen now (for polling), or kept as the next step's picture.
    QImage grab();
    QImage screenshot(const QString &p_sStep);
    // One window of the last picture, with its title bar, for the README.
    void saveWindow(const QImage &p_image, const QString &p_sWindow, const QString &p_sName);
    // The state label's background, left of its centred text.
    QRgb labelColour(const QImage &p_image);
    bool ping();
    // Polls a condition that takes its own time to check (a screenshot), up
    // to p_iMs of wall time (less when the test's time runs out first). When
    // it does not hold in time, a warning names p_sWhat and what was seen.
    bool waitUntil(const QString &p_sWhat, const std::function<bool()> &p_condition, int p_iMs);
    // What the screen and the programs show now, for reports.
    QString seenNow();
    bool waitForLabel(QRgb p_colour, int p_iMs, const QString &p_sStep);
    QString demo(const QString &p_sKey) const { return m_demo.value(p_sKey); }
    QByteArray serviceLog() const;
    // The tray host's window. Searched again for a while: a search that
    // meets a window going away (the tray's balloon) can come back empty.
    QString trayHost();
    // Whether the process descends from this test process.
    static bool startedByThisTest(qint64 p_iPid);

    QTemporaryDir m_dir;
    QString m_sSource;
    QString m_sPrefix;
    QString m_sState;
    QString m_sArtifacts;
    XSession m_session;
    QMap<QString, QString> m_demo;
    QProcess m_service;
    QProcess m_client;
    QString m_sMainWindow;
    int m_iShot = 0;
    bool m_boDemoStarted = false;
    // Passwords seen in the process list while the tunnel was up.
    QStringList m_leaks;
};

namespace {

const QString kTitle = QStringLiteral("TessalClient v1.3.8");
const QRgb kGreen = qRgb(0x92, 0xbd, 0x6c);
const QRgb kRed = qRgb(0xe0, 0x7f, 0x7f);

bool near(QRgb p_a, QRgb p_b)
{
    return qAbs(qRed(p_a) - qRed(p_b)) < 8 && qAbs(qGreen(p_a) - qGreen(p_b)) < 8
           && qAbs(qBlue(p_a) - qBlue(p_b)) < 8;
}


} // namespace

QString tst_DesktopE2E::run(const QString &p_sProgram, const QStringList &p_args, int *p_pCode, int p_iMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(p_sProgram, p_args);
    const int ms = Fixtures::bound(p_iMs);
    if (!process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished(5000);
        qWarning().noquote() << p_sProgram << p_args.join(' ') << "did not end within" << ms << "ms";
    }
    if (p_pCode)
        *p_pCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

QString tst_DesktopE2E::xdo(const QStringList &p_args)
{
    return QString::fromUtf8(m_session.run("xdotool", p_args, 30000));
}

tst_DesktopE2E::Geometry tst_DesktopE2E::geometry(const QString &p_sWindow)
{
    Geometry g;
    auto read = [](const QString &p_sText, const QString &p_sKey) {
        for (const QString &line : p_sText.split('\n')) {
            if (line.section('=', 0, 0) == p_sKey)
                return line.section('=', 1).toInt();
        }
        return 0;
    };
    const QString size = xdo({"getwindowgeometry", "--shell", p_sWindow});
    g.width = read(size, "WIDTH");
    g.height = read(size, "HEIGHT");
    xdo({"mousemove", "--window", p_sWindow, "0", "0"});
    const QString origin = xdo({"getmouselocation", "--shell"});
    g.x = read(origin, "X");
    g.y = read(origin, "Y");
    return g;
}

QString tst_DesktopE2E::waitForWindow(const QString &p_sName)
{
    return QString::fromUtf8(m_session.waitForWindow(p_sName, 15000));
}

void tst_DesktopE2E::click(const QString &p_sWindow, int p_iX, int p_iY, int p_iButton)
{
    xdo({"mousemove", "--window", p_sWindow, QString::number(p_iX), QString::number(p_iY), "click",
         QString::number(p_iButton)});
}

QImage tst_DesktopE2E::grab()
{
    const QString file = m_dir.filePath("screen.png");
    m_session.screenshot(file);
    return QImage(file);
}

QImage tst_DesktopE2E::screenshot(const QString &p_sStep)
{
    // Let the window manager and the client finish drawing.
    QTest::qWait(400);
    const QImage image = grab();
    image.save(QStringLiteral("%1/desktop-e2e-%2-%3.png").arg(m_sArtifacts).arg(++m_iShot).arg(p_sStep));
    return image;
}

void tst_DesktopE2E::saveWindow(const QImage &p_image, const QString &p_sWindow, const QString &p_sName)
{
    const Geometry g = geometry(p_sWindow);
    const int title = 24;
    p_image.copy(g.x - 1, g.y - title, g.width + 2, g.height + title + 1)
        .save(QStringLiteral("%1/%2.png").arg(m_sArtifacts, p_sName));
}

QRgb tst_DesktopE2E::labelColour(const QImage &p_image)
{
    // Down the side panel's left edge, past the selector and the connect
    // button: the first pixel in one of the state label's colours.
    const Geometry g = geometry(m_sMainWindow);
    const QRgb colours[] = {kGreen, kRed, qRgb(0x7a, 0x7a, 0x7a), qRgb(0xf0, 0xf0, 0x00), qRgb(0xf0, 0x00, 0x00)};
    for (int y = g.y + 30; y < g.y + 150 && y < p_image.height(); ++y) {
        const QRgb pixel = p_image.pixel(g.x + 3, y);
        for (QRgb colour : colours) {
            if (near(pixel, colour))
                return pixel;
        }
    }
    return p_image.pixel(g.x + 3, g.y + 100);
}

bool tst_DesktopE2E::waitUntil(const QString &p_sWhat, const std::function<bool()> &p_condition, int p_iMs)
{
    const int ms = Fixtures::bound(p_iMs);
    QElapsedTimer clock;
    clock.start();
    while (!p_condition()) {
        if (clock.elapsed() > ms) {
            qWarning().noquote() << QStringLiteral("waited %1 ms for %2; %3").arg(ms).arg(p_sWhat, seenNow());
            return false;
        }
        QTest::qWait(200);
    }
    return true;
}

QString tst_DesktopE2E::seenNow()
{
    QFile out(m_dir.filePath("client.out"));
    const QByteArray said = out.open(QIODevice::ReadOnly) ? Fixtures::tail(out.readAll(), 6) : QByteArray();
    return QStringLiteral("visible windows: %1; the client %2, its last lines: %3; the service's: %4")
        .arg(m_session.visibleWindows().join(", "), m_client.state() == QProcess::Running ? "runs" : "has ended",
             QString::fromLocal8Bit(said), QString::fromLocal8Bit(Fixtures::tail(serviceLog(), 6)));
}

bool tst_DesktopE2E::waitForLabel(QRgb p_colour, int p_iMs, const QString &p_sStep)
{
    QRgb seen = 0;
    const bool ok = waitUntil("the state label in " + QColor(p_colour).name(),
                              [&]() { return near(seen = labelColour(grab()), p_colour); }, p_iMs);
    // The picture of the step, also (and especially) when it failed.
    screenshot(ok ? p_sStep : p_sStep + "-FAILED");
    if (!ok)
        qWarning().noquote() << "state label" << QColor(seen).name() << "instead of" << QColor(p_colour).name();
    return ok;
}

bool tst_DesktopE2E::ping()
{
    int code = -1;
    run("ping", {"-c", "1", "-W", "2", demo("DEMO_TARGET")}, &code);
    return code == 0;
}

QByteArray tst_DesktopE2E::serviceLog() const
{
    QByteArray all;
    const QDir logs(m_sPrefix + "/logs");
    for (const QString &name : logs.entryList(QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

void tst_DesktopE2E::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("needs root: the openvpn server, the tunnel and a private network namespace");
    const QString missing = XSession::missingProgram();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed (scripts/deps.sh --test)"));
    // The demo's fixed ports and the service's default ones are ours alone here.
    QVERIFY2(unshare(CLONE_NEWNET) == 0, "no private network namespace");
    int code = -1;
    run("ip", {"link", "set", "lo", "up"}, &code);
    QCOMPARE(code, 0);

    QVERIFY(m_dir.isValid());
    m_sSource = qEnvironmentVariable("TESSAL_SOURCE_DIR");
    m_sArtifacts = XSession::artifactsFolder();
    m_sPrefix = m_dir.filePath("prefix");
    m_sState = m_dir.filePath("demo");
    QDir().mkpath(m_sPrefix + "/bin");
    // Copies, not links: the programs find their folders from their own path.
    for (const char *variable : {"TESSAL_CLIENT_BIN", "TESSAL_SERVICE_BIN", "TESSAL_KEYFETCH_BIN"}) {
        const QString program = qEnvironmentVariable(variable);
        QVERIFY2(QFile::copy(program, m_sPrefix + "/bin/" + QFileInfo(program).fileName()), variable);
    }

    const QString demoOut = run("bash", {m_sSource + "/scripts/demo.sh", "start", m_sPrefix, m_sState}, &code, 180000);
    QVERIFY2(code == 0, qPrintable(demoOut));
    m_boDemoStarted = true;
    m_demo = EnvFile::read(m_sState + "/demo.env");
    QVERIFY(!demo("DEMO_TARGET").isEmpty());
    QVERIFY(!ping()); // nothing reaches it before the tunnel

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_DIRS", demo("XDG_CONFIG_DIRS"));
    env.insert("TESSAL_RUNTIME_DIR", m_dir.filePath("run"));
    env.insert("TESSAL_PPP_PEERS_DIR", m_dir.filePath("peers"));
    m_service.setProcessEnvironment(env);
    m_service.setProcessChannelMode(QProcess::MergedChannels);
    m_service.setStandardOutputFile(m_dir.filePath("service.out"));
    // Both programs end with this test, also when it is killed.
    m_service.start("setpriv", {"--pdeathsig", "KILL", m_sPrefix + "/bin/tessal-client-service", "-e"});
    QVERIFY2(m_service.waitForStarted(Fixtures::bound(10000)), qPrintable(Fixtures::describe(m_service)));
    QVERIFY(waitUntil("the service's \"TCP server start!\"",
                      [this]() { return serviceLog().contains("TCP server start!"); }, 30000));

    QVERIFY2(m_session.start(), qPrintable(m_session.error()));

    QProcessEnvironment clientEnv = m_session.environment();
    clientEnv.insert("HOME", m_dir.filePath("home"));
    clientEnv.insert("XDG_CONFIG_HOME", m_dir.filePath("home/.config"));
    clientEnv.insert("XDG_DATA_HOME", m_dir.filePath("home/.local/share"));
    clientEnv.insert("XDG_CACHE_HOME", m_dir.filePath("home/.cache"));
    QDir().mkpath(m_dir.filePath("runtime"));
    QFile::setPermissions(m_dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    clientEnv.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
    clientEnv.insert("XDG_CONFIG_DIRS", demo("XDG_CONFIG_DIRS"));
    clientEnv.insert("TESSAL_EXTRA_CA_FILE", demo("TESSAL_EXTRA_CA_FILE"));
    m_client.setProcessEnvironment(clientEnv);
    m_client.setProcessChannelMode(QProcess::MergedChannels);
    m_client.setStandardOutputFile(m_dir.filePath("client.out"));
    // The client refuses to start while another TessalClient of this user
    // runs (a developer's own, another test's): in a process namespace with
    // its own /proc it sees only itself. unshare hands on its exit code and
    // takes the client with it when it ends.
    m_client.start("setpriv", {"--pdeathsig", "KILL", "unshare", "--pid", "--mount-proc", "--kill-child=KILL",
                               m_sPrefix + "/bin/TessalClient"});
    QVERIFY2(m_client.waitForStarted(Fixtures::bound(10000)), qPrintable(Fixtures::describe(m_client)));
}

void tst_DesktopE2E::cleanupTestCase()
{
    if (m_client.state() != QProcess::NotRunning) {
        m_client.kill();
        m_client.waitForFinished(5000);
    }
    Fixtures::stop(m_service, 5000);
    m_session.stop();
    if (m_boDemoStarted)
        run("bash", {m_sSource + "/scripts/demo.sh", "stop", m_sState}, nullptr, 60000);
}

void tst_DesktopE2E::logIn()
{
    const QString form = waitForWindow("^" + kTitle + "$");
    QVERIFY2(!form.isEmpty(), "the login form did not appear");
    xdo({"windowactivate", "--sync", form});
    // The user name comes from the shared settings (the demo's default user).
    QCOMPARE(demo("DEMO_ADMIN_USER"), QString("anna.admin@kervale.test"));
    saveWindow(screenshot("login-form"), form, "login-form");

    // Into the password field, type, and press Return there.
    click(form, 265, 102);
    xdo({"type", "--delay", "30", demo("DEMO_ADMIN_PASSWORD")});
    screenshot("login-typed");
    xdo({"key", "Return"});

    m_sMainWindow = waitForWindow("^" + kTitle + " - " + demo("DEMO_ADMIN_USER") + "$");
    QVERIFY2(!m_sMainWindow.isEmpty(), "the main window did not appear after the login");
    // Shown maximised: it covers the screen but the tray panel.
    QVERIFY(waitUntil("the main window maximised", [this]() { return geometry(m_sMainWindow).width > 1200; },
                      15000));
    // The login form is gone.
    QVERIFY(waitUntil("the login form gone",
                      [this]() { return xdo({"search", "--onlyvisible", "--name", "^" + kTitle + "$"}).isEmpty(); },
                      15000));
    // Disconnected, in the state label's red, once the service is found.
    QVERIFY(waitForLabel(kRed, 15000, "main-window"));
}

void tst_DesktopE2E::chooseVpnAndConnect()
{
    // PLANT-NORTH is current; pick PLANT-SOUTH, the next row, from the list.
    click(m_sMainWindow, 60, 15);
    QTest::qWait(500);
    screenshot("vpn-list");
    xdo({"key", "Down", "Return"});
    QTest::qWait(300);
    screenshot("vpn-chosen");

    click(m_sMainWindow, 100, 55); // CONNECT
    QVERIFY(waitForLabel(kGreen, 40000, "connected"));
    grab().save(m_sArtifacts + "/main-window-connected.png");
    QVERIFY2(ping(), "the machine behind the tunnel does not answer");
    QVERIFY(serviceLog().contains("\"CONNECT\""));

    // While the tunnel is up: no password in the command line of any process
    // this test started (other tests running beside it may pass the seed's
    // passwords on purpose).
    for (QDirIterator it("/proc", {"[0-9]*"}, QDir::Dirs); it.hasNext();) {
        const QString process = it.next();
        if (!startedByThisTest(QFileInfo(process).fileName().toLongLong()))
            continue;
        QFile cmdline(process + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray args = cmdline.readAll();
        for (const char *key : {"DEMO_ADMIN_PASSWORD", "DEMO_PASSWORD"}) {
            if (args.contains(demo(key).toUtf8()))
                m_leaks << QString::fromUtf8(args).replace(QChar(0), ' ');
        }
    }
}

QString tst_DesktopE2E::trayHost()
{
    QString tray;
    waitUntil("the tray host's window", [&]() {
        tray = xdo({"search", "--onlyvisible", "--class", "trayer"}).section('\n', 0, 0).trimmed();
        return !tray.isEmpty() && tray.at(0).isDigit();
    }, 15000);
    return tray.isEmpty() || !tray.at(0).isDigit() ? QString() : tray;
}

bool tst_DesktopE2E::startedByThisTest(qint64 p_iPid)
{
    const qint64 self = ::getpid();
    for (int depth = 0; p_iPid > 1 && depth < 64; ++depth) {
        if (p_iPid == self)
            return true;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(p_iPid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // "pid (comm) state ppid ...": the name may hold blanks and ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 2)
            return false;
        p_iPid = rest.at(1).toLongLong();
    }
    return false;
}

void tst_DesktopE2E::disconnect()
{
    click(m_sMainWindow, 100, 55); // Disconnect
    QVERIFY(waitForLabel(kRed, 20000, "disconnected"));
    QVERIFY(!ping());
}

// With a tray, closing the window only hides it; a click on the tray icon
// brings it back maximised.
void tst_DesktopE2E::closeHidesInTheTray()
{
    xdo({"windowactivate", "--sync", m_sMainWindow});
    xdo({"key", "--clearmodifiers", "alt+F4"}); // the window manager's close
    QVERIFY(waitUntil("the main window hidden",
                      [this]() { return xdo({"search", "--onlyvisible", "--name", "^" + kTitle + " - "}).isEmpty(); },
                      15000));
    screenshot("closed-to-tray");
    QCOMPARE(m_client.state(), QProcess::Running);

    const QString tray = trayHost();
    QVERIFY2(!tray.isEmpty(), "no tray host window");
    const Geometry panel = geometry(tray);
    click(tray, panel.height / 2, panel.height / 2);
    QCOMPARE(waitForWindow("^" + kTitle + " - "), m_sMainWindow);
    QVERIFY(waitUntil("the main window maximised", [this]() { return geometry(m_sMainWindow).width > 1200; },
                      15000));
    screenshot("shown-from-tray");
}

void tst_DesktopE2E::quitFromTrayEndsTheVpn()
{
    click(m_sMainWindow, 100, 55); // CONNECT again
    QVERIFY(waitForLabel(kGreen, 40000, "connected-again"));
    QVERIFY(ping());
    const int disconnectsBefore = serviceLog().count("\"DISCONNECT\"");

    // The tray icon sits in the tray host's panel; its menu's "&Quit".
    const QString tray = trayHost();
    QVERIFY2(!tray.isEmpty(), "no tray host window");
    const Geometry panel = geometry(tray);
    click(tray, panel.height / 2, panel.height / 2, 3);
    QTest::qWait(500);
    screenshot("tray-menu");
    xdo({"key", "q"});

    QVERIFY2(m_client.waitForFinished(Fixtures::bound(10000)), qPrintable("the client did not end; " + seenNow()));
    QCOMPARE(m_client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_client.exitCode(), 0);
    QVERIFY(waitUntil("the service's DISCONNECT",
                      [&]() { return serviceLog().count("\"DISCONNECT\"") > disconnectsBefore; }, 15000));
    QVERIFY(waitUntil("the tunnel down", [this]() { return !ping(); }, 20000));
}

void tst_DesktopE2E::noPasswordInLogsOrProcessList()
{
    QVERIFY2(m_leaks.isEmpty(), qPrintable(m_leaks.join('\n')));
    QFile client(m_dir.filePath("client.out"));
    QVERIFY(client.open(QIODevice::ReadOnly));
    const QByteArray clientOut = client.readAll();
    QVERIFY(clientOut.contains("connectionStatusChanged: 2,0"));
    QFile keyfetch(m_sState + "/keyfetch.out");
    QVERIFY(keyfetch.open(QIODevice::ReadOnly));
    const QByteArray logs = serviceLog() + clientOut + keyfetch.readAll();
    for (const char *key : {"DEMO_ADMIN_PASSWORD", "DEMO_PASSWORD"})
        QVERIFY2(!logs.contains(demo(key).toUtf8()), qPrintable(key));
}

QTEST_MAIN(tst_DesktopE2E)
#include "tst_desktop_e2e.moc"
