#include "BoundedFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BoundedFile {

namespace {

bool failWith(QString *p_psError, const QString &p_sReason)
{
    if (p_psError)
        *p_psError = p_sReason;
    return false;
}

QString systemError(int p_iErrno)
{
    return QString::fromLocal8Bit(std::strerror(p_iErrno));
}

} // namespace

bool read(const QString &p_sPath, QByteArray *p_pData, QString *p_psError)
{
    if (p_pData)
        p_pData->clear();
    // Whatever keeps the file from being opened, a reader without root's
    // rights gets one reason: missing and unreadable look the same.
    const bool privileged = ::geteuid() == 0;
    auto unreadable = [&](const QString &p_sReason) {
        return failWith(p_psError, privileged ? p_sReason : kCannotBeRead);
    };
    // O_PATH finds the file without opening it: no driver or FIFO sees an
    // open before the type is known.
    const int pathFd = ::open(QFile::encodeName(p_sPath).constData(), O_PATH | O_CLOEXEC);
    if (pathFd < 0)
        return unreadable(systemError(errno));
    struct stat st;
    if (::fstat(pathFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(pathFd);
        return unreadable(QStringLiteral("not a regular file"));
    }
    // The file that was checked is opened through its descriptor, not by
    // the path again (which may name something else by now); the open
    // checks the reader's right to read it.
    const int fd = ::open((QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(pathFd)).constData(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const int openError = errno;
    ::close(pathFd);
    if (fd < 0)
        return unreadable(systemError(openError));
    const QString tooLarge = QStringLiteral("larger than 1 MiB");
    if (st.st_size > kMaxBytes) {
        ::close(fd);
        return failWith(p_psError, tooLarge);
    }
    QByteArray data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return failWith(p_psError, systemError(err));
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<int>(n));
        // The file may grow while it is read.
        if (data.size() > kMaxBytes) {
            ::close(fd);
            return failWith(p_psError, tooLarge);
        }
    }
    ::close(fd);
    if (p_pData)
        *p_pData = data;
    return true;
}

} // namespace BoundedFile
