#include "LocalAccess.h"

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QtEndian>

#include <grp.h>
#include <pwd.h>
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
        if (f.size() < 8)
            continue;
        if (f.at(1) == wantLocal && f.at(2) == wantRemote) {
            bool ok = false;
            const long uid = f.at(7).toLong(&ok);
            return ok ? uid : -1;
        }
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
    if (gid < 0)
        return false;

    struct passwd pw;
    struct passwd *result = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(static_cast<uid_t>(p_lUid), &pw, buf.data(), buf.size(), &result) != 0 || !result)
        return false;
    if (static_cast<long>(result->pw_gid) == gid)
        return true;

    int count = 64;
    std::vector<gid_t> groups(count);
    if (getgrouplist(result->pw_name, result->pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        if (getgrouplist(result->pw_name, result->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i)
        if (static_cast<long>(groups[i]) == gid)
            return true;
    return false;
}

bool isPeerAllowed(const QTcpSocket *p_pSocket)
{
    return isUidAllowed(peerUid(p_pSocket));
}

} // namespace LocalAccess
