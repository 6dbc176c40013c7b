#include "IRemoteAccess.h"

#include "PppdRemoteAccess.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>

QString IRemoteAccess::errorString(quint32 p_uiError)
{
    static const QHash<quint32, QString> texts = {
        {Ras::Success, QStringLiteral("No error")},
        {Ras::InvalidHandle, QStringLiteral("The connection handle is not valid")},
        {Ras::InvalidParameter, QStringLiteral("A parameter is not valid")},
        {Ras::InvalidName, QStringLiteral("The entry name is not valid")},
        {Ras::AlreadyExists, QStringLiteral("The entry already exists")},
        {Ras::BufferTooSmall, QStringLiteral("The buffer is too small")},
        {Ras::WrongInfoSpecified,
         QStringLiteral("The dial parameters are not valid: the server must be an IPv4 address, the user "
                        "name a single line and the password at most 255 bytes")},
        {Ras::DeviceDoesNotExist,
         QStringLiteral("This system's kernel has no PPP support (no usable /dev/ppp): PPTP cannot be dialled")},
        {Ras::DeviceTypeDoesNotExist, QStringLiteral("pppd or pptp is not installed")},
        {Ras::CannotOpenPhonebook, QStringLiteral("The phone book cannot be opened")},
        {Ras::CannotFindPhonebookEntry, QStringLiteral("The phone-book entry cannot be found")},
        {Ras::CannotWritePhonebook, QStringLiteral("The phone-book entry cannot be written")},
        {Ras::Disconnection, QStringLiteral("The connection was terminated")},
        {Ras::RemoteDisconnection, QStringLiteral("The connection was closed by the remote computer")},
        {Ras::RequestTimeout, QStringLiteral("The remote computer stopped responding")},
        {Ras::FromDevice, QStringLiteral("pppd failed; its messages are in the service log")},
        {Ras::NoAnswer, QStringLiteral("The remote computer did not respond")},
        {Ras::AuthenticationFailure,
         QStringLiteral("Access was denied because the user name or password was not accepted")},
        {Ras::ProjectionNotComplete, QStringLiteral("The link's addresses have not been negotiated yet")},
    };
    const auto it = texts.constFind(p_uiError);
    return it != texts.constEnd() ? *it : QStringLiteral("Remote access error %1").arg(p_uiError);
}

namespace {
QMutex s_instanceLock;
IRemoteAccess *s_pOverride = nullptr;
IRemoteAccess *s_pSystem = nullptr;

// Runs when the application object goes: links still up are closed and the
// layer's thread is stopped before the process tears down Qt.
void releaseSystemInstance()
{
    IRemoteAccess *system;
    {
        QMutexLocker locker(&s_instanceLock);
        system = s_pSystem;
        s_pSystem = nullptr;
    }
    delete system;
}
} // namespace

IRemoteAccess *IRemoteAccess::instance()
{
    QMutexLocker locker(&s_instanceLock);
    if (s_pOverride)
        return s_pOverride;
    // Made on first use and kept while the application object lives.
    if (!s_pSystem) {
        s_pSystem = new PppdRemoteAccess(PppdRemoteAccess::defaultOptions());
        qAddPostRoutine(releaseSystemInstance);
    }
    return s_pSystem;
}

void IRemoteAccess::setInstance(IRemoteAccess *p_pRemoteAccess)
{
    QMutexLocker locker(&s_instanceLock);
    s_pOverride = p_pRemoteAccess;
}
