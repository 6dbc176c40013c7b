#pragma once

#include "IRemoteAccess.h"
#include "PptpConnectionSettings.h"
#include "PptpState.h"

#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QTimer>

// The service's one PPTP connection: keeps a phone-book entry of its own,
// dials it through the remote-access layer, adds the routes of the subnets
// behind the server once the link is up, polls the link every 5 seconds and
// reports each change of its state. Lives on the main thread; the layer's
// progress reports are handed over to it before anything acts on them.
class WinRasPPTP final : public QObject
{
    Q_OBJECT
public:
    // The numbering clients see by name (common/PptpState.h); 3 is never
    // produced.
    enum DialerState {
        PptpDisconnected = PptpState::DialerDisconnected,
        PptpConnecting = PptpState::DialerConnecting,
        PptpConnected = PptpState::DialerConnected,
        PptpError = PptpState::DialerError,
    };
    static constexpr int kPollIntervalMs = 5000;

    // Uses IRemoteAccess::instance() as it is at construction.
    explicit WinRasPPTP(QObject *p_pParent = nullptr);
    ~WinRasPPTP() override;

    // Starts a dial; true when it was accepted. The outcome follows through
    // PptpStatusChanged.
    bool connectPptp(const PptpConnectionSettings &p_settings);
    // Hangs up; false when already disconnected.
    bool disconnectPptp(QString p_sName);
    int GetState(QString *p_psName = nullptr);

    // Text of a dial progress state as the dialer logs it.
    static QString rasStateText(int p_eRasConnState);
    // Why a dial with these settings cannot be made; empty when it can.
    static QString settingsProblem(const PptpConnectionSettings &p_settings);

signals:
    void PptpStatusChanged(QString p_sConnName, int p_iNewState);
    void sigRasDialCallback(uint p_uiEventType, int p_eRasConnState, uint p_dwErrorCode, uint p_ewExtendedError);

public slots:
    void CheckConnection();
    void RasDialCallback(uint p_uiEventType, int p_eRasConnState, uint p_dwErrorCode, uint p_ewExtendedError);

private:
    Q_DISABLE_COPY(WinRasPPTP)

    bool ensurePhonebookEntry();
    bool addRoutes(const PptpConnectionSettings &p_settings);
    void onPptpStateChanged(int p_iState);
    static void rasDialFunc(Ras::ConnectionHandle p_hRasConn, quint32 p_uiEventType, int p_eRasConnState,
                            quint32 p_dwError, quint32 p_dwExtendedError);
    // Registers a dial's handle and hands over reports that came before it.
    void registerConnection(Ras::ConnectionHandle p_hRasConn);

    IRemoteAccess *const m_pRas;
    Ras::ConnectionHandle m_hRasConn = 0;
    Ras::ConnStatus m_RasConnStatus;
    PptpConnectionSettings m_Settings;
    QString m_sEntryName;
    QTimer m_PollTimer;
    QRecursiveMutex m_Mutex;
    int m_iPrevState = PptpDisconnected;
    int m_iCurrState = PptpDisconnected;
    int m_iReqState = PptpDisconnected;
    bool m_boRoutesAdded = false;

    // Routes each report of the layer's thread to the dialer of its handle.
    static QMap<Ras::ConnectionHandle, WinRasPPTP *> rasConnectionMap;
};
