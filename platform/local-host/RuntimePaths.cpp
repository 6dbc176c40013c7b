/*
 * Finds the service's runtime folder and makes sure, on each call, that it belongs to the
 * effective user and is closed to group and others.
 */
#include "RuntimePaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace RuntimePaths {

bool ensurePrivateDir(const QString &p_sPath)
{
    const QByteArray path = QFile::encodeName(p_sPath);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        // mkdir makes the last part only; mkpath also makes missing parents, with a mode that
        // follows the umask, which the chmod below narrows for p_sPath itself.
        if (!QDir().mkpath(p_sPath))
            return false;
    }
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

QString runtimeDir()
{
    QString dir = qEnvironmentVariable("TESSAL_RUNTIME_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral("/run/tessal");
    return ensurePrivateDir(dir) ? QDir::cleanPath(dir) : QString();
}

} // namespace RuntimePaths
