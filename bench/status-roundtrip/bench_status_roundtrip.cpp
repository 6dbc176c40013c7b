// Round trips of "status" through the real service's text control server
// against openvpn's management interface answering "state" on its unix
// socket (the interface the service itself drives), both with the same
// plain blocking client; then the text server once more through the
// desktop client's control-protocol client and its event loop. Prints
// latency percentiles, round trips per second and the ratios of the rates.

#include "ServiceUnderTest.h"
#include "VpnTcpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

struct Result
{
    QVector<double> latenciesUs;
    double seconds = 0;
};

double percentile(QVector<double> p_values, double p_dQ)
{
    if (p_values.isEmpty())
        return 0;
    std::sort(p_values.begin(), p_values.end());
    return p_values.at(std::min<int>(p_values.size() - 1, int(p_values.size() * p_dQ)));
}

// Sleeps in the event loop until p_done() or p_iMs have passed. Not
// processEvents with a time limit: that overload drops WaitForMoreEvents and
// spins, taking the processor from the service it waits for.
template <typename F>
bool waitFor(F p_done, int p_iMs)
{
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(p_iMs);
    while (!p_done()) {
        if (!limit.isActive())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void print(const char *p_szName, const Result &p_result)
{
    const double rate = p_result.latenciesUs.size() / p_result.seconds;
    std::printf("%-34s %7d round trips  %9.0f /s  median %7.1f us  p95 %7.1f us  p99 %7.1f us\n",
                p_szName, p_result.latenciesUs.size(), rate, percentile(p_result.latenciesUs, 0.5),
                percentile(p_result.latenciesUs, 0.95), percentile(p_result.latenciesUs, 0.99));
}

// Reads from a blocking socket until p_end has arrived; drops what came up
// to and including it.
bool readUntil(QIODevice &p_socket, QByteArray &p_buffer, const QByteArray &p_end)
{
    while (!p_buffer.contains(p_end)) {
        if (!p_socket.waitForReadyRead(2000))
            return false;
        p_buffer += p_socket.readAll();
    }
    p_buffer.remove(0, p_buffer.indexOf(p_end) + p_end.size());
    return true;
}

// p_iRounds round trips, each timed, added to p_result.
template <typename RoundTrip>
bool timedRounds(int p_iRounds, Result &p_result, RoundTrip p_roundTrip)
{
    QElapsedTimer total, one;
    total.start();
    for (int i = 0; i < p_iRounds; ++i) {
        one.start();
        if (!p_roundTrip())
            return false;
        p_result.latenciesUs.append(one.nsecsElapsed() / 1e3);
    }
    p_result.seconds += total.nsecsElapsed() / 1e9;
    return true;
}

// One request on a plain blocking socket (no event loop), then its reply
// read to its end marker: the same client for both servers.
bool blockingRoundTrip(QIODevice &p_socket, QByteArray &p_buffer, const QByteArray &p_request,
                       const QByteArray &p_end)
{
    p_socket.write(p_request);
    while (p_socket.bytesToWrite() > 0) {
        if (!p_socket.waitForBytesWritten(2000))
            return false;
    }
    return readUntil(p_socket, p_buffer, p_end);
}

// A held openvpn: its management interface answers, nothing connects.
class HeldOpenvpn
{
public:
    ~HeldOpenvpn()
    {
        if (m_socket.state() == QLocalSocket::ConnectedState) {
            m_socket.write("signal SIGTERM\n");
            m_socket.flush();
        }
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool start()
    {
        const QString socketPath = m_dir.filePath("mgmt.sock");
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start("/usr/sbin/openvpn", {"--dev", "null", "--remote", "127.0.0.1", "9", "--management",
                                              socketPath, "unix", "--management-hold", "--verb", "1"});
        if (!m_process.waitForStarted(5000))
            return false;
        bool connected = false;
        for (int i = 0; i < 100 && !connected; ++i) {
            m_socket.connectToServer(socketPath);
            connected = m_socket.waitForConnected(100);
            if (!connected)
                QThread::msleep(20);
        }
        return connected && readUntil(m_socket, m_buffer, ">HOLD:");
    }

    bool roundTrip() { return blockingRoundTrip(m_socket, m_buffer, "state\n", "END\r\n"); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QLocalSocket m_socket;
    QByteArray m_buffer;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (geteuid() != 0) {
        std::fprintf(stderr, "needs root: the service accepts only root or the group tessal\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    // The service's log level; without one, its default (Debug).
    const QString logLevel = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("home").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());

    if (qEnvironmentVariableIsEmpty("TESSAL_SERVICE_BIN"))
        qputenv("TESSAL_SERVICE_BIN", TESSAL_SERVICE_BIN_DEFAULT);
    // The service logs at its own default level (it inherits this process's
    // environment); only the client's debug lines in this process are quiet.
    qunsetenv("QT_LOGGING_RULES");
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    ServiceUnderTest service;
    qputenv("XDG_CONFIG_DIRS", service.path("etc").toUtf8());
    if (!logLevel.isEmpty())
        service.setSetting(QStringLiteral("log_level"), logLevel);
    std::printf("service log level: %s\n", logLevel.isEmpty() ? "default" : qPrintable(logLevel));
    if (!service.start()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }

    HeldOpenvpn openvpn;
    if (!openvpn.start()) {
        std::fprintf(stderr, "openvpn's management socket did not answer\n");
        return 1;
    }
    const auto managementRoundTrip = [&] { return openvpn.roundTrip(); };

    // Each measurement takes turns with openvpn's in blocks, so that a busy
    // moment of the machine falls on both alike; 50 rounds of each first as
    // warm-up. The text server serves one client at a time: the plain
    // connection is closed before the desktop client's connects.
    const auto alternate = [&](const auto &p_roundTrip, Result &p_ours, Result &p_theirs) {
        Result warmUp;
        if (!timedRounds(50, warmUp, p_roundTrip) || !timedRounds(50, warmUp, managementRoundTrip))
            return false;
        const int blocks = 20;
        for (int b = 0; b < blocks; ++b) {
            const int n = rounds / blocks + (b < rounds % blocks ? 1 : 0);
            const bool ok = b % 2 == 0
                ? timedRounds(n, p_ours, p_roundTrip) && timedRounds(n, p_theirs, managementRoundTrip)
                : timedRounds(n, p_theirs, managementRoundTrip) && timedRounds(n, p_ours, p_roundTrip);
            if (!ok)
                return false;
        }
        return true;
    };

    // "status" on a plain connection to the text server, read like openvpn's
    // answer: the server's own cost per round trip.
    Result plain, management;
    {
        const std::unique_ptr<QTcpSocket> socket = service.connectClient();
        QByteArray buffer;
        const auto roundTrip = [&] { return blockingRoundTrip(*socket, buffer, "status \n\r", kEnd); };
        if (!socket || !alternate(roundTrip, plain, management)) {
            std::fprintf(stderr, "a round trip through the text server failed\n");
            return 1;
        }
    }

    // "status" through the desktop client's control-protocol client and its
    // event loop (send to VpnStateEvent), as the client's own code sees it.
    Result viaClient, management2;
    VpnTcpClient *client = VpnTcpClient::instance();
    QMetaObject::invokeMethod(client, "checkTcpServer");
    if (!waitFor([&] { return client->GetVpnState() != -1; }, 5000)) {
        std::fprintf(stderr, "the client did not reach the service\n");
        return 1;
    }
    int replies = 0;
    QObject::connect(client, &VpnTcpClient::VpnStateEvent, [&](int, QString) { ++replies; });
    const auto clientRoundTrip = [&] {
        const int before = replies;
        client->VpnStatus();
        return waitFor([&] { return replies > before; }, 2000);
    };
    if (!alternate(clientRoundTrip, viaClient, management2)) {
        std::fprintf(stderr, "a round trip through the client failed or went unanswered\n");
        return 1;
    }

    print("service text server (status)", plain);
    print("openvpn management (state)", management);
    print("service through VpnTcpClient", viaClient);
    print("openvpn management (state)", management2);
    const auto rate = [](const Result &p_r) { return p_r.latenciesUs.size() / p_r.seconds; };
    std::printf("ratio service/openvpn round trips per second: %.2f (through VpnTcpClient %.2f)\n",
                rate(plain) / rate(management), rate(viaClient) / rate(management2));
    return 0;
}
