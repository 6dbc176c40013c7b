#pragma once

#include <QString>
#include <functional>
#include <sys/types.h>

class QTcpSocket;

// Who may drive the service over its loopback servers: a local process that
// runs as root or as a member of the group "tessal" (root only when that
// group does not exist).
namespace LocalAccess {

inline const QString kGroupName = QStringLiteral("tessal");

// The uid of the process at the other end of an accepted loopback TCP
// connection, read from the kernel's socket table; -1 when not found. Only
// a live connection whose end a process still owns counts: once the peer
// has closed its socket, the kernel lists that end for a while as uid 0.
long peerUid(const QTcpSocket *p_pSocket);

// Same lookup from plain addresses (IPv4, host byte order), for tests and
// callers without a socket object. The table text defaults to /proc/net/tcp.
long uidOfConnection(quint32 p_uiPeerAddr, quint16 p_uiPeerPort,
                     quint32 p_uiLocalAddr, quint16 p_uiLocalPort,
                     const QByteArray &p_baTable);

// True for root and for members (primary or supplementary) of "tessal".
bool isUidAllowed(long p_lUid);

// The gid of "tessal", or -1 when the group does not exist.
long tessalGroupId();

// Convenience: peerUid + isUidAllowed.
bool isPeerAllowed(const QTcpSocket *p_pSocket);

// Runs p_fn with the rights of the local user p_lUid: its uid, primary gid
// and supplementary groups from the user database apply to every file that
// p_fn opens, so it can read exactly what that user could. For root, and
// for the service's own uid, p_fn runs as it is. False (p_fn not run) when
// the user is unknown or its identity cannot be taken.
bool runAs(long p_lUid, const std::function<void()> &p_fn);

} // namespace LocalAccess
