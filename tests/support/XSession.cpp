/*
 * Runs a private X display for tests: Xvfb as the server, openbox as window manager and, on
 * request, trayer as the system tray. start() brings them up in that order, since the later
 * programs need the display number that Xvfb reports, and polls with xdotool until the window
 * manager and the tray answer. A failure on the way goes through fail(), which keeps the reason
 * and stops what was started. After that, waitForWindow(), visibleWindows() and screenshot() reach
 * the display through run(), whose environment() carries m_sDisplay.
 */
#include "XSession.h"

#include "Fixtures.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>


XSession::~XSession()
{
    stop();
}

// Gives the first program not found, or a null string when nothing is missing. import is checked
// by its full path because screenshot() calls it by that path.
QString XSession::missingProgram(bool p_boWithTray)
{
    QStringList programs = {"Xvfb", "openbox", "xdotool", "setpriv"};
    if (p_boWithTray)
        programs << "trayer";
    for (const QString &program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return program;
    }
    return QFileInfo::exists("/usr/bin/import") ? QString() : QStringLiteral("/usr/bin/import");
}

QString XSession::artifactsFolder()
{
    const QString folder = qEnvironmentVariable("TESSAL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    return folder;
}

// The reason arrives as finished text, so what it says about a process was read before stop() ends
// that process.
bool XSession::fail(const QString &p_sReason)
{
    m_sError = p_sReason;
    stop();
    return false;
}

// setpriv replaces itself with the program, so p_process holds the program's own PID. True means
// that setpriv started; a program that cannot run shows up later as an early end.
bool XSession::startGuarded(QProcess &p_process, const QString &p_sProgram, const QStringList &p_arguments)
{
    // The program ends with this process, also when a test is killed.
    p_process.setProcessEnvironment(environment());
    p_process.start(QStringLiteral("setpriv"), QStringList{"--pdeathsig", "TERM", "--", p_sProgram} + p_arguments);
    return p_process.waitForStarted(5000);
}

bool XSession::start(const QSize &p_screen, bool p_boWithTray)
{
    const QString missing = missingProgram(p_boWithTray);
    if (!missing.isEmpty())
        return fail(missing + QStringLiteral(" is not installed"));
    const int budget = Fixtures::bound(60000);
    const QDeadlineTimer whole(budget);
    // Caps one step's wait by what remains of the whole budget: with 3000 ms left, left(5000)
    // gives 3000, and after the deadline it gives 0.
    auto left = [&whole](int p_iMs) { return int(qBound<qint64>(0, whole.remainingTime(), p_iMs)); };

    // Xvfb picks a free display itself and writes its number. The window
    // manager is up once it answers for the current desktop. On a busy
    // machine it may take a while, and one that ended on its way up is
    // started once more; what it said goes into the failure. One that
    // cannot open the display at all gets a new server: a server of
    // another test that has just ended on the same display number can
    // take the new one's socket with it as it goes.
    bool managed = false;
    QString said;
    m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
    // Without an event loop here, QProcess learns of the end by polling.
    auto ended = [this] {
        return m_windowManager.state() == QProcess::NotRunning || m_windowManager.waitForFinished(0);
    };
    for (int server = 0; server < 3 && !managed && !whole.hasExpired(); ++server) {
        // The window manager goes before the server it depends on, and both must have ended before
        // their QProcess objects can be started again.
        if (server > 0) {
            Fixtures::stop(m_windowManager);
            Fixtures::stop(m_xvfb);
        }
        // With -displayfd 1 Xvfb writes the number to its standard output, where readLine() picks
        // it up; 99 becomes the display :99.
        m_xvfb.start(QStringLiteral("setpriv"),
                     {"--pdeathsig", "TERM", "--", "Xvfb", "-displayfd", "1", "-screen", "0",
                      QStringLiteral("%1x%2x24").arg(p_screen.width()).arg(p_screen.height()), "-nolisten", "tcp"});
        QString why;
        const QByteArray number =
            Fixtures::readLine(m_xvfb, QStringLiteral("Xvfb's display number"), left(20000), &why);
        if (number.isEmpty())
            return fail(QStringLiteral("Xvfb gave no display: ") + why);
        m_sDisplay = QStringLiteral(":") + QString::fromLatin1(number);
        said += QStringLiteral("\non %1:").arg(m_sDisplay);

        for (int attempt = 0; attempt < 2 && !managed; ++attempt) {
            if (!startGuarded(m_windowManager, QStringLiteral("openbox"), {}))
                return fail(QStringLiteral("openbox did not start: ") + Fixtures::describe(m_windowManager));
            while (!managed && !whole.hasExpired() && !ended()) {
                // Tested with isNull(), as a success without output still counts as an answer.
                managed = !run(QStringLiteral("xdotool"), {"get_desktop"}, left(5000), &why).isNull();
                if (!managed)
                    QThread::msleep(100);
            }
            if (!managed)
                said += QStringLiteral("\n") + Fixtures::describe(m_windowManager) + QStringLiteral("; xdotool: ") + why;
            if (!managed && !ended())
                break; // running but silent past the time limit
        }
        // A new server is tried only when the window manager ended; one that still runs here has
        // used up the budget.
        if (!managed && !ended())
            break;
    }
    if (!managed)
        return fail(QStringLiteral("openbox did not manage the screen within %1 ms:%2").arg(budget).arg(said));

    if (p_boWithTray) {
        if (!startGuarded(m_tray, QStringLiteral("trayer"),
                          {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
                           "--transparent", "false", "--tint", "0x404040", "--SetDockType", "true"}))
            return fail(QStringLiteral("trayer did not start: ") + Fixtures::describe(m_tray));
        QByteArray panel;
        // The tray shares the budget with the steps above, so a slow window manager leaves it less
        // time.
        while (panel.isEmpty() && !whole.hasExpired()) {
            panel = run(QStringLiteral("xdotool"), {"search", "--class", "trayer"}, left(5000));
            if (panel.isEmpty())
                QThread::msleep(100);
        }
        if (panel.isEmpty())
            return fail(QStringLiteral("trayer showed no panel within %1 ms; windows: %2; %3")
                            .arg(budget)
                            .arg(visibleWindows().join(QStringLiteral(", ")), Fixtures::describe(m_tray)));
    }
    return true;
}

// Ends the clients before the server they are connected to. fail() and the destructor call it too,
// so it must work when only some of the programs were started, or none.
void XSession::stop()
{
    Fixtures::stop(m_tray);
    Fixtures::stop(m_windowManager);
    Fixtures::stop(m_xvfb);
    m_sDisplay.clear();
}

QProcessEnvironment XSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_sDisplay);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// Null stands for a failure (time-out, crash or non-zero exit code), and an empty but non-null
// array for a success that printed nothing; start() and screenshot() rely on the difference.
// *p_psError is written only on failure.
QByteArray XSession::run(const QString &p_sProgram, const QStringList &p_arguments, int p_iMs,
                         QString *p_psError) const
{
    const int ms = Fixtures::bound(p_iMs);
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(p_sProgram, p_arguments);
    const bool finished = process.waitForFinished(ms);
    if (!finished) {
        process.kill();
        process.waitForFinished(3000);
    }
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        const QByteArray output = process.readAllStandardOutput().trimmed();
        return output.isNull() ? QByteArray("") : output;
    }
    if (p_psError) {
        *p_psError = QStringLiteral("%1 %2: %3")
                         .arg(p_sProgram, p_arguments.join(QLatin1Char(' ')),
                              finished ? Fixtures::describe(process)
                                       : QStringLiteral("did not end within %1 ms").arg(ms));
    }
    return QByteArray();
}

QStringList XSession::visibleWindows() const
{
    // A report, not a wait: 5 s for all of it.
    const QDeadlineTimer deadline(5000);
    auto left = [&deadline] { return int(qMax<qint64>(1, deadline.remainingTime())); };
    QStringList titles;
    const QList<QByteArray> ids =
        run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", ""}, left()).split('\n');
    for (const QByteArray &id : ids) {
        if (id.isEmpty())
            continue;
        // Checked before a title is added: 20 titles are listed in full, and any further window
        // ids become a single "...".
        if (titles.size() == 20 || deadline.hasExpired()) {
            titles << QStringLiteral("...");
            break;
        }
        const QByteArray title = run(QStringLiteral("xdotool"), {"getwindowname", id}, left());
        if (!title.isEmpty())
            titles << QStringLiteral("\"%1\"").arg(QString::fromUtf8(title));
    }
    return titles;
}

// Polls until a window matches or the time runs out, giving each search at most 5 s of what
// remains. xdotool prints one id per line and the first is taken, so ids 123 and 456 give 123. On
// a time-out the result is empty.
QByteArray XSession::waitForWindow(const QString &p_sTitlePattern, int p_iMs) const
{
    const int ms = Fixtures::bound(p_iMs);
    const QDeadlineTimer deadline(ms);
    QByteArray id;
    while (id.isEmpty() && !deadline.hasExpired()) {
        id = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", p_sTitlePattern},
                 int(qBound<qint64>(1, deadline.remainingTime(), 5000)))
                 .split('\n')
                 .value(0);
        if (id.isEmpty())
            QThread::msleep(100);
    }
    if (id.isEmpty()) {
        const QStringList seen = visibleWindows();
        qWarning().noquote() << QStringLiteral("no visible window titled /%1/ on %2 within %3 ms; visible: %4")
                                    .arg(p_sTitlePattern, m_sDisplay)
                                    .arg(ms)
                                    .arg(seen.isEmpty() ? QStringLiteral("none") : seen.join(QStringLiteral(", ")));
    }
    return id;
}

bool XSession::screenshot(const QString &p_sFile, int p_iMs) const
{
    // An earlier picture must go first, or the size check below could pass on it when import
    // writes nothing.
    QFile::remove(p_sFile);
    QString why;
    if (run(QStringLiteral("/usr/bin/import"), {"-window", "root", p_sFile}, p_iMs, &why).isNull()) {
        qWarning().noquote() << "no screenshot" << p_sFile << "of" << m_sDisplay << "-" << why;
        return false;
    }
    if (QFileInfo(p_sFile).size() == 0) {
        qWarning().noquote() << "no screenshot" << p_sFile << "of" << m_sDisplay << "- import wrote nothing";
        return false;
    }
    return true;
}
