#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

// The system's route command: "ip route add <network>/<prefix> via <gateway>",
// run as a child with an argument list (never through a shell) and bounded
// in time. Only addresses that went through QHostAddress reach it.
class RouteCommand final
{
public:
    static QStringList arguments(const QHostAddress &p_network, int p_iPrefix, const QHostAddress &p_gateway);

    // Runs p_sIpProgram with the arguments above and waits for it. Returns its
    // exit status, or -1 when it cannot start, crashes or outlives
    // p_iTimeoutMs (it is killed then). *p_psCommand gets the command line.
    static int add(const QString &p_sIpProgram, const QHostAddress &p_network, int p_iPrefix,
                   const QHostAddress &p_gateway, int p_iTimeoutMs, QString *p_psCommand = nullptr);

private:
    RouteCommand() = delete;
};
