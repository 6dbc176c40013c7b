/*
 * Drives the VPN and the PPTP link inside it through a nested Qt state machine. Reports of
 * VpnTcpClient reach the slots here, which turn them into the class's own signals; those fire the
 * transitions, and the handlers of entered and exited states send the next command and update
 * m_status. ConnectVpn and ConnectPptp leave the wanted ids in m_status as pending before they
 * signal, and the connecting states use them up. A signal without a transition from an active
 * state has no effect, so late or repeated reports mostly fall away by themselves.
 */
#include "ConnectionManager.h"

#include "ControlProtocol.h"
#include "DataManager.h"
#include "GatewayObject.h"
#include "ObjectType.h"
#include "PptpAccountStore.h"
#include "PptpState.h"
#include "RestApiManager.h"
#include "StateWithTimeout.h"
#include "SubnetObject.h"
#include "VpnObject.h"
#include "VpnState.h"
#include "VpnTcpClient.h"

#include <QDebug>
#include <QHostAddress>

namespace {

// The steps of connecting have no time-out of their own: the connecting
// state's covers them all.
constexpr int kNoStepTimeout = 0;

// A connection name that is a whole number of at least 1 names the VPN or
// gateway; anything else leaves the id as it is.
ObjectId idFromName(const QString &p_sName)
{
    bool ok = false;
    const ObjectId id = p_sName.toLongLong(&ok);
    // "42" gives 42, while "0", "-3" and "42a" all give -1.
    return ok && id >= 1 ? id : -1;
}

} // namespace

ConnectionManager::ConnectionManager(QObject *p_pParent)
    : ConnectionManager(Timeouts(), p_pParent)
{
}

ConnectionManager::ConnectionManager(const Timeouts &p_timeouts, QObject *p_pParent)
    : QObject(p_pParent)
    , m_timeouts(p_timeouts)
{
    VpnTcpClient *client = VpnTcpClient::instance();
    connect(client, &VpnTcpClient::PptpStateEvent, this, &ConnectionManager::_PptpStateChanged);
    connect(client, &VpnTcpClient::VpnStateEvent, this, &ConnectionManager::_VpnStateChanged);
    connect(client, &VpnTcpClient::ServerMessage, this, &ConnectionManager::_ServiceMessage);
    connect(client, &VpnTcpClient::CommandError, this, &ConnectionManager::_CommandError);
    connect(client, &VpnTcpClient::CommandRefused, this, &ConnectionManager::_CommandRefused);
    // Tells a DISCONNECTED report about this attempt from one left over from the previous
    // connection; _VpnStateChanged reads it.
    connect(client, &VpnTcpClient::ConnectAccepted, this, [this]() { m_boAttemptAccepted = true; });

    // One shot for each entry into the disconnected PPTP state. The time-out is wired straight to
    // the request signal, so it acts just like a connect request.
    m_pptpRetryTimer.setSingleShot(true);
    connect(&m_pptpRetryTimer, &QTimer::timeout, this, &ConnectionManager::_PptpConnectRequest);

    // A machine that stops is started again from the service-disconnected state, whose entry
    // handler finds out from the client whether the service is reachable.
    connect(&m_machine, &QStateMachine::runningChanged, this, [this](bool p_boRunning) {
        if (p_boRunning)
            return;
        m_machine.stop();
        m_machine.setInitialState(m_pServiceDisconnected);
        m_machine.start();
    });
    connect(&m_machine, &QState::activeChanged, this, &ConnectionManager::DumpConfiguration);
    buildStates();
}

ConnectionManager::~ConnectionManager()
{
    // No restart while the machine goes away with us.
    disconnect(&m_machine, nullptr, this, nullptr);
}

// The state itself emits the time-out signal, so the transition can only fire while that state is
// active.
void ConnectionManager::addTimeout(StateWithTimeout *p_pState, QAbstractState *p_pTarget)
{
    p_pState->addTransition(p_pState, &StateWithTimeout::MyStateTimeout, p_pTarget);
}

// The states have to exist first, because the later steps use their pointers.
void ConnectionManager::buildStates()
{
    createStates();
    addServiceAndVpnTransitions();
    addPptpTransitions();
    connectVpnActions();
    connectPptpActions();
}

// The parent given to each state makes the nesting, and a transition of a parent applies whichever
// of its children is active. So losing the service leaves every VPN and PPTP state at once, and
// leaving the connected VPN state ends the PPTP states with it.
void ConnectionManager::createStates()
{
    m_pServiceDisconnected = new QState(&m_machine);
    m_pServiceConnected = new QState(&m_machine);
    m_pServiceConnected->setObjectName(QStringLiteral("STATE_SERVICE_CONNECTED"));

    m_pVpnCheck = new StateWithTimeout(m_pServiceConnected, m_timeouts.vpnCheck);
    m_pVpnCheck->setObjectName(QStringLiteral("STATE_VPN_CHECK"));
    m_pVpnConnecting = new StateWithTimeout(m_pServiceConnected, m_timeouts.vpnConnecting);
    m_pVpnConnecting->setObjectName(QStringLiteral("STATE_VPN_CONNECTING"));
    // The three steps are children of the connecting state, so moving from one to the next neither
    // leaves that state nor restarts its timer.
    m_pBuildCfg = new StateWithTimeout(m_pVpnConnecting, kNoStepTimeout);
    m_pBuildCfg->setObjectName(QStringLiteral("VPN_CONNECTING_BUILD_CFG"));
    m_pSendCfg = new StateWithTimeout(m_pVpnConnecting, kNoStepTimeout);
    m_pSendCfg->setObjectName(QStringLiteral("VPN_CONNECTING_SEND_CFG"));
    m_pConnectVpn = new StateWithTimeout(m_pVpnConnecting, kNoStepTimeout);
    m_pConnectVpn->setObjectName(QStringLiteral("VPN_CONNECTING_CONNECT"));
    m_pVpnConnected = new QState(m_pServiceConnected);
    m_pVpnConnected->setObjectName(QStringLiteral("STATE_VPN_CONNECTED"));

    m_pPptpCheck = new StateWithTimeout(m_pVpnConnected, m_timeouts.pptpCheck);
    m_pPptpCheck->setObjectName(QStringLiteral("STATE_PPTP_CHECK"));
    m_pPptpConnecting = new StateWithTimeout(m_pVpnConnected, m_timeouts.pptpConnecting);
    m_pPptpConnecting->setObjectName(QStringLiteral("STATE_PPTP_CONNECTING"));
    m_pPptpConnected = new QState(m_pVpnConnected);
    m_pPptpConnected->setObjectName(QStringLiteral("STATE_PPTP_CONNECTED"));
    m_pPptpDisconnecting = new StateWithTimeout(m_pVpnConnected, m_timeouts.pptpDisconnecting);
    m_pPptpDisconnecting->setObjectName(QStringLiteral("STATE_PPTP_DISCONNECTING"));
    m_pPptpDisconnected = new QState(m_pVpnConnected);
    m_pPptpDisconnected->setObjectName(QStringLiteral("STATE_PPTP_DISCONNECTED"));
    m_pPptpError = new QState(m_pVpnConnected);
    m_pPptpError->setObjectName(QStringLiteral("STATE_PPTP_ERROR"));

    m_pVpnDisconnecting = new StateWithTimeout(m_pServiceConnected, m_timeouts.vpnDisconnecting);
    m_pVpnDisconnecting->setObjectName(QStringLiteral("STATE_VPN_DISCONNECTING"));
    m_pVpnDisconnected = new QState(m_pServiceConnected);
    m_pVpnDisconnected->setObjectName(QStringLiteral("STATE_VPN_DISCONNECTED"));
    m_pVpnError = new QState(m_pServiceConnected);
    m_pVpnError->setObjectName(QStringLiteral("STATE_VPN_ERROR"));

    // A state with children needs an initial one. Both links begin with a check, so the service is
    // asked for the real state instead of one being assumed.
    m_machine.setInitialState(m_pServiceDisconnected);
    m_pServiceConnected->setInitialState(m_pVpnCheck);
    m_pVpnConnecting->setInitialState(m_pBuildCfg);
    m_pVpnConnected->setInitialState(m_pPptpCheck);
}

void ConnectionManager::addServiceAndVpnTransitions()
{
    using CM = ConnectionManager;
    m_pServiceDisconnected->addTransition(this, &CM::_ServiceConnected, m_pServiceConnected);
    m_pServiceConnected->addTransition(this, &CM::_ServiceDisconnected, m_pServiceDisconnected);

    m_pVpnCheck->addTransition(this, &CM::_VpnDisconnected, m_pVpnDisconnected);
    m_pVpnCheck->addTransition(this, &CM::_VpnConnected, m_pVpnConnected);
    m_pVpnCheck->addTransition(this, &CM::_VpnDisconnectRequest, m_pVpnDisconnecting);
    addTimeout(m_pVpnCheck, m_pVpnError);
    // Here a PPTP request starts the VPN first, since PPTP states exist only inside the connected
    // VPN state.
    m_pVpnDisconnected->addTransition(this, &CM::_PptpConnectRequest, m_pVpnConnecting);
    m_pVpnDisconnected->addTransition(this, &CM::_VpnConnectRequest, m_pVpnConnecting);
    // A connection reported up without a request from here is taken over as it is.
    m_pVpnDisconnected->addTransition(this, &CM::_VpnConnected, m_pVpnConnected);
    m_pVpnConnecting->addTransition(this, &CM::_VpnConnected, m_pVpnConnected);
    m_pVpnConnecting->addTransition(this, &CM::_VpnDisconnectRequest, m_pVpnDisconnecting);
    m_pVpnConnecting->addTransition(this, &CM::_VpnDisconnected, m_pVpnDisconnected);
    addTimeout(m_pVpnConnecting, m_pVpnError);
    m_pVpnConnected->addTransition(this, &CM::_VpnDisconnectRequest, m_pVpnDisconnecting);
    m_pVpnConnected->addTransition(this, &CM::_VpnDisconnected, m_pVpnDisconnected);
    m_pVpnDisconnecting->addTransition(this, &CM::_VpnDisconnected, m_pVpnDisconnected);
    addTimeout(m_pVpnDisconnecting, m_pVpnError);
    // The error state is left as soon as its entry handler has emitted _ResetFSM, so a failed link
    // goes back to its check.
    m_pVpnError->addTransition(this, &CM::_ResetFSM, m_pVpnCheck);
    m_pBuildCfg->addTransition(this, &CM::_VpnConfigReady, m_pSendCfg);
    m_pSendCfg->addTransition(VpnTcpClient::instance(), &VpnTcpClient::LoadDataSucceful, m_pConnectVpn);
}

void ConnectionManager::addPptpTransitions()
{
    using CM = ConnectionManager;
    m_pPptpCheck->addTransition(this, &CM::_PptpDisconnected, m_pPptpDisconnected);
    m_pPptpCheck->addTransition(this, &CM::_PptpConnected, m_pPptpConnected);
    m_pPptpCheck->addTransition(this, &CM::_PptpDisconnectRequest, m_pPptpDisconnecting);
    // An error goes through disconnecting and not straight to disconnected, so that the service is
    // told to hang up what it may have begun.
    m_pPptpCheck->addTransition(this, &CM::_PptpError, m_pPptpDisconnecting);
    addTimeout(m_pPptpCheck, m_pPptpError);
    m_pPptpDisconnected->addTransition(this, &CM::_PptpConnectRequest, m_pPptpConnecting);
    m_pPptpDisconnected->addTransition(this, &CM::_PptpConnected, m_pPptpConnected);
    m_pPptpConnecting->addTransition(this, &CM::_PptpConnected, m_pPptpConnected);
    m_pPptpConnecting->addTransition(this, &CM::_PptpDisconnected, m_pPptpDisconnected);
    m_pPptpConnecting->addTransition(this, &CM::_PptpError, m_pPptpDisconnecting);
    addTimeout(m_pPptpConnecting, m_pPptpError);
    m_pPptpConnected->addTransition(this, &CM::_PptpDisconnectRequest, m_pPptpDisconnecting);
    m_pPptpConnected->addTransition(this, &CM::_PptpDisconnected, m_pPptpDisconnected);
    m_pPptpDisconnecting->addTransition(this, &CM::_PptpDisconnected, m_pPptpDisconnected);
    addTimeout(m_pPptpDisconnecting, m_pPptpError);
    m_pPptpError->addTransition(this, &CM::_ResetFSM, m_pPptpCheck);
}

void ConnectionManager::connectVpnActions()
{
    using CM = ConnectionManager;
    connect(m_pServiceDisconnected, &QState::entered, this, &CM::_enterStateServiceDisconnected);
    connect(m_pServiceConnected, &QState::entered, this, &CM::_enterStateServiceConnected);
    connect(m_pVpnCheck, &QState::entered, this, &CM::_enterStateVpnCheck);
    connect(m_pVpnConnecting, &QState::entered, this, [this]() {
        m_boAttemptAccepted = false;
        m_status.vpnStatus = LinkConnecting;
        // The pending id is moved, not copied: one still set when the VPN goes down can then only
        // be a newer request.
        m_status.vpnId = m_status.pendingVpnId;
        m_status.pendingVpnId = -1;
        changed();
    });
    connect(m_pBuildCfg, &QState::entered, this, [this]() {
        // Without a target VPN no profile is fetched, and this step lasts until a report, a
        // disconnect request or the connecting state's time-out ends it.
        if (!m_pTargetVpn)
            return;
        // The connection lasts for one answer, as VpnConfiguration removes it; a second attempt
        // before that answer must not add another one.
        connect(m_pTargetVpn.data(), &VpnObject::vpnUserConfig, this, &CM::VpnConfiguration,
                Qt::UniqueConnection);
        m_pTargetVpn->GetUserConfig(false);
    });
    connect(m_pSendCfg, &QState::entered, this,
            [this]() { VpnTcpClient::instance()->LoadCfgData(m_sVpnConfig); });
    // The VPN's id goes out as decimal text, the form in which idFromName reads ids back from the
    // reports.
    connect(m_pConnectVpn, &QState::entered, this, [this]() {
        VpnTcpClient::instance()->VpnConnect(RestApiManager::instance()->GetUserName(),
                                             QString::number(m_status.vpnId));
    });
    connect(m_pVpnConnected, &QState::entered, this, &CM::_enterStateVpnConnected);
    connect(m_pVpnDisconnecting, &QState::entered, this, &CM::_enterStateVpnDisconnecting);
    // Clears the PPTP fields too: with the VPN down no PPTP state is active any more to finish a
    // hang-up that left its status at LinkDisconnecting.
    connect(m_pVpnDisconnected, &QState::entered, this, [this]() {
        m_status.vpnStatus = LinkDisconnected;
        m_status.vpnId = -1;
        m_status.pptpStatus = LinkDisconnected;
        m_status.pptpGwId = -1;
        changed();
        // Second half of a change of VPN. With VPN 3 up, ConnectVpn(7) leaves 7 pending and asks
        // for a disconnect; on arrival here vpnId becomes -1 and the pending 7 starts the
        // connection, whose entry makes vpnId 7 and the pending id -1.
        if (m_status.pendingVpnId >= 0)
            emit _VpnConnectRequest();
    });
    connect(m_pVpnError, &QState::entered, this, [this]() { enterLinkError(m_status.vpnStatus); });
}

// Shared by both links, hence the reference to the status. The reset is acted on after this
// handler returns, and the check does not touch the status, so LinkError stays visible until a
// later state replaces it.
void ConnectionManager::enterLinkError(int &p_iLinkStatus)
{
    DumpConfiguration();
    p_iLinkStatus = LinkError;
    changed();
    emit _ResetFSM();
}

void ConnectionManager::connectPptpActions()
{
    using CM = ConnectionManager;
    connect(m_pPptpCheck, &QState::entered, this, &CM::_enterStatePptpCheck);
    connect(m_pPptpConnecting, &QState::entered, this, &CM::_enterStatePptpConnecting);
    connect(m_pPptpConnected, &QState::entered, this, [this]() {
        // Forgets an earlier report of the link being down; otherwise hangUp would take this link
        // for ended and send no command.
        m_boPptpReportedDown = false;
        m_status.pptpStatus = LinkConnected;
        changed();
    });
    // Leaving the connected PPTP state, for whatever state, hangs up once.
    connect(m_pPptpConnected, &QState::exited, this, [this]() {
        // This also runs when the whole VPN goes down, because the PPTP state is left along with
        // its parent.
        hangUp();
        m_boHungUpOnExit = true;
    });
    connect(m_pPptpDisconnecting, &QState::entered, this, &CM::_enterStatePptpDisconnecting);
    connect(m_pPptpDisconnected, &QState::entered, this, [this]() {
        m_status.pptpGwId = -1;
        if (m_status.pendingGwId < 0) {
            m_status.pptpStatus = LinkDisconnected;
            changed();
        } else {
            // A gateway still pending is dialled after this delay. That covers the first dial as
            // well: after ConnectPptp(12) with no VPN up, 12 stays pending while the VPN connects
            // and the PPTP check ends here. The status keeps its earlier value during the wait.
            m_pptpRetryTimer.start(m_timeouts.pptpRetry);
        }
    });
    // A redial belongs to this state only: a late one would start a VPN.
    connect(m_pPptpDisconnected, &QState::exited, &m_pptpRetryTimer, &QTimer::stop);
    connect(m_pPptpError, &QState::entered, this, [this]() { enterLinkError(m_status.pptpStatus); });
    // The hang-up flag speaks only for the step from connected to disconnecting.
    for (QAbstractState *state : {static_cast<QAbstractState *>(m_pPptpCheck),
                                  static_cast<QAbstractState *>(m_pPptpConnecting),
                                  static_cast<QAbstractState *>(m_pPptpConnected),
                                  static_cast<QAbstractState *>(m_pPptpDisconnected),
                                  static_cast<QAbstractState *>(m_pPptpError),
                                  static_cast<QAbstractState *>(m_pVpnConnected)}) {
        connect(state, &QAbstractState::entered, this, [this]() { m_boHungUpOnExit = false; });
    }
    // Child states are left before their parent, so this runs after the exit handler of the
    // connected PPTP state has set the flag.
    connect(m_pVpnConnected, &QState::exited, this, [this]() { m_boHungUpOnExit = false; });
}

// A reset moves the machine only from one of the two error states; elsewhere the signal has no
// transition.
void ConnectionManager::Start(bool p_boReset)
{
    if (!m_machine.isRunning())
        m_machine.start();
    if (p_boReset)
        emit _ResetFSM();
}

// The target becomes null when the store has no VPN of that id, although the id is still noted as
// pending.
void ConnectionManager::setTarget(ObjectId p_iVpnId)
{
    m_pTargetVpn = DataManager::instance()->GetVpns().value(p_iVpnId, nullptr);
    m_status.pendingVpnId = p_iVpnId;
}

bool ConnectionManager::isIn(QAbstractState *p_pState) const
{
    // The configuration holds the parents of the active states too, so asking for the connecting
    // state is true during each of its steps.
    return m_machine.configuration().contains(p_pState);
}

bool ConnectionManager::vpnIdle() const
{
    return isIn(m_pVpnDisconnected);
}

// True means that the request was taken or that this VPN is already the current one, not that it
// is connected.
bool ConnectionManager::ConnectVpn(ObjectId p_iVpnId)
{
    if (p_iVpnId < 0)
        return false;
    // While disconnected a request always starts the connection, whatever
    // id a late report left in the snapshot.
    const bool idle = vpnIdle();
    if (!idle && p_iVpnId == m_status.vpnId)
        return true;
    // The id is set from the moment of connecting, so an attempt still under way to another VPN is
    // ended first as well.
    const bool vpnUp = !idle && m_status.vpnId >= 0;
    // Has to come before the signal: the machine can run the transition and its entry handlers,
    // which read the target and the pending id, before the emit returns.
    setTarget(p_iVpnId);
    if (vpnUp)
        emit _VpnDisconnectRequest();
    else
        emit _VpnConnectRequest();
    return true;
}

bool ConnectionManager::ConnectPptp(ObjectId p_iGwId)
{
    if (p_iGwId < 0)
        return false;
    auto *gateway =
        qobject_cast<GatewayObject *>(DataManager::instance()->GetObject(ObjectGateway, p_iGwId));
    if (!gateway)
        return false;
    // Noted before any signal, as the connecting PPTP state reads it on entry.
    m_status.pendingGwId = p_iGwId;
    const ObjectId vpnId = gateway->GetVpnId();
    const bool idle = vpnIdle();
    // The gateway's VPN is already the current one. If it is still connecting, this signal has no
    // effect, but the pending gateway is dialled once PPTP reaches its disconnected state.
    if (!idle && vpnId == m_status.vpnId) {
        emit _PptpConnectRequest();
        return true;
    }
    if (vpnId < 0)
        return false;
    const bool vpnUp = !idle && m_status.vpnId >= 0;
    setTarget(vpnId);
    if (vpnUp)
        emit _VpnDisconnectRequest();
    else
        emit _VpnConnectRequest();
    return true;
}

void ConnectionManager::Disconnect(bool p_boPptpOnly)
{
    // No redial of a gateway the user no longer wants.
    m_pptpRetryTimer.stop();
    m_status.pendingGwId = -1;
    // While a redial was waiting the status kept its old value. With the timer stopped no state
    // change will follow to correct it, so it is settled here.
    if (isIn(m_pPptpDisconnected) && m_status.pptpStatus != LinkDisconnected) {
        m_status.pptpStatus = LinkDisconnected;
        changed();
    }
    emit _PptpDisconnectRequest();
    if (!p_boPptpOnly)
        emit _VpnDisconnectRequest();
}

// The configuration is an unordered set, so the names are sorted for a stable answer. While the
// profile is sent they are STATE_SERVICE_CONNECTED, STATE_VPN_CONNECTING and
// VPN_CONNECTING_SEND_CFG.
QStringList ConnectionManager::ActiveStates() const
{
    QStringList names;
    for (QAbstractState *state : m_machine.configuration())
        names << state->objectName();
    names.sort();
    return names;
}

void ConnectionManager::DumpConfiguration()
{
    for (QAbstractState *state : m_machine.configuration())
        qDebug().noquote() << state->objectName();
}

// Only these two exact texts move the machine; other messages are just logged.
void ConnectionManager::_ServiceMessage(QString p_sMsg)
{
    qDebug().noquote() << "@@@ service <<" << p_sMsg;
    if (p_sMsg == QLatin1String("Tcp Server Connected")) {
        emit _ServiceConnected();
    } else if (p_sMsg == QLatin1String("Tcp Server Disconnected")) {
        emit _ServiceDisconnected();
    }
}

void ConnectionManager::_CommandError(QString p_sCommand, QString p_sMsg)
{
    // Settings, the login's hello, a certificate download and a PPTP hang-up
    // are not part of the VPN connection: their failure leaves it up.
    switch (ControlProtocol::commandNumber(p_sCommand)) {
    case ControlProtocol::SET:
    case ControlProtocol::GET:
    case ControlProtocol::HELLO:
    case ControlProtocol::DOWNLOADCERTS:
    case ControlProtocol::PPTPDISCONNECT:
        qDebug().noquote() << "@@@ error of" << p_sCommand << "leaves the VPN as it is:" << p_sMsg;
        return;
    default:
        break;
    }
    // Failures of other commands end the VPN. The signal follows at once, so the machine does not
    // wait for the service to report the end.
    VpnTcpClient::instance()->VpnDisconnect();
    emit _VpnDisconnected();
}

void ConnectionManager::_CommandRefused(QString p_sCommand, QString p_sMsg)
{
    qDebug().noquote() << "@@@ refused <<" << p_sMsg;
    // A connection step that never left cannot be waited for.
    const int command = ControlProtocol::commandNumber(p_sCommand);
    if ((command == ControlProtocol::LOADCFGDATA || command == ControlProtocol::CONNECT)
        && isIn(m_pVpnConnecting)) {
        emit _VpnDisconnected();
    } else if (command == ControlProtocol::PPTPCONNECT && isIn(m_pPptpConnecting)) {
        // Cleared before the signal, or the disconnected state would start the redial timer for
        // the same gateway.
        m_status.pendingGwId = -1;
        emit _PptpDisconnected();
    }
}

void ConnectionManager::_VpnStateChanged(int p_iState, QString p_sConnName)
{
    qDebug() << "@@@ vpn <<" << p_iState;
    // A report of no connection never makes its VPN the current one again
    // (a late DISCONNECTED after the client already tore the VPN down).
    const ObjectId id = idFromName(p_sConnName);
    if (id >= 1 && p_iState != VpnState::UNKNOWN && p_iState != VpnState::DISCONNECTED)
        m_status.vpnId = id;
    if (VpnState::isUnderway(p_iState))
        m_boAttemptAccepted = true;
    if (p_iState == VpnState::CONNECTED) {
        emit _VpnConnected();
    } else if (p_iState == VpnState::DISCONNECTED) {
        // The service reports the end of a connection twice (openvpn's end,
        // then the worker's); a connect made between the two must not be
        // ended by the second.
        if (isIn(m_pVpnConnecting) && !m_boAttemptAccepted) {
            qDebug() << "@@@ end of the previous connection; the new attempt goes on";
            return;
        }
        emit _VpnDisconnected();
    } else if (p_iState == VpnState::UNKNOWN) {
        // An unknown state is treated as no connection: the service is told to disconnect, and the
        // machine moves on without waiting for its answer.
        VpnTcpClient::instance()->VpnDisconnect();
        emit _VpnDisconnected();
    }
}

void ConnectionManager::_PptpStateChanged(int p_iState, QString p_sConnName)
{
    qDebug().noquote() << "@@@ pptp[" + p_sConnName + "] <<" << p_iState;
    const ObjectId id = idFromName(p_sConnName);
    if (id >= 1)
        m_status.pptpGwId = id;
    if (p_iState == PptpState::ClientDisconnected) {
        // Set before the signal, because leaving the connected state calls hangUp, which reads it
        // to avoid hanging up a link that is already gone.
        m_boPptpReportedDown = true;
        emit _PptpDisconnected();
    } else if (p_iState == PptpState::ClientConnected) {
        emit _PptpConnected();
    } else if (p_iState == PptpState::ClientError) {
        emit _PptpError();
    }
}

void ConnectionManager::VpnConfiguration(QString p_sCfg)
{
    // Null when called directly instead of through a signal; the profile is then taken without the
    // target check.
    auto *from = qobject_cast<VpnObject *>(sender());
    if (from)
        disconnect(from, &VpnObject::vpnUserConfig, this, &ConnectionManager::VpnConfiguration);
    // The user may have picked another VPN while this profile was fetched.
    if (from && from != m_pTargetVpn) {
        qDebug() << "@@@ profile of a VPN that is no longer the target dropped";
        return;
    }
    // Stored before the signal, since entering the sending step reads it at once.
    m_sVpnConfig = p_sCfg;
    emit _VpnConfigReady();
}

void ConnectionManager::_enterStateServiceDisconnected()
{
    if (VpnTcpClient::instance()->GetVpnState() == VpnState::SERVICE_UNREACHABLE) {
        m_status.serviceConnected = false;
        m_status.vpnId = -1;
        m_status.pptpGwId = -1;
        changed();
    } else {
        // The link came up before the machine started.
        m_status.serviceConnected = true;
        // Emitted from an entry handler, the signal is acted on only after the handler returns, so
        // the change below is announced first.
        emit _ServiceConnected();
        changed();
    }
}

void ConnectionManager::_enterStateServiceConnected()
{
    m_status.serviceConnected = true;
    changed();
}

void ConnectionManager::_enterStateVpnCheck()
{
    // The answer comes back through _VpnStateChanged. Without one the time-out leads to the error
    // state, which resets to this check, so the question is repeated until the service replies.
    VpnTcpClient::instance()->VpnStatus();
}

void ConnectionManager::_enterStateVpnConnected()
{
    m_status.vpnStatus = LinkConnected;
    changed();
}

void ConnectionManager::_enterStateVpnDisconnecting()
{
    // With nothing under way no end report can be expected, so the signal is given here. It takes
    // effect after this handler, which keeps LinkDisconnecting ahead of LinkDisconnected.
    if (VpnState::isUnderway(VpnTcpClient::instance()->GetVpnState()))
        VpnTcpClient::instance()->VpnDisconnect();
    else
        emit _VpnDisconnected();
    m_status.pendingGwId = -1;
    m_status.vpnStatus = LinkDisconnecting;
    changed();
}

void ConnectionManager::_enterStatePptpCheck()
{
    VpnTcpClient::instance()->PptpStatus();
}

void ConnectionManager::_enterStatePptpConnecting()
{
    // A down report of an earlier link must not count for this dial, or hangUp would skip the
    // command after an error.
    m_boPptpReportedDown = false;
    // With nothing to dial no command is sent, and a report or the time-out ends the state.
    if (m_status.pendingGwId < 0)
        return;
    auto *gateway = qobject_cast<GatewayObject *>(
        DataManager::instance()->GetObject(ObjectGateway, m_status.pendingGwId));
    if (!gateway)
        return;
    const QString address = QHostAddress(gateway->GetVpnIp()).toString();
    QList<SubnetObject *> subnets;
    gateway->GetSubnets(subnets, SubnetObject::RoutingGatewayOnly);
    QStringList cidrs;
    for (SubnetObject *subnet : qAsConst(subnets))
        cidrs << subnet->GetValue(QStringLiteral("cidr"));
    const QString user = PptpAccountStore::user();
    const QString password = PptpAccountStore::password();
    if (user.isEmpty() || password.isEmpty()) {
        // Never dial with empty credentials.
        m_status.pendingGwId = -1;
        emit ConnectionError(tr("The PPTP account is missing or cannot be read: nothing was dialled. "
                                "Enter it in the settings."));
        // As no gateway is pending any more, the disconnected state settles instead of dialling
        // again after each delay with the same missing account.
        emit _PptpDisconnected();
        return;
    }
    // A gateway without subnets passes null, not an empty list.
    VpnTcpClient::instance()->PptpConnect(QString::number(m_status.pendingGwId), address, user,
                                          password, cidrs.isEmpty() ? nullptr : &cidrs);
    m_status.pptpStatus = LinkConnecting;
    // The gateway moves from pending to current, so a failed dial is not repeated by itself: for
    // gateway 12, a down report finds nothing pending and ends in LinkDisconnected.
    m_status.pptpGwId = m_status.pendingGwId;
    m_status.pendingGwId = -1;
    changed();
}

void ConnectionManager::_enterStatePptpDisconnecting()
{
    // Without this flag a second command would go out, since the first hang-up left the status at
    // LinkDisconnecting, which hangUp takes for a link still to be ended.
    if (m_boHungUpOnExit) {
        // Leaving the connected state has just sent the hang-up.
        m_boHungUpOnExit = false;
        return;
    }
    hangUp();
}

// Sends the command only while the link may still be up; otherwise no report would follow, so the
// signal is given directly. Called from entry and exit handlers, it sets LinkDisconnecting before
// the machine acts on that signal, and the disconnected state then replaces it.
void ConnectionManager::hangUp()
{
    if (m_status.pptpStatus != LinkDisconnected && !m_boPptpReportedDown)
        VpnTcpClient::instance()->PptpDisconnect();
    else
        emit _PptpDisconnected();
    m_status.pptpStatus = LinkDisconnecting;
    changed();
}
