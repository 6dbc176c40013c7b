#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

class VpnClientThread;
class WinRasPPTP;

// The one object through which the text control server and the HTTP JSON API
// act on the service. Every operation runs under one recursive mutex and
// leaves a last error code whose text comes from a fixed table; the front ends
// turn that into their error replies. The worker's events and log lines and
// the dialer's state changes come back out as text signals.
class ControlInterface final : public QObject
{
    Q_OBJECT
public:
    enum ErrorCode {
        ErrNone = 0,
        ErrUnknown = 1,
        ErrConfigFile = 2,
        ErrConfiguration = 3,
        ErrNoVpnClientThread = 4,
        ErrNoVpnConfig = 5,
        ErrCantConnect = 6,
        ErrConnectionInProgress = 7,
        ErrInvalidSetting = 8,
        ErrFixCertificates = 9,
        ErrPptpConnect = 10,
        ErrPptpDisconnect = 11,
    };

    explicit ControlInterface(QObject *p_pParent = nullptr);
    ~ControlInterface() override;

    bool connectVpn(const QString &p_sUser, const QString &p_sPassword, const QString &p_sConnName);
    bool disconnectVpn();
    int vpnStatus(QString *p_psStateName, QString *p_psConnName);
    // The certificate and key files that the settings name for the
    // profile's account are read with the rights of the local user
    // p_lCallerUid (root: as they are).
    bool loadConfigData(const QString &p_sProfile, long p_lCallerUid);
    // Reads the profile and the files it names with the rights of the local
    // user p_lCallerUid (root: as they are).
    bool loadConfigFile(const QString &p_sPath, long p_lCallerUid);
    const QMap<QString, QString> &getConfig();
    bool pptpConnect(const QString &p_sName, const QString &p_sServer, const QString &p_sUser,
                     const QString &p_sPassword, const QStringList &p_slSubnets);
    bool pptpDisconnect(const QString &p_sName);
    // Always kPptpStatusAnswered, which callers take as success.
    static constexpr int kPptpStatusAnswered = 5;
    int pptpStatus(QString *p_psStateName, QString *p_psConnName);
    bool downloadCerts(const QString &p_sUser, const QString &p_sPassword);
    bool hello(const QString &p_sText, QString *p_psStateName, QString *p_psConnName);
    QString getSetting(const QString &p_sKey);
    bool setSetting(const QString &p_sKey, const QString &p_sValue);
    bool setSettings(const QString &p_sText);
    int lastError(QString *p_psText = nullptr);

    // The fixed texts of the error codes ("unknown error" for a code outside
    // the table).
    static QString errorText(int p_iCode);
    // Bare VPN state name of a state number ("UNKNOWN" outside 0-8).
    static QString stateName(int p_iState);
    // PPTP state name of the dialer's numbering ("Undefined" outside it).
    static QString pptpStateName(int p_iState);

    // Puts each certificate or key file of p_paths ("ca", "cert", "key" ->
    // path) into the profile where the profile asks for it: a bare directive
    // line or an empty inline block. Only PEM blocks of the expected kind are
    // taken from a file, and only a regular file of at most 1 MiB is read,
    // with the rights of the local user p_lCallerUid (root: as it is). False
    // when a wanted file is missing or unusable.
    static bool embedCertificates(QString &p_sProfile, const QMap<QString, QString> &p_paths,
                                  long p_lCallerUid);

    // Key/value view of a profile text as the profile parser reads it;
    // blocks holding secrets are left out. Empty for a text that does not
    // parse.
    static QMap<QString, QString> configView(const QString &p_sProfile);

    // Runs a program to completion with p_baInput on its standard input; it is
    // killed after p_iTimeoutMs. True only for a normal exit with code 0;
    // otherwise its exit code and error output (the first
    // kMaxToolErrorOutput bytes) are logged as a warning. It must write no
    // secret there: keyfetch does not.
    static bool runTool(const QString &p_sProgram, const QStringList &p_slArgs,
                        const QByteArray &p_baInput, int p_iTimeoutMs);

    static constexpr int kMaxToolErrorOutput = 4096;
    // The credentials tool gets this long before it is killed.
    static constexpr int kKeyfetchTimeoutMs = 120000;
    // How long a connect or profile load waits for a worker whose connection
    // has reported its end but whose thread is still tearing down.
    static constexpr int kEndingWorkerWaitMs = 5000;
    // Shared-settings key of the next hop used for PPTP subnet routes until
    // the link reports the server's own address. Optional.
    static const QString kPptpGatewayKey;
    static const QString kDefaultPptpGateway;

signals:
    void vpnStateChange(QString p_sMsg);
    void logMsg(QString p_sMsg);
    void pptpStateChange(QString p_sMsg);

public slots:
    void newLogMessage(QString p_sMsg);
    void newStatusMessage(QString p_sMsg);
    void newPptpMessage(QString p_sConnName, int p_iState);

private:
    Q_DISABLE_COPY(ControlInterface)

    // True when a worker exists and no connection runs on it; otherwise
    // sets the error code and gives false.
    bool workerIdle();
    // True when no connection runs on the worker (one that has reported its
    // end is waited for); the worker's reports still queued are sent first.
    bool workerFree();
    void setError(int p_iCode) { m_iLastError = p_iCode; }
    void readCertificatePaths(const QString &p_sProfile);
    void writeSetting(const QString &p_sKey, const QString &p_sValue, const char *p_pszTag);

    QMap<QString, QString> m_ConfigView;
    QMap<QString, QString> m_CertFilePath;
    VpnClientThread *m_pVpnThread = nullptr;
    WinRasPPTP *m_pPptp = nullptr;
    int m_iLastError = ErrNone;
    QString m_sLastMessage;
    // Only a profile that evaluated is shown by the configuration view.
    bool m_boConfigLoaded = false;
    QRecursiveMutex m_Mutex;
};
