#include "XSession.h"

#include "Fixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>


XSession::~XSession()
{
    stop();
}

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

bool XSession::fail(const QString &p_sReason)
{
    m_sError = p_sReason;
    stop();
    return false;
}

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

    // Xvfb picks a free display itself and writes its number.
    m_xvfb.start(QStringLiteral("setpriv"),
                 {"--pdeathsig", "TERM", "--", "Xvfb", "-displayfd", "1", "-screen", "0",
                  QStringLiteral("%1x%2x24").arg(p_screen.width()).arg(p_screen.height()), "-nolisten", "tcp"});
    if (!m_xvfb.waitForStarted(5000))
        return fail(QStringLiteral("Xvfb did not start"));
    QDeadlineTimer deadline(15000);
    while (!m_xvfb.canReadLine() && !deadline.hasExpired() && m_xvfb.state() == QProcess::Running)
        m_xvfb.waitForReadyRead(200);
    const QByteArray number = m_xvfb.readLine().trimmed();
    if (number.isEmpty())
        return fail(QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(m_xvfb.readAllStandardError()));
    m_sDisplay = QStringLiteral(":") + QString::fromLatin1(number);

    // The window manager is up once it answers for the current desktop. On a
    // busy machine it may take a while, and one that ended on its way up is
    // started once more; what it said goes into the failure.
    bool managed = false;
    QByteArray said;
    m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
    // Without an event loop here, QProcess learns of the end by polling.
    auto ended = [this] {
        return m_windowManager.state() == QProcess::NotRunning || m_windowManager.waitForFinished(0);
    };
    for (int attempt = 0; attempt < 2 && !managed; ++attempt) {
        if (!startGuarded(m_windowManager, QStringLiteral("openbox"), {}))
            return fail(QStringLiteral("openbox did not start"));
        for (QDeadlineTimer wait(30000);
             !managed && !wait.hasExpired() && !ended(); QThread::msleep(100)) {
            QProcess query;
            query.setProcessEnvironment(environment());
            query.start(QStringLiteral("xdotool"), {"get_desktop"});
            managed = query.waitForFinished(5000) && query.exitCode() == 0;
        }
        if (!managed && ended())
            said += m_windowManager.readAll();
        else if (!managed)
            break; // running but silent past the time limit
    }
    if (!managed)
        return fail(QStringLiteral("openbox did not manage the screen: ") + QString::fromLocal8Bit(said));

    if (p_boWithTray) {
        if (!startGuarded(m_tray, QStringLiteral("trayer"),
                          {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
                           "--transparent", "false", "--tint", "0x404040", "--SetDockType", "true"}))
            return fail(QStringLiteral("trayer did not start"));
        QByteArray panel;
        for (QDeadlineTimer wait(15000); panel.isEmpty() && !wait.hasExpired(); QThread::msleep(100))
            panel = run(QStringLiteral("xdotool"), {"search", "--class", "trayer"});
        if (panel.isEmpty())
            return fail(QStringLiteral("trayer showed no panel"));
    }
    return true;
}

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

QByteArray XSession::run(const QString &p_sProgram, const QStringList &p_arguments, int p_iMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(p_sProgram, p_arguments);
    if (!process.waitForFinished(p_iMs)) {
        process.kill();
        process.waitForFinished(3000);
        return QByteArray();
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
               ? process.readAllStandardOutput().trimmed()
               : QByteArray();
}

QByteArray XSession::waitForWindow(const QString &p_sTitlePattern, int p_iMs) const
{
    QByteArray id;
    for (QDeadlineTimer deadline(p_iMs); id.isEmpty() && !deadline.hasExpired(); QThread::msleep(100))
        id = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", p_sTitlePattern}).split('\n').value(0);
    return id;
}

bool XSession::screenshot(const QString &p_sFile) const
{
    QFile::remove(p_sFile);
    run(QStringLiteral("/usr/bin/import"), {"-window", "root", p_sFile}, 30000);
    return QFileInfo(p_sFile).size() > 0;
}
