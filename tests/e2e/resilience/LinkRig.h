#pragma once

// The whole link with real parts for the fault and stress runs: the openvpn
// server fixture in its namespace, the HTTPS backend fixture, the real
// service in a prefix of its own, and this process as the desktop client's
// core (REST login, object store, state machine, service link). Plus what
// those runs look at from outside: the service's process, its openvpn
// children, its descriptors, threads and memory, and the tun devices.
#include "BackendFixture.h"
#include "BackendSession.h"
#include "ConnectionManager.h"
#include "DataManager.h"
#include "Fixtures.h"
#include "OpenvpnServerFixture.h"
#include "ServiceUnderTest.h"
#include "SharedSettings.h"
#include "VpnObject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

class LinkRig
{
public:
    ~LinkRig() { stop(); }

    // Starts everything and logs in; p_psError says what failed.
    bool start(QString *p_psError)
    {
        auto fail = [p_psError](const QString &p_sWhy) {
            *p_psError = p_sWhy;
            return false;
        };
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        m_sState = m_dir.filePath(QStringLiteral("openvpn"));
        if (!m_server.start(m_sState))
            return fail(QStringLiteral("openvpn server: ") + m_server.error());

        m_pBackend = std::make_unique<BackendFixture>(m_dir.path());
        if (!m_pBackend->start({QStringLiteral("--openvpn-env"), m_sState + QStringLiteral("/server.env")}))
            return fail(QStringLiteral("backend does not start"));

        // The service and this client share one settings file.
        m_pService = std::make_unique<ServiceUnderTest>();
        qputenv("XDG_CONFIG_DIRS", m_pService->path(QStringLiteral("etc")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());

        // The account's certificate and key, as the credentials tool records them.
        const QString user = backendValue(QStringLiteral("BACKEND_USER"));
        const QString pki = m_server.value(QStringLiteral("OVPN_PKI"));
        if (!Fixtures::makePki(pki, {user}))
            return fail(QStringLiteral("no client certificate"));
        m_pService->setSetting(SharedSettings::kCaFile, pki + QStringLiteral("/ca.crt"));
        m_pService->setSetting(SharedSettings::accountKey(user, SharedSettings::kCertFile),
                               pki + QLatin1Char('/') + user + QStringLiteral(".crt"));
        m_pService->setSetting(SharedSettings::accountKey(user, SharedSettings::kKeyFile),
                               pki + QLatin1Char('/') + user + QStringLiteral(".key"));
        if (!m_pService->start())
            return fail(QStringLiteral("service does not start"));
        if (!BackendSession::login(backendValue(QStringLiteral("BACKEND_URL")), backendValue(QStringLiteral("BACKEND_CA")),
                                   user, backendValue(QStringLiteral("BACKEND_PASSWORD"))))
            return fail(QStringLiteral("login failed"));
        if (!BackendSession::loadVpns() || DataManager::instance()->GetVpns().isEmpty())
            return fail(QStringLiteral("no VPN loaded"));
        m_iVpnId = DataManager::instance()->GetVpns().firstKey();
        return true;
    }

    // The client core's state machine, started and in step with the service
    // (link up, VPN disconnected); null with p_psError when it is not.
    ConnectionManager *startClient(QString *p_psError)
    {
        m_pManager = std::make_unique<ConnectionManager>();
        m_pManager->Start(false);
        // The first attempt comes after the client's 3 s retry.
        const bool settled = QTest::qWaitFor([this] {
            return m_pManager->GetStatus().serviceConnected
                && m_pManager->ActiveStates().contains(QStringLiteral("STATE_VPN_DISCONNECTED"));
        }, 10000);
        if (!settled) {
            *p_psError = m_pManager->GetStatus().serviceConnected ? QStringLiteral("the state machine does not settle")
                                                                  : QStringLiteral("the client does not reach the service");
            return nullptr;
        }
        return m_pManager.get();
    }

    void stop()
    {
        m_pManager.reset();
        m_pService.reset();
        m_pBackend.reset();
        resumeServer();
        m_server.stop();
    }

    ServiceUnderTest &service() { return *m_pService; }
    BackendFixture &backend() { return *m_pBackend; }
    QString backendValue(const QString &p_sKey) const { return m_pBackend ? m_pBackend->value(p_sKey) : QString(); }
    ObjectId vpnId() const { return m_iVpnId; }

    // Traffic through the tunnel to the address the server pushes a route to.
    bool pingThroughTunnel() const { return m_server.pingThroughTunnel(); }
    // The pushed route left with the tunnel (nothing is sent to find out).
    bool tunnelRouteGone() const { return m_server.tunnelRouteGone(); }

    // The openvpn server stops answering (SIGSTOP), so a client stays in its
    // connecting states, and answers again.
    bool freezeServer() { return signalServer(SIGSTOP); }
    bool resumeServer() { return signalServer(SIGCONT); }

    // The service's process: the one whose program is bin/ of its prefix.
    qint64 servicePid() const
    {
        const QString program = QFileInfo(m_pService->path(QStringLiteral("bin/tessal-client-service"))).canonicalFilePath();
        for (qint64 pid : processes()) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == program)
                return pid;
        }
        return -1;
    }

    // The openvpn processes this service started: their command line names
    // the service's runtime folder.
    QList<qint64> openvpnChildren() const
    {
        QList<qint64> found;
        const QByteArray runDir = m_pService->path(QStringLiteral("run")).toUtf8();
        for (qint64 pid : processes()) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QByteArray args = cmdline.readAll();
            if (args.startsWith("/usr/sbin/openvpn") || args.contains("openvpn\0"))
                if (args.contains(runDir))
                    found << pid;
        }
        return found;
    }

    static QStringList tunDevices()
    {
        return QDir(QStringLiteral("/sys/class/net")).entryList({QStringLiteral("tun*")}, QDir::Dirs | QDir::System);
    }

    struct Usage {
        int fds = -1;
        int threads = -1;
        qint64 rssKiB = -1;
    };
    static Usage usage(qint64 p_iPid)
    {
        Usage u;
        u.fds = QDir(QStringLiteral("/proc/%1/fd").arg(p_iPid)).entryList(QDir::Files | QDir::System).size();
        QFile status(QStringLiteral("/proc/%1/status").arg(p_iPid));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("Threads:"))
                    u.threads = line.mid(8).trimmed().toInt();
                else if (line.startsWith("VmRSS:"))
                    u.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            }
        }
        return u;
    }

private:
    static QList<qint64> processes()
    {
        QList<qint64> pids;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (ok)
                pids << pid;
        }
        return pids;
    }

    bool signalServer(int p_iSignal)
    {
        QFile pidFile(m_sState + QStringLiteral("/server.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const qint64 pid = pidFile.readAll().trimmed().toLongLong();
        return pid > 0 && ::kill(pid_t(pid), p_iSignal) == 0;
    }

    QTemporaryDir m_dir;
    QString m_sState;
    OpenvpnServerFixture m_server;
    std::unique_ptr<BackendFixture> m_pBackend;
    std::unique_ptr<ServiceUnderTest> m_pService;
    std::unique_ptr<ConnectionManager> m_pManager;
    ObjectId m_iVpnId = -1;
};
