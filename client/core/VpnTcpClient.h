#pragma once

#include "ObjectType.h"
#include "PptpState.h"
#include "VpnState.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QTcpSocket;

// The desktop client's one link to the service's text control protocol.
// Keeps a loopback TCP connection (retried every 3000 ms while down), sends
// one command at a time with later ones queued, and turns replies and
// notifications into signals. GUI thread only.
//
// Commands that carry a secret (ControlProtocol's table says which argument:
// connect, downloadcerts, pptpconnect and the profile of loadcfgdata) leave only on a connection whose far end belongs
// to root (the service) or to this process's own user: while the service is
// down any local user could listen on the control port.
class VpnTcpClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(VpnTcpClient)
public:
    static VpnTcpClient *instance();

    // -1 while the socket is unconnected, otherwise the last VPN state.
    int GetVpnState() const;
    // No command in flight and none queued.
    bool IsIdle() const { return !m_boPending && m_commandQueue.isEmpty(); }

    // Command builders. Each answers false, sends nothing and emits
    // CommandRefused when an argument would break the protocol's framing.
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
    // Text the service may send without an end marker before the link is
    // dropped (and made anew by the reconnect timer).
    static constexpr int kMaxReceiveBytes = 1024 * 1024;

signals:
    void VpnLogEvent(QString p_sMsg);
    void VpnStateEvent(int p_iState, QString p_sConnName);
    void PptpStateEvent(int p_iState, QString p_sConnName);
    void ServerMessage(QString p_sMsg);
    void LoadDataSucceful();
    void CertsDownloaded();
    // An "OK" reply to CONNECT: the service runs the connection from now on,
    // so every report before it belongs to an earlier connection.
    void ConnectAccepted();
    // An "ERROR" reply with the command word (upper case) it answers;
    // follows the reply's ServerMessage.
    void CommandError(QString p_sCommand, QString p_sMsg);
    // A command that was not sent at all, with a reason to show: an argument
    // would break the framing, or it carries a secret and the far end of the
    // link is not the service. Not an "ERROR" reply.
    void CommandRefused(QString p_sCommand, QString p_sMsg);

private slots:
    void onConnected();
    void onDisconnected();
    void ReceivedResponse();
    void checkTcpServer();
    void onCommandTimeout();

private:
    // A command as queued: its number in the protocol's table (-1 for a
    // word outside it) and its text.
    struct Command
    {
        int number = -1;
        QString text;
        // The word as written, upper case, for signals and log lines.
        QString word() const;
    };

    VpnTcpClient();

    void handleMessage(const QString &p_sMessage);
    // p_command is the command a reply answers; none for a notification.
    void interpret(const QString &p_sMessage, const Command &p_command);
    void interpretOk(const QString &p_sMessage, int p_iCommand, bool p_boHasState, const QString &p_sState,
                     const QString &p_sConnName);
    void sendNextQueued();
    void writeCommand(const Command &p_command);
    bool refuse(const QString &p_sWord, const QString &p_sReason);
    // refuse() for an argument that would break the command framing.
    bool refuseFraming(int p_iCommand);
    // Sends command p_iCommand with p_sLines as its "%" block; refused when
    // the text would close the block early.
    bool sendBlock(int p_iCommand, const QString &p_sLines);
    // Whether a secret may go out on the current connection; p_psWhy gets
    // the reason when not.
    bool mayCarrySecret(QString *p_psWhy) const;
    void SetVpnState(const QString &p_sState, const QString &p_sConnName);
    void SetPptpState(const QString &p_sState, const QString &p_sConnName);

    QList<Command> m_commandQueue;
    QTcpSocket *m_pSocket = nullptr;
    // Bytes of the stream not yet cut into messages; kept across reads.
    QByteArray m_receiveBuffer;
    QTimer m_commandTimer;
    bool m_boPending = false;
    // A reply is being interpreted: commands its handlers send wait in the
    // queue behind those queued before.
    bool m_boInterpreting = false;
    // The command whose reply is awaited (none after a time-out or a
    // dropped link).
    Command m_inFlight;
    int m_iVpnState = VpnState::UNKNOWN;
    QString m_sVpnConnName;
    int m_iPptpState = PptpState::ClientUndefined;
    QString m_sPptpConnName;
    QTimer *m_pReconnectTimer = nullptr;
    // Commands written on this connection whose reply had not come when
    // they timed out; their replies, still due in order, are discarded.
    int m_iLateReplies = 0;
    bool m_boWrittenOnLink = false;
};

// Id of the VPN that is really connected, or -1.
ObjectId GetConnectedVpnId();

// Style sheet of a status label: solid colours for an object of the VPN
// that is connected, translucent ones otherwise.
QString GetStatusStyleSheet(int p_iStatus, ObjectId p_iVpnId, ObjectId p_iConnectedVpnId);
