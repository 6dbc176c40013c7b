#pragma once

#include "RefusedPeerLog.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class ControlInterface;
class QTcpServer;
class QTcpSocket;

// The service's side of the text control protocol: one client at a time on
// the loopback address. Commands are lines, or "%"-delimited blocks for
// arguments of several lines; every reply and notification ends with "\n\r"
// and the end marker. Each command is carried out by the control facade.
class VpnTcpServer final : public QObject
{
    Q_OBJECT
public:
    explicit VpnTcpServer(ControlInterface *p_pControl, QObject *p_pParent = nullptr);
    ~VpnTcpServer() override;

    // Connects the facade's notifications and listens on 127.0.0.1.
    bool startServer(quint16 p_uiPort);

    // A client that sends more than this without completing a command is
    // dropped.
    static constexpr int kMaxReceiveBuffer = 1024 * 1024;

    // One command taken out of a receive buffer.
    struct Frame {
        bool complete = false;
        bool block = false;   // sent in the "%" block form
        QByteArray command;   // trimmed, "%" removed
    };
    // Takes the first complete command out of p_baBuffer (which loses it);
    // leaves the buffer as it is when no command is complete yet.
    static Frame takeCommand(QByteArray &p_baBuffer);
    // True when the first line of a connection is an HTTP request line or
    // the data carries a Host header: a web page talking cross-protocol.
    static bool looksLikeHttp(const QByteArray &p_baData);
    // A notification as sendReply takes it: the prefix, then the text with
    // every CR and LF taken out (sendReply takes out the end markers), so
    // that text from openvpn, the VPN server or another client cannot split
    // it into several messages.
    static QString notification(const QString &p_sPrefix, QString p_sText);
    // p_sText with every end marker taken out (also one that the removal
    // itself would join).
    static QString withoutEndMarker(QString p_sText);

public slots:
    void newConnection();
    void NotificationStateMessage(QString p_sMsg);
    void NotificationLogMessage(QString p_sMsg);
    void NotificationPptpStateMessage(QString p_sMsg);
    void ReceivedCommand();
    void close();

private:
    Q_DISABLE_COPY(VpnTcpServer)

    void sendReply(const QString &p_sText);
    void sendResult(bool p_boOk, const QString &p_sText = QString());
    void sendFacadeResult(bool p_boOk);
    // False when the connection was closed by the command (QUIT).
    bool handleCommand(const Frame &p_frame);

    // One member per command, each with the command's arguments and whether
    // they came in the block form; each sends the reply and answers as
    // handleCommand does.
    using CommandHandler = bool (VpnTcpServer::*)(const QString &p_sArgs, bool p_boBlock);
    static const CommandHandler *commandHandlers();
    bool commandHello(const QString &p_sArgs, bool p_boBlock);
    bool commandLoadCfgFile(const QString &p_sArgs, bool p_boBlock);
    bool commandLoadCfgData(const QString &p_sArgs, bool p_boBlock);
    bool commandGetCfg(const QString &p_sArgs, bool p_boBlock);
    bool commandConnect(const QString &p_sArgs, bool p_boBlock);
    bool commandDisconnect(const QString &p_sArgs, bool p_boBlock);
    bool commandStatus(const QString &p_sArgs, bool p_boBlock);
    bool commandGet(const QString &p_sArgs, bool p_boBlock);
    bool commandSet(const QString &p_sArgs, bool p_boBlock);
    bool commandDownloadCerts(const QString &p_sArgs, bool p_boBlock);
    bool commandPptpConnect(const QString &p_sArgs, bool p_boBlock);
    bool commandPptpDisconnect(const QString &p_sArgs, bool p_boBlock);
    bool commandPptpStatus(const QString &p_sArgs, bool p_boBlock);
    bool commandHelp(const QString &p_sArgs, bool p_boBlock);
    bool commandQuit(const QString &p_sArgs, bool p_boBlock);
    void dropClient(QTcpSocket *p_pSocket);
    void logRefusal(long p_lUid);
    static QString helpText();

    // Refused peers are logged at most once per uid and interval.
    RefusedPeerLog m_refusals;
    ControlInterface *m_pControl;
    QTcpServer *m_pServer;
    QTcpSocket *m_pClient = nullptr;
    QByteArray m_baReceiveBuffer;
    // The first line of a connection has been checked for HTTP.
    bool m_boFirstLineChecked = false;
    // The uid that sent the command being carried out.
    long m_lCommandUid = -1;
};
