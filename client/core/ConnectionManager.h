#pragma once

#include "ConnectionStatus.h"
#include "UserSettings.h"

#include <QObject>
#include <QPointer>
#include <QStateMachine>
#include <QString>
#include <QTimer>

class QAbstractState;
class QState;
class StateWithTimeout;
class VpnObject;

// Decides which commands the client sends to the service and keeps the
// connection snapshot: a hierarchical state machine over the service link,
// the VPN connection and, inside a connected VPN, a PPTP link to one
// gateway. GUI thread only.
class ConnectionManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ConnectionManager)
public:
    // How long each timed state may last, and the PPTP redial delay.
    struct Timeouts
    {
        int vpnCheck = 3000;
        int vpnConnecting = 30000;
        int vpnDisconnecting = 3000;
        int pptpCheck = 5000;
        int pptpConnecting = 30000;
        int pptpDisconnecting = 3000;
        int pptpRetry = 5000;
    };

    explicit ConnectionManager(QObject *p_pParent = nullptr);
    ConnectionManager(const Timeouts &p_timeouts, QObject *p_pParent = nullptr);
    ~ConnectionManager() override;

    void Start(bool p_boReset);
    bool ConnectVpn(ObjectId p_iVpnId);
    bool ConnectPptp(ObjectId p_iGwId);
    void Disconnect(bool p_boPptpOnly);
    ConnectionStatus GetStatus() const { return m_status; }
    void DumpConfiguration();

    // Names of the active states (tests and diagnostics).
    QStringList ActiveStates() const;


signals:
    void _ServiceConnected();
    void _ServiceDisconnected();
    void _VpnConnectRequest();
    void _VpnConnected();
    void _VpnDisconnectRequest();
    void _VpnDisconnected();
    void _VpnConfigReady();
    void _PptpConnectRequest();
    void _PptpConnected();
    void _PptpDisconnected();
    void _PptpError();
    void _PptpDisconnectRequest();
    void _ConnectionStatusChanged();
    void _ResetFSM();
    // Something the user asked for cannot be done, with the reason to show
    // (a PPTP dial without a readable PPTP account).
    void ConnectionError(QString p_sMsg);

private slots:
    void _enterStateServiceConnected();
    void _enterStateServiceDisconnected();
    void _enterStateVpnCheck();
    void _enterStateVpnConnected();
    void _enterStateVpnDisconnecting();
    void _enterStatePptpCheck();
    void _enterStatePptpConnecting();
    void _enterStatePptpDisconnecting();
    void _PptpStateChanged(int p_iState, QString p_sConnName);
    void _VpnStateChanged(int p_iState, QString p_sConnName);
    void _ServiceMessage(QString p_sMsg);
    void _CommandError(QString p_sCommand, QString p_sMsg);
    void _CommandRefused(QString p_sCommand, QString p_sMsg);
    void VpnConfiguration(QString p_sCfg);

private:
    // The machine: its states (names as ActiveStates() reports them), the
    // transitions of the service and VPN levels and of the PPTP level, and
    // the entry and exit actions of each level.
    void buildStates();
    void createStates();
    void addServiceAndVpnTransitions();
    void addPptpTransitions();
    void connectVpnActions();
    void connectPptpActions();
    void setTarget(ObjectId p_iVpnId);
    void changed() { emit _ConnectionStatusChanged(); }
    void addTimeout(StateWithTimeout *p_pState, QAbstractState *p_pTarget);
    void hangUp();
    // Entering the VPN's or the PPTP link's error state: the configuration
    // goes to the log, p_iLinkStatus (that link's status) shows the error
    // and the machine resets itself.
    void enterLinkError(int &p_iLinkStatus);
    // Whether the state is in the machine's configuration, also while its
    // own entry action runs (QAbstractState::active turns true only after).
    bool isIn(QAbstractState *p_pState) const;
    // The VPN level rests in its disconnected state: a request starts anew.
    bool vpnIdle() const;

    Timeouts m_timeouts;
    QStateMachine m_machine;
    QState *m_pServiceDisconnected = nullptr;
    QState *m_pServiceConnected = nullptr;
    StateWithTimeout *m_pVpnCheck = nullptr;
    StateWithTimeout *m_pVpnConnecting = nullptr;
    StateWithTimeout *m_pBuildCfg = nullptr;
    StateWithTimeout *m_pSendCfg = nullptr;
    StateWithTimeout *m_pConnectVpn = nullptr;
    QState *m_pVpnConnected = nullptr;
    StateWithTimeout *m_pVpnDisconnecting = nullptr;
    QState *m_pVpnDisconnected = nullptr;
    QState *m_pVpnError = nullptr;
    StateWithTimeout *m_pPptpCheck = nullptr;
    StateWithTimeout *m_pPptpConnecting = nullptr;
    QState *m_pPptpConnected = nullptr;
    StateWithTimeout *m_pPptpDisconnecting = nullptr;
    QState *m_pPptpDisconnected = nullptr;
    QState *m_pPptpError = nullptr;
    ConnectionStatus m_status;
    QPointer<VpnObject> m_pTargetVpn;
    QString m_sVpnConfig;
    QTimer m_pptpRetryTimer;
    // Set when leaving the connected PPTP state has just hung up, so that
    // the disconnecting state entered next does not hang up a second time.
    bool m_boHungUpOnExit = false;
    // The service reported the PPTP link down: there is nothing to hang up.
    bool m_boPptpReportedDown = false;
    // The service has taken the current attempt's connect (its OK, or a
    // report of the connection running). Before that, a [DISCONNECTED] is
    // the end of an earlier connection and does not end the attempt.
    bool m_boAttemptAccepted = false;
};
