#include "ControlInterface.h"

#include "SharedSettings.h"
#include "VpnClientThread.h"
#include "VpnState.h"
#include "WinRasPPTP.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>

const QString ControlInterface::kPptpGatewayKey = QStringLiteral("pptp_default_gateway");
const QString ControlInterface::kDefaultPptpGateway = QStringLiteral("0.0.0.0");

namespace {

const QStringList &certificateTags()
{
    static const QStringList tags = {QStringLiteral("ca"), QStringLiteral("cert"),
                                     QStringLiteral("key")};
    return tags;
}

// Inline blocks whose content is secret: never returned by the view.
bool isSecretBlock(const QString &p_sBlockLine)
{
    static const QStringList secret = {
        QStringLiteral("key"),          QStringLiteral("tls-auth"),
        QStringLiteral("tls-crypt"),    QStringLiteral("tls-crypt-v2"),
        QStringLiteral("secret"),       QStringLiteral("pkcs12"),
        QStringLiteral("auth-user-pass"), QStringLiteral("http-proxy-user-pass"),
    };
    QString tag = p_sBlockLine.trimmed();
    if (tag.startsWith(QLatin1Char('<')))
        tag.remove(0, 1);
    if (tag.endsWith(QLatin1Char('>')))
        tag.chop(1);
    return secret.contains(tag.trimmed());
}

// The PEM blocks of the kind a tag needs. Other text of the file (and blocks
// of another kind) never reaches the profile, so a path pointing at some
// other file cannot leak its content through the configuration view.
QString pemBlocksFor(const QString &p_sTag, const QString &p_sFileText)
{
    const QString label = p_sTag == QLatin1String("key")
        ? QStringLiteral("(?:[A-Z0-9]+ )*PRIVATE KEY")
        : QStringLiteral("(?:TRUSTED |X509 )?CERTIFICATE");
    const QRegularExpression re(
        QStringLiteral("-----BEGIN (%1)-----\\r?\\n.*?\\n-----END \\1-----").arg(label),
        QRegularExpression::DotMatchesEverythingOption);
    QStringList blocks;
    auto it = re.globalMatch(p_sFileText);
    while (it.hasNext())
        blocks << it.next().captured(0);
    return blocks.join(QLatin1Char('\n'));
}

// Replaces every match of p_re by p_sText taken literally.
void replaceAll(QString &p_sText, const QRegularExpression &p_re, const QString &p_sWith)
{
    QString out;
    int from = 0;
    auto it = p_re.globalMatch(p_sText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += p_sText.midRef(from, m.capturedStart() - from);
        out += p_sWith;
        from = m.capturedEnd();
    }
    out += p_sText.midRef(from);
    p_sText = out;
}

} // namespace

ControlInterface::ControlInterface(QObject *p_pParent)
    : QObject(p_pParent)
{
    m_pVpnThread = new VpnClientThread(this);
    m_pPptp = new WinRasPPTP(this);
    connect(m_pPptp, &WinRasPPTP::PptpStatusChanged, this, &ControlInterface::newPptpMessage);
    connect(m_pVpnThread, &VpnClientThread::OpenvpnEvent, this, &ControlInterface::newStatusMessage);
    connect(m_pVpnThread, &VpnClientThread::OpenvpnLog, this, &ControlInterface::newLogMessage);
}

ControlInterface::~ControlInterface() = default;

QString ControlInterface::errorText(int p_iCode)
{
    static const QMap<int, QString> table = {
        {ErrNone, QStringLiteral("none")},
        {ErrUnknown, QStringLiteral("unknown error")},
        {ErrConfigFile, QString()},
        {ErrConfiguration, QStringLiteral("configuration error")},
        {ErrNoVpnClientThread, QStringLiteral("no vpn client thread")},
        {ErrNoVpnConfig, QStringLiteral("no von config set")},
        {ErrCantConnect, QStringLiteral("can't connect")},
        {ErrConnectionInProgress, QStringLiteral("there is another vpn connection in progress")},
        {ErrInvalidSetting, QStringLiteral("invalid setting name")},
        {ErrFixCertificates, QStringLiteral("failed to fix config certificates")},
        {ErrPptpConnect, QStringLiteral("can't start pptp connection")},
        {ErrPptpDisconnect, QStringLiteral("no pptp connection to disconnect")},
    };
    return table.value(p_iCode, table.value(ErrUnknown));
}

QString ControlInterface::stateName(int p_iState)
{
    return VpnState::name(p_iState);
}

QString ControlInterface::pptpStateName(int p_iState)
{
    switch (p_iState) {
    case WinRasPPTP::PptpDisconnected: return QStringLiteral("Disconnected");
    case WinRasPPTP::PptpConnecting: return QStringLiteral("Connecting");
    case WinRasPPTP::PptpConnected: return QStringLiteral("Connected");
    case WinRasPPTP::PptpError: return QStringLiteral("Error");
    default: return QStringLiteral("Undefined");
    }
}

bool ControlInterface::workerIdle()
{
    if (!m_pVpnThread) {
        setError(ErrNoVpnClientThread);
        return false;
    }
    // The running connection uses the profile: a new one waits for its end.
    if (m_pVpnThread->isRunning()) {
        setError(ErrConnectionInProgress);
        return false;
    }
    return true;
}

bool ControlInterface::connectVpn(const QString &p_sUser, const QString &p_sPassword,
                                  const QString &p_sConnName)
{
    QMutexLocker lock(&m_Mutex);
    if (!m_pVpnThread) {
        setError(ErrNoVpnClientThread);
        return false;
    }
    // A thread still running (also one whose connection is ending) counts as
    // a connection in progress, whatever its last state.
    const int state = m_pVpnThread->GetState();
    if ((state != VpnState::UNKNOWN && state != VpnState::DISCONNECTED) || m_pVpnThread->isRunning()) {
        setError(ErrConnectionInProgress);
        return false;
    }
    const bool started = m_pVpnThread->StartVpn(p_sUser, p_sPassword, p_sConnName);
    setError(started ? ErrNone : ErrCantConnect);
    return started;
}

bool ControlInterface::disconnectVpn()
{
    QMutexLocker lock(&m_Mutex);
    if (!m_pVpnThread) {
        setError(ErrNoVpnClientThread);
        return false;
    }
    m_pVpnThread->StopVpn();
    return true;
}

int ControlInterface::vpnStatus(QString *p_psStateName, QString *p_psConnName)
{
    QMutexLocker lock(&m_Mutex);
    int state = VpnState::UNKNOWN;
    if (m_pVpnThread)
        state = m_pVpnThread->GetState(p_psConnName);
    else if (p_psConnName)
        p_psConnName->clear();
    if (p_psStateName)
        *p_psStateName = stateName(state);
    return state;
}

void ControlInterface::readCertificatePaths(const QString &p_sProfile)
{
    QString account;
    const QStringList lines = p_sProfile.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("username")))
            continue;
        account = line.split(QLatin1Char(' ')).value(1);
        break;
    }
    // A "username" line without an account names nobody: there is no group
    // to read, so the certificate and key paths come out empty and a profile
    // that asks for those files fails to embed them.
    const QString group = SharedSettings::accountGroupName(account);
    const auto settings = SharedSettings::open();
    m_CertFilePath.clear();
    m_CertFilePath[QStringLiteral("ca")] = settings->value(SharedSettings::kCaFile).toString();
    m_CertFilePath[QStringLiteral("cert")] =
        account.isEmpty() ? QString()
                          : settings->value(group + QLatin1Char('/') + SharedSettings::kCertFile).toString();
    m_CertFilePath[QStringLiteral("key")] =
        account.isEmpty() ? QString()
                          : settings->value(group + QLatin1Char('/') + SharedSettings::kKeyFile).toString();
    qDebug() << group << settings->fileName();
    qDebug() << "m_CertFilePath[\"ca\"] = " << m_CertFilePath.value(QStringLiteral("ca"));
    qDebug() << "m_CertFilePath[\"cert\"] = " << m_CertFilePath.value(QStringLiteral("cert"));
    qDebug() << "m_CertFilePath[\"key\"] = " << m_CertFilePath.value(QStringLiteral("key"));
}

bool ControlInterface::loadConfigData(const QString &p_sProfile)
{
    QMutexLocker lock(&m_Mutex);
    if (!workerIdle())
        return false;
    if (p_sProfile.contains(QLatin1String("username")))
        readCertificatePaths(p_sProfile);
    QString profile = p_sProfile;
    if (!embedCertificates(profile, m_CertFilePath)) {
        setError(ErrFixCertificates);
        return false;
    }
    QString detail;
    m_boConfigLoaded = m_pVpnThread->LoadConfigData(profile, &detail);
    if (!m_boConfigLoaded) {
        qDebug() << "profile refused:" << detail;
        setError(ErrConfiguration);
        return false;
    }
    setError(ErrNone);
    m_sLastMessage = errorText(ErrNone);
    return true;
}

bool ControlInterface::embedCertificates(QString &p_sProfile, const QMap<QString, QString> &p_paths)
{
    for (const QString &tag : certificateTags()) {
        if (!p_paths.contains(tag))
            continue;
        const QString path = p_paths.value(tag);

        // The bare directive line (tag alone on a line), then the two forms
        // of an empty inline block.
        const QRegularExpression bare(QStringLiteral("(?:^|\\n)%1\\n").arg(tag));
        const QString emptyBlock = QStringLiteral("\n<%1>\n</%1>").arg(tag);
        const QString emptyBlockInline = QStringLiteral("\n<%1></%1>").arg(tag);

        QString form;
        bool isBare = false;
        const QRegularExpressionMatch m = bare.match(p_sProfile);
        if (m.hasMatch()) {
            form = m.captured(0);
            isBare = true;
        } else if (p_sProfile.contains(emptyBlock)) {
            form = emptyBlock;
        } else if (p_sProfile.contains(emptyBlockInline)) {
            form = emptyBlockInline;
        } else {
            continue;
        }
        qDebug() << form << " <-- " << path;

        if (path.isEmpty())
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QString pem = pemBlocksFor(tag, QString::fromUtf8(file.readAll()));
        if (pem.isEmpty()) {
            qWarning() << "no PEM data of the expected kind for" << tag << "in" << path;
            return false;
        }
        const QString block = QStringLiteral("\n<%1>\n%2\n</%1>\n").arg(tag, pem);
        if (isBare)
            replaceAll(p_sProfile, bare, block);
        else
            p_sProfile.replace(form, block);
    }
    return true;
}

bool ControlInterface::loadConfigFile(const QString &p_sPath)
{
    QMutexLocker lock(&m_Mutex);
    if (!workerIdle())
        return false;
    m_boConfigLoaded = m_pVpnThread->LoadConfigFile(p_sPath, &m_sLastMessage);
    if (!m_boConfigLoaded) {
        setError(ErrConfigFile);
        return false;
    }
    setError(ErrNone);
    m_sLastMessage = errorText(ErrNone);
    return true;
}

QMap<QString, QString> ControlInterface::configView(const QString &p_sProfile)
{
    QMap<QString, QString> view;
    QString blockKey;
    QString collected;
    bool inBlock = false;
    const QStringList lines = p_sProfile.split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        if (inBlock) {
            if (line.startsWith(QLatin1String("</"))) {
                if (!isSecretBlock(blockKey))
                    view[blockKey] = collected + line;
                collected.clear();
                inBlock = false;
            } else {
                collected += line;
            }
            continue;
        }
        if (line.startsWith(QLatin1Char('<'))) {
            inBlock = true;
            blockKey = rawLine;
            collected.clear();
            continue;
        }
        const int blank = line.indexOf(QLatin1Char(' '));
        if (blank < 0)
            view[line] = QString();
        else
            view[line.left(blank).trimmed()] = line.mid(blank + 1).trimmed();
    }
    return view;
}

const QMap<QString, QString> &ControlInterface::getConfig()
{
    QMutexLocker lock(&m_Mutex);
    m_ConfigView.clear();
    if (m_pVpnThread && m_boConfigLoaded)
        m_ConfigView = configView(m_pVpnThread->GetConfig());
    return m_ConfigView;
}

bool ControlInterface::pptpConnect(const QString &p_sName, const QString &p_sServer,
                                   const QString &p_sUser, const QString &p_sPassword,
                                   const QStringList &p_slSubnets)
{
    QMutexLocker lock(&m_Mutex);
    PptpConnectionSettings settings;
    settings.name = p_sName;
    settings.server = QHostAddress(p_sServer);
    settings.gateway = QHostAddress(
        SharedSettings::open()->value(kPptpGatewayKey, kDefaultPptpGateway).toString());
    settings.user = p_sUser;
    settings.password = p_sPassword;
    settings.subnets = p_slSubnets;
    // A refused dial gets a text of its own rather than whatever an earlier
    // operation left behind.
    if (!m_pPptp || !m_pPptp->connectPptp(settings)) {
        setError(ErrPptpConnect);
        return false;
    }
    return true;
}

bool ControlInterface::pptpDisconnect(const QString &p_sName)
{
    QMutexLocker lock(&m_Mutex);
    qDebug() << "pptpdisconnect start";
    if (!m_pPptp || !m_pPptp->disconnectPptp(p_sName)) {
        setError(ErrPptpDisconnect);
        return false;
    }
    return true;
}

int ControlInterface::pptpStatus(QString *p_psStateName, QString *p_psConnName)
{
    QMutexLocker lock(&m_Mutex);
    if (p_psStateName)
        *p_psStateName = QStringLiteral("Undefined");
    if (m_pPptp) {
        const int state = m_pPptp->GetState(p_psConnName);
        if (p_psStateName)
            *p_psStateName = pptpStateName(state);
    } else if (p_psConnName) {
        p_psConnName->clear();
    }
    // A status query always succeeds: it must not echo an earlier failure.
    setError(ErrNone);
    return 5;
}

bool ControlInterface::runTool(const QString &p_sProgram, const QStringList &p_slArgs,
                               const QByteArray &p_baInput, int p_iTimeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(p_sProgram, p_slArgs);
    if (!process.waitForStarted(p_iTimeoutMs)) {
        qWarning() << "could not start" << p_sProgram << process.errorString();
        return false;
    }
    process.write(p_baInput);
    process.closeWriteChannel();
    if (!process.waitForFinished(p_iTimeoutMs)) {
        qWarning() << p_sProgram << "did not finish in time; killed";
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool ControlInterface::downloadCerts(const QString &p_sUser, const QString &p_sPassword)
{
    QMutexLocker lock(&m_Mutex);
    if (p_sUser.isEmpty() || p_sPassword.isEmpty()) {
        setError(ErrUnknown);
        return false;
    }
    // The password goes through standard input, never on a command line.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/keyfetch");
    const QStringList args = {QStringLiteral("-d"), QStringLiteral("-u"), p_sUser,
                              QStringLiteral("--password-stdin")};
    if (!runTool(program, args, p_sPassword.toUtf8() + '\n', kKeyfetchTimeoutMs)) {
        setError(ErrUnknown);
        return false;
    }
    return true;
}

void ControlInterface::writeSetting(const QString &p_sKey, const QString &p_sValue,
                                    const char *p_pszTag)
{
    const auto settings = SharedSettings::open();
    qDebug() << p_pszTag << p_sKey << " = " << p_sValue;
    settings->setValue(p_sKey, p_sValue);
    settings->sync();
    if (settings->status() != QSettings::NoError)
        qWarning() << "could not write" << p_sKey << "to" << settings->fileName();
}

bool ControlInterface::hello(const QString &p_sText, QString *p_psStateName, QString *p_psConnName)
{
    QMutexLocker lock(&m_Mutex);
    QString stateText;
    QString connName;
    vpnStatus(&stateText, &connName);

    const QStringList lines = p_sText.trimmed().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char('='));
        if (parts.size() != 2)
            continue;
        const QString key = parts.at(0).trimmed();
        const QString value = parts.at(1).trimmed();
        QString stored;
        {
            const auto settings = SharedSettings::open();
            if (key.isEmpty() || !settings->contains(key))
                continue;
            stored = settings->value(key).toString();
        }
        if (key == SharedSettings::kDefaultUser && value != stored)
            stateText = stateName(VpnState::UNKNOWN);
        writeSetting(key, value, "[CMD_HELLO] Change settings ");
    }

    if (stateText == stateName(VpnState::UNKNOWN)) {
        disconnectVpn();
        stateText = stateName(VpnState::DISCONNECTED);
        connName.clear();
    }
    if (p_psStateName)
        *p_psStateName = stateText;
    if (p_psConnName)
        *p_psConnName = connName;
    return true;
}

QString ControlInterface::getSetting(const QString &p_sKey)
{
    QMutexLocker lock(&m_Mutex);
    const auto settings = SharedSettings::open();
    const bool exists = !p_sKey.isEmpty() && settings->contains(p_sKey);
    setError(exists ? ErrNone : ErrInvalidSetting);
    return exists ? settings->value(p_sKey).toString() : QString();
}

bool ControlInterface::setSetting(const QString &p_sKey, const QString &p_sValue)
{
    QMutexLocker lock(&m_Mutex);
    {
        const auto settings = SharedSettings::open();
        if (p_sKey.isEmpty() || !settings->contains(p_sKey)) {
            setError(ErrInvalidSetting);
            return false;
        }
    }
    setError(ErrNone);
    writeSetting(p_sKey, p_sValue, "[CMD_SET] Change settings ");
    return true;
}

bool ControlInterface::setSettings(const QString &p_sText)
{
    QMutexLocker lock(&m_Mutex);
    const QStringList lines = p_sText.split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        QString key = line;
        QString value;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0) {
            key = line.left(eq).trimmed();
            value = line.mid(eq + 1).trimmed();
            const auto settings = SharedSettings::open();
            if (!settings->contains(key)) {
                setError(ErrInvalidSetting);
                return false;
            }
        }
        writeSetting(key, value, "[CMD_SET] Change settings ");
    }
    return true;
}

int ControlInterface::lastError(QString *p_psText)
{
    QMutexLocker lock(&m_Mutex);
    if (p_psText)
        *p_psText = m_iLastError == ErrConfigFile ? m_sLastMessage : errorText(m_iLastError);
    return m_iLastError;
}

void ControlInterface::newLogMessage(QString p_sMsg)
{
    QMutexLocker lock(&m_Mutex);
    emit logMsg(p_sMsg);
}

void ControlInterface::newStatusMessage(QString p_sMsg)
{
    QMutexLocker lock(&m_Mutex);
    if (!m_pVpnThread)
        return;
    QString connName;
    m_pVpnThread->GetState(&connName);
    emit vpnStateChange(QStringLiteral("%1, %2").arg(p_sMsg, connName));
}

void ControlInterface::newPptpMessage(QString p_sConnName, int p_iState)
{
    QMutexLocker lock(&m_Mutex);
    emit pptpStateChange(pptpStateName(p_iState) + QStringLiteral(", ") + p_sConnName);
}
