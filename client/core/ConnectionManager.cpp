#include "ConnectionManager.h"

#include "DataProtection.h"
#include "DataManager.h"
#include "GatewayObject.h"
#include "ObjectType.h"
#include "RestApiManager.h"
#include "StateWithTimeout.h"
#include "SubnetObject.h"
#include "VpnObject.h"
#include "VpnTcpClient.h"

#include <QDebug>
#include <QHostAddress>
#include <QSettings>

const QString ConnectionManager::kPptpUserKey = QStringLiteral("pptp_user");
const QString ConnectionManager::kPptpPasswordKey = QStringLiteral("pptp_password");

namespace {
// Binds the sealed PPTP password to its purpose.
const QByteArray kPptpEntropy = QByteArrayLiteral("tessal-pptp-account");
} // namespace

bool ConnectionManager::StorePptpAccount(const QString &p_sUser, const QString &p_sPassword)
{
    QByteArray plain = p_sPassword.toUtf8();
    QByteArray blob;
    const bool sealed = DataProtection::protectData(plain, kPptpEntropy, blob);
    DataProtection::wipe(plain);
    if (!sealed)
        return false;
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kervale"),
                       QStringLiteral("tessal_usr"));
    settings.setValue(kPptpUserKey, p_sUser);
    settings.setValue(kPptpPasswordKey, QString::fromLatin1(blob.toBase64()));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString ConnectionManager::PptpPassword()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kervale"),
                       QStringLiteral("tessal_usr"));
    const QByteArray blob = QByteArray::fromBase64(settings.value(kPptpPasswordKey).toString().toLatin1());
    QByteArray plain;
    if (blob.isEmpty() || !DataProtection::unprotectData(blob, kPptpEntropy, plain)) {
        qWarning() << "PPTP account password missing or unreadable";
        return QString();
    }
    const QString password = QString::fromUtf8(plain);
    DataProtection::wipe(plain);
    return password;
}

namespace {

// A connection name that is a whole number of at least 1 names the VPN or
// gateway; anything else leaves the id as it is.
int idFromName(const QString &p_sName)
{
    bool ok = false;
    const int id = p_sName.toInt(&ok);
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

    m_pptpRetryTimer.setSingleShot(true);
    connect(&m_pptpRetryTimer, &QTimer::timeout, this, &ConnectionManager::_PptpConnectRequest);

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

void ConnectionManager::addTimeout(StateWithTimeout *p_pState, QAbstractState *p_pTarget)
{
    p_pState->addTransition(p_pState, &StateWithTimeout::MyStateTimeout, p_pTarget);
}

void ConnectionManager::buildStates()
{
    using CM = ConnectionManager;
    m_pServiceDisconnected = new QState(&m_machine);
    m_pServiceConnected = new QState(&m_machine);
    m_pServiceConnected->setObjectName(QStringLiteral("STATE_SERVICE_CONNECTED"));

    auto *vpnCheck = new StateWithTimeout(m_pServiceConnected, m_timeouts.vpnCheck);
    vpnCheck->setObjectName(QStringLiteral("STATE_VPN_CHECK"));
    auto *vpnConnecting = new StateWithTimeout(m_pServiceConnected, m_timeouts.vpnConnecting);
    vpnConnecting->setObjectName(QStringLiteral("STATE_VPN_CONNECTING"));
    auto *buildCfg = new StateWithTimeout(vpnConnecting, 0);
    buildCfg->setObjectName(QStringLiteral("VPN_CONNECTING_BUILD_CFG"));
    auto *sendCfg = new StateWithTimeout(vpnConnecting, 0);
    sendCfg->setObjectName(QStringLiteral("VPN_CONNECTING_SEND_CFG"));
    auto *connectVpn = new StateWithTimeout(vpnConnecting, 0);
    connectVpn->setObjectName(QStringLiteral("VPN_CONNECTING_CONNECT"));
    m_pVpnConnected = new QState(m_pServiceConnected);
    m_pVpnConnected->setObjectName(QStringLiteral("STATE_VPN_CONNECTED"));

    auto *pptpCheck = new StateWithTimeout(m_pVpnConnected, m_timeouts.pptpCheck);
    pptpCheck->setObjectName(QStringLiteral("STATE_PPTP_CHECK"));
    auto *pptpConnecting = new StateWithTimeout(m_pVpnConnected, m_timeouts.pptpConnecting);
    pptpConnecting->setObjectName(QStringLiteral("STATE_PPTP_CONNECTING"));
    auto *pptpConnected = new QState(m_pVpnConnected);
    pptpConnected->setObjectName(QStringLiteral("STATE_PPTP_CONNECTED"));
    auto *pptpDisconnecting = new StateWithTimeout(m_pVpnConnected, m_timeouts.pptpDisconnecting);
    pptpDisconnecting->setObjectName(QStringLiteral("STATE_PPTP_DISCONNECTING"));
    auto *pptpDisconnected = new QState(m_pVpnConnected);
    pptpDisconnected->setObjectName(QStringLiteral("STATE_PPTP_DISCONNECTED"));
    auto *pptpError = new QState(m_pVpnConnected);
    pptpError->setObjectName(QStringLiteral("STATE_PPTP_ERROR"));

    auto *vpnDisconnecting = new StateWithTimeout(m_pServiceConnected, m_timeouts.vpnDisconnecting);
    vpnDisconnecting->setObjectName(QStringLiteral("STATE_VPN_DISCONNECTING"));
    auto *vpnDisconnected = new QState(m_pServiceConnected);
    vpnDisconnected->setObjectName(QStringLiteral("STATE_VPN_DISCONNECTED"));
    auto *vpnError = new QState(m_pServiceConnected);
    vpnError->setObjectName(QStringLiteral("STATE_VPN_ERROR"));

    m_machine.setInitialState(m_pServiceDisconnected);
    m_pServiceConnected->setInitialState(vpnCheck);
    vpnConnecting->setInitialState(buildCfg);
    m_pVpnConnected->setInitialState(pptpCheck);

    // Transitions.
    m_pServiceDisconnected->addTransition(this, &CM::_ServiceConnected, m_pServiceConnected);
    m_pServiceConnected->addTransition(this, &CM::_ServiceDisconnected, m_pServiceDisconnected);

    vpnCheck->addTransition(this, &CM::_VpnDisconnected, vpnDisconnected);
    vpnCheck->addTransition(this, &CM::_VpnConnected, m_pVpnConnected);
    vpnCheck->addTransition(this, &CM::_VpnDisconnectRequest, vpnDisconnecting);
    addTimeout(vpnCheck, vpnError);
    vpnDisconnected->addTransition(this, &CM::_PptpConnectRequest, vpnConnecting);
    vpnDisconnected->addTransition(this, &CM::_VpnConnectRequest, vpnConnecting);
    vpnDisconnected->addTransition(this, &CM::_VpnConnected, m_pVpnConnected);
    vpnConnecting->addTransition(this, &CM::_VpnConnected, m_pVpnConnected);
    vpnConnecting->addTransition(this, &CM::_VpnDisconnectRequest, vpnDisconnecting);
    vpnConnecting->addTransition(this, &CM::_VpnDisconnected, vpnDisconnected);
    addTimeout(vpnConnecting, vpnError);
    m_pVpnConnected->addTransition(this, &CM::_VpnDisconnectRequest, vpnDisconnecting);
    m_pVpnConnected->addTransition(this, &CM::_VpnDisconnected, vpnDisconnected);
    vpnDisconnecting->addTransition(this, &CM::_VpnDisconnected, vpnDisconnected);
    addTimeout(vpnDisconnecting, vpnError);
    vpnError->addTransition(this, &CM::_ResetFSM, vpnCheck);
    buildCfg->addTransition(this, &CM::_VpnConfigReady, sendCfg);
    sendCfg->addTransition(VpnTcpClient::instance(), &VpnTcpClient::LoadDataSucceful, connectVpn);

    pptpCheck->addTransition(this, &CM::_PptpDisconnected, pptpDisconnected);
    pptpCheck->addTransition(this, &CM::_PptpConnected, pptpConnected);
    pptpCheck->addTransition(this, &CM::_PptpDisconnectRequest, pptpDisconnecting);
    pptpCheck->addTransition(this, &CM::_PptpError, pptpDisconnecting);
    addTimeout(pptpCheck, pptpError);
    pptpDisconnected->addTransition(this, &CM::_PptpConnectRequest, pptpConnecting);
    pptpDisconnected->addTransition(this, &CM::_PptpConnected, pptpConnected);
    pptpConnecting->addTransition(this, &CM::_PptpConnected, pptpConnected);
    pptpConnecting->addTransition(this, &CM::_PptpDisconnected, pptpDisconnected);
    pptpConnecting->addTransition(this, &CM::_PptpError, pptpDisconnecting);
    addTimeout(pptpConnecting, pptpError);
    pptpConnected->addTransition(this, &CM::_PptpDisconnectRequest, pptpDisconnecting);
    pptpConnected->addTransition(this, &CM::_PptpDisconnected, pptpDisconnected);
    pptpDisconnecting->addTransition(this, &CM::_PptpDisconnected, pptpDisconnected);
    addTimeout(pptpDisconnecting, pptpError);
    pptpError->addTransition(this, &CM::_ResetFSM, pptpCheck);

    // Entry actions.
    connect(m_pServiceDisconnected, &QState::entered, this, &CM::_enterStateServiceDisconnected);
    connect(m_pServiceConnected, &QState::entered, this, &CM::_enterStateServiceConnected);
    connect(vpnCheck, &QState::entered, this, &CM::_enterStateVpnCheck);
    connect(vpnConnecting, &QState::entered, this, [this]() {
        m_status.vpnStatus = LinkConnecting;
        m_status.vpnId = m_status.pendingVpnId;
        m_status.pendingVpnId = -1;
        changed();
    });
    connect(buildCfg, &QState::entered, this, [this]() {
        if (!m_pTargetVpn)
            return;
        connect(m_pTargetVpn.data(), &VpnObject::vpnUserConfig, this, &CM::VpnConfiguration,
                Qt::UniqueConnection);
        m_pTargetVpn->GetUserConfig(false);
    });
    connect(sendCfg, &QState::entered, this,
            [this]() { VpnTcpClient::instance()->LoadCfgData(m_sVpnConfig); });
    connect(connectVpn, &QState::entered, this, [this]() {
        VpnTcpClient::instance()->VpnConnect(RestApiManager::instance()->GetUserName(),
                                             QString::number(m_status.vpnId));
    });
    connect(m_pVpnConnected, &QState::entered, this, &CM::_enterStateVpnConnected);
    connect(vpnDisconnecting, &QState::entered, this, &CM::_enterStateVpnDisconnecting);
    connect(vpnDisconnected, &QState::entered, this, [this]() {
        m_status.vpnStatus = LinkDisconnected;
        m_status.vpnId = -1;
        m_status.pptpStatus = LinkDisconnected;
        m_status.pptpGwId = -1;
        changed();
        if (m_status.pendingVpnId >= 0)
            emit _VpnConnectRequest();
    });
    connect(vpnError, &QState::entered, this, [this]() {
        DumpConfiguration();
        m_status.vpnStatus = LinkError;
        changed();
        emit _ResetFSM();
    });

    connect(pptpCheck, &QState::entered, this, &CM::_enterStatePptpCheck);
    connect(pptpConnecting, &QState::entered, this, &CM::_enterStatePptpConnecting);
    connect(pptpConnected, &QState::entered, this, [this]() {
        m_status.pptpStatus = LinkConnected;
        changed();
    });
    // Leaving the connected PPTP state, for whatever state, hangs up once.
    connect(pptpConnected, &QState::exited, this, [this]() {
        hangUp();
        m_boHungUpOnExit = true;
    });
    connect(pptpDisconnecting, &QState::entered, this, &CM::_enterStatePptpDisconnecting);
    connect(pptpDisconnected, &QState::entered, this, [this]() {
        m_status.pptpGwId = -1;
        if (m_status.pendingGwId < 0) {
            m_status.pptpStatus = LinkDisconnected;
            changed();
        } else {
            m_pptpRetryTimer.start(m_timeouts.pptpRetry);
        }
    });
    // A redial belongs to this state only: a late one would start a VPN.
    connect(pptpDisconnected, &QState::exited, &m_pptpRetryTimer, &QTimer::stop);
    connect(pptpError, &QState::entered, this, [this]() {
        DumpConfiguration();
        m_status.pptpStatus = LinkError;
        changed();
        emit _ResetFSM();
    });
    // The hang-up flag speaks only for the step from connected to disconnecting.
    for (QAbstractState *state : {static_cast<QAbstractState *>(pptpCheck),
                                  static_cast<QAbstractState *>(pptpConnecting),
                                  static_cast<QAbstractState *>(pptpConnected),
                                  static_cast<QAbstractState *>(pptpDisconnected),
                                  static_cast<QAbstractState *>(pptpError),
                                  static_cast<QAbstractState *>(m_pVpnConnected)}) {
        connect(state, &QAbstractState::entered, this, [this]() { m_boHungUpOnExit = false; });
    }
    connect(m_pVpnConnected, &QState::exited, this, [this]() { m_boHungUpOnExit = false; });
}

void ConnectionManager::Start(bool p_boReset)
{
    if (!m_machine.isRunning())
        m_machine.start();
    if (p_boReset)
        emit _ResetFSM();
}

void ConnectionManager::setTarget(int p_iVpnId)
{
    m_pTargetVpn = DataManager::instance()->GetVpns().value(p_iVpnId, nullptr);
    m_status.pendingVpnId = p_iVpnId;
}

bool ConnectionManager::ConnectVpn(int p_iVpnId)
{
    if (p_iVpnId < 0)
        return false;
    if (p_iVpnId == m_status.vpnId)
        return true;
    const bool vpnUp = m_status.vpnId >= 0;
    setTarget(p_iVpnId);
    if (vpnUp)
        emit _VpnDisconnectRequest();
    else
        emit _VpnConnectRequest();
    return true;
}

bool ConnectionManager::ConnectPptp(int p_iGwId)
{
    if (p_iGwId < 0)
        return false;
    auto *gateway =
        qobject_cast<GatewayObject *>(DataManager::instance()->GetObject(ObjectGateway, p_iGwId));
    if (!gateway)
        return false;
    m_status.pendingGwId = p_iGwId;
    const int vpnId = gateway->GetVpnId();
    if (vpnId == m_status.vpnId) {
        emit _PptpConnectRequest();
        return true;
    }
    if (vpnId < 0)
        return false;
    const bool vpnUp = m_status.vpnId >= 0;
    setTarget(vpnId);
    if (vpnUp)
        emit _VpnDisconnectRequest();
    else
        emit _VpnConnectRequest();
    return true;
}

void ConnectionManager::Disconnect(bool p_boPptpOnly)
{
    emit _PptpDisconnectRequest();
    if (!p_boPptpOnly)
        emit _VpnDisconnectRequest();
}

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

void ConnectionManager::_ServiceMessage(QString p_sMsg)
{
    qDebug().noquote() << "@@@ service <<" << p_sMsg;
    if (p_sMsg == QLatin1String("Tcp Server Connected")) {
        emit _ServiceConnected();
    } else if (p_sMsg == QLatin1String("Tcp Server Disconnected")) {
        emit _ServiceDisconnected();
    } else if (p_sMsg.startsWith(QLatin1String("ERROR"))) {
        VpnTcpClient::instance()->VpnDisconnect();
        emit _VpnDisconnected();
    }
}

void ConnectionManager::_VpnStateChanged(int p_iState, QString p_sConnName)
{
    qDebug() << "@@@ vpn <<" << p_iState;
    const int id = idFromName(p_sConnName);
    if (id >= 1)
        m_status.vpnId = id;
    if (p_iState == 7) {
        emit _VpnConnected();
    } else if (p_iState == 8) {
        emit _VpnDisconnected();
    } else if (p_iState == 0) {
        VpnTcpClient::instance()->VpnDisconnect();
        emit _VpnDisconnected();
    }
}

void ConnectionManager::_PptpStateChanged(int p_iState, QString p_sConnName)
{
    qDebug().noquote() << "@@@ pptp[" + p_sConnName + "] <<" << p_iState;
    const int id = idFromName(p_sConnName);
    if (id >= 1)
        m_status.pptpGwId = id;
    if (p_iState == 0)
        emit _PptpDisconnected();
    else if (p_iState == 2)
        emit _PptpConnected();
    else if (p_iState == 3)
        emit _PptpError();
}

void ConnectionManager::VpnConfiguration(QString p_sCfg)
{
    auto *from = qobject_cast<VpnObject *>(sender());
    if (from)
        disconnect(from, &VpnObject::vpnUserConfig, this, &ConnectionManager::VpnConfiguration);
    // The user may have picked another VPN while this profile was fetched.
    if (from && from != m_pTargetVpn) {
        qDebug() << "@@@ profile of a VPN that is no longer the target dropped";
        return;
    }
    m_sVpnConfig = p_sCfg;
    emit _VpnConfigReady();
}

void ConnectionManager::_enterStateServiceDisconnected()
{
    if (VpnTcpClient::instance()->GetVpnState() == -1) {
        m_status.serviceConnected = false;
        m_status.vpnId = -1;
        m_status.pptpGwId = -1;
        changed();
    } else {
        // The link came up before the machine started.
        m_status.serviceConnected = true;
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
    VpnTcpClient::instance()->VpnStatus();
}

void ConnectionManager::_enterStateVpnConnected()
{
    m_status.vpnStatus = LinkConnected;
    changed();
}

void ConnectionManager::_enterStateVpnDisconnecting()
{
    const int state = VpnTcpClient::instance()->GetVpnState();
    if (state >= 1 && state <= 7)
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
    if (m_status.pendingGwId < 0)
        return;
    auto *gateway = qobject_cast<GatewayObject *>(
        DataManager::instance()->GetObject(ObjectGateway, m_status.pendingGwId));
    if (!gateway)
        return;
    const QString address = QHostAddress(gateway->GetVpnIp()).toString();
    QList<SubnetObject *> subnets;
    gateway->GetSubnets(subnets, 1); // GW ONLY
    QStringList cidrs;
    for (SubnetObject *subnet : qAsConst(subnets))
        cidrs << subnet->GetValue(QStringLiteral("cidr"));
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kervale"),
                       QStringLiteral("tessal_usr"));
    VpnTcpClient::instance()->PptpConnect(QString::number(m_status.pendingGwId), address,
                                          settings.value(kPptpUserKey).toString(),
                                          PptpPassword(),
                                          cidrs.isEmpty() ? nullptr : &cidrs);
    m_status.pptpStatus = LinkConnecting;
    m_status.pptpGwId = m_status.pendingGwId;
    m_status.pendingGwId = -1;
    changed();
}

void ConnectionManager::_enterStatePptpDisconnecting()
{
    if (m_boHungUpOnExit) {
        // Leaving the connected state has just sent the hang-up.
        m_boHungUpOnExit = false;
        return;
    }
    hangUp();
}

void ConnectionManager::hangUp()
{
    if (m_status.pptpStatus != LinkDisconnected)
        VpnTcpClient::instance()->PptpDisconnect();
    else
        emit _PptpDisconnected();
    m_status.pptpStatus = LinkDisconnecting;
    changed();
}
