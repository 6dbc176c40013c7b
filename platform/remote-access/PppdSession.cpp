#include "PppdSession.h"

#include "PppdRemoteAccess.h"

#include <QDebug>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

namespace {

// pppd must not outlive the thread (and so the service) that started it:
// nobody could hang it up any more.
class PppdProcess final : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

// How long pppd gets to close its link when the layer goes away.
constexpr int kShutdownWaitMs = 3000;

void wipe(QByteArray &p_ba)
{
    p_ba.fill('\0');
    p_ba.clear();
}

} // namespace

PppdSession::PppdSession(PppdRemoteAccess *p_pLayer, Ras::ConnectionHandle p_hConn, Ras::DialFunc p_pfnNotifier,
                         const Launch &p_launch)
    : m_pLayer(p_pLayer)
    , m_hConn(p_hConn)
    , m_pfnNotifier(p_pfnNotifier)
    , m_launch(p_launch)
{
}

PppdSession::~PppdSession()
{
    wipe(m_launch.password);
    if (m_pProcess) {
        // Its signals must not reach this half-destroyed session.
        m_pProcess->disconnect(this);
        // pppd closes the link when asked to; only a pppd that does not get
        // done in time is killed (by the process's destructor).
        if (m_pProcess->state() != QProcess::NotRunning) {
            m_pProcess->terminate();
            m_pProcess->waitForFinished(kShutdownWaitMs);
        }
        delete m_pProcess;
    }
    m_pLayer->forgetSession(m_hConn);
}

QStringList PppdSession::arguments(const Launch &p_launch)
{
    QStringList args{QStringLiteral("file"), p_launch.optionsFile, QStringLiteral("pty"),
                     QStringLiteral("%1 %2 --nolaunchpppd").arg(p_launch.pptp, p_launch.server)};
    if (!p_launch.user.isEmpty())
        args << QStringLiteral("user") << p_launch.user;
    args << QStringLiteral("ipparam") << p_launch.entryName << QStringLiteral("nodetach")
         << QStringLiteral("plugin") << QStringLiteral("passwordfd.so") << QStringLiteral("passwordfd")
         << QStringLiteral("0");
    return args;
}

quint32 PppdSession::exitError(int p_iExitCode, bool p_boWasConnected)
{
    switch (p_iExitCode) {
    case 4: // the kernel lacks PPP support
        return Ras::DeviceDoesNotExist;
    case 11: // authentication failed, either way
    case 19:
        return Ras::AuthenticationFailure;
    case 8: // connect script or pty command (pptp) failed
    case 9:
        return Ras::NoAnswer;
    case 16: // the pty (pptp) hung up
        return p_boWasConnected ? Ras::RemoteDisconnection : Ras::NoAnswer;
    case 15: // no answer to echo requests
        return Ras::RequestTimeout;
    case 0:
    case 5: // ended by a signal from someone else
        return Ras::Disconnection;
    default:
        return Ras::FromDevice;
    }
}

void PppdSession::start()
{
    if (m_launch.startError != 0) {
        fail(m_launch.startError);
        deleteLater();
        return;
    }
    if (!report(Ras::OpenPort, 0)) {
        deleteLater();
        return;
    }
    m_pProcess = new PppdProcess(this);
    m_pProcess->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_pProcess, &QProcess::readyReadStandardOutput, this, &PppdSession::onOutput);
    connect(m_pProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &PppdSession::onFinished);
    connect(m_pProcess, &QProcess::errorOccurred, this, &PppdSession::onErrorOccurred);
    m_pProcess->start(m_launch.pppd, arguments(m_launch));
    if (!m_pProcess->waitForStarted(5000))
        return; // errorOccurred has reported it
    // pppd's passwordfd plugin reads the password from standard input up to
    // its end when it is needed; the pipe holds it until then.
    m_pProcess->write(m_launch.password);
    m_pProcess->closeWriteChannel();
    wipe(m_launch.password);
}

void PppdSession::hangUp(int p_iGraceMs)
{
    m_boHungUp = true;
    if (!m_pProcess || m_pProcess->state() == QProcess::NotRunning) {
        deleteLater();
        return;
    }
    m_pProcess->terminate();
    QTimer::singleShot(p_iGraceMs, this, [this] {
        if (m_pProcess && m_pProcess->state() != QProcess::NotRunning)
            m_pProcess->kill();
    });
}

void PppdSession::onOutput()
{
    m_baPartialLine += m_pProcess->readAllStandardOutput();
    int end;
    while ((end = m_baPartialLine.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(m_baPartialLine.left(end)).trimmed();
        m_baPartialLine.remove(0, end + 1);
        if (!line.isEmpty())
            handleLine(line);
    }
}

void PppdSession::handleLine(const QString &p_sLine)
{
    // pppd prints no secret without its "debug" option, which is never given.
    qDebug().noquote() << QStringLiteral("pppd:") << p_sLine;
    if (m_boFailed || m_boHungUp)
        return;
    const bool aboutPeer = p_sLine.contains(QLatin1String("peer authentication"));
    if (p_sLine.startsWith(QLatin1String("Using interface "))) {
        report(Ras::PortOpened, 0);
    } else if (p_sLine.startsWith(QLatin1String("Connect: "))) {
        report(Ras::DeviceConnected, 0);
    } else if (p_sLine.contains(QLatin1String("authentication succeeded")) && !aboutPeer) {
        report(Ras::Authenticated, 0);
    } else if ((p_sLine.contains(QLatin1String("authentication failed")) && !aboutPeer)
               || p_sLine.startsWith(QLatin1String("Failed to authenticate ourselves"))) {
        fail(Ras::AuthenticationFailure);
    } else if (p_sLine.startsWith(QLatin1String("local  IP address "))) {
        m_sLocalAddress = p_sLine.section(QLatin1Char(' '), -1);
    } else if (p_sLine.startsWith(QLatin1String("remote IP address ")) && !m_boConnected) {
        if (!m_pLayer->recordProjection(m_hConn, m_sLocalAddress, p_sLine.section(QLatin1Char(' '), -1)))
            return;
        if (report(Ras::Projected, 0) && report(Ras::Connected, 0))
            m_boConnected = true;
    }
}

void PppdSession::onFinished(int p_iExitCode, QProcess::ExitStatus p_eStatus)
{
    if (!m_baPartialLine.isEmpty())
        handleLine(QString::fromLocal8Bit(m_baPartialLine).trimmed());
    m_baPartialLine.clear();
    qDebug().noquote() << QStringLiteral("pppd exited with status %1%2")
                              .arg(p_iExitCode)
                              .arg(p_eStatus == QProcess::CrashExit ? QStringLiteral(" (crashed)") : QString());
    if (!m_boHungUp) {
        const quint32 error = p_eStatus == QProcess::CrashExit ? quint32(Ras::FromDevice)
                                                               : exitError(p_iExitCode, m_boConnected);
        if (m_boConnected) {
            // After completion nothing is reported any more: the status
            // poll finds the link gone.
            m_pLayer->recordState(m_hConn, Ras::Disconnected, error);
        } else if (!m_boFailed) {
            fail(error);
        }
    }
    deleteLater();
}

void PppdSession::onErrorOccurred(QProcess::ProcessError p_eError)
{
    if (p_eError != QProcess::FailedToStart)
        return;
    qWarning().noquote() << QStringLiteral("pppd could not be started:") << m_pProcess->errorString();
    if (!m_boHungUp && !m_boFailed)
        fail(Ras::DeviceTypeDoesNotExist);
    deleteLater();
}

bool PppdSession::report(int p_iConnState, quint32 p_uiError)
{
    m_iConnState = p_iConnState;
    if (!m_pLayer->recordState(m_hConn, p_iConnState, p_uiError)) {
        m_boHungUp = true;
        return false;
    }
    // Outside every lock of the layer: the receiver takes locks of its own.
    m_pfnNotifier(m_hConn, Ras::DialEvent, p_iConnState, p_uiError, 0);
    return true;
}

void PppdSession::fail(quint32 p_uiError)
{
    if (m_boFailed)
        return;
    m_boFailed = true;
    report(m_iConnState, p_uiError);
    // A dial that failed is over; the handle stays until it is hung up.
    if (m_pProcess && m_pProcess->state() != QProcess::NotRunning)
        m_pProcess->terminate();
}
