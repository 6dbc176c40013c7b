// Stands in for the service in the tunnel test: a process that runs one
// connection through VpnClientThread and can be killed from outside.
//   worker_host <profile-file> <user> <password>
// Prints "CONNECTED" once the tunnel is up. Without arguments it only makes
// a worker (as a service start does) and ends.

#include "VpnClientThread.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    VpnClientThread worker;
    if (argc == 1)
        return 0;
    QFile f(QString::fromLocal8Bit(argv[1]));
    if (argc != 4 || !f.open(QIODevice::ReadOnly))
        return 2;
    QObject::connect(&worker, &VpnClientThread::OpenvpnEvent, [](const QString &p_sEvent) {
        if (p_sEvent == QLatin1String("[CONNECTED]")) {
            std::printf("CONNECTED\n");
            std::fflush(stdout);
        }
    });
    if (!worker.LoadConfigData(QString::fromUtf8(f.readAll())))
        return 3;
    if (!worker.StartVpn(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QStringLiteral("1")))
        return 4;
    return app.exec();
}
