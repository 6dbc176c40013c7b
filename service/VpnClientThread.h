#pragma once

#include "ClientApiTypes.h"
#include "QtSignalIf.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

class OpenvpnClient;

// Runs the service's OpenVPN connections, one at a time, on its own thread.
// It keeps the current profile and credentials, evaluates profiles on the
// caller's thread, and turns the engine's events and log lines into signals
// (queued to the control facade on the main thread).
//
// The state is written on the worker thread and read on the main thread; the
// client object may be made by either, so it is guarded by a lock. While a
// connection runs, profiles are not loaded and credentials not replaced.
class VpnClientThread final : public QThread, private QtSignalIf
{
    Q_OBJECT
public:
    explicit VpnClientThread(QObject *p_pParent = nullptr);
    ~VpnClientThread() override;

    // Evaluates p_sConfig and keeps it. On a refused profile p_psError (when
    // given) receives "config error (<reason>)".
    bool LoadConfigData(const QString &p_sConfig, QString *p_psError = nullptr);
    // Merges a profile file with the files it references, then as
    // LoadConfigData. p_psError receives the outcome: "none", "<merge status>
    // (<reason>)" or "config error (<reason>)". The files are read with the
    // rights of the local user p_lCallerUid (root: as they are).
    bool LoadConfigFile(const QString &p_sPath, QString *p_psError, long p_lCallerUid);
    // The current profile text; empty before any load.
    QString GetConfig() const;
    // True when no connection runs. A connection that has already reported
    // its end ("[DISCONNECTED]") only tears down on its thread: that thread
    // is waited for, at most p_iTimeoutMs, so that whoever acted on the
    // report finds the worker free. A connection that still runs is not
    // waited for: false at once.
    bool WaitForEnd(int p_iTimeoutMs);

signals:
    void OpenvpnEvent(QString p_sEvent);
    void OpenvpnLog(QString p_sLog);

public slots:
    bool StartVpn(QString p_sUsername, QString p_sPassword, QString p_sConnName);
    bool StartVpn(QString p_sUsername, QString p_sPassword);
    bool StopVpn();
    int GetState(QString *p_psConnName);
    int GetState();

protected:
    void run() override;

private:
    Q_DISABLE_COPY(VpnClientThread)

    void SignalEvent(const std::string &p_sText) override;
    void SignalLog(const std::string &p_sText) override;
    // Caller holds m_ClientLock. p_boForgetProfile marks the profile as not
    // evaluated, as a new client has none.
    void makeClient(bool p_boForgetProfile);

    OpenvpnClient *m_pClient = nullptr;
    openvpn::ClientAPI::EvalConfig m_EvalConfig;
    openvpn::ClientAPI::Config m_Config;
    QMap<QString, int> m_StateTable;
    std::atomic<int> m_iState{0};
    openvpn::ClientAPI::ProvideCreds m_Creds;
    QString m_sConnName;
    QString m_sLastConnError;

    QMutex m_ClientLock;
    // A stop that reached a starting thread before its connection began.
    std::atomic<bool> m_boStopRequested{false};
    // The running connection has reported its end; only its tear-down is left.
    std::atomic<bool> m_boEndReported{true};
};
