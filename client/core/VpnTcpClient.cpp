#include "VpnTcpClient.h"

#include "ControlProtocol.h"
#include "DataManager.h"
#include "ObjectType.h"
#include "PasswordStore.h"
#include "RestApiManager.h"
#include "SharedSettings.h"

#include <QDebug>
#include <QTcpSocket>

namespace {

const QString kPasswordMask = QStringLiteral("********");

// Same colours as the shell's status style constants.
const QString kStyleStateGreen = QStringLiteral("background-color: #92bd6c; color: #ffffff;");
const QString kStyleStateYellow = QStringLiteral("background-color: #ffc547; color: #ffffff;");
const QString kStyleStateRed = QStringLiteral("background-color: #e07f7f; color: #ffffff;");

// An argument of a line command: a blank would split it, "%" would open a
// block, CR/LF/NUL would end the command early.
bool isLineArgument(const QString &p_sArg)
{
    for (const QChar c : p_sArg) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('%') || c == QLatin1Char('\r')
            || c == QLatin1Char('\n') || c == QChar(0))
            return false;
    }
    return true;
}

// Text inside a "%" block: a "%" would close the block early.
bool isBlockText(const QString &p_sText)
{
    return !p_sText.contains(QLatin1Char('%'));
}

bool refuse(const char *p_szCommand)
{
    qDebug() << "@@@ command refused:" << p_szCommand
             << "(an argument would break the command framing)";
    return false;
}

// The [TX] line without the password of the commands that carry one.
QString maskedForLog(const QString &p_sText)
{
    QStringList words = p_sText.split(QLatin1Char(' '));
    const QString word = words.value(0).toUpper();
    // A profile may carry inline key material: its lines stay out of the log.
    if (word == QLatin1String("LOADCFGDATA"))
        return QStringLiteral("loadcfgdata % (%1 lines) %").arg(p_sText.count(QLatin1Char('\n')));
    int index = -1;
    if (word == QLatin1String("CONNECT") || word == QLatin1String("DOWNLOADCERTS"))
        index = 2;
    else if (word == QLatin1String("PPTPCONNECT"))
        index = 4;
    if (index > 0 && index < words.size())
        words[index] = kPasswordMask;
    return words.join(QLatin1Char(' '));
}

} // namespace

VpnTcpClient *VpnTcpClient::instance()
{
    static VpnTcpClient client;
    return &client;
}

VpnTcpClient::VpnTcpClient()
    : QObject(nullptr)
{
    m_vpnStates = {
        {QStringLiteral("TCP_SERVER_UNREACHABLE"), -1},
        {QStringLiteral("[UNKNOWN]"), 0},
        {QStringLiteral("[RESOLVE]"), 1},
        {QStringLiteral("[WAIT]"), 2},
        {QStringLiteral("[CONNECTING]"), 3},
        {QStringLiteral("[RECONNECTING]"), 4},
        {QStringLiteral("[GET_CONFIG]"), 5},
        {QStringLiteral("[ASSIGN_IP]"), 6},
        {QStringLiteral("[CONNECTED]"), 7},
        {QStringLiteral("[DISCONNECTED]"), 8},
    };
    m_pptpStates = {
        {QStringLiteral("Disconnected"), 0},
        {QStringLiteral("Connecting"), 1},
        {QStringLiteral("Connected"), 2},
        {QStringLiteral("Error"), 3},
        {QStringLiteral("Undefined"), 4},
    };

    m_pSocket = new QTcpSocket(this);
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_pSocket, &QTcpSocket::connected, this, &VpnTcpClient::onConnected);
    connect(m_pSocket, &QTcpSocket::disconnected, this, &VpnTcpClient::onDisconnected);
    // Connected once: each run of the reader takes everything that arrived.
    connect(m_pSocket, &QTcpSocket::readyRead, this, &VpnTcpClient::ReceivedResponse);

    m_commandTimer.setSingleShot(true);
    connect(&m_commandTimer, &QTimer::timeout, this, &VpnTcpClient::onCommandTimeout);

    m_pReconnectTimer = new QTimer(this);
    m_pReconnectTimer->setInterval(kReconnectIntervalMs);
    connect(m_pReconnectTimer, &QTimer::timeout, this, &VpnTcpClient::checkTcpServer);
    m_pReconnectTimer->start();
}

int VpnTcpClient::GetVpnState() const
{
    if (m_pSocket->state() == QAbstractSocket::UnconnectedState)
        return -1;
    return m_iVpnState;
}

bool VpnTcpClient::VpnConnect(QString p_sUser, QString p_sVpnId)
{
    const QString password = PasswordStore::instance()->GetPassword();
    if (!isLineArgument(p_sUser) || !isLineArgument(password) || !isLineArgument(p_sVpnId))
        return refuse("connect");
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
        return refuse("downloadcerts");
    SendCommand(QStringLiteral("downloadcerts ") + p_sUser + QLatin1Char(' ') + password);
    return true;
}

bool VpnTcpClient::Hello(QString p_sLines)
{
    if (!isBlockText(p_sLines))
        return refuse("hello");
    SendCommand(QStringLiteral("hello %\n ") + p_sLines + QStringLiteral("\n %"));
    return true;
}

bool VpnTcpClient::LoadCfgData(QString p_sProfile)
{
    const QString user = RestApiManager::instance()->GetLoggedUser();
    if (!isBlockText(p_sProfile) || !isLineArgument(user))
        return refuse("loadcfgdata");
    SendCommand(QStringLiteral("loadcfgdata % \n") + p_sProfile + QStringLiteral("username ") + user
                + QStringLiteral("\n\n %"));
    return true;
}

bool VpnTcpClient::PptpConnect(QString p_sGwId, QString p_sGwVpnIp, QString p_sPptpUser,
                               QString p_sPptpPassword, QStringList *p_pSubnets)
{
    for (const QString &arg : {p_sGwId, p_sGwVpnIp, p_sPptpUser, p_sPptpPassword}) {
        if (!isLineArgument(arg))
            return refuse("pptpconnect");
    }
    if (p_pSubnets) {
        // The subnets travel as one argument joined with ",".
        for (const QString &subnet : qAsConst(*p_pSubnets)) {
            if (!isLineArgument(subnet) || subnet.contains(QLatin1Char(',')))
                return refuse("pptpconnect");
        }
    }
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
    if (!isBlockText(p_sLines))
        return refuse("set");
    SendCommand(QStringLiteral("set %\n ") + p_sLines + QStringLiteral("\n %"));
    return true;
}

bool VpnTcpClient::VpnStatus()
{
    SendCommand(QStringLiteral("status"));
    return true;
}

void VpnTcpClient::SendCommand(QString p_sText)
{
    if (m_boPending) {
        m_commandQueue.append(p_sText);
        qDebug() << "@@@ another command in progress!!! command queue" << m_commandQueue.size();
        return;
    }
    const QByteArray bytes = (p_sText + ControlProtocol::kCommandEnd).toUtf8();
    qDebug().noquote() << "[TX]" << maskedForLog(p_sText);
    const qint64 written = m_pSocket->write(bytes);
    m_boWrittenOnLink = written == bytes.size();
    m_boPending = true;
    m_sCommandWord = p_sText.section(QLatin1Char(' '), 0, 0).toUpper();
    m_commandTimer.start(m_sCommandWord == QLatin1String("DOWNLOADCERTS") ? kDownloadCertsTimeoutMs
                                                                        : kCommandTimeoutMs);
}

void VpnTcpClient::onCommandTimeout()
{
    qDebug().noquote() << "@@@ command timeout!" << m_sCommandWord;
    // The service answers every command it received, in order: the reply
    // of this one may still come and must not be taken for the next one.
    if (m_boWrittenOnLink && m_pSocket->state() == QAbstractSocket::ConnectedState)
        ++m_iLateReplies;
    m_sCommandWord.clear();
    m_boPending = false;
    sendNextQueued();
}

void VpnTcpClient::sendNextQueued()
{
    if (!m_commandQueue.isEmpty())
        SendCommand(m_commandQueue.takeFirst());
}

void VpnTcpClient::checkTcpServer()
{
    if (!m_pSocket || m_pSocket->state() != QAbstractSocket::UnconnectedState)
        return;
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
    m_boWrittenOnLink = false;
    emit ServerMessage(QStringLiteral("Tcp Server Disconnected"));
    m_sCommandWord.clear();
}

void VpnTcpClient::ReceivedResponse()
{
    m_receiveBuffer += m_pSocket->readAll();
    const QByteArray marker = ControlProtocol::endMarkerBytes();
    int from = 0;
    for (;;) {
        const int at = m_receiveBuffer.indexOf(marker, from);
        if (at < 0)
            break;
        const QString message =
            QString::fromUtf8(m_receiveBuffer.constData() + from, at - from).trimmed();
        from = at + marker.size();
        qDebug().noquote() << "[RX]" << message;
        handleMessage(message);
    }
    // Keep a message cut by the read for the next one.
    m_receiveBuffer.remove(0, from);
}

void VpnTcpClient::handleMessage(const QString &p_sMessage)
{
    if (p_sMessage.startsWith(QLatin1String("<<"))) {
        qDebug() << "[RX] @@@ notification!";
        interpret(p_sMessage);
        return;
    }
    if (p_sMessage.startsWith(ControlProtocol::kReplyOk)
        || p_sMessage.startsWith(ControlProtocol::kReplyError)) {
        qDebug() << "[RX] @@@ command response!";
        if (m_iLateReplies > 0) {
            --m_iLateReplies;
            qDebug().noquote() << "@@@ ignoring response:" << p_sMessage;
            return;
        }
        if (!m_boPending) {
            qDebug().noquote() << "@@@ ignoring response:" << p_sMessage;
            return;
        }
        m_commandTimer.stop();
        m_boPending = false;
        // Interpreting may already send the next command (a state change
        // that the reply causes), which then owns the command word.
        interpret(p_sMessage);
        sendNextQueued();
        return;
    }
    interpret(p_sMessage);
}

void VpnTcpClient::interpret(const QString &p_sMessage)
{
    const QStringList fields = p_sMessage.split(QLatin1Char(','));
    const QString word = fields.value(0).toUpper();
    const QString second = fields.size() > 1 ? fields.at(1).trimmed() : QString();
    const QString third = fields.size() > 2 ? fields.at(2).trimmed() : QString();

    if (word == QLatin1String("OK")
        || word.section(QLatin1Char(' '), 0, 0) == QLatin1String("OK")) {
        if (m_sCommandWord == QLatin1String("HELLO")
            || (m_sCommandWord == QLatin1String("STATUS") && fields.size() > 1)) {
            SetVpnState(fields.size() > 1 ? QLatin1Char('[') + second + QLatin1Char(']')
                                          : QStringLiteral("[UNKNOWN]"),
                        third);
        } else if (m_sCommandWord == QLatin1String("PPTPSTATUS")) {
            if (fields.size() > 1)
                SetPptpState(second, third);
        } else if (m_sCommandWord == QLatin1String("LOADCFGDATA")) {
            emit ServerMessage(p_sMessage);
            emit LoadDataSucceful();
        } else if (m_sCommandWord == QLatin1String("SET")) {
            emit ServerMessage(p_sMessage);
        } else if (m_sCommandWord == QLatin1String("DOWNLOADCERTS")) {
            emit ServerMessage(p_sMessage);
            emit CertsDownloaded();
        }
    } else if (word == ControlProtocol::kReplyError) {
        emit ServerMessage(p_sMessage);
    } else if (word == QLatin1String("<<STATE")) {
        if (fields.size() > 1)
            SetVpnState(second, third);
    } else if (word == QLatin1String("<<LOG")) {
        emit VpnLogEvent(p_sMessage);
    } else if (word == QLatin1String("<<PPTP")) {
        if (fields.size() > 1)
            SetPptpState(second, third);
    }
}

void VpnTcpClient::SetVpnState(const QString &p_sState, const QString &p_sConnName)
{
    m_sVpnConnName = p_sConnName;
    m_iVpnState = m_vpnStates.value(p_sState, 0);
    emit VpnStateEvent(m_iVpnState, m_sVpnConnName);
}

void VpnTcpClient::SetPptpState(const QString &p_sState, const QString &p_sConnName)
{
    m_sPptpConnName = p_sConnName;
    m_iPptpState = m_pptpStates.value(p_sState, 4);
    emit PptpStateEvent(m_iPptpState, m_sPptpConnName);
}

int GetConnectedVpnId()
{
    const int id = DataManager::instance()->ConnectedVpnId();
    if (id < 0)
        return id;
    return VpnTcpClient::instance()->GetVpnState() == 7 ? id : -1;
}

QString GetStatusStyleSheet(int p_iStatus, int p_iVpnId, int p_iConnectedVpnId)
{
    const int connected = p_iConnectedVpnId >= 0 ? p_iConnectedVpnId : GetConnectedVpnId();
    const bool solid = p_iVpnId >= 0 && p_iVpnId == connected;
    QString rule;
    switch (p_iStatus) {
    case StatusOffline:
    case StatusDisconnected:
        rule = solid ? kStyleStateRed
                     : QStringLiteral("background-color: rgba(224,127,127,176); color: #ffffff;");
        break;
    case StatusOnline:
    case StatusConnected:
        rule = solid ? kStyleStateGreen
                     : QStringLiteral("background-color: rgba(146,189,108,176); color: #ffffff;");
        break;
    case StatusConnecting:
        rule = solid ? kStyleStateYellow
                     : QStringLiteral("background-color: rgba(255,197,71,176); color: #ffffff;");
        break;
    default:
        rule = solid ? QStringLiteral("background-color: #b0b0b0; color: #606060;")
                     : QStringLiteral("background-color: rgba(176,176,176,176); color: #606060;");
        break;
    }
    return QStringLiteral("border-radius: 4px; margin: 10px;") + rule;
}
