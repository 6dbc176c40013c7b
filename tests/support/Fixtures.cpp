#include "Fixtures.h"

#include <QDebug>
#include <QProcess>

namespace Fixtures {

QString testsPath(const QString &p_sRelative)
{
    const QString source = qEnvironmentVariable("TESSAL_SOURCE_DIR");
    return source.isEmpty() ? QString() : source + QStringLiteral("/tests/") + p_sRelative;
}

QString path(const QString &p_sRelative)
{
    return testsPath(QStringLiteral("fixtures/") + p_sRelative);
}

bool run(const QString &p_sProgram, const QStringList &p_slArguments, int p_iMs, QString *p_psOutput)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(p_sProgram, p_slArguments);
    if (!process.waitForFinished(p_iMs)) {
        process.kill();
        process.waitForFinished();
        qWarning().noquote() << p_sProgram << p_slArguments.join(' ') << "did not end in time";
        return false;
    }
    const QByteArray output = process.readAll();
    if (p_psOutput)
        *p_psOutput = QString::fromUtf8(output);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << p_sProgram << p_slArguments.join(' ') << "failed:" << output;
        return false;
    }
    return true;
}

void stop(QProcess &p_process, int p_iMs)
{
    if (p_process.state() == QProcess::NotRunning)
        return;
    p_process.terminate();
    if (!p_process.waitForFinished(p_iMs)) {
        p_process.kill();
        p_process.waitForFinished(p_iMs);
    }
}

bool makePki(const QString &p_sFolder, const QStringList &p_slClients)
{
    return run(QStringLiteral("bash"), QStringList{path(QStringLiteral("make-test-pki.sh")), p_sFolder} + p_slClients);
}

} // namespace Fixtures
