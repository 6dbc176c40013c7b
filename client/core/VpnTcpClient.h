#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QTcpSocket;

// The desktop client's one link to the service's text control protocol.
// Keeps a loopback TCP connection (retried every 3000 ms while down), sends
// one command at a time with later ones queued, and turns replies and
// notifications into signals. GUI thread only.
class VpnTcpClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(VpnTcpClient)
public:
    static VpnTcpClient *instance();

    // -1 while the socket is unconnected, otherwise the last VPN state.
    int GetVpnState() const;

    // Command builders. Each answers false and sends nothing when an
    // argument would break the protocol's framing.
    bool VpnConnect(QString p_sUser, QString p_sVpnId);
    bool VpnDisconnect();
    bool DownloadCerts(QString p_sUser);
    bool Hello(QString p_sLines);
    bool LoadCfgData(QString p_sProfile);
    bool PptpConnect(QString p_sGwId, QString p_sGwVpnIp, QString p_sPptpUser,
                     QString p_sPptpPassword, QStringList *p_pSubnets);
    bool PptpDisconnect();
    bool PptpStatus();
    bool SetSettings(QString p_sLines);
    bool VpnStatus();

    void SendCommand(QString p_sText);

    // Reply time-outs: every command waits 1000 ms, a certificate download
    // (the service runs the credentials tool meanwhile) up to 120 s.
    static constexpr int kCommandTimeoutMs = 1000;
    static constexpr int kDownloadCertsTimeoutMs = 120000;
    static constexpr int kReconnectIntervalMs = 3000;

signals:
    void VpnLogEvent(QString p_sMsg);
    void VpnStateEvent(int p_iState, QString p_sConnName);
    void PptpStateEvent(int p_iState, QString p_sConnName);
    void ServerMessage(QString p_sMsg);
    void LoadDataSucceful();
    void CertsDownloaded();

private slots:
    void onConnected();
    void onDisconnected();
    void ReceivedResponse();
    void checkTcpServer();
    void onCommandTimeout();

private:
    VpnTcpClient();

    void handleMessage(const QString &p_sMessage);
    void interpret(const QString &p_sMessage);
    void sendNextQueued();
    void SetVpnState(const QString &p_sState, const QString &p_sConnName);
    void SetPptpState(const QString &p_sState, const QString &p_sConnName);

    QStringList m_commandQueue;
    QTcpSocket *m_pSocket = nullptr;
    // Bytes of the stream not yet cut into messages; kept across reads.
    QByteArray m_receiveBuffer;
    QMap<QString, int> m_vpnStates;
    QMap<QString, int> m_pptpStates;
    QTimer m_commandTimer;
    bool m_boPending = false;
    QString m_sCommandWord;
    int m_iVpnState = 0;
    QString m_sVpnConnName;
    int m_iPptpState = 4;
    QString m_sPptpConnName;
    QTimer *m_pReconnectTimer = nullptr;
    // Commands written on this connection whose reply had not come when
    // they timed out; their replies, still due in order, are discarded.
    int m_iLateReplies = 0;
    bool m_boWrittenOnLink = false;
};

// Id of the VPN that is really connected, or -1.
int GetConnectedVpnId();

// Style sheet of a status label: solid colours for an object of the VPN
// that is connected, translucent ones otherwise.
QString GetStatusStyleSheet(int p_iStatus, int p_iVpnId, int p_iConnectedVpnId);
