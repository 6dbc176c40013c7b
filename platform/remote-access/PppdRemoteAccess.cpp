/*
 * Stores pppd entries as files, starts and ends PPTP connections, and answers polls about them.
 * Callers' threads only check arguments and touch the link table under the mutex; sessions are
 * created, hung up and destroyed by calls queued to the layer's own thread, which run in the order
 * they were posted. A session writes its progress back through recordState and recordProjection,
 * and status polls read those records. A link record lasts from dial until hangUp, even when its
 * session has already ended, so a failed dial can still be polled for its error.
 */
#include "PppdRemoteAccess.h"

#include "PppPeersFile.h"
#include "PppdSession.h"
#include "RouteCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
// pppd runs the pty command through a shell: its path may hold nothing a
// shell would read as more than a path.
bool isPlainPath(const QString &p_sPath)
{
    // At least one character is needed, so an empty path fails too. "/usr/sbin/pptp" passes;
    // "/opt/my tools/pptp" fails on the space, which a shell would take as the end of the program
    // name.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    return pattern.match(p_sPath).hasMatch();
}

// Longest secret pppd takes.
constexpr int kMaxPasswordBytes = 255;
} // namespace

PppdRemoteAccess::Options PppdRemoteAccess::defaultOptions()
{
    Options options;
    // Tests that run the whole service keep its entry out of /etc.
    options.peersDir = qEnvironmentVariable("TESSAL_PPP_PEERS_DIR", QStringLiteral("/etc/ppp/peers"));
    options.pppDevice = QStringLiteral("/dev/ppp");
    // The system folders only, as for openvpn: the service runs as root and
    // must not take a pppd, pptp or ip from a folder on someone's PATH.
    // Tests that run the whole service put their stand-ins in the one
    // folder that TESSAL_PPP_PROGRAM_DIR names.
    const QString testDir = qEnvironmentVariable("TESSAL_PPP_PROGRAM_DIR");
    options.programDirs = testDir.isEmpty()
        ? QStringList{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"),
                      QStringLiteral("/bin")}
        : QStringList{testDir};
    return options;
}

// The context object has no parent because Qt refuses to move an object that has one. It is moved
// before the thread starts, and calls queued to it then run in that thread's event loop.
PppdRemoteAccess::PppdRemoteAccess(const Options &p_options)
    : m_options(p_options)
    , m_pContext(new QObject)
{
    m_thread.setObjectName(QStringLiteral("remote-access"));
    m_pContext->moveToThread(&m_thread);
    m_thread.start();
}

PppdRemoteAccess::~PppdRemoteAccess()
{
    // Blocks until the layer's thread has deleted its sessions; dials queued earlier have run by
    // then, so their sessions are included. The layer must not be destroyed from a dial
    // notification: that runs on the same thread, which would then wait for itself.
    QMetaObject::invokeMethod(
        m_pContext,
        [this] {
            // Each session's destructor calls forgetSession, which changes m_sessions, so the loop
            // has to walk a copy.
            const auto sessions = m_sessions;
            qDeleteAll(sessions);
        },
        Qt::BlockingQueuedConnection);
    // The context is deleted only after the thread has ended, when no queued call can still be
    // using it.
    m_thread.quit();
    m_thread.wait();
    delete m_pContext;
}

QString PppdRemoteAccess::entryPath(const QString &p_sEntryName) const
{
    return QDir(m_options.peersDir).filePath(p_sEntryName);
}

QString PppdRemoteAccess::findProgram(const QString &p_sName) const
{
    // Qt searches PATH when the folder list is empty, so programDirs must name at least one folder
    // to keep PATH out.
    return QStandardPaths::findExecutable(p_sName, m_options.programDirs);
}

quint32 PppdRemoteAccess::validateEntryName(const QString &p_sEntryName)
{
    // The name is checked before it becomes part of a path. Success means valid and still free; a
    // stored entry gives AlreadyExists.
    if (!PppPeersFile::isValidEntryName(p_sEntryName))
        return Ras::InvalidName;
    return QFileInfo::exists(entryPath(p_sEntryName)) ? Ras::AlreadyExists : Ras::Success;
}

quint32 PppdRemoteAccess::getEntryProperties(const QString &p_sEntryName, Ras::Entry *p_pEntry)
{
    if (!p_pEntry)
        return Ras::InvalidParameter;
    // An empty name asks for the defaults and needs no file, so this test must precede the name
    // check.
    if (p_sEntryName.isEmpty()) {
        *p_pEntry = PppPeersFile::defaultEntry();
        return Ras::Success;
    }
    if (!PppPeersFile::isValidEntryName(p_sEntryName))
        return Ras::InvalidName;
    if (!QFileInfo::exists(entryPath(p_sEntryName)))
        return Ras::CannotFindPhonebookEntry;
    return PppPeersFile::read(entryPath(p_sEntryName), p_pEntry) ? Ras::Success : Ras::CannotOpenPhonebook;
}

quint32 PppdRemoteAccess::setEntryProperties(const QString &p_sEntryName, const Ras::Entry &p_entry)
{
    if (!PppPeersFile::isValidEntryName(p_sEntryName))
        return Ras::InvalidName;
    // pppd here dials PPTP only.
    if (p_entry.type != Ras::EntryTypeVpn
        || (p_entry.vpnStrategy != Ras::VpnStrategyDefault && p_entry.vpnStrategy != Ras::VpnStrategyPptpOnly))
        return Ras::WrongInfoSpecified;
    // mkpath also succeeds when the folder is already there, so only a folder that cannot be made
    // ends here.
    if (!QDir().mkpath(m_options.peersDir))
        return Ras::CannotOpenPhonebook;
    return PppPeersFile::write(entryPath(p_sEntryName), p_entry) ? Ras::Success : Ras::CannotWritePhonebook;
}

quint32 PppdRemoteAccess::getEntryDialParams(const QString &p_sEntryName, Ras::DialParams *p_pParams)
{
    if (!p_pParams)
        return Ras::InvalidParameter;
    if (!PppPeersFile::isValidEntryName(p_sEntryName))
        return Ras::InvalidName;
    if (!QFileInfo::exists(entryPath(p_sEntryName)))
        return Ras::CannotFindPhonebookEntry;
    // Nothing but the name is stored with an entry; above all no password.
    *p_pParams = Ras::DialParams();
    p_pParams->entryName = p_sEntryName;
    return Ras::Success;
}

quint32 PppdRemoteAccess::dialPrecondition(QString *p_psPppd, QString *p_psPptp) const
{
    // The two paths stay unset when the device is missing; callers may use them only on Success.
    if (!QFileInfo::exists(m_options.pppDevice))
        return Ras::DeviceDoesNotExist;
    *p_psPppd = findProgram(QStringLiteral("pppd"));
    *p_psPptp = findProgram(QStringLiteral("pptp"));
    if (p_psPppd->isEmpty() || p_psPptp->isEmpty() || !isPlainPath(*p_psPptp))
        return Ras::DeviceTypeDoesNotExist;
    return Ras::Success;
}

quint32 PppdRemoteAccess::dial(const Ras::DialParams &p_params, Ras::DialFunc p_pfnNotifier,
                               Ras::ConnectionHandle *p_pHandle)
{
    // Problems with the arguments are returned here and create no handle. Once a handle is given
    // out, later problems arrive through the notifier instead.
    if (!p_pfnNotifier || !p_pHandle)
        return Ras::InvalidParameter;
    if (!PppPeersFile::isValidEntryName(p_params.entryName))
        return Ras::InvalidName;
    if (!QFileInfo::exists(entryPath(p_params.entryName)))
        return Ras::CannotFindPhonebookEntry;
    QHostAddress server;
    // The limit counts UTF-8 bytes, not characters: 127 times "é" is 254 bytes and passes, 128
    // times is 256 and is refused.
    const QByteArray password = p_params.password.toUtf8();
    // setAddress takes literal addresses only, so a host name is refused. The server later becomes
    // part of the pty command, and toString gives it there as plain digits and dots.
    if (!server.setAddress(p_params.phoneNumber) || server.protocol() != QAbstractSocket::IPv4Protocol
        || p_params.userName.contains(QLatin1Char('\r')) || p_params.userName.contains(QLatin1Char('\n'))
        || p_params.userName.contains(QChar(0))
        || password.size() > kMaxPasswordBytes || password.contains('\0'))
        return Ras::WrongInfoSpecified;

    PppdSession::Launch launch;
    launch.optionsFile = entryPath(p_params.entryName);
    launch.server = server.toString();
    launch.user = p_params.userName;
    launch.entryName = p_params.entryName;
    launch.password = password;
    // Missing PPP support is a failed dial, not a refused one: it is
    // reported like any other dial error.
    launch.startError = dialPrecondition(&launch.pppd, &launch.pptp);

    Ras::ConnectionHandle handle;
    {
        QMutexLocker locker(&m_mutex);
        // Incremented before use, so the first handle is 1 and 0 stays free for "none".
        handle = ++m_hLastHandle;
        Link link;
        link.status.deviceType = QStringLiteral("vpn");
        link.status.deviceName = QStringLiteral("pptp");
        // The link must exist before the session starts: recordState returns false for an unknown
        // handle, and the session would take that as a hang-up.
        m_links.insert(handle, link);
    }
    *p_pHandle = handle;
    // The caller's handle is already set at this point, because the first notification can arrive
    // before dial returns.
    QMetaObject::invokeMethod(
        m_pContext,
        [this, handle, p_pfnNotifier, launch] {
            auto *session = new PppdSession(this, handle, p_pfnNotifier, launch);
            m_sessions.insert(handle, session);
            session->start();
        },
        Qt::QueuedConnection);
    return Ras::Success;
}

quint32 PppdRemoteAccess::hangUp(Ras::ConnectionHandle p_hConn)
{
    {
        QMutexLocker locker(&m_mutex);
        // Removing the link first makes the session's next record call return false, which
        // silences it before the queued hang-up runs. A second hangUp on the same handle gets
        // InvalidHandle.
        if (!m_links.remove(p_hConn))
            return Ras::InvalidHandle;
    }
    const int grace = m_options.hangUpGraceMs;
    QMetaObject::invokeMethod(
        m_pContext,
        [this, p_hConn, grace] {
            // The session may have ended by itself, for example after a failed dial; then there is
            // nothing left to stop.
            if (PppdSession *session = m_sessions.value(p_hConn))
                session->hangUp(grace);
        },
        Qt::QueuedConnection);
    return Ras::Success;
}

quint32 PppdRemoteAccess::getConnectStatus(Ras::ConnectionHandle p_hConn, Ras::ConnStatus *p_pStatus)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_links.constFind(p_hConn);
    if (it == m_links.constEnd())
        return Ras::InvalidHandle;
    if (p_pStatus)
        *p_pStatus = it->status;
    return Ras::Success;
}

quint32 PppdRemoteAccess::getProjectionInfo(Ras::ConnectionHandle p_hConn, Ras::PppIp *p_pProjection)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_links.constFind(p_hConn);
    if (it == m_links.constEnd())
        return Ras::InvalidHandle;
    // The peer's address is filled in only by recordProjection, so while it is empty the addresses
    // have not been negotiated yet.
    if (it->projection.serverIpAddress.isEmpty())
        return Ras::ProjectionNotComplete;
    if (p_pProjection)
        *p_pProjection = it->projection;
    return Ras::Success;
}

int PppdRemoteAccess::addRoute(const QHostAddress &p_network, int p_iPrefix, const QHostAddress &p_gateway,
                               QString *p_psCommand)
{
    return RouteCommand::add(findProgram(QStringLiteral("ip")), p_network, p_iPrefix, p_gateway,
                             m_options.routeTimeoutMs, p_psCommand);
}

bool PppdRemoteAccess::recordState(Ras::ConnectionHandle p_hConn, int p_iConnState, quint32 p_uiError)
{
    QMutexLocker locker(&m_mutex);
    // Looked up without inserting, so that a late report cannot bring back a link that was hung
    // up.
    const auto it = m_links.find(p_hConn);
    if (it == m_links.end())
        return false;
    it->status.connState = p_iConnState;
    it->status.error = p_uiError;
    return true;
}

bool PppdRemoteAccess::recordProjection(Ras::ConnectionHandle p_hConn, const QString &p_sLocal,
                                        const QString &p_sRemote)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_links.find(p_hConn);
    if (it == m_links.end())
        return false;
    it->projection.ipAddress = p_sLocal;
    it->projection.serverIpAddress = p_sRemote;
    return true;
}

void PppdRemoteAccess::forgetSession(Ras::ConnectionHandle p_hConn)
{
    // No lock is needed, as m_sessions is used on the layer's thread only.
    m_sessions.remove(p_hConn);
}
