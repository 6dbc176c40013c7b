/*
 * Adds a route by running the ip program and waiting for it on the calling thread. The result is
 * the program's exit code, or -1 when it could not be run to a normal end.
 */
#include "RouteCommand.h"

#include <QDebug>
#include <QProcess>

QStringList RouteCommand::arguments(const QHostAddress &p_network, int p_iPrefix, const QHostAddress &p_gateway)
{
    return {QStringLiteral("route"), QStringLiteral("add"),
            QStringLiteral("%1/%2").arg(p_network.toString()).arg(p_iPrefix), QStringLiteral("via"),
            p_gateway.toString()};
}

int RouteCommand::add(const QString &p_sIpProgram, const QHostAddress &p_network, int p_iPrefix,
                      const QHostAddress &p_gateway, int p_iTimeoutMs, QString *p_psCommand)
{
    const QStringList args = arguments(p_network, p_iPrefix, p_gateway);
    // Filled in before anything can fail, so the caller can show the command even when -1 comes
    // back.
    if (p_psCommand)
        *p_psCommand = QStringLiteral("ip ") + args.join(QLatin1Char(' '));
    if (p_sIpProgram.isEmpty())
        return -1;

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(p_sIpProgram, args);
    if (!process.waitForStarted(p_iTimeoutMs))
        return -1;
    // The limit applies to starting and finishing separately. A killed process gets one more
    // second so that it can be reaped.
    if (!process.waitForFinished(p_iTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    const QByteArray output = process.readAll().trimmed();
    if (!output.isEmpty())
        qDebug().noquote() << QStringLiteral("ip:") << QString::fromLocal8Bit(output);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
