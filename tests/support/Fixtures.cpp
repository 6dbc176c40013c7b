/*
 * Helpers for running fixture scripts and child processes from tests without outlasting the test's
 * own time-out. readLine() and run() cut their waits with bound(), which relies on timeLeft(), and
 * on failure they report the process's last output through tail(). Script paths are built from
 * TESSAL_SOURCE_DIR.
 */
#include "Fixtures.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>

#include <limits>

namespace Fixtures {

namespace {

// Started when the test program is loaded, which is when CTest's clock starts.
const QElapsedTimer s_sinceStart = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
}();

} // namespace

int timeLeft()
{
    bool ok = false;
    const qint64 timeoutMs = qEnvironmentVariableIntValue("TESSAL_TEST_TIMEOUT", &ok) * qint64(1000);
    // An unset, non-numeric or non-positive time-out means no limit, so bound() then leaves its
    // argument as it is.
    if (!ok || timeoutMs <= 0)
        return std::numeric_limits<int>::max();
    // An eighth of the time-out, at least 10 s: the failure's report, the
    // remaining clean-up steps and the process ends that follow it.
    const qint64 reserve = qMax<qint64>(10000, timeoutMs / 8);
    // With a time-out of 60 s the reserve is 10 s (an eighth would be 7.5 s), so 20 s after the
    // start 30000 ms are left. Once the reserve is reached the result stays 0.
    return int(qBound<qint64>(0, timeoutMs - reserve - s_sinceStart.elapsed(), std::numeric_limits<int>::max()));
}

int bound(int p_iMs)
{
    // Never negative, because QProcess takes -1 as waiting without end.
    return qMax(0, qMin(p_iMs, timeLeft()));
}

QByteArray tail(const QByteArray &p_baText, int p_iLines)
{
    const QList<QByteArray> lines = p_baText.trimmed().split('\n');
    QByteArray out;
    // Each line is cut to its last 300 bytes, so one huge line cannot flood the report.
    for (int i = qMax(0, lines.size() - p_iLines); i < lines.size(); ++i)
        out += (out.isEmpty() ? "" : "\n") + lines.at(i).right(300);
    return out;
}

QString describe(QProcess &p_process)
{
    // state() changes only when QProcess gets to handle the end of its child; waitForFinished(0)
    // does that, so a process that has just ended is not reported as running.
    QString state;
    if (p_process.state() == QProcess::Starting)
        state = QStringLiteral("is still starting");
    else if (p_process.state() == QProcess::Running && !p_process.waitForFinished(0))
        state = QStringLiteral("still runs");
    else if (p_process.error() == QProcess::FailedToStart)
        state = QStringLiteral("did not start (%1)").arg(p_process.errorString());
    else if (p_process.exitStatus() == QProcess::CrashExit)
        state = QStringLiteral("crashed");
    else
        state = QStringLiteral("ended with exit code %1").arg(p_process.exitCode());
    // This uses up the process's unread output, so a caller cannot read it afterwards. Standard
    // error is read separately only where it is not merged or forwarded.
    const QByteArray said = tail(p_process.readAll() + (p_process.processChannelMode() == QProcess::SeparateChannels
                                                            ? p_process.readAllStandardError()
                                                            : QByteArray()));
    return QStringLiteral("%1 %2; its output: %3")
        .arg(p_process.program(), state, said.isEmpty() ? QStringLiteral("(none)") : QString::fromLocal8Bit(said));
}

QByteArray readLine(QProcess &p_process, const QString &p_sWhat, int p_iMs, QString *p_psError)
{
    const int ms = bound(p_iMs);
    const QDeadlineTimer deadline(ms);
    // Waits in slices of 1 to 200 ms and checks again for a whole line, the deadline and the end
    // of the process, as new output may hold only part of a line.
    while (!p_process.canReadLine() && !deadline.hasExpired() && p_process.state() != QProcess::NotRunning)
        p_process.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 200)));
    // Checked before the error, so a line that is already buffered is returned even with a limit
    // of 0 ms. Text without a line feed does not count as a line and shows up in the error's
    // output instead.
    if (p_process.canReadLine())
        return p_process.readLine().trimmed();
    if (p_psError)
        *p_psError = QStringLiteral("waited %1 ms for %2: %3").arg(ms).arg(p_sWhat, describe(p_process));
    return QByteArray();
}

QString testsPath(const QString &p_sRelative)
{
    const QString source = qEnvironmentVariable("TESSAL_SOURCE_DIR");
    // Stays empty without the variable, rather than becoming a path from the root such as
    // /tests/fixtures.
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
    const int ms = bound(p_iMs);
    if (!process.waitForFinished(ms)) {
        process.kill();
        // Reaps the killed process and collects its remaining output for the warning.
        process.waitForFinished(5000);
        qWarning().noquote() << p_sProgram << p_slArguments.join(' ') << "did not end within" << ms
                             << "ms; its output:" << tail(process.readAll());
        return false;
    }
    const QByteArray output = process.readAll();
    // Filled in before the exit code is checked, so the caller gets the output of a failed program
    // too, though not after a time-out.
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
    // A signal between fork and exec would meet this program's own
    // handlers in the child: let it become the program first.
    if (p_process.state() == QProcess::Starting)
        p_process.waitForStarted(p_iMs);
    // Asks the process to end first and kills it only if it does not. p_iMs applies to each wait,
    // so a process caught while starting can take up to three times as long.
    p_process.terminate();
    if (!p_process.waitForFinished(p_iMs)) {
        p_process.kill();
        p_process.waitForFinished(p_iMs);
    }
}

bool makePki(const QString &p_sFolder, const QStringList &p_slClients)
{
    // The client names follow the folder as separate arguments, and the result is the script's
    // exit status as run() judges it.
    return run(QStringLiteral("bash"), QStringList{path(QStringLiteral("make-test-pki.sh")), p_sFolder} + p_slClients);
}

} // namespace Fixtures
