#include "ControlInterface.h"

#include "BoundedFile.h"
#include "LocalAccess.h"
#include "ProfileParser.h"
#include "SharedSettings.h"
#include "PptpState.h"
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
bool isSecretBlock(const QString &p_sTag)
{
    static const QStringList secret = {
        QStringLiteral("key"),          QStringLiteral("tls-auth"),
        QStringLiteral("tls-crypt"),    QStringLiteral("tls-crypt-v2"),
        QStringLiteral("secret"),       QStringLiteral("pkcs12"),
        QStringLiteral("auth-user-pass"), QStringLiteral("http-proxy-user-pass"),
    };
    return secret.contains(p_sTag);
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
    return PptpState::dialerName(p_iState);
}

bool ControlInterface::workerIdle()
{
    if (!m_pVpnThread) {
        setError(ErrNoVpnClientThread);
        return false;
    }
    // The running connection uses the profile: a new one waits for its end.
    if (!workerFree()) {
        setError(ErrConnectionInProgress);
        return false;
    }
    return true;
}

bool ControlInterface::workerFree()
{
    // A connection that has reported its end is only tearing down: it is
    // waited for rather than refused as one in progress.
    if (!m_pVpnThread->WaitForEnd(kEndingWorkerWaitMs))
        return false;
    // Its last reports may still wait in the queue; they go out now, before
    // the reply, so that none is taken for (or named as) the next connection.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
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
    // A thread whose connection still runs counts as a connection in
    // progress, whatever its last state; one that has reported its end is
    // waited for, so a connect sent on that report is not refused.
    const int state = m_pVpnThread->GetState();
    if ((state != VpnState::UNKNOWN && state != VpnState::DISCONNECTED) || !workerFree()) {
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

bool ControlInterface::loadConfigData(const QString &p_sProfile, long p_lCallerUid)
{
    QMutexLocker lock(&m_Mutex);
    if (!workerIdle())
        return false;
    if (p_sProfile.contains(QLatin1String("username")))
        readCertificatePaths(p_sProfile);
    QString profile = p_sProfile;
    if (!embedCertificates(profile, m_CertFilePath, p_lCallerUid)) {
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

bool ControlInterface::embedCertificates(QString &p_sProfile, const QMap<QString, QString> &p_paths,
                                         long p_lCallerUid)
{
    for (const QString &tag : certificateTags()) {
        if (!p_paths.contains(tag))
            continue;
        const QString path = p_paths.value(tag);

        // The bare directive line (tag alone on a line; the last line of a
        // trimmed block has no line feed), then the two forms of an empty
        // inline block.
        const QRegularExpression bare(QStringLiteral("(?:^|\\n)%1(?:\\n|\\z)").arg(tag));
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
        // A setting may name a FIFO, a device or a huge file: only a bounded
        // regular file is read, so neither server can be made to hang. A
        // member may set these paths, so a file is read with the caller's
        // rights: a member gets only what it could read itself, never a key
        // of root's, and learns nothing of a file it cannot read.
        QByteArray data;
        QString error = BoundedFile::kCannotBeRead;
        bool read = false;
        LocalAccess::runAs(p_lCallerUid, [&] { read = BoundedFile::read(path, &data, &error); });
        if (!read) {
            qWarning() << "cannot read the" << tag << "file" << path << ":" << error;
            return false;
        }
        const QString pem = pemBlocksFor(tag, QString::fromUtf8(data));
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

bool ControlInterface::loadConfigFile(const QString &p_sPath, long p_lCallerUid)
{
    QMutexLocker lock(&m_Mutex);
    if (!workerIdle())
        return false;
    m_boConfigLoaded = m_pVpnThread->LoadConfigFile(p_sPath, &m_sLastMessage, p_lCallerUid);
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
    // The view follows the profile parser's own reading, so a block is what
    // the checker took for a block and a secret block is always left out.
    QMap<QString, QString> view;
    OpenvpnEngine::ParsedProfile parsed;
    std::string error;
    if (!OpenvpnEngine::ProfileParser::parse(p_sProfile.toUtf8().toStdString(), parsed, error))
        return view;
    for (const OpenvpnEngine::ProfileDirective &d : parsed.directives) {
        QStringList args;
        for (const std::string &a : d.args)
            args << QString::fromStdString(a);
        view[QString::fromStdString(d.name)] = args.join(QLatin1Char(' '));
    }
    for (const OpenvpnEngine::ProfileBlock &b : parsed.blocks) {
        const QString tag = QString::fromStdString(b.tag);
        if (isSecretBlock(tag))
            continue;
        // Its lines, trimmed, joined without separators, then the closing tag.
        QString collected;
        for (const std::string &line : OpenvpnEngine::ProfileParser::lines(b.content))
            collected += QString::fromStdString(line).trimmed();
        view[QStringLiteral("<%1>").arg(tag)] = collected + QStringLiteral("</%1>").arg(tag);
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
        *p_psStateName = PptpState::kUndefined;
    if (m_pPptp) {
        const int state = m_pPptp->GetState(p_psConnName);
        if (p_psStateName)
            *p_psStateName = pptpStateName(state);
    } else if (p_psConnName) {
        p_psConnName->clear();
    }
    // A status query always succeeds: it must not echo an earlier failure.
    setError(ErrNone);
    return kPptpStatusAnswered;
}

bool ControlInterface::runTool(const QString &p_sProgram, const QStringList &p_slArgs,
                               const QByteArray &p_baInput, int p_iTimeoutMs)
{
    QProcess process;
    // Its error output says why it failed (host not found, TLS handshake
    // failed, ...); the reply can only say "unknown error", so the log must.
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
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
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError().left(kMaxToolErrorOutput)).trimmed();
    if (process.exitStatus() != QProcess::NormalExit)
        qWarning().noquote() << QStringLiteral("%1 crashed: %2").arg(p_sProgram, errors);
    else
        qWarning().noquote() << QStringLiteral("%1 failed with exit code %2: %3")
                                    .arg(p_sProgram)
                                    .arg(process.exitCode())
                                    .arg(errors);
    return false;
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
        // A line without "=" names no setting: it is refused like an unknown
        // key rather than written as one (it may be a password sent by
        // mistake, and every such line would grow the file).
        const int eq = line.indexOf(QLatin1Char('='));
        const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
        const QString value = line.mid(eq + 1).trimmed();
        {
            const auto settings = SharedSettings::open();
            if (key.isEmpty() || !settings->contains(key)) {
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
