// Stands in for an application that the launcher starts: records how it was
// started, one JSON line per run appended to the file named by
// TESSAL_RECORDER_LOG: {"pid": N, "args": [...]}. When TESSAL_RECORDER_HOLD
// names a file it then stays alive until that file exists (at most 60 s) and
// records {"pid": N, "ended": true} before it exits.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <unistd.h>

static void record(const QByteArray &p_baLog, const QJsonObject &p_line)
{
    QFile file(QFile::decodeName(p_baLog));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(p_line).toJson(QJsonDocument::Compact) + '\n');
}

int main(int argc, char *argv[])
{
    const QByteArray log = qgetenv("TESSAL_RECORDER_LOG");
    if (log.isEmpty())
        return 2;
    QJsonArray args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const qint64 pid = getpid();
    record(log, {{"pid", pid}, {"args", args}});

    const QString hold = QFile::decodeName(qgetenv("TESSAL_RECORDER_HOLD"));
    if (hold.isEmpty())
        return 0;
    for (int i = 0; i < 3000 && !QFile::exists(hold); ++i)
        QThread::msleep(20);
    record(log, {{"pid", pid}, {"ended", true}});
    return 0;
}
