#pragma once

// Clients of the service that run as another local user, the way an attacker
// on the same machine would: each runs in a forked child that takes the
// user's uid, gid and supplementary groups before it opens a socket, so the
// kernel (and the service) see that user at the other end. The children use
// plain system calls only. Needs root.
#include <QByteArray>
#include <QVector>

#include <sys/types.h>

namespace OtherUser {

struct Identity
{
    uid_t uid = 65534;
    gid_t gid = 65534;
    QVector<gid_t> groups;
};

// The user "nobody", in no group of its own.
inline Identity nobody()
{
    return Identity();
}

// Connects to 127.0.0.1:p_uiPort, writes p_baRequest and closes at once,
// p_iTimes times. False when the child could not run or connect.
bool writeAndClose(const Identity &p_identity, quint16 p_uiPort, const QByteArray &p_baRequest, int p_iTimes);

// Connects, writes p_baRequest and reads until p_baUntil has arrived, the
// server closed, or p_iTimeoutMs passed; gives what arrived. p_pboConnected
// (when given) tells whether the connection was made at all.
QByteArray exchange(const Identity &p_identity, quint16 p_uiPort, const QByteArray &p_baRequest,
                    const QByteArray &p_baUntil, int p_iTimeoutMs = 10000, bool *p_pboConnected = nullptr);

// Up to p_iCount connections to 127.0.0.1:p_uiPort opened one after the
// other by one child (until one is not made within two seconds), each sent
// p_baFirstBytes, and held until this object goes away.
class HeldConnections
{
public:
    HeldConnections(const Identity &p_identity, quint16 p_uiPort, int p_iCount, const QByteArray &p_baFirstBytes);
    ~HeldConnections();
    // Waits until the child has made its connection attempts; the number
    // it got connected (-1 when it failed).
    int waitUntilOpened();

private:
    HeldConnections(const HeldConnections &) = delete;
    HeldConnections &operator=(const HeldConnections &) = delete;
    pid_t m_pid = -1;
    int m_iReport = -1;
    int m_iHold = -1;
};

} // namespace OtherUser
