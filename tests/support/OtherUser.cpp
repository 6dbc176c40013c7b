/*
 * Talks to a loopback TCP port under another user's identity, by switching user in a forked child
 * so that the test process keeps its own. writeAndClose() and exchange() return after their child
 * has ended, and exchange() receives the answer through a pipe. HeldConnections keeps its child
 * alive with the connections open: one pipe reports how many were made, and closing the other
 * tells the child to finish.
 */
#include "OtherUser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace OtherUser {

namespace {

// Everything below runs in the forked child: system calls only, on memory
// prepared before the fork.

bool becomeUser(const Identity &p_identity, const gid_t *p_pGroups, size_t p_uiGroups)
{
    // The order matters: once the uid is given up, the process may no longer change its groups or
    // gid. Setting the real, effective and saved ids leaves no way back.
    return ::setgroups(p_uiGroups, p_pGroups) == 0 && ::setresgid(p_identity.gid, p_identity.gid, p_identity.gid) == 0
        && ::setresuid(p_identity.uid, p_identity.uid, p_identity.uid) == 0;
}

int connectTo(quint16 p_uiPort, bool p_boNonBlocking)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (p_boNonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(p_uiPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect usually ends in EINPROGRESS, so the caller has to wait for the socket
    // to become writable and then read SO_ERROR.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        && !(p_boNonBlocking && errno == EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int p_iFd, const char *p_pData, size_t p_uiSize)
{
    // write() may take only a part: if 600 of 1000 bytes go, the loop continues with the remaining
    // 400.
    while (p_uiSize > 0) {
        const ssize_t n = ::write(p_iFd, p_pData, p_uiSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p_pData += n;
        p_uiSize -= static_cast<size_t>(n);
    }
    return true;
}

qint64 nowMs()
{
    // The monotonic clock keeps deadlines right when the system time is changed.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::vector<gid_t> groupsOf(const Identity &p_identity)
{
    // This allocates, so it is called before fork(): in the child, a lock another thread held on
    // the allocator would stay locked.
    return std::vector<gid_t>(p_identity.groups.cbegin(), p_identity.groups.cend());
}

int waitFor(pid_t p_pid)
{
    int status = 0;
    while (::waitpid(p_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gives -1, which no exit code can be.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool writeAndClose(const Identity &p_identity, quint16 p_uiPort, const QByteArray &p_baRequest, int p_iTimes)
{
    const std::vector<gid_t> groups = groupsOf(p_identity);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The child leaves through _exit(), so the parent's exit handlers and copied output
        // buffers do not run or flush twice.
        if (!becomeUser(p_identity, groups.data(), groups.size()))
            ::_exit(3);
        for (int i = 0; i < p_iTimes; ++i) {
            const int fd = connectTo(p_uiPort, false);
            if (fd < 0)
                ::_exit(4);
            writeAll(fd, p_baRequest.constData(), static_cast<size_t>(p_baRequest.size()));
            ::close(fd);
        }
        ::_exit(0);
    }
    return waitFor(pid) == 0;
}

QByteArray exchange(const Identity &p_identity, quint16 p_uiPort, const QByteArray &p_baRequest,
                    const QByteArray &p_baUntil, int p_iTimeoutMs, bool *p_pboConnected)
{
    if (p_pboConnected)
        *p_pboConnected = false;
    const std::vector<gid_t> groups = groupsOf(p_identity);
    // Allocated before the fork for the child to search in; its size also limits the answer to 1
    // MiB.
    std::vector<char> seen(1024 * 1024);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return QByteArray();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return QByteArray();
    }
    if (pid == 0) {
        ::close(out[0]);
        if (!becomeUser(p_identity, groups.data(), groups.size()))
            ::_exit(3);
        const int fd = connectTo(p_uiPort, false);
        if (fd < 0)
            ::_exit(4);
        writeAll(fd, p_baRequest.constData(), static_cast<size_t>(p_baRequest.size()));
        // Set once, so the limit covers the whole answer and not each read.
        const qint64 deadline = nowMs() + p_iTimeoutMs;
        size_t have = 0;
        for (;;) {
            const qint64 left = deadline - nowMs();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            const ssize_t n = ::read(fd, seen.data() + have, seen.size() - have);
            if (n <= 0)
                break;
            // Passed on at once, so the parent also gets what arrived before a timeout.
            writeAll(out[1], seen.data() + have, static_cast<size_t>(n));
            have += static_cast<size_t>(n);
            // The whole answer so far is searched, because the awaited text may be split between
            // two reads.
            if (!p_baUntil.isEmpty()
                && ::memmem(seen.data(), have, p_baUntil.constData(), static_cast<size_t>(p_baUntil.size())))
                break;
            if (have == seen.size())
                break;
        }
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray got;
    char buf[4096];
    // Read to the end before waiting for the child: an answer larger than the pipe would block the
    // child's write, and both would wait forever. The end comes when the child exits, as the
    // parent has closed its own write end.
    for (;;) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got.append(buf, static_cast<int>(n));
    }
    ::close(out[0]);
    const int code = waitFor(pid);
    // Also true when no answer came in time, since the child exits with 0 once it has connected.
    if (p_pboConnected)
        *p_pboConnected = code == 0;
    return got;
}

HeldConnections::HeldConnections(const Identity &p_identity, quint16 p_uiPort, int p_iCount,
                                 const QByteArray &p_baFirstBytes)
{
    const std::vector<gid_t> groups = groupsOf(p_identity);
    std::vector<pollfd> fds(static_cast<size_t>(p_iCount));
    int report[2];
    int hold[2];
    // Close-on-exec keeps programs the test starts meanwhile from inheriting the pipe ends, which
    // would delay the end of file the other side waits for.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        // Stays -1 when the user switch fails, as distinct from 0 for no connection made.
        int opened = -1;
        if (becomeUser(p_identity, groups.data(), groups.size())) {
            // One after the other, as the service takes them: a connection
            // that is not made within two seconds ends the series.
            opened = 0;
            for (pollfd &p : fds) {
                p = pollfd{connectTo(p_uiPort, true), POLLOUT, 0};
                int error = 0;
                socklen_t len = sizeof error;
                // A failed connect makes the socket writable too, so only SO_ERROR tells whether
                // it succeeded.
                if (p.fd < 0 || ::poll(&p, 1, 2000) != 1
                    || ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
                    break;
                ++opened;
                writeAll(p.fd, p_baFirstBytes.constData(), static_cast<size_t>(p_baFirstBytes.size()));
            }
        }
        writeAll(report[1], reinterpret_cast<const char *>(&opened), sizeof opened);
        char c;
        // Nothing is written to this pipe: read() returns 0 once the parent's end is closed, and
        // the exit then closes all connections. The child closed its own copy of the write end, or
        // this would never end.
        while (::read(hold[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    if (m_pid < 0) {
        ::close(report[0]);
        ::close(hold[1]);
        return;
    }
    m_iReport = report[0];
    m_iHold = hold[1];
}

HeldConnections::~HeldConnections()
{
    if (m_iReport >= 0)
        ::close(m_iReport);
    // Must come before waitFor(), because the child ends only when this pipe closes.
    if (m_iHold >= 0)
        ::close(m_iHold);
    if (m_pid > 0)
        waitFor(m_pid);
}

// Blocks until the child has made its series. Call it once: there is a single report, and the
// child keeps its pipe end open while it holds the connections, so a second read would wait.
int HeldConnections::waitUntilOpened()
{
    int opened = -1;
    if (m_iReport < 0)
        return -1;
    size_t got = 0;
    while (got < sizeof opened) {
        const ssize_t n = ::read(m_iReport, reinterpret_cast<char *>(&opened) + got, sizeof opened - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        got += static_cast<size_t>(n);
    }
    return opened;
}

} // namespace OtherUser
