/*
 * Carries out the desktop tasks with /proc, QProcess, an autostart entry and the user's browser.
 * The constructor fixes an absolute program folder, from which the paths of the maintenance tool
 * and of the autostarted client are built, so neither depends on the current folder.
 * checkForUpdates blocks its caller until the tool ends or its time is up, while startUpdater and
 * startDetached leave their programs running on their own.
 */
#include "LinuxDesktop.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

const QString LinuxDesktop::kAutostartName = QStringLiteral("TessalStartupLauncher.desktop");
const QString LinuxDesktop::kToolName = QStringLiteral("TessalTool");
const QString LinuxDesktop::kClientName = QStringLiteral("TessalClient");

LinuxDesktop::LinuxDesktop(const QString &p_sBinFolder, int p_iToolTimeoutMs)
    : m_sBinFolder(QDir::cleanPath(QFileInfo(p_sBinFolder).absoluteFilePath()))
    , m_iToolTimeoutMs(p_iToolTimeoutMs)
{
}

int LinuxDesktop::countProcesses(const QString &p_sImageName)
{
    const uint me = geteuid();
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        // Process folders have purely numeric names; this skips others such as "self" and "sys".
        entry.toUInt(&isPid);
        if (!isPid)
            continue;
        const QString folder = QStringLiteral("/proc/") + entry;
        // The folder belongs to the process's user; others' processes
        // (and their executables) are none of ours.
        if (QFileInfo(folder).ownerId() != me)
            continue;
        QString exe = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
        // A program replaced while it runs reads "<path> (deleted)".
        if (exe.endsWith(QStringLiteral(" (deleted)")))
            exe.chop(10);
        // The target is empty when the link cannot be read, for example because the process has
        // ended since the listing.
        if (!exe.isEmpty() && QFileInfo(exe).fileName() == p_sImageName)
            ++count;
    }
    return count;
}

QString LinuxDesktop::maintenanceToolPath() const
{
    // cleanPath resolves the ".." in the text: "/opt/app/bin" gives "/opt/app/TessalTool".
    return QDir::cleanPath(m_sBinFolder + QStringLiteral("/../") + kToolName);
}

bool LinuxDesktop::checkForUpdates()
{
    QProcess tool;
    bool failed = false;
    // Connected before start() so that a tool that cannot be started is noticed too.
    QObject::connect(&tool, &QProcess::errorOccurred, [&failed](QProcess::ProcessError) { failed = true; });
    tool.start(maintenanceToolPath(), {QStringLiteral("--checkupdates")}, QIODevice::ReadWrite);
    // The tool sees the end of its input at once and cannot wait for an answer.
    tool.closeWriteChannel();
    // waitForFinished also returns false when the tool never started or has already ended, so the
    // state tells a real timeout apart. Only then is there a process to kill, and the second wait
    // collects it before QProcess is destroyed.
    if (!tool.waitForFinished(m_iToolTimeoutMs) && tool.state() != QProcess::NotRunning) {
        // Over its time: end it rather than leave it behind.
        failed = true;
        tool.kill();
        tool.waitForFinished(3000);
    }
    if (failed || tool.exitStatus() != QProcess::NormalExit) {
        qDebug() << "Error checking for updates";
        return false;
    }
    const QByteArray output = tool.readAllStandardOutput();
    if (tool.exitCode() == 0 && !output.isEmpty())
        return true;
    qDebug() << "No updates available";
    return false;
}

bool LinuxDesktop::startUpdater()
{
    return QProcess::startDetached(maintenanceToolPath(), {QStringLiteral("--updater")});
}

QString LinuxDesktop::autostartFile() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + kAutostartName;
}

bool LinuxDesktop::isAutostartEnabled() const
{
    return QFileInfo::exists(autostartFile());
}

QString LinuxDesktop::execArgument(const QString &p_sPath)
{
    // Desktop entry rules: a quoted argument escapes " ` $ and \ with a
    // backslash; the value's own escape turns each backslash into two; a
    // literal % is written %%.
    QString quoted;
    for (const QChar c : p_sPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // This must follow the quoting loop, so that the backslashes added there are doubled as well:
    // "$" becomes "\$" and then "\\$", and a single backslash ends up as four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool LinuxDesktop::setAutostart(bool p_boEnabled)
{
    const QString file = autostartFile();
    // Switching off what is already off counts as success.
    if (!p_boEnabled)
        return !QFileInfo::exists(file) || QFile::remove(file);

    // The entry starts the installed client by its absolute path, whatever
    // folder the session starts in.
    const QString program = m_sBinFolder + QLatin1Char('/') + kClientName;
    // A line break in the path would end the Exec line and turn the rest into a line of its own.
    if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r')))
        return false;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file, and the real entry is replaced only by commit(). A
    // failed write makes commit() return false and leaves an earlier entry as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=TessalClient\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execArgument(program));
    out.write(entry.toUtf8());
    return out.commit();
}

bool LinuxDesktop::openUrl(const QUrl &p_url)
{
    // Checked before the desktop is asked, because QDesktopServices also opens other schemes, such
    // as local files.
    if (!isWebLink(p_url))
        return false;
    return QDesktopServices::openUrl(p_url);
}

bool LinuxDesktop::startDetached(const QString &p_sProgram, const QStringList &p_arguments)
{
    if (p_sProgram.isEmpty())
        return false;
    return QProcess::startDetached(p_sProgram, p_arguments);
}
