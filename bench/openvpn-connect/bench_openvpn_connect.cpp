// Connect time through VpnClientThread (start to [CONNECTED]) against the bare
// openvpn binary (start to "Initialization Sequence Completed") with the same
// profile and the same test server, alternating, in one run. Prints the
// medians and their ratio. Needs root; starts and stops its own server.

#include "OpenvpnServerFixture.h"
#include "VpnClientThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// Runs the event loop until p_Done() holds or p_iMs pass.
template <typename F>
bool waitFor(F p_Done, int p_iMs)
{
    QElapsedTimer t;
    t.start();
    // Sleeps in the event loop until something arrives; the tick wakes it
    // to look at the clock (a time-limited processEvents would spin).
    QTimer tick;
    tick.start(5);
    while (!p_Done()) {
        if (t.elapsed() > p_iMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Milliseconds to [CONNECTED] through the worker; negative on failure.
double viaWorker(const QString &p_sProfile, const QString &p_sUser, const QString &p_sPassword)
{
    VpnClientThread worker;
    bool connected = false;
    QObject::connect(&worker, &VpnClientThread::OpenvpnEvent, [&](const QString &e) {
        if (e == QLatin1String("[CONNECTED]"))
            connected = true;
    });
    QElapsedTimer t;
    t.start();
    if (!worker.LoadConfigData(p_sProfile) || !worker.StartVpn(p_sUser, p_sPassword, QStringLiteral("1")))
        return -1;
    const bool ok = waitFor([&] { return connected; }, 30000);
    const double ms = t.nsecsElapsed() / 1e6;
    worker.StopVpn();
    worker.wait(15000);
    return ok ? ms : -1;
}

// Milliseconds to "Initialization Sequence Completed" of a bare openvpn.
double viaOpenvpn(const QString &p_sDir, const QString &p_sUser, const QString &p_sPassword)
{
    QFile creds(p_sDir + QStringLiteral("/creds"));
    if (!creds.open(QIODevice::WriteOnly) || !creds.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return -1;
    creds.write((p_sUser + QLatin1Char('\n') + p_sPassword + QLatin1Char('\n')).toUtf8());
    creds.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray out;
    bool done = false;
    QObject::connect(&p, &QProcess::readyRead, [&] {
        out += p.readAll();
        done = out.contains("Initialization Sequence Completed");
    });
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("/usr/sbin/openvpn"),
            {QStringLiteral("--config"), p_sDir + QStringLiteral("/profile.ovpn"), QStringLiteral("--auth-user-pass"),
             p_sDir + QStringLiteral("/creds"), QStringLiteral("--script-security"), QStringLiteral("1"),
             QStringLiteral("--auth-retry"), QStringLiteral("none")});
    const bool ok = waitFor([&] { return done || p.state() == QProcess::NotRunning; }, 30000) && done;
    const double ms = t.nsecsElapsed() / 1e6;
    p.terminate();
    if (!p.waitForFinished(10000))
        p.kill();
    p.waitForFinished(5000);
    if (!ok)
        std::fprintf(stderr, "openvpn failed:\n%s\n", out.constData());
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    if (qEnvironmentVariableIsEmpty("TESSAL_SOURCE_DIR"))
        qputenv("TESSAL_SOURCE_DIR", TESSAL_SOURCE_DIR_DEFAULT);
    QString why;
    if (!OpenvpnServerFixture::canRun(&why)) {
        std::fprintf(stderr, "bench_openvpn_connect: %s\n", qPrintable(why));
        return 2;
    }
    QTemporaryDir state, work, runtime;
    qputenv("TESSAL_RUNTIME_DIR", runtime.path().toLocal8Bit() + "/run");
    OpenvpnServerFixture server;
    if (!server.start(state.path())) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(server.error()));
        return 1;
    }
    const QString profile = server.clientProfile();
    QFile f(work.path() + QStringLiteral("/profile.ovpn"));
    f.open(QIODevice::WriteOnly);
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(profile.toUtf8());
    f.close();
    const QString user = server.value(QStringLiteral("OVPN_USER"));
    const QString password = server.value(QStringLiteral("OVPN_PASSWORD"));

    QVector<double> worker, bare;
    for (int i = 0; i < rounds; ++i) {
        const double w = viaWorker(profile, user, password);
        const double b = viaOpenvpn(work.path(), user, password);
        if (w < 0 || b < 0) {
            std::fprintf(stderr, "round %d failed (worker %.1f ms, openvpn %.1f ms)\n", i + 1, w, b);
            return 1;
        }
        worker << w;
        bare << b;
        std::printf("round %d: worker %.1f ms, openvpn %.1f ms\n", i + 1, w, b);
    }
    const double mw = median(worker), mb = median(bare);
    std::printf("median connect time: worker %.1f ms, bare openvpn %.1f ms, ratio %.2f\n", mw, mb, mw / mb);
    return 0;
}
