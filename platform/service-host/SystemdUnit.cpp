/*
 * Writes, removes and looks up a service's systemd unit file, and tells systemd about the change
 * where it is running. Paths are built from the service name by the same functions throughout, so
 * install, uninstall and isInstalled agree on the file. Failures come back as text, with an empty
 * string for success.
 */
#include "SystemdUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

namespace SystemdUnit {

namespace {

// With TESSAL_SYSTEMD_UNIT_DIR set, only files are touched and systemctl is not called, even on a
// host that runs systemd.
bool systemdRunning()
{
    return QFileInfo::exists(QStringLiteral("/run/systemd/system"))
        && qEnvironmentVariableIsEmpty("TESSAL_SYSTEMD_UNIT_DIR");
}

// Reports no outcome, so callers' results speak of the unit file alone. A child still running
// after 30 seconds is killed when p is destroyed.
void systemctl(const QStringList &p_slArgs)
{
    QProcess p;
    p.start(QStringLiteral("systemctl"), p_slArgs);
    if (p.waitForStarted(5000))
        p.waitForFinished(30000);
}

} // namespace

QString unitDir()
{
    const QString dir = qEnvironmentVariable("TESSAL_SYSTEMD_UNIT_DIR");
    return dir.isEmpty() ? QStringLiteral("/etc/systemd/system") : dir;
}

QString unitFileName(const QString &p_sServiceName)
{
    // "My Service" becomes "my-service.service", by the same mapping as the control socket's name.
    QString name;
    for (const QChar c : p_sServiceName)
        name += c.isLetterOrNumber() ? c.toLower() : QLatin1Char('-');
    return name + QStringLiteral(".service");
}

QString unitPath(const QString &p_sServiceName)
{
    return unitDir() + QLatin1Char('/') + unitFileName(p_sServiceName);
}

QString render(const QString &p_sTemplate, const QString &p_sExecutable,
               const QString &p_sDescription, bool p_boAutoStart, const QString &p_sAccount)
{
    QString text = p_sTemplate;
    text.replace(QStringLiteral("@DESCRIPTION@"), p_sDescription);
    text.replace(QStringLiteral("@EXEC@"), p_sExecutable);
    text.replace(QStringLiteral("@USER@"),
                 p_sAccount.isEmpty() ? QString() : QStringLiteral("User=") + p_sAccount);
    // Without this line the unit names no target to be enabled for, which matches install()
    // skipping "enable" for a manual start.
    text.replace(QStringLiteral("@WANTED_BY@"),
                 p_boAutoStart ? QStringLiteral("WantedBy=multi-user.target") : QString());
    return text;
}

QString install(const QString &p_sServiceName, const QString &p_sUnitText, bool p_boAutoStart)
{
    if (!QDir().mkpath(unitDir()))
        return QStringLiteral("cannot create %1").arg(unitDir());
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // existing unit as it was.
    QSaveFile file(unitPath(p_sServiceName));
    if (!file.open(QIODevice::WriteOnly) || file.write(p_sUnitText.toUtf8()) < 0 || !file.commit())
        return file.errorString();
    QFile::setPermissions(unitPath(p_sServiceName),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (systemdRunning()) {
        // systemd has to reread its units before it is asked to enable this one. Enabling does not
        // start the service now, only at boot.
        systemctl({QStringLiteral("daemon-reload")});
        if (p_boAutoStart)
            systemctl({QStringLiteral("enable"), unitFileName(p_sServiceName)});
    }
    return QString();
}

QString uninstall(const QString &p_sServiceName)
{
    if (!isInstalled(p_sServiceName))
        return QStringLiteral("it is not installed");
    // Done while the file still exists, because disable reads its install section; --now also
    // stops the service.
    if (systemdRunning())
        systemctl({QStringLiteral("disable"), QStringLiteral("--now"), unitFileName(p_sServiceName)});
    if (!QFile::remove(unitPath(p_sServiceName)))
        return QStringLiteral("cannot remove %1").arg(unitPath(p_sServiceName));
    if (systemdRunning())
        systemctl({QStringLiteral("daemon-reload")});
    return QString();
}

bool isInstalled(const QString &p_sServiceName)
{
    return QFileInfo::exists(unitPath(p_sServiceName));
}

} // namespace SystemdUnit
