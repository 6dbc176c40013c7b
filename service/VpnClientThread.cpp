/*
 * Keeps one profile and one set of credentials, and runs a connection from them on a worker
 * thread. Loading evaluates a profile on the caller's thread, StartVpn launches run(), and run()
 * evaluates again, connects and deletes the client when the connection is over. The next load,
 * stop or run makes a new client. m_ClientLock guards the client pointer, while atomics carry the
 * state and the stop and end flags between the threads.
 */
#include "VpnClientThread.h"

#include "BoundedFile.h"
#include "LocalAccess.h"
#include "OpenvpnClient.h"
#include "VpnState.h"

#include <exception>

VpnClientThread::VpnClientThread(QObject *p_pParent)
    : QThread(p_pParent)
{
    m_Config.sslDebugLevel = 0;
    // Maps the bracketed event texts back to their numbers, "[CONNECTED]" to 7 for example, for
    // the lookup in SignalEvent.
    for (int i = VpnState::UNKNOWN; i <= VpnState::DISCONNECTED; ++i)
        m_StateTable.insert(VpnState::eventText(i), i);
    QMutexLocker locker(&m_ClientLock);
    makeClient(true);
}

VpnClientThread::~VpnClientThread()
{
    // A QThread must not be destroyed while it runs. The lock is taken only after wait(), because
    // run() needs it to delete its client and would otherwise never finish.
    if (isRunning()) {
        StopVpn();
        wait();
    }
    QMutexLocker locker(&m_ClientLock);
    delete m_pClient;
    m_pClient = nullptr;
}

void VpnClientThread::makeClient(bool p_boForgetProfile)
{
    // Overwrites the pointer without deleting, so callers come here only while it is null.
    m_pClient = new OpenvpnClient;
    openvpn::ClientAPI::OpenVPNClient::init_process();
    // A new client has no evaluated profile yet.
    if (p_boForgetProfile)
        m_EvalConfig.error = true;
}

bool VpnClientThread::LoadConfigData(const QString &p_sConfig, QString *p_psError)
{
    // The running connection reads the profile on its own thread.
    if (isRunning()) {
        if (p_psError)
            *p_psError = QStringLiteral("config error (a connection is running)");
        return false;
    }
    // Stored before the evaluation: GetConfig returns a refused text too, while the error flag
    // keeps StartVpn from using it.
    m_Config.content = p_sConfig.toUtf8().toStdString();
    m_Config.sslDebugLevel = 0;
    QMutexLocker locker(&m_ClientLock);
    if (!m_pClient)
        makeClient(true);
    m_EvalConfig = m_pClient->eval_config(m_Config);
    if (m_EvalConfig.error) {
        if (p_psError)
            *p_psError = QStringLiteral("config error (%1)").arg(QString::fromStdString(m_EvalConfig.message));
        return false;
    }
    return true;
}

bool VpnClientThread::LoadConfigFile(const QString &p_sPath, QString *p_psError, long p_lCallerUid)
{
    QString outcome;
    bool ok = false;
    if (isRunning()) {
        outcome = QStringLiteral("config error (a connection is running)");
    } else {
        const std::string path = p_sPath.toUtf8().toStdString();
        openvpn::ClientAPI::MergeConfig merged;
        std::string content;
        // A caller gets into its profile only what it could read itself,
        // never a file of root's.
        if (!LocalAccess::runAs(p_lCallerUid, [&] { content = OpenvpnClient::MergeProfileFile(path, &merged); })) {
            // Filled in by hand so that a failed read takes the same path below as a failed merge.
            merged.status = "MERGE_OVPN_FILE_FAIL";
            merged.errorText = path + ": " + BoundedFile::kCannotBeRead.toStdString();
        }
        if (merged.status != "MERGE_SUCCESS") {
            // Both texts go in with one arg() call, so a "%2" inside the first is not taken for a
            // placeholder.
            outcome = QStringLiteral("%1 (%2)").arg(QString::fromStdString(merged.status),
                                                     QString::fromStdString(merged.errorText));
            // After a failed merge StartVpn refuses, even if an earlier profile was good.
            m_EvalConfig.error = true;
        } else {
            ok = LoadConfigData(QString::fromStdString(content), &outcome);
            if (ok)
                outcome = QStringLiteral("none");
        }
    }
    if (p_psError)
        *p_psError = outcome;
    return ok;
}

QString VpnClientThread::GetConfig() const
{
    return QString::fromStdString(m_Config.content);
}

bool VpnClientThread::StartVpn(QString p_sUsername, QString p_sPassword, QString p_sConnName)
{
    // A running connection keeps its credentials and name.
    if (isRunning())
        return true;
    if (m_EvalConfig.error)
        return false;
    // Only a complete pair replaces the stored one. A name with an empty password leaves the
    // earlier credentials in use.
    if (!p_sUsername.isEmpty() && !p_sPassword.isEmpty()) {
        m_Creds.username = p_sUsername.toUtf8().toStdString();
        m_Creds.password = p_sPassword.toUtf8().toStdString();
    }
    m_sConnName = p_sConnName;
    // Both flags are reset before the thread starts. Resetting them later could wipe out a stop
    // request that had just arrived.
    m_boStopRequested = false;
    m_boEndReported = false;
    start(QThread::InheritPriority);
    return true;
}

bool VpnClientThread::StartVpn(QString p_sUsername, QString p_sPassword)
{
    return StartVpn(p_sUsername, p_sPassword, QString());
}

bool VpnClientThread::StopVpn()
{
    // Held through stop(), so that run() cannot delete the client between the check and the call.
    QMutexLocker locker(&m_ClientLock);
    const bool running = isRunning();
    // While a connection starts, its own evaluation decides; the profile
    // belongs to the worker thread then.
    if (!m_pClient)
        makeClient(!running);
    if (running)
        m_boStopRequested = true;
    m_pClient->stop();
    m_sConnName.clear();
    return true;
}

int VpnClientThread::GetState(QString *p_psConnName)
{
    if (p_psConnName)
        *p_psConnName = m_sConnName;
    // The last state reported: 0 before any event, and 8 after a connection has ended until the
    // next one reports.
    return m_iState.load();
}

int VpnClientThread::GetState()
{
    return GetState(nullptr);
}

bool VpnClientThread::WaitForEnd(int p_iTimeoutMs)
{
    if (!isRunning())
        return true;
    if (!m_boEndReported.load())
        return false;
    // A negative timeout would turn into a huge unsigned one, so it counts as 0.
    return wait(static_cast<unsigned long>(qMax(0, p_iTimeoutMs)));
}

void VpnClientThread::run()
{
    OpenvpnClient *client = nullptr;
    {
        QMutexLocker locker(&m_ClientLock);
        // The evaluation right below decides about the profile.
        if (!m_pClient)
            makeClient(false);
        // Used below without the lock: while this thread runs, only run() itself deletes the
        // client.
        client = m_pClient;
    }
    client->SetSignalIf(this);
    // The client may be newer than the one that evaluated the profile at load time, so the object
    // that connects evaluates it itself.
    m_EvalConfig = client->eval_config(m_Config);
    if (m_EvalConfig.error) {
        QMutexLocker locker(&m_ClientLock);
        delete m_pClient;
        m_pClient = nullptr;
        m_boEndReported = true;
        return;
    }
    if (m_boStopRequested.load())
        client->stop();

    try {
        openvpn::ClientAPI::OpenVPNClient::init_process();
        client->provide_creds(m_Creds);
        // Blocks until the connection ends; what follows is tear-down.
        const openvpn::ClientAPI::Status status = client->connect();
        if (status.error) {
            m_sLastConnError = QStringLiteral("Connection Error: %1 (%2)")
                                   .arg(QString::fromStdString(status.status),
                                        QString::fromStdString(status.message));
        } else {
            // Otherwise the log signal below would repeat the error of an earlier connection.
            m_sLastConnError.clear();
        }
    } catch (const std::exception &) {
        m_sLastConnError.clear();
    }

    openvpn::ClientAPI::OpenVPNClient::uninit_process();
    {
        QMutexLocker locker(&m_ClientLock);
        delete m_pClient;
        m_pClient = nullptr;
    }
    // Whatever openvpn said last, the connection is over.
    m_iState = VpnState::DISCONNECTED;
    // Set before the signals, so that a receiver calling WaitForEnd waits for this thread instead
    // of getting false.
    m_boEndReported = true;
    emit OpenvpnLog(m_sLastConnError);
    emit OpenvpnEvent(VpnState::eventText(VpnState::DISCONNECTED));
}

void VpnClientThread::SignalEvent(const std::string &p_sText)
{
    const QString text = QString::fromUtf8(p_sText.data(), static_cast<int>(p_sText.size()));
    // An event without a table entry leaves the state as it is but is still passed on.
    const auto it = m_StateTable.constFind(text);
    if (it != m_StateTable.constEnd())
        m_iState = it.value();
    // The engine's last event: what follows on this thread is tear-down.
    if (it != m_StateTable.constEnd() && it.value() == VpnState::DISCONNECTED)
        m_boEndReported = true;
    emit OpenvpnEvent(text);
}

void VpnClientThread::SignalLog(const std::string &p_sText)
{
    emit OpenvpnLog(QString::fromUtf8(p_sText.data(), static_cast<int>(p_sText.size())));
}
