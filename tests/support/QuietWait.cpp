#include "QuietWait.h"

#include <QAbstractSocket>
#include <QNetworkReply>
#include <QTest>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace QuietWait {

bool networkIdle(const QObject *p_pOwner, int p_iTimeoutMs)
{
    // Looked at after the event loop had a turn at least once, so that
    // released replies are gone and answers already received are handled.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return QTest::qWaitFor([p_pOwner] { return p_pOwner->findChildren<QNetworkReply *>().isEmpty(); },
                           p_iTimeoutMs);
}

namespace {

// Bytes the kernel holds for the socket in one direction; -1 when unknown.
int kernelQueue(const QAbstractSocket *p_pSocket, unsigned long p_uiRequest)
{
    const qintptr fd = p_pSocket->socketDescriptor();
    if (fd < 0)
        return 0; // closed: nothing comes or goes any more
    int bytes = 0;
    return ::ioctl(int(fd), p_uiRequest, &bytes) == 0 ? bytes : -1;
}

// Everything written is in the kernel and acknowledged by the peer's.
bool allSent(const QAbstractSocket *p_pSocket)
{
    return p_pSocket->bytesToWrite() == 0 && kernelQueue(p_pSocket, SIOCOUTQ) == 0;
}

} // namespace

bool allRead(const QAbstractSocket *p_pSocket)
{
    return p_pSocket->bytesAvailable() == 0 && kernelQueue(p_pSocket, SIOCINQ) == 0;
}

bool linkDrained(const QAbstractSocket *p_pOne, const QAbstractSocket *p_pOther)
{
    return allSent(p_pOne) && allSent(p_pOther) && allRead(p_pOne) && allRead(p_pOther);
}

} // namespace QuietWait
