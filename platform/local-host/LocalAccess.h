#pragma once

#include <QString>
#include <sys/types.h>

class QTcpSocket;

// Who may drive the service over its loopback servers: a local process that
// runs as root or as a member of the group "tessal" (root only when that
// group does not exist).
namespace LocalAccess {

inline const QString kGroupName = QStringLiteral("tessal");

// The uid of the process at the other end of an accepted loopback TCP
// connection, read from the kernel's socket table; -1 when not found.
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

} // namespace LocalAccess
