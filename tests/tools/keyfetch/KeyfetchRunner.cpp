#include "KeyfetchRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>

KeyfetchRunner::KeyfetchRunner()
    : m_env(QProcessEnvironment::systemEnvironment())
{
    const QString built = qEnvironmentVariable("TESSAL_BUILD_DIR") + "/tools/keyfetch/keyfetch";
    const QString bin = m_dir.path() + "/prefix/bin";
    m_bValid = m_dir.isValid() && QDir().mkpath(bin) && QFile::copy(built, bin + "/keyfetch");
    m_env.insert("XDG_CONFIG_DIRS", m_dir.path() + "/etc-xdg");
    m_env.insert("XDG_CONFIG_HOME", m_dir.path() + "/home-config");
    m_env.insert("XDG_DATA_HOME", m_dir.path() + "/home-data");
}

QProcess *KeyfetchRunner::start(const QStringList &p_slArgs) const
{
    auto *process = new QProcess;
    process->setProcessEnvironment(m_env);
    process->start(m_dir.path() + "/prefix/bin/keyfetch", p_slArgs);
    return process;
}

KeyfetchRunner::Result KeyfetchRunner::run(const QStringList &p_slArgs, const QByteArray &p_baStdin) const
{
    QScopedPointer<QProcess> process(start(p_slArgs));
    Result result;
    if (!process->waitForStarted(10000))
        return result;
    process->write(p_baStdin);
    process->closeWriteChannel();
    if (!process->waitForFinished(60000)) {
        process->kill();
        process->waitForFinished(5000);
        return result;
    }
    result.iExitCode = process->exitStatus() == QProcess::NormalExit
                           ? int(static_cast<signed char>(process->exitCode()))
                           : 0x7fff;
    result.baOut = process->readAllStandardOutput();
    result.baErr = process->readAllStandardError();
    return result;
}
