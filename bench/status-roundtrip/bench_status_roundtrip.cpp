// Round trips of "status" through the real service's text control server
// with the real control-protocol client (send to VpnStateEvent), against
// openvpn's management interface answering "state" on its unix socket (the
// interface the service itself drives). Prints latency percentiles, round
// trips per second and the ratio of the two rates.

#include "ServiceUnderTest.h"
#include "VpnTcpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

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

template <typename F>
bool waitFor(F p_done, int p_iMs)
{
    QElapsedTimer t;
    t.start();
    while (!p_done()) {
        if (t.elapsed() > p_iMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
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

bool viaService(int p_iRounds, Result &p_result)
{
    if (qEnvironmentVariableIsEmpty("TESSAL_SERVICE_BIN"))
        qputenv("TESSAL_SERVICE_BIN", TESSAL_SERVICE_BIN_DEFAULT);
    ServiceUnderTest service;
    qputenv("XDG_CONFIG_DIRS", service.path("etc").toUtf8());
    if (!service.start()) {
        std::fprintf(stderr, "the service did not start\n");
        return false;
    }
    VpnTcpClient *client = VpnTcpClient::instance();
    QMetaObject::invokeMethod(client, "checkTcpServer");
    if (!waitFor([&] { return client->GetVpnState() != -1; }, 5000)) {
        std::fprintf(stderr, "the client did not reach the service\n");
        return false;
    }
    int replies = 0;
    QObject::connect(client, &VpnTcpClient::VpnStateEvent, [&](int, QString) { ++replies; });
    QElapsedTimer total, one;
    for (int i = -50; i < p_iRounds; ++i) { // 50 rounds of warm-up
        if (i == 0)
            total.start();
        const int before = replies;
        one.start();
        client->VpnStatus();
        if (!waitFor([&] { return replies > before; }, 2000)) {
            std::fprintf(stderr, "no reply to status\n");
            return false;
        }
        if (i >= 0)
            p_result.latenciesUs.append(one.nsecsElapsed() / 1e3);
    }
    p_result.seconds = total.nsecsElapsed() / 1e9;
    return true;
}

bool viaManagement(int p_iRounds, Result &p_result)
{
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("mgmt.sock");
    // A held openvpn: its management interface answers, nothing connects.
    QProcess openvpn;
    openvpn.setProcessChannelMode(QProcess::MergedChannels);
    openvpn.setStandardOutputFile(QProcess::nullDevice());
    openvpn.start("/usr/sbin/openvpn", {"--dev", "null", "--remote", "127.0.0.1", "9", "--management",
                                        socketPath, "unix", "--management-hold", "--verb", "1"});
    if (!openvpn.waitForStarted(5000))
        return false;
    QLocalSocket socket;
    bool connected = false;
    for (int i = 0; i < 100 && !connected; ++i) {
        socket.connectToServer(socketPath);
        connected = socket.waitForConnected(100);
        if (!connected)
            QThread::msleep(20);
    }
    if (!connected) {
        std::fprintf(stderr, "openvpn's management socket did not answer\n");
        return false;
    }
    QByteArray buffer;
    auto readUntil = [&](const QByteArray &p_end) {
        while (!buffer.contains(p_end)) {
            if (!socket.waitForReadyRead(2000))
                return false;
            buffer += socket.readAll();
        }
        buffer.remove(0, buffer.indexOf(p_end) + p_end.size());
        return true;
    };
    if (!readUntil(">HOLD:"))
        return false;
    buffer.clear();
    QElapsedTimer total, one;
    for (int i = -50; i < p_iRounds; ++i) {
        if (i == 0)
            total.start();
        one.start();
        socket.write("state\n");
        socket.flush();
        if (!readUntil("END\r\n"))
            return false;
        if (i >= 0)
            p_result.latenciesUs.append(one.nsecsElapsed() / 1e3);
    }
    p_result.seconds = total.nsecsElapsed() / 1e9;
    socket.write("signal SIGTERM\n");
    socket.flush();
    openvpn.waitForFinished(3000);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (geteuid() != 0) {
        std::fprintf(stderr, "needs root: the service accepts only root or the group tessal\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("home").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());

    Result service, management;
    if (!viaService(rounds, service) || !viaManagement(rounds, management))
        return 1;
    print("service text server (status)", service);
    print("openvpn management (state)", management);
    const double ratio = (service.latenciesUs.size() / service.seconds)
        / (management.latenciesUs.size() / management.seconds);
    std::printf("ratio service/openvpn round trips per second: %.2f\n", ratio);
    return 0;
}
