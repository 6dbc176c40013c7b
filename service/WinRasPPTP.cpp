/*
 * Runs one PPTP link through the remote-access layer as a small state machine, with its state
 * changes going through onPptpStateChanged. A dial returns at once; progress then arrives in
 * rasDialFunc, which finds the dialer by connection handle and emits a signal, so the main thread
 * does the acting. Once connected, the link gets its routes and a poll timer watches for its loss.
 * Two locks are involved: a dialer's own mutex guards its state, and s_mapLock guards the handle
 * map and hand-over data shared by all dialers. Code holding a dialer's mutex may take s_mapLock,
 * but not the reverse.
 */
#include "WinRasPPTP.h"

#include <QDateTime>
#include <QDebug>
#include <QMutex>
#include <QWaitCondition>

#include <algorithm>

QMap<Ras::ConnectionHandle, WinRasPPTP *> WinRasPPTP::rasConnectionMap;

namespace {

const QString kEntryName = QStringLiteral("TessalPPTP");

// Guards rasConnectionMap and the hand-over state below; it is never held
// together with a dialer's mutex on the layer's thread.
QMutex s_mapLock;

// Reports that arrive while a dial has not yet returned its handle are kept
// here and handed over once the handle is known.
struct EarlyReport
{
    // These are the arguments of rasDialFunc as they came, so a replayed report is treated like
    // one delivered directly.
    Ras::ConnectionHandle hRasConn;
    uint eventType;
    int rasConnState;
    uint error;
    uint extendedError;
};
QList<EarlyReport> s_earlyReports;
// Above zero from just before a dial until registerConnection; only in that span are reports for
// unknown handles kept.
int s_iDialsInProgress = 0;

// Reports being handed to a dialer right now; a dialer going away waits for
// them so that none reaches a destroyed object.
int s_iReportsInFlight = 0;
QWaitCondition s_reportsDone;

} // namespace

// The poll timer is only prepared here and starts when a link is up. A phone-book failure is just
// logged and the object is still built; connectPptp reads the entry's dial parameters itself
// before dialling.
WinRasPPTP::WinRasPPTP(QObject *p_pParent)
    : QObject(p_pParent)
    , m_pRas(IRemoteAccess::instance())
    , m_sEntryName(kEntryName)
    , m_PollTimer(this)
{
    // Auto connection: an emission on the layer's thread is queued here.
    connect(this, &WinRasPPTP::sigRasDialCallback, this, &WinRasPPTP::RasDialCallback);
    m_PollTimer.setInterval(kPollIntervalMs);
    connect(&m_PollTimer, &QTimer::timeout, this, &WinRasPPTP::CheckConnection);
    ensurePhonebookEntry();
}

WinRasPPTP::~WinRasPPTP()
{
    // Neither hangs up nor removes routes; it only stops reports reaching it.
    QMutexLocker locker(&s_mapLock);
    // Searches by value, since a handle stays in the map when its hang-up failed and there may be
    // more than one. Erasing comes before the wait below, so that no new report can find this
    // dialer.
    for (auto it = rasConnectionMap.begin(); it != rasConnectionMap.end();) {
        if (it.value() == this)
            it = rasConnectionMap.erase(it);
        else
            ++it;
    }
    // The wait gives up s_mapLock while it sleeps, which rasDialFunc needs to count itself out.
    // The count covers all dialers, so this may also wait for another dialer's report.
    while (s_iReportsInFlight > 0)
        s_reportsDone.wait(&s_mapLock);
}

QString WinRasPPTP::rasStateText(int p_eRasConnState)
{
    // Indexed by the state number, so the order must not change: state 5 gives "Authenticating",
    // and 23 is the last one covered. Larger values fall through to the checks for Connected and
    // Disconnected.
    static const char *const texts[] = {
        "Opening port", "Port opened", "Connecting device", "Device connected", "All devices connected",
        "Authenticating", "Authentication notify", "Retrying authentication", "Authentication callback",
        "Change password", "Projection phase started", "Negotiating speed", "Authentication acknowledge",
        "Retrying Authentication", "Authentication complete", "Preparing for callback", "Waiting for modem reset",
        "Waiting for callback", "Projection completed", "Starting authentication", "Callback complete",
        "Logon to the network", "Subentry connected", "Subentry disconnected",
    };
    if (p_eRasConnState >= 0 && p_eRasConnState < int(sizeof(texts) / sizeof(texts[0])))
        return QString::fromLatin1(texts[p_eRasConnState]);
    if (p_eRasConnState == Ras::Connected)
        return QStringLiteral("Connection completed");
    if (p_eRasConnState == Ras::Disconnected)
        return QStringLiteral("Disconnecting");
    return QStringLiteral("Unknown Status");
}

QString WinRasPPTP::settingsProblem(const PptpConnectionSettings &p_settings)
{
    if (p_settings.server.protocol() != QAbstractSocket::IPv4Protocol)
        return QStringLiteral("the server is not an IPv4 address");
    for (int i = 0; i < p_settings.subnets.size(); ++i) {
        const auto parsed = QHostAddress::parseSubnet(p_settings.subnets.at(i));
        // The position, not the text: a misplaced password may sit there.
        if (parsed.first.protocol() != QAbstractSocket::IPv4Protocol || parsed.second < 0 || parsed.second > 32)
            return QStringLiteral("subnet %1 of the list is not an IPv4 subnet").arg(i + 1);
    }
    return QString();
}

bool WinRasPPTP::ensurePhonebookEntry()
{
    // Success here means the name is still free, so it leads to creation like
    // CannotFindPhonebookEntry. An entry that exists is left untouched: changing the values below
    // has no effect where the entry was already created.
    const quint32 result = m_pRas->validateEntryName(m_sEntryName);
    if (result == Ras::AlreadyExists) {
        qInfo() << "TESSAL PPTP interface found";
        return true;
    }
    if (result != Ras::Success && result != Ras::CannotFindPhonebookEntry) {
        qCritical() << "can't retrive RAS Dial parameter for " << m_sEntryName << " connection";
        return false;
    }
    qInfo() << "TESSAL PPTP interface not found, create it";
    Ras::Entry entry;
    // The empty name asks for default properties, which are then adjusted, so fields not set below
    // keep what the layer supplied.
    const quint32 readResult = m_pRas->getEntryProperties(QString(), &entry);
    if (readResult != Ras::Success && readResult != Ras::BufferTooSmall) {
        qCritical() << "RasGetEntryProperties(1) error " << readResult;
        return false;
    }
    entry.type = Ras::EntryTypeVpn;
    entry.vpnStrategy = Ras::VpnStrategyPptpOnly;
    entry.netProtocols = Ras::NetProtocolIp;
    entry.encryptionType = Ras::EncryptionOptional;
    entry.deviceType = QStringLiteral("vpn");
    // Clears one bit, sets another and keeps the rest as read. Without the default gateway option,
    // general traffic stays off the tunnel; only the subnets given to addRoutes are sent through
    // it.
    entry.options = (entry.options & ~Ras::OptionRemoteDefaultGateway) | Ras::OptionDisableLcpExtensions;
    entry.redialCount = 1;
    entry.redialPause = 60;
    const quint32 writeResult = m_pRas->setEntryProperties(m_sEntryName, entry);
    if (writeResult != Ras::Success) {
        qCritical() << "RasSetEntryProperties error " << writeResult;
        return false;
    }
    qInfo() << "Create interface " << m_sEntryName;
    return true;
}

bool WinRasPPTP::connectPptp(const PptpConnectionSettings &p_settings)
{
    QMutexLocker locker(&m_Mutex);
    // Both refusals come before anything is changed, so a refused call leaves the live link's
    // settings and handle alone.
    const QString problem = settingsProblem(p_settings);
    if (!problem.isEmpty()) {
        qCritical().noquote() << QStringLiteral("PPTP connection refused: %1").arg(problem);
        return false;
    }
    // A second dial would leave the live link unowned.
    if (m_iCurrState == PptpConnecting || m_iCurrState == PptpConnected) {
        qCritical() << "PPTP connection refused: connection" << m_Settings.name << "is still up";
        return false;
    }
    // A failed dial keeps its handle; end it before dialling again.
    if (m_iCurrState == PptpError)
        onPptpStateChanged(PptpDisconnected);

    // Replaced only after a failed dial has been ended above, so that the signal for that ending
    // still carries the old connection's name.
    m_Settings = p_settings;
    Ras::DialParams params;
    if (m_pRas->getEntryDialParams(m_sEntryName, &params) != Ras::Success) {
        qDebug().noquote() << QDateTime::currentDateTime().toString()
                                  + QStringLiteral(": ConnectPptp can't retrive RAS Dial parameter for \"")
                                  + m_sEntryName + QStringLiteral("\" connection");
        return false;
    }
    params.entryName = m_sEntryName;
    params.phoneNumber = m_Settings.server.toString();
    params.userName = m_Settings.user;
    params.password = m_Settings.password;
    qDebug() << "@@@ RasDialParam: " << m_Settings.server.toString();
    qDebug() << "@@@ RasDialParam: [" << params.entryName << "," << params.phoneNumber << "," << params.userName
             << "]";

    {
        // Counted before dial() because the layer may report before it has returned the handle.
        // registerConnection takes the count back on success and failure alike, so each increment
        // needs exactly one such call.
        QMutexLocker mapLocker(&s_mapLock);
        ++s_iDialsInProgress;
    }
    m_hRasConn = 0;
    Ras::ConnectionHandle handle = 0;
    const quint32 result = m_pRas->dial(params, &WinRasPPTP::rasDialFunc, &handle);
    params.password.fill(QChar(0));
    if (result == Ras::Success)
        m_hRasConn = handle;
    registerConnection(result == Ras::Success ? handle : 0);
    if (result != Ras::Success) {
        // The handle is 0 and the dialer is already disconnected, so this neither hangs up nor
        // emits a signal; the caller learns of the failure from the return value.
        onPptpStateChanged(PptpDisconnected);
        qCritical() << "RasDial failed (error " << result << ")";
        qInfo().noquote() << QStringLiteral("RasDial: %1").arg(m_pRas->errorString(result));
        return false;
    }
    return true;
}

// Ends the hand-over phase of one dial; a handle of 0 means the dial failed and nothing is
// registered. The replay is queued while s_mapLock is held, which keeps the order: if states 0 and
// 1 came early, they are in the event queue before state 2 can find the dialer.
void WinRasPPTP::registerConnection(Ras::ConnectionHandle p_hRasConn)
{
    QMutexLocker mapLocker(&s_mapLock);
    if (p_hRasConn != 0) {
        rasConnectionMap.insert(p_hRasConn, this);
        // Queued behind nothing the layer sends later: its later reports
        // find the handle only after this lock is released.
        for (const EarlyReport &report : qAsConst(s_earlyReports)) {
            if (report.hRasConn != p_hRasConn)
                continue;
            QMetaObject::invokeMethod(
                this,
                [this, report] {
                    RasDialCallback(report.eventType, report.rasConnState, report.error, report.extendedError);
                },
                Qt::QueuedConnection);
        }
        // Drops only the reports just handed over; the others may belong to a dial that still
        // waits for its handle.
        s_earlyReports.erase(std::remove_if(s_earlyReports.begin(), s_earlyReports.end(),
                                            [p_hRasConn](const EarlyReport &r) { return r.hRasConn == p_hRasConn; }),
                             s_earlyReports.end());
    }
    // With no dial left, remaining reports have no dialer to go to, for example those of a dial
    // that failed.
    if (--s_iDialsInProgress == 0)
        s_earlyReports.clear();
}

// Called by the layer, possibly on its own thread. The in-flight count is raised before s_mapLock
// is released, which keeps the destructor waiting while the dialer is used. The lock must be
// released before taking the dialer's mutex: connectPptp takes the two in the opposite order, and
// holding both here could deadlock.
void WinRasPPTP::rasDialFunc(Ras::ConnectionHandle p_hRasConn, quint32 p_uiEventType, int p_eRasConnState,
                             quint32 p_dwError, quint32 p_dwExtendedError)
{
    QMutexLocker mapLocker(&s_mapLock);
    WinRasPPTP *dialer = rasConnectionMap.value(p_hRasConn);
    if (!dialer) {
        if (s_iDialsInProgress > 0)
            s_earlyReports.append({p_hRasConn, p_uiEventType, p_eRasConnState, p_dwError, p_dwExtendedError});
        return;
    }
    ++s_iReportsInFlight;
    mapLocker.unlock();
    {
        QMutexLocker dialerLocker(&dialer->m_Mutex);
        emit dialer->sigRasDialCallback(p_uiEventType, p_eRasConnState, p_dwError, p_dwExtendedError);
    }
    mapLocker.relock();
    if (--s_iReportsInFlight == 0)
        s_reportsDone.wakeAll();
}

void WinRasPPTP::RasDialCallback(uint p_uiEventType, int p_eRasConnState, uint p_dwErrorCode,
                                 uint p_ewExtendedError)
{
    Q_UNUSED(p_uiEventType)
    QMutexLocker locker(&m_Mutex);
    const QString errorText = p_dwErrorCode != 0 ? m_pRas->errorString(p_dwErrorCode) : QString();
    qInfo().noquote() << QStringLiteral("[RasDial] State: %1 (%2), ErrCode %3, ExtErrCode: %4, ErrDesc: %5")
                             .arg(p_eRasConnState)
                             .arg(rasStateText(p_eRasConnState))
                             .arg(p_dwErrorCode)
                             .arg(p_ewExtendedError)
                             .arg(errorText);
    // Disconnected is tested first, so it wins even when an error code comes with it. Otherwise a
    // nonzero error gives PptpError, and without one each state but Connected counts as
    // PptpConnecting: state 5 with error 0 is connecting, with error 691 it is an error.
    int state;
    if (p_eRasConnState == Ras::Disconnected)
        state = PptpDisconnected;
    else if (p_dwErrorCode != 0)
        state = PptpError;
    else
        state = p_eRasConnState == Ras::Connected ? PptpConnected : PptpConnecting;
    onPptpStateChanged(state);
}

// Callers hold m_Mutex. A repeated state only updates m_iReqState, so the many progress reports of
// one dial, all mapped to PptpConnecting, give a single signal.
void WinRasPPTP::onPptpStateChanged(int p_iState)
{
    m_iReqState = p_iState;
    if (p_iState == m_iCurrState)
        return;
    qDebug().noquote() << QStringLiteral("PPTP STATE %1 --> %2").arg(m_iCurrState).arg(p_iState);
    m_iPrevState = m_iCurrState;
    m_iCurrState = p_iState;

    if (p_iState == PptpConnected) {
        Ras::PppIp projection;
        const quint32 result = m_pRas->getProjectionInfo(m_hRasConn, &projection);
        const QHostAddress server(projection.serverIpAddress);
        if (result == Ras::Success && server.protocol() == QAbstractSocket::IPv4Protocol) {
            // The address negotiated for the server's end of the link becomes the next hop, so
            // this must precede addRoutes. If the query fails, the gateway that came with the
            // settings stays in use.
            m_Settings.gateway = server;
            qDebug() << "@@@ pptp server address " << projection.serverIpAddress;
        } else {
            qDebug() << "@@@ RasGetProjectionInfo error " << result;
        }
        // The flag is cleared only on disconnecting, so a link that goes from connected to
        // connecting and back does not get its routes twice.
        if (!m_boRoutesAdded)
            addRoutes(m_Settings);
        m_PollTimer.start(kPollIntervalMs);
    } else if (p_iState == PptpDisconnected) {
        m_PollTimer.stop();
        if (m_hRasConn != 0) {
            // The handle leaves the map only after a successful hang-up; until then its reports
            // still reach this dialer.
            if (m_pRas->hangUp(m_hRasConn) == Ras::Success) {
                QMutexLocker mapLocker(&s_mapLock);
                rasConnectionMap.remove(m_hRasConn);
            }
        }
        m_boRoutesAdded = false;
    }
    // Sent last, when routes and timer are already set, and with m_Mutex held. The mutex is
    // recursive, so a directly connected slot may call GetState.
    emit PptpStatusChanged(m_Settings.name, m_iCurrState);
}

bool WinRasPPTP::addRoutes(const PptpConnectionSettings &p_settings)
{
    if (p_settings.gateway.protocol() != QAbstractSocket::IPv4Protocol) {
        // No next hop: "via" with nothing after it would only fail.
        if (!p_settings.subnets.isEmpty())
            qWarning().noquote() << QStringLiteral("PPTP routes not added: no IPv4 gateway");
    } else {
        for (const QString &subnet : p_settings.subnets) {
            const auto parsed = QHostAddress::parseSubnet(subnet);
            QString command;
            // A failing route is only logged with its command and status; the remaining subnets
            // are still tried.
            const int status = m_pRas->addRoute(parsed.first, parsed.second, p_settings.gateway, &command);
            qDebug().noquote() << command + QStringLiteral(" -> ") + QString::number(status);
        }
    }
    // Set whatever the outcome, also without a gateway, so routes are attempted once per
    // connection.
    m_boRoutesAdded = true;
    return true;
}

void WinRasPPTP::CheckConnection()
{
    QMutexLocker locker(&m_Mutex);
    Ras::ConnStatus status;
    // A failed query counts as a lost link, since the handle can no longer be followed.
    const quint32 result = m_pRas->getConnectStatus(m_hRasConn, &status);
    if (result != Ras::Success) {
        qDebug().noquote() << QStringLiteral("CheckConnection: err %1").arg(result);
        m_RasConnStatus.connState = Ras::Disconnected;
        onPptpStateChanged(PptpDisconnected);
        return;
    }
    qDebug().noquote() << QStringLiteral("CheckConnection: %1 --> %2").arg(m_RasConnStatus.connState).arg(status.connState);
    // The link may drop before the first poll: a connected dialer that
    // polls "disconnected" has lost it, whatever was polled before.
    if (status.connState == Ras::Disconnected
        && (m_RasConnStatus.connState == Ras::Connected || m_iCurrState == PptpConnected))
        onPptpStateChanged(PptpDisconnected);
    // Kept for the next poll, which compares against it; it must therefore be stored after the
    // check above.
    m_RasConnStatus = status;
}

bool WinRasPPTP::disconnectPptp(QString p_sName)
{
    Q_UNUSED(p_sName)
    QMutexLocker locker(&m_Mutex);
    if (m_iCurrState == PptpDisconnected)
        return false;
    // The state change does the hanging up and stops the timer. It also cancels a dial that is
    // still connecting and ends one left in PptpError. The result of the hang-up itself is not
    // passed on.
    onPptpStateChanged(PptpDisconnected);
    return true;
}

int WinRasPPTP::GetState(QString *p_psName)
{
    // One lock covers both values, so name and state belong together. The name is that of the last
    // settings accepted for dialling, also after disconnecting, and empty before the first.
    QMutexLocker locker(&m_Mutex);
    if (p_psName)
        *p_psName = m_Settings.name;
    return m_iCurrState;
}
