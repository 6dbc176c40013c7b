// A connection whose server refuses every attempt (TCP to a closed loopback
// port), through VpnClientThread for a given time: the processor time of
// the worker and its openvpn as a share of one core, the log lines the
// worker passed on, and openvpn's restarts. openvpn restarts after every
// refusal; the worker lets it go on only after the pause it asks for.

#include "Fixtures.h"
#include "VpnClientThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds(int p_iWho)
{
    rusage r{};
    ::getrusage(p_iWho, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

QByteArray readFile(const QString &p_sPath)
{
    QFile f(p_sPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    if (qEnvironmentVariableIsEmpty("TESSAL_SOURCE_DIR"))
        qputenv("TESSAL_SOURCE_DIR", TESSAL_SOURCE_DIR_DEFAULT);
    QTemporaryDir pki, runtime;
    qputenv("TESSAL_RUNTIME_DIR", runtime.path().toLocal8Bit() + "/run");
    if (!Fixtures::makePki(pki.path(), {QStringLiteral("client")})) {
        std::fprintf(stderr, "bench_openvpn_restart: no test PKI\n");
        return 1;
    }
    quint16 port = 0;
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        port = s.serverPort();
    }
    const QString profile = QStringLiteral("client\ndev tun\nremote 127.0.0.1 %1 tcp\nnobind\nverb 3\n").arg(port)
        + "<ca>\n" + readFile(pki.filePath("ca.crt")) + "</ca>\n<cert>\n" + readFile(pki.filePath("client.crt"))
        + "</cert>\n<key>\n" + readFile(pki.filePath("client.key")) + "</key>\n";

    VpnClientThread worker;
    int lines = 0, restarts = 0;
    QObject::connect(&worker, &VpnClientThread::OpenvpnLog, [&](const QString &) { ++lines; });
    QObject::connect(&worker, &VpnClientThread::OpenvpnEvent, [&](const QString &p_sEvent) {
        if (p_sEvent == QLatin1String("[RECONNECTING]"))
            ++restarts;
    });
    QString error;
    if (!worker.LoadConfigData(profile, &error)) {
        std::fprintf(stderr, "bench_openvpn_restart: %s\n", qPrintable(error));
        return 1;
    }
    const double selfBefore = cpuSeconds(RUSAGE_SELF);
    const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    worker.StartVpn(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("1"));
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, [&] {
        worker.StopVpn();
        while (!worker.wait(10))
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        app.quit();
    });
    app.exec();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const double self = cpuSeconds(RUSAGE_SELF) - selfBefore;
    const double openvpn = cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
    std::printf("%.1f s with a refusing server: worker %.1f %%, openvpn %.1f %% of a core; "
                "%d restarts, %d log lines\n",
                elapsed, 100 * self / elapsed, 100 * openvpn / elapsed, restarts, lines);
    return 0;
}
