/*
 * Talks to the local VPN service over a loopback TCP link with text commands, one in flight at a
 * time. The calls check their arguments and build the text, SendCommand queues it, writeCommand
 * sends it and starts a timer, and the reply or the timeout lets the next one go. ReceivedResponse
 * cuts the incoming bytes at the end marker, and handleMessage pairs replies with the command in
 * flight while notifications pass at any moment. Outcomes leave as signals.
 */
#include "VpnTcpClient.h"

#include "ControlProtocol.h"
#include "DataManager.h"
#include "LocalAccess.h"
#include "ObjectType.h"
#include "PasswordStore.h"
#include "PptpState.h"
#include "RestApiManager.h"
#include "SharedSettings.h"
#include "StatusColours.h"
#include "VpnState.h"

#include <QDebug>
#include <QTcpSocket>

#include <unistd.h>

namespace {

using ControlProtocol::isLineArgument;

// The ","-separated fields of a reply or notification: its word, then (of
// the state replies and notifications) a state and a connection name.
enum MessageField { kWordField, kStateField, kConnNameField };

// Text inside a "%" block: a "%" would close the block early.
bool isBlockText(const QString &p_sText)
{
    return !p_sText.contains(QLatin1Char('%'));
}

} // namespace

QString VpnTcpClient::Command::word() const
{
    // Only the first word is taken, so "connect bob pw" gives "CONNECT" and no argument reaches
    // the signals that carry this word.
    return text.section(QLatin1Char(' '), 0, 0).toUpper();
}

VpnTcpClient *VpnTcpClient::instance()
{
    // Process-wide (ProcessWide.h): made on first use, never destroyed.
    static VpnTcpClient *const s_pInstance = new VpnTcpClient;
    return s_pInstance;
}

VpnTcpClient::VpnTcpClient()
    : QObject(nullptr)
{
    m_pSocket = new QTcpSocket(this);
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, true);
    // Each read takes at most this much; the cap below bounds the rest.
    m_pSocket->setReadBufferSize(kMaxReceiveBytes);
    connect(m_pSocket, &QTcpSocket::connected, this, &VpnTcpClient::onConnected);
    connect(m_pSocket, &QTcpSocket::disconnected, this, &VpnTcpClient::onDisconnected);
    // Connected once: each run of the reader takes everything that arrived.
    connect(m_pSocket, &QTcpSocket::readyRead, this, &VpnTcpClient::ReceivedResponse);

    m_commandTimer.setSingleShot(true);
    connect(&m_commandTimer, &QTimer::timeout, this, &VpnTcpClient::onCommandTimeout);

    m_pReconnectTimer = new QTimer(this);
    m_pReconnectTimer->setInterval(kReconnectIntervalMs);
    connect(m_pReconnectTimer, &QTimer::timeout, this, &VpnTcpClient::checkTcpServer);
    // The timer keeps running while the link is up, when checkTcpServer returns at once; a lost
    // link is thus dialled again at the next tick.
    m_pReconnectTimer->start();
}

int VpnTcpClient::GetVpnState() const
{
    // The stored state is only as fresh as the last message, so a closed socket overrides it
    // without changing it.
    if (m_pSocket->state() == QAbstractSocket::UnconnectedState)
        return VpnState::SERVICE_UNREACHABLE;
    return m_iVpnState;
}

// True means the command was queued, not that it was sent or accepted: writeCommand may still
// refuse it with CommandRefused, and the service's consent comes as ConnectAccepted.
bool VpnTcpClient::VpnConnect(QString p_sUser, QString p_sVpnId)
{
    const QString password = PasswordStore::instance()->GetPassword();
    if (!isLineArgument(p_sUser) || !isLineArgument(password) || !isLineArgument(p_sVpnId))
        return refuseFraming(ControlProtocol::CONNECT);
    QString text = QStringLiteral("connect ") + p_sUser + QLatin1Char(' ') + password;
    if (!p_sVpnId.isEmpty())
        text += QLatin1Char(' ') + p_sVpnId;
    SendCommand(text);
    return true;
}

bool VpnTcpClient::VpnDisconnect()
{
    SendCommand(QStringLiteral("disconnect"));
    return true;
}

bool VpnTcpClient::DownloadCerts(QString p_sUser)
{
    const QString password = PasswordStore::instance()->GetPassword();
    if (!isLineArgument(p_sUser) || !isLineArgument(password))
        return refuseFraming(ControlProtocol::DOWNLOADCERTS);
    SendCommand(QStringLiteral("downloadcerts ") + p_sUser + QLatin1Char(' ') + password);
    return true;
}

bool VpnTcpClient::Hello(QString p_sLines)
{
    return sendBlock(ControlProtocol::HELLO, p_sLines);
}

bool VpnTcpClient::LoadCfgData(QString p_sProfile)
{
    const QString user = RestApiManager::instance()->GetLoggedUser();
    if (!isBlockText(p_sProfile) || !isLineArgument(user))
        return refuseFraming(ControlProtocol::LOADCFGDATA);
    // The username line follows the profile directly, so the profile has to end with its own line
    // break, as the text VpnObject builds does.
    SendCommand(QStringLiteral("loadcfgdata % \n") + p_sProfile + QStringLiteral("username ") + user
                + QStringLiteral("\n\n %"));
    return true;
}

bool VpnTcpClient::PptpConnect(QString p_sGwId, QString p_sGwVpnIp, QString p_sPptpUser,
                               QString p_sPptpPassword, QStringList *p_pSubnets)
{
    for (const QString &arg : {p_sGwId, p_sGwVpnIp, p_sPptpUser, p_sPptpPassword}) {
        if (!isLineArgument(arg))
            return refuseFraming(ControlProtocol::PPTPCONNECT);
    }
    if (p_pSubnets) {
        // The subnets travel as one argument joined with ",".
        for (const QString &subnet : qAsConst(*p_pSubnets)) {
            // A comma inside one subnet would change the count: "a,b" and "c" would join to
            // "a,b,c", three entries instead of two.
            if (!isLineArgument(subnet) || subnet.contains(QLatin1Char(',')))
                return refuseFraming(ControlProtocol::PPTPCONNECT);
        }
    }
    // The four values go in with one arg() call, which replaces all places in a single pass;
    // chained calls would also replace a "%2" that happens to stand in a password.
    QString text = QStringLiteral("pptpconnect %1 %2 %3 %4 ")
                       .arg(p_sGwId, p_sGwVpnIp, p_sPptpUser, p_sPptpPassword);
    if (p_pSubnets)
        text += p_pSubnets->join(QLatin1Char(','));
    SendCommand(text);
    return true;
}

bool VpnTcpClient::PptpDisconnect()
{
    SendCommand(QStringLiteral("pptpdisconnect"));
    return true;
}

bool VpnTcpClient::PptpStatus()
{
    SendCommand(QStringLiteral("pptpstatus"));
    return true;
}

bool VpnTcpClient::SetSettings(QString p_sLines)
{
    return sendBlock(ControlProtocol::SET, p_sLines);
}

bool VpnTcpClient::VpnStatus()
{
    SendCommand(QStringLiteral("status"));
    return true;
}

// Sends lines as one block between two "%" marks. Line breaks are allowed inside it, unlike in a
// line argument, and a "%" is the one character refused.
bool VpnTcpClient::sendBlock(int p_iCommand, const QString &p_sLines)
{
    if (!isBlockText(p_sLines))
        return refuseFraming(p_iCommand);
    SendCommand(ControlProtocol::commandWord(p_iCommand).toLower() + QStringLiteral(" %\n ") + p_sLines
                + QStringLiteral("\n %"));
    return true;
}

bool VpnTcpClient::refuseFraming(int p_iCommand)
{
    return refuse(ControlProtocol::commandWord(p_iCommand), tr("an argument would break the command framing"));
}

// Always answers false, so that a caller can return the refusal as its own result. Nothing is
// queued or marked pending here.
bool VpnTcpClient::refuse(const QString &p_sWord, const QString &p_sReason)
{
    const QString message = tr("%1 not sent: %2").arg(p_sWord.toLower(), p_sReason);
    qDebug().noquote() << "@@@ command refused:" << message;
    emit CommandRefused(p_sWord, message);
    return false;
}

// Commands with a password travel as plain text, so the link must exist and its far end must
// belong to an accepted user. On false the reason is in p_psWhy, which must not be null.
bool VpnTcpClient::mayCarrySecret(QString *p_psWhy) const
{
    if (m_pSocket->state() != QAbstractSocket::ConnectedState) {
        *p_psWhy = tr("there is no connection to the service");
        return false;
    }
    // The far end's socket belongs to the user who listens on the port.
    const long uid = LocalAccess::peerUid(m_pSocket);
    // Root and the user this process runs as are accepted. A negative uid means that no owner was
    // found, which is refused like a foreign one but with its own reason.
    if (uid == 0 || uid == long(geteuid()))
        return true;
    *p_psWhy = uid < 0 ? tr("the owner of the control port cannot be found")
                       : tr("the control port is held by user %1, not by the service").arg(uid);
    return false;
}

void VpnTcpClient::SendCommand(QString p_sText)
{
    // Every command goes through the queue, so that they leave strictly in
    // the order they were given, one at a time.
    m_commandQueue.append({ControlProtocol::commandNumberOf(p_sText), p_sText});
    // Pending covers the wait for a reply, interpreting the time its handlers run. The code that
    // clears either mark calls sendNextQueued afterwards, so a command left in the queue here is
    // picked up.
    if (m_boPending || m_boInterpreting) {
        qDebug() << "@@@ another command in progress!!! command queue" << m_commandQueue.size();
        return;
    }
    sendNextQueued();
}

void VpnTcpClient::writeCommand(const Command &p_command)
{
    QString why;
    // Checked at the write and not when the command is queued, because the link may be lost or
    // replaced while it waits. A refusal leaves m_boPending false, so the loop in sendNextQueued
    // goes on to the next command.
    if (ControlProtocol::carriesSecret(p_command.number) && !mayCarrySecret(&why)) {
        refuse(p_command.word(), why);
        return;
    }
    const QByteArray bytes = (p_command.text + ControlProtocol::kCommandEnd).toUtf8();
    qDebug().noquote() << "[TX]" << ControlProtocol::maskedForLog(p_command.text);
    // On a closed socket write() answers -1 and the mark becomes false. The command is pending all
    // the same and gives way to the next one at its timeout.
    const qint64 written = m_pSocket->write(bytes);
    m_boWrittenOnLink = written == bytes.size();
    m_boPending = true;
    m_inFlight = p_command;
    m_commandTimer.start(m_inFlight.number == ControlProtocol::DOWNLOADCERTS ? kDownloadCertsTimeoutMs
                                                                             : kCommandTimeoutMs);
}

void VpnTcpClient::onCommandTimeout()
{
    qDebug().noquote() << "@@@ command timeout!" << m_inFlight.word();
    // The service answers every command it received, in order: the reply
    // of this one may still come and must not be taken for the next one.
    if (m_boWrittenOnLink && m_pSocket->state() == QAbstractSocket::ConnectedState)
        ++m_iLateReplies;
    // The pending mark has to be cleared before sendNextQueued, whose loop does not run while it
    // is set.
    m_inFlight = Command();
    m_boPending = false;
    sendNextQueued();
}

// Writes at most one command that waits for a reply: writeCommand sets m_boPending, which ends the
// loop.
void VpnTcpClient::sendNextQueued()
{
    // A refused command is dropped and the next one may go at once.
    while (!m_boPending && !m_boInterpreting && !m_commandQueue.isEmpty())
        writeCommand(m_commandQueue.takeFirst());
}

void VpnTcpClient::checkTcpServer()
{
    if (!m_pSocket || m_pSocket->state() != QAbstractSocket::UnconnectedState)
        return;
    // The port is read anew for each attempt, so a changed setting counts from the next connection
    // on without a restart.
    const int port = SharedSettings::open()->value(SharedSettings::kTcpServerPort, 0).toInt();
    m_pSocket->connectToHost(QStringLiteral("127.0.0.1"), quint16(port),
                             QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void VpnTcpClient::onConnected()
{
    // A new connection carries no reply of the old one.
    m_receiveBuffer.clear();
    m_iLateReplies = 0;
    emit ServerMessage(QStringLiteral("Tcp Server Connected"));
}

void VpnTcpClient::onDisconnected()
{
    m_receiveBuffer.clear();
    m_iLateReplies = 0;
    // A command cut off with the link still runs into its timeout. With this mark cleared,
    // onCommandTimeout expects no late reply for it, which a new connection would never bring;
    // otherwise the first real reply there would be thrown away.
    m_boWrittenOnLink = false;
    emit ServerMessage(QStringLiteral("Tcp Server Disconnected"));
    m_inFlight = Command();
}

void VpnTcpClient::ReceivedResponse()
{
    m_receiveBuffer += m_pSocket->readAll();
    const QByteArray marker = ControlProtocol::endMarkerBytes();
    int from = 0;
    for (;;) {
        // One read may hold several messages or part of one. If two whole messages and the start
        // of a third have arrived, the loop handles two and leaves from at the start of the third.
        const int at = m_receiveBuffer.indexOf(marker, from);
        if (at < 0)
            break;
        // Decoding waits for the whole message, so a UTF-8 character split between two reads is
        // put together first.
        const QString message =
            QString::fromUtf8(m_receiveBuffer.constData() + from, at - from).trimmed();
        from = at + marker.size();
        qDebug().noquote() << "[RX]" << message;
        handleMessage(message);
    }
    // Keep a message cut by the read for the next one.
    m_receiveBuffer.remove(0, from);
    // The whole messages are gone by now, so the cap measures a single unfinished message and not
    // the traffic of a busy link.
    if (m_receiveBuffer.size() > kMaxReceiveBytes) {
        qWarning() << "the service sent more than" << kMaxReceiveBytes
                   << "bytes without an end marker: link dropped";
        m_receiveBuffer.clear();
        // abort() leaves the socket unconnected, and the reconnect timer then dials again.
        m_pSocket->abort();
    }
}

void VpnTcpClient::handleMessage(const QString &p_sMessage)
{
    // Notifications are sorted out first because they may arrive between a command and its reply;
    // they leave the pending command, its timer and the late reply count alone.
    if (p_sMessage.startsWith(QLatin1String("<<"))) {
        qDebug() << "[RX] @@@ notification!";
        interpret(p_sMessage, Command());
        return;
    }
    if (p_sMessage.startsWith(ControlProtocol::kReplyOk)
        || p_sMessage.startsWith(ControlProtocol::kReplyError)) {
        qDebug() << "[RX] @@@ command response!";
        // Replies come in command order, so the overdue ones are due first. If A timed out and B
        // was sent, the count is 1: the next reply is A's and is dropped, the count falls to 0,
        // and the one after it is matched with B.
        if (m_iLateReplies > 0) {
            --m_iLateReplies;
            qDebug().noquote() << "@@@ ignoring response:" << p_sMessage;
            return;
        }
        if (!m_boPending) {
            qDebug().noquote() << "@@@ ignoring response:" << p_sMessage;
            return;
        }
        // The timer is stopped and the command moved out before any handler runs. Should a handler
        // open an event loop of its own, the same command can neither time out nor be answered a
        // second time.
        m_commandTimer.stop();
        m_boPending = false;
        const Command command = m_inFlight;
        m_inFlight = Command();
        // Commands that the reply's handlers send queue up behind those
        // already waiting; the head of the queue leaves afterwards.
        m_boInterpreting = true;
        interpret(p_sMessage, command);
        m_boInterpreting = false;
        sendNextQueued();
        return;
    }
    // Text of neither form is interpreted without a command, so the one in flight goes on waiting
    // for its reply.
    interpret(p_sMessage, Command());
}

void VpnTcpClient::interpret(const QString &p_sMessage, const Command &p_command)
{
    // value() gives an empty text for a missing field. "<<STATE,a,b" yields the state "a" and the
    // name "b"; a bare "<<STATE" has no state and changes nothing below.
    const QStringList fields = p_sMessage.split(QLatin1Char(','));
    const QString word = fields.value(kWordField).toUpper();
    const bool hasState = fields.size() > kStateField;
    const QString state = fields.value(kStateField).trimmed();
    const QString connName = fields.value(kConnNameField).trimmed();

    // The second test accepts a reply with more words after the OK in its first field.
    if (word == ControlProtocol::kReplyOk
        || word.section(QLatin1Char(' '), 0, 0) == ControlProtocol::kReplyOk) {
        interpretOk(p_sMessage, p_command.number, hasState, state, connName);
    } else if (word == ControlProtocol::kReplyError) {
        emit ServerMessage(p_sMessage);
        emit CommandError(p_command.word(), p_sMessage);
    } else if (word == QLatin1String("<<STATE")) {
        if (hasState)
            SetVpnState(state, connName);
    } else if (word == QLatin1String("<<LOG")) {
        emit VpnLogEvent(p_sMessage);
    } else if (word == QLatin1String("<<PPTP")) {
        if (hasState)
            SetPptpState(state, connName);
    }
}

void VpnTcpClient::interpretOk(const QString &p_sMessage, int p_iCommand, bool p_boHasState,
                               const QString &p_sState, const QString &p_sConnName)
{
    // The reply does not name its command, so its meaning rests on the number of the command it
    // was paired with. A number without a case is ignored.
    switch (p_iCommand) {
    case ControlProtocol::STATUS:
        // A status reply without a state keeps the known state, whereas a hello reply without one
        // sets it to UNKNOWN.
        if (!p_boHasState)
            break;
        Q_FALLTHROUGH();
    case ControlProtocol::HELLO:
        // The reply gives the state bare while VpnState reads event texts, so "X" is passed on as
        // "[X]". Notifications hand over their field as it came.
        SetVpnState(p_boHasState ? QLatin1Char('[') + p_sState + QLatin1Char(']')
                                 : VpnState::eventText(VpnState::UNKNOWN),
                    p_sConnName);
        break;
    case ControlProtocol::PPTPSTATUS:
        if (p_boHasState)
            SetPptpState(p_sState, p_sConnName);
        break;
    case ControlProtocol::LOADCFGDATA:
        emit ServerMessage(p_sMessage);
        emit LoadDataSucceful();
        break;
    // This tells only that the service took the command; the VPN's state is not touched here and
    // follows in a state message.
    case ControlProtocol::CONNECT:
        emit ConnectAccepted();
        break;
    case ControlProtocol::SET:
        emit ServerMessage(p_sMessage);
        break;
    case ControlProtocol::DOWNLOADCERTS:
        emit ServerMessage(p_sMessage);
        emit CertsDownloaded();
        break;
    default:
        break;
    }
}

// Both members are stored before the signal, so a slot that asks this object gets the new values.
// The signal is sent for each report, also when the state is the same as before.
void VpnTcpClient::SetVpnState(const QString &p_sState, const QString &p_sConnName)
{
    m_sVpnConnName = p_sConnName;
    m_iVpnState = VpnState::fromEventText(p_sState);
    emit VpnStateEvent(m_iVpnState, m_sVpnConnName);
}

void VpnTcpClient::SetPptpState(const QString &p_sState, const QString &p_sConnName)
{
    m_sPptpConnName = p_sConnName;
    m_iPptpState = PptpState::clientState(p_sState);
    emit PptpStateEvent(m_iPptpState, m_sPptpConnName);
}

ObjectId GetConnectedVpnId()
{
    // The store names the VPN and the service tells whether it is up; the id counts only when both
    // agree. A negative id from the store is passed on without asking the service.
    const ObjectId id = DataManager::instance()->ConnectedVpnId();
    if (id < 0)
        return id;
    return VpnTcpClient::instance()->GetVpnState() == VpnState::CONNECTED ? id : -1;
}

QString GetStatusStyleSheet(int p_iStatus, ObjectId p_iVpnId, ObjectId p_iConnectedVpnId)
{
    // A caller that styles many items can look the connected VPN up once and pass it; a negative
    // id makes this function look it up on each call.
    const ObjectId connected = p_iConnectedVpnId >= 0 ? p_iConnectedVpnId : GetConnectedVpnId();
    // Without the first test an item with no VPN (-1) would equal "none connected" (-1) and be
    // drawn solid. Solid colours mark the connected VPN's items, faded ones the rest.
    const bool solid = p_iVpnId >= 0 && p_iVpnId == connected;
    QString rule;
    switch (p_iStatus) {
    case StatusOffline:
    case StatusDisconnected:
        rule = solid ? STYLE_STATE_RED : STYLE_STATE_RED_FADED;
        break;
    case StatusOnline:
    case StatusConnected:
        rule = solid ? STYLE_STATE_GREEN : STYLE_STATE_GREEN_FADED;
        break;
    case StatusConnecting:
        rule = solid ? STYLE_STATE_YELLOW : STYLE_STATE_YELLOW_FADED;
        break;
    default:
        rule = solid ? STYLE_STATE_UNKNOWN : STYLE_STATE_UNKNOWN_FADED;
        break;
    }
    return STYLE_STATUS_FRAME + rule;
}
