#pragma once

#include <QtGlobal>

class QAbstractSocket;
class QObject;

// Waiting for "nothing more is on its way" without sleeping a fixed time:
// a test that proves something did not happen first waits until whatever
// could still make it happen is over.
namespace QuietWait {

// Waits until no network reply of a QNetworkAccessManager below p_pOwner is
// left: every request sent so far has been answered, and its handler has
// released the reply. Replies are released with deleteLater once handled, so
// by then their answers have been acted on. False when the time runs out.
bool networkIdle(const QObject *p_pOwner, int p_iTimeoutMs = 5000);

// Whether the socket has read every byte its peer has sent so far: nothing
// waits for it in the kernel or in its own buffer.
bool allRead(const QAbstractSocket *p_pSocket);

// Whether nothing travels between two connected local sockets: each has
// handed all it wrote to the kernel, the other side's kernel has taken it
// (acknowledged), and each has read everything.
bool linkDrained(const QAbstractSocket *p_pOne, const QAbstractSocket *p_pOther);

} // namespace QuietWait
