#include "VpnTcpServer.h"

#include "ControlInterface.h"
#include "ControlProtocol.h"
#include "LocalAccess.h"

#include <QDebug>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace ControlProtocol;

namespace {

// How long accepting pauses after it failed (out of descriptors, say).
constexpr int kAcceptRetryMs = 100;

// The blank-separated arguments of the commands that take several, in
// order. Where the password sits is the protocol table's to say: the
// client's send log masks it there.
enum ConnectArgument { kConnectUser, kConnectPassword, kConnectName, kConnectArguments };
enum CertsArgument { kCertsUser, kCertsPassword, kCertsArguments };
enum PptpArgument { kPptpGateway, kPptpAddress, kPptpUser, kPptpPassword, kPptpSubnets, kPptpArguments };
static_assert(kConnectPassword == secretArgument(CONNECT), "CONNECT's password");
static_assert(kCertsPassword == secretArgument(DOWNLOADCERTS), "DOWNLOADCERTS's password");
static_assert(kPptpPassword == secretArgument(PPTPCONNECT), "PPTPCONNECT's password");

} // namespace

VpnTcpServer::VpnTcpServer(ControlInterface *p_pControl, QObject *p_pParent)
    : QObject(p_pParent)
    , m_pControl(p_pControl)
    , m_pServer(new QTcpServer(this))
{
}

VpnTcpServer::~VpnTcpServer() = default;

bool VpnTcpServer::startServer(quint16 p_uiPort)
{
    connect(m_pControl, &ControlInterface::vpnStateChange, this,
            &VpnTcpServer::NotificationStateMessage);
    connect(m_pControl, &ControlInterface::logMsg, this, &VpnTcpServer::NotificationLogMessage);
    connect(m_pControl, &ControlInterface::pptpStateChange, this,
            &VpnTcpServer::NotificationPptpStateMessage);

    // Qt stops accepting for good when accept() fails for want of
    // descriptors; they come back as connections close.
    connect(m_pServer, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(kAcceptRetryMs, m_pServer, &QTcpServer::resumeAccepting);
    });
    const bool ok = m_pServer->listen(QHostAddress::LocalHost, p_uiPort);
    if (ok)
        qInfo() << "TCP server start!";
    else
        qCritical() << "TCP server could not start!";
    connect(m_pServer, &QTcpServer::newConnection, this, &VpnTcpServer::newConnection);
    return ok;
}

void VpnTcpServer::newConnection()
{
    while (QTcpSocket *socket = m_pServer->nextPendingConnection()) {
        const long uid = LocalAccess::peerUid(socket);
        if (!LocalAccess::isUidAllowed(uid)) {
            logRefusal(uid);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        qInfo() << "New client connected";
        // One client at a time: the newer connection takes the place of the
        // older one, which is closed so that it can no longer act.
        if (m_pClient) {
            qInfo() << "Replacing the previous client connection";
            dropClient(m_pClient);
        }
        m_pClient = socket;
        // Replies and notifications are small and go out in bursts; none
        // should wait for the client's acknowledgement of the one before.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, true);
        m_baReceiveBuffer.clear();
        m_boFirstLineChecked = false;
        connect(socket, &QTcpSocket::readyRead, this, &VpnTcpServer::ReceivedCommand);
        connect(socket, &QTcpSocket::disconnected, this, &VpnTcpServer::close);
    }
}

void VpnTcpServer::logRefusal(long p_lUid)
{
    // A local user may try again and again: one line per interval.
    int suppressed = 0;
    if (m_refusals.shouldLog(p_lUid, &suppressed))
        qWarning().noquote() << QStringLiteral("Refused control connection of uid %1 (only root and the "
                                               "group %2 may connect; %3 more refused before)")
                                    .arg(p_lUid)
                                    .arg(LocalAccess::kGroupName)
                                    .arg(suppressed);
}

void VpnTcpServer::dropClient(QTcpSocket *p_pSocket)
{
    p_pSocket->disconnect(this);
    p_pSocket->abort();
    p_pSocket->deleteLater();
    if (p_pSocket == m_pClient) {
        m_pClient = nullptr;
        m_baReceiveBuffer.clear();
    }
}

void VpnTcpServer::close()
{
    qInfo() << "Client disconnected...";
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || socket != m_pClient)
        socket = m_pClient;
    if (!socket)
        return;
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
    m_pClient = nullptr;
    m_baReceiveBuffer.clear();
}

bool VpnTcpServer::looksLikeHttp(const QByteArray &p_baData)
{
    static const QRegularExpression requestLine(
        QStringLiteral("^(GET|POST|PUT|OPTIONS|HEAD|DELETE|PATCH|CONNECT|TRACE) \\S+ HTTP/\\d"));
    static const QRegularExpression hostHeader(QStringLiteral("(^|\\n)host:"),
                                               QRegularExpression::CaseInsensitiveOption);
    const int eol = p_baData.indexOf('\n');
    const QString firstLine = QString::fromUtf8(eol < 0 ? p_baData : p_baData.left(eol));
    return requestLine.match(firstLine).hasMatch()
        || hostHeader.match(QString::fromUtf8(p_baData)).hasMatch();
}

VpnTcpServer::Frame VpnTcpServer::takeCommand(QByteArray &p_baBuffer)
{
    Frame frame;
    const int lineFeed = p_baBuffer.indexOf('\n');
    const int firstMark = p_baBuffer.indexOf('%');
    if (lineFeed >= 0 && (firstMark < 0 || firstMark > lineFeed)) {
        frame.complete = true;
        frame.command = p_baBuffer.left(lineFeed).trimmed();
        p_baBuffer.remove(0, lineFeed + 1);
        return frame;
    }
    if (firstMark < 0)
        return frame;
    const int secondMark = p_baBuffer.indexOf('%', firstMark + 1);
    if (secondMark < 0)
        return frame;
    const int end = p_baBuffer.indexOf('\n', secondMark + 1);
    if (end < 0)
        return frame;
    frame.complete = true;
    frame.block = true;
    frame.command = p_baBuffer.left(end).trimmed();
    frame.command.replace("%", "");
    p_baBuffer.remove(0, end + 1);
    return frame;
}

void VpnTcpServer::ReceivedCommand()
{
    const QPointer<QTcpSocket> client = m_pClient;
    if (!client)
        return;
    m_baReceiveBuffer += client->readAll();

    if (!m_boFirstLineChecked) {
        if (!m_baReceiveBuffer.contains('\n') && m_baReceiveBuffer.size() <= kMaxReceiveBuffer)
            return;
        m_boFirstLineChecked = true;
        if (looksLikeHttp(m_baReceiveBuffer)) {
            qWarning() << "Dropped a control connection that speaks HTTP";
            dropClient(client);
            return;
        }
    }

    // Every complete command of the data is carried out, in order.
    for (;;) {
        const Frame frame = takeCommand(m_baReceiveBuffer);
        if (!frame.complete)
            break;
        if (frame.command.isEmpty())
            continue;
        // The peer may have closed its end since it was accepted (its data
        // is still read): a command runs only while its sender is there.
        m_lCommandUid = LocalAccess::peerUid(client);
        if (!LocalAccess::isUidAllowed(m_lCommandUid)) {
            logRefusal(m_lCommandUid);
            dropClient(client);
            return;
        }
        if (!handleCommand(frame) || m_pClient != client)
            return;
    }
    if (m_baReceiveBuffer.size() > kMaxReceiveBuffer) {
        qWarning() << "Dropped a control connection: command longer than" << kMaxReceiveBuffer
                   << "bytes";
        dropClient(client);
    }
}

QString VpnTcpServer::withoutEndMarker(QString p_sText)
{
    // Taking a marker out can join the text around it into a new one.
    while (p_sText.contains(endMarker()))
        p_sText.replace(endMarker(), QStringLiteral("<END>"));
    return p_sText;
}

QString VpnTcpServer::notification(const QString &p_sPrefix, QString p_sText)
{
    p_sText.replace(QLatin1Char('\r'), QLatin1Char(' '));
    p_sText.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // sendReply takes the end markers out of the whole message.
    return p_sPrefix + p_sText;
}

void VpnTcpServer::sendReply(const QString &p_sText)
{
    // Replies may hold a connection name or profile values from another
    // client: no end marker of theirs may cut the message short.
    const QString message = withoutEndMarker(p_sText) + kMessageEnd + endMarker();
    qDebug() << "[TX] " << message;
    if (!m_pClient) {
        qDebug() << "lost tcp client connection...";
        return;
    }
    m_pClient->write(message.toUtf8());
    m_pClient->flush();
}

void VpnTcpServer::sendResult(bool p_boOk, const QString &p_sText)
{
    if (p_boOk) {
        sendReply(p_sText.isEmpty() ? kReplyOk : kReplyOk + kReplySeparator + p_sText);
        return;
    }
    sendReply(kReplyError + kReplySeparator + (p_sText.isEmpty() ? kUnknownError : p_sText));
}

void VpnTcpServer::sendFacadeResult(bool p_boOk)
{
    QString text;
    if (!p_boOk)
        m_pControl->lastError(&text);
    sendResult(p_boOk, text);
}

QString VpnTcpServer::helpText()
{
    const QString stars = QStringLiteral("\n\r*****************************\n\r");
    QString text = stars + QStringLiteral("\n\r Please, insert one command \n\r") + stars;
    for (auto it = commandTable().cbegin(); it != commandTable().cend(); ++it)
        text += QStringLiteral("- ") + it.key() + QStringLiteral(" \n\r");
    return text;
}

const VpnTcpServer::CommandHandler *VpnTcpServer::commandHandlers()
{
    // Indexed by command number.
    static const CommandHandler handlers[] = {
        &VpnTcpServer::commandHello,         &VpnTcpServer::commandLoadCfgFile,
        &VpnTcpServer::commandLoadCfgData,   &VpnTcpServer::commandGetCfg,
        &VpnTcpServer::commandConnect,       &VpnTcpServer::commandDisconnect,
        &VpnTcpServer::commandStatus,        &VpnTcpServer::commandGet,
        &VpnTcpServer::commandSet,           &VpnTcpServer::commandDownloadCerts,
        &VpnTcpServer::commandPptpConnect,   &VpnTcpServer::commandPptpDisconnect,
        &VpnTcpServer::commandPptpStatus,    &VpnTcpServer::commandHelp,
        &VpnTcpServer::commandQuit,
    };
    static_assert(sizeof(handlers) / sizeof(handlers[0]) == QUIT + 1, "one handler per command");
    return handlers;
}

bool VpnTcpServer::handleCommand(const Frame &p_frame)
{
    // The frame is trimmed at both ends. The word ends at the first blank
    // and exactly that one blank separates it from the arguments, so a
    // second blank leaves the first field empty (and refused) instead of
    // shifting a password into it.
    const QString command = QString::fromUtf8(p_frame.command);
    static const QRegularExpression whitespace(QStringLiteral("\\s"));
    const int wordEnd = command.indexOf(whitespace);
    const QString word = command.left(wordEnd).toUpper();
    QString args = wordEnd < 0 ? QString() : command.mid(wordEnd + 1);
    // A block's text is trimmed: the "%" markers leave blanks around it.
    if (p_frame.block)
        args = args.trimmed();

    const int number = commandNumber(word);
    // What HELLO and SET change is logged by the facade, key by key. Of a
    // key or path only the first line is logged, and nothing of a block: a
    // stray "%" makes a block that runs on into the next commands.
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    if (argumentsLogged(number) && !p_frame.block)
        qDebug() << "[RX] " << word << ": " << args.section(lineBreak, 0, 0);
    else
        qDebug() << "[RX] " << word << ": ";

    // A NUL would cut the text short wherever it is stored.
    if (p_frame.command.contains('\0')) {
        sendResult(false, QStringLiteral("invalid character in command"));
        return true;
    }
    if (number < 0) {
        sendResult(false, QStringLiteral("invalid command '%1'").arg(word));
        return true;
    }
    return (this->*commandHandlers()[number])(args, p_frame.block);
}

bool VpnTcpServer::commandHello(const QString &p_sArgs, bool)
{
    QString stateName;
    QString connName;
    m_pControl->hello(p_sArgs, &stateName, &connName);
    sendResult(true, stateName + kReplySeparator + connName);
    return true;
}

bool VpnTcpServer::commandLoadCfgFile(const QString &p_sArgs, bool)
{
    // A path is one line; more is text of other commands that a stray "%"
    // ran together with this one, and the reply would repeat it.
    if (p_sArgs.isEmpty() || p_sArgs.contains(QLatin1Char('\n')) || p_sArgs.contains(QLatin1Char('\r')))
        sendResult(false, QStringLiteral("missing path of file"));
    else
        sendFacadeResult(m_pControl->loadConfigFile(p_sArgs, m_lCommandUid));
    return true;
}

bool VpnTcpServer::commandLoadCfgData(const QString &p_sArgs, bool)
{
    sendFacadeResult(m_pControl->loadConfigData(p_sArgs, m_lCommandUid));
    return true;
}

bool VpnTcpServer::commandGetCfg(const QString &, bool)
{
    const QMap<QString, QString> view = m_pControl->getConfig();
    QString text = QStringLiteral("%\n\r");
    for (auto it = view.cbegin(); it != view.cend(); ++it)
        text += QStringLiteral("%1 = %2\n").arg(it.key(), it.value()) + QLatin1Char('\n');
    sendResult(true, text + QLatin1Char('%'));
    return true;
}

bool VpnTcpServer::commandConnect(const QString &p_sArgs, bool)
{
    const QStringList fields = p_sArgs.split(QLatin1Char(' '));
    // Two blanks in a row, or a blank in the password, would shift the
    // password into the connection name, which is logged and notified.
    const bool withCreds = fields.size() > kConnectPassword;
    if (fields.size() > kConnectArguments
        || (withCreds && (fields.at(kConnectUser).isEmpty() || fields.at(kConnectPassword).isEmpty()))) {
        sendResult(false, QStringLiteral("missing parameters"));
        return true;
    }
    sendFacadeResult(m_pControl->connectVpn(withCreds ? fields.at(kConnectUser) : QString(),
                                            withCreds ? fields.at(kConnectPassword) : QString(),
                                            fields.value(kConnectName)));
    return true;
}

bool VpnTcpServer::commandDisconnect(const QString &, bool)
{
    sendFacadeResult(m_pControl->disconnectVpn());
    return true;
}

bool VpnTcpServer::commandStatus(const QString &, bool)
{
    QString stateName;
    QString connName;
    m_pControl->vpnStatus(&stateName, &connName);
    sendResult(true, stateName + kReplySeparator + connName);
    return true;
}

bool VpnTcpServer::commandGet(const QString &p_sArgs, bool)
{
    const QString value = m_pControl->getSetting(p_sArgs);
    QString text;
    if (m_pControl->lastError(&text) == ControlInterface::ErrNone)
        sendResult(true, value);
    else
        sendResult(false, text);
    return true;
}

bool VpnTcpServer::commandSet(const QString &p_sArgs, bool p_boBlock)
{
    // Several lines (the block form) always go to the multi-line setter.
    const QStringList fields = p_sArgs.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!p_boBlock && (fields.size() == 1 || fields.size() == 2))
        sendFacadeResult(m_pControl->setSetting(fields.at(0), fields.value(1)));
    else
        sendFacadeResult(m_pControl->setSettings(p_sArgs));
    return true;
}

bool VpnTcpServer::commandDownloadCerts(const QString &p_sArgs, bool)
{
    const QStringList fields = p_sArgs.split(QLatin1Char(' '));
    if (fields.size() < kCertsArguments || fields.at(kCertsUser).isEmpty() || fields.at(kCertsPassword).isEmpty())
        sendResult(false, QStringLiteral("missing parameters"));
    else
        sendFacadeResult(m_pControl->downloadCerts(fields.at(kCertsUser), fields.at(kCertsPassword)));
    return true;
}

bool VpnTcpServer::commandPptpConnect(const QString &p_sArgs, bool)
{
    const QStringList fields = p_sArgs.split(QLatin1Char(' '));
    // An empty field shifts the password into the subnet list.
    bool emptyField = false;
    for (int i = 0; i < fields.size() && i < kPptpSubnets; ++i)
        emptyField = emptyField || fields.at(i).isEmpty();
    if (fields.size() < kPptpSubnets || fields.size() > kPptpArguments || emptyField) {
        sendResult(false, QStringLiteral("wrong arguments count"));
        return true;
    }
    const QStringList subnets =
        fields.size() > kPptpSubnets ? fields.at(kPptpSubnets).split(QLatin1Char(',')) : QStringList();
    sendFacadeResult(m_pControl->pptpConnect(fields.at(kPptpGateway), fields.at(kPptpAddress), fields.at(kPptpUser),
                                             fields.at(kPptpPassword), subnets));
    return true;
}

bool VpnTcpServer::commandPptpDisconnect(const QString &, bool)
{
    sendFacadeResult(m_pControl->pptpDisconnect(QString()));
    return true;
}

bool VpnTcpServer::commandPptpStatus(const QString &, bool)
{
    QString stateName;
    QString connName;
    m_pControl->pptpStatus(&stateName, &connName);
    QString text;
    if (m_pControl->lastError(&text) == ControlInterface::ErrNone)
        sendResult(true, stateName + kReplySeparator + connName);
    else
        sendResult(false, text);
    return true;
}

bool VpnTcpServer::commandHelp(const QString &, bool)
{
    sendResult(true, helpText());
    return true;
}

bool VpnTcpServer::commandQuit(const QString &, bool)
{
    if (QTcpSocket *client = m_pClient) {
        client->close();
        // close() reports the disconnection at once unless bytes were
        // still queued; either way the client is forgotten now.
        if (m_pClient == client)
            close();
    }
    return false;
}

void VpnTcpServer::NotificationStateMessage(QString p_sMsg)
{
    qInfo() << "VPN Connection State: " << p_sMsg;
    sendReply(notification(kNotifyState, p_sMsg));
}

void VpnTcpServer::NotificationLogMessage(QString p_sMsg)
{
    qDebug() << "OPENVPN Log: " << p_sMsg;
    if (p_sMsg.endsWith(QLatin1Char('\n')))
        p_sMsg.chop(1);
    if (p_sMsg.endsWith(QLatin1Char('\r')))
        p_sMsg.chop(1);
    sendReply(notification(kNotifyLog, p_sMsg));
}

void VpnTcpServer::NotificationPptpStateMessage(QString p_sMsg)
{
    qInfo() << "PPTP Connection State: " << p_sMsg;
    sendReply(notification(kNotifyPptp, p_sMsg));
}
