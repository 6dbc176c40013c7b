#include "LocalAccess.h"

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QtEndian>

#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace LocalAccess {

namespace {

// /proc/net/tcp prints an IPv4 address as the 32-bit value in memory order,
// i.e. the network-order bytes read as a little-endian number on x86.
QByteArray procAddress(quint32 p_uiAddr, quint16 p_uiPort)
{
    const quint32 networkOrder = qToBigEndian(p_uiAddr);
    const quint32 asPrinted = qFromLittleEndian(networkOrder);
    return QByteArray::number(asPrinted, 16).rightJustified(8, '0').toUpper() + ':'
        + QByteArray::number(p_uiPort, 16).rightJustified(4, '0').toUpper();
}

// The state column of a connection that both ends still hold.
const QByteArray kEstablished = QByteArrayLiteral("01");

struct Account
{
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// The primary gid and all groups of a uid; false when the uid is unknown.
bool accountOf(long p_lUid, Account *p_pAccount)
{
    struct passwd pw;
    struct passwd *result = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(static_cast<uid_t>(p_lUid), &pw, buf.data(), buf.size(), &result) != 0 || !result)
        return false;
    p_pAccount->gid = result->pw_gid;
    int count = 64;
    p_pAccount->groups.resize(static_cast<size_t>(count));
    if (getgrouplist(result->pw_name, result->pw_gid, p_pAccount->groups.data(), &count) < 0) {
        p_pAccount->groups.resize(static_cast<size_t>(count));
        if (getgrouplist(result->pw_name, result->pw_gid, p_pAccount->groups.data(), &count) < 0)
            return false;
    }
    p_pAccount->groups.resize(static_cast<size_t>(count));
    return true;
}

} // namespace

long uidOfConnection(quint32 p_uiPeerAddr, quint16 p_uiPeerPort,
                     quint32 p_uiLocalAddr, quint16 p_uiLocalPort,
                     const QByteArray &p_baTable)
{
    // The peer's own entry has the peer's address as its local address and
    // ours as its remote address; its owner is the peer's uid.
    const QByteArray wantLocal = procAddress(p_uiPeerAddr, p_uiPeerPort);
    const QByteArray wantRemote = procAddress(p_uiLocalAddr, p_uiLocalPort);
    const QList<QByteArray> lines = p_baTable.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).simplified().split(' ');
        if (f.size() < 10 || f.at(1) != wantLocal || f.at(2) != wantRemote)
            continue;
        // An end that its process has closed (FIN_WAIT, TIME_WAIT, ...) or
        // that no process holds (inode 0) names nobody: the kernel gives
        // such entries uid 0.
        if (f.at(3) != kEstablished || f.at(9) == "0")
            continue;
        bool ok = false;
        const long uid = f.at(7).toLong(&ok);
        return ok ? uid : -1;
    }
    return -1;
}

long peerUid(const QTcpSocket *p_pSocket)
{
    if (!p_pSocket)
        return -1;
    bool ok4 = false;
    const quint32 peer = p_pSocket->peerAddress().toIPv4Address(&ok4);
    bool okLocal = false;
    const quint32 local = p_pSocket->localAddress().toIPv4Address(&okLocal);
    if (!ok4 || !okLocal)
        return -1;
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return uidOfConnection(peer, p_pSocket->peerPort(), local, p_pSocket->localPort(), f.readAll());
}

long tessalGroupId()
{
    struct group grp;
    struct group *result = nullptr;
    std::vector<char> buf(16384);
    if (getgrnam_r(kGroupName.toLocal8Bit().constData(), &grp, buf.data(), buf.size(), &result) != 0
        || !result)
        return -1;
    return static_cast<long>(result->gr_gid);
}

bool isUidAllowed(long p_lUid)
{
    if (p_lUid == 0)
        return true;
    if (p_lUid < 0)
        return false;
    const long gid = tessalGroupId();
    Account account;
    if (gid < 0 || !accountOf(p_lUid, &account))
        return false;
    if (static_cast<long>(account.gid) == gid)
        return true;
    for (const gid_t group : account.groups)
        if (static_cast<long>(group) == gid)
            return true;
    return false;
}

bool isPeerAllowed(const QTcpSocket *p_pSocket)
{
    return isUidAllowed(peerUid(p_pSocket));
}

bool runAs(long p_lUid, const std::function<void()> &p_fn)
{
    if (p_lUid < 0)
        return false;
    if (p_lUid == 0 || static_cast<uid_t>(p_lUid) == ::geteuid()) {
        p_fn();
        return true;
    }
    Account account;
    if (!accountOf(p_lUid, &account))
        return false;
    const uid_t uid = static_cast<uid_t>(p_lUid);
    bool ran = false;
    try {
        // A thread of its own takes the user's identity and ends with it.
        // The raw system calls change this thread only; the C library's
        // wrappers would change every thread of the service.
        std::thread worker([&] {
            if (::syscall(SYS_setgroups, account.groups.size(), account.groups.data()) != 0
                || ::syscall(SYS_setresgid, account.gid, account.gid, account.gid) != 0
                || ::syscall(SYS_setresuid, uid, uid, uid) != 0)
                return;
            ran = true;
            p_fn();
        });
        worker.join();
    } catch (const std::system_error &) {
        return false;
    }
    return ran;
}

} // namespace LocalAccess
