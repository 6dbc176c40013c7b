// The service's settings set-up and message handler, driven in-process:
// first-start defaults, line format per level, the level filter, rotation by
// size and the retention of the five newest files.
#include "LogCapture.h"
#include "ServiceLog.h"
#include "SharedSettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes "  text \t" with one of Qt's message functions; the rows of a table
// name the function.
using WriteText = void (*)();
void writeDebug() { qDebug("  text \t"); }
void writeWarning() { qWarning("  text \t"); }
void writeCritical() { qCritical("  text \t"); }
void writeInfo() { qInfo("  text \t"); }

QByteArray readAll(const QString &p_sPath)
{
    QFile f(p_sPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString lastLine(const QString &p_sPath)
{
    const QList<QByteArray> lines = readAll(p_sPath).split('\n');
    return lines.size() >= 2 ? QString::fromUtf8(lines.at(lines.size() - 2)) : QString();
}
} // namespace

Q_DECLARE_METATYPE(WriteText)

class tst_ServiceLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstStartWritesDefaults();
    void lineFormatAndFilter_data();
    void lineFormatAndFilter();
    void everyMessageIsOneLine();
    void timeStampsInLocalTime();
    void deletedFileIsMadeAgain();
    void rotationBySize();
    void keepsFiveNewest();

private:
    QTemporaryDir m_root;
    QString m_sFirstLogFile;
    std::unique_ptr<LogCapture> m_pBeforeHandler;
};

void tst_ServiceLog::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("bin")));
    // A zone 5:45 off UTC, so a stamp in UTC or off by whole hours shows.
    qputenv("TZ", "Asia/Kathmandu");
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_root.filePath(QStringLiteral("etc"))));
    m_pBeforeHandler = std::make_unique<LogCapture>();
    loadSettings(m_root.filePath(QStringLiteral("bin")));
    m_sFirstLogFile = currentLogFileName();
}

void tst_ServiceLog::firstStartWritesDefaults()
{
    const QString ini = m_root.filePath(QStringLiteral("etc/Kervale/tessal_sys.ini"));
    QCOMPARE(readAll(ini),
             QByteArray("[General]\n"
                        "backend_api_url=https://backend.tessal.example/api/\n"
                        "default_user=\n"
                        "http_api_port=8081\n"
                        "log_level=Debug\n"
                        "mqtt_update=true\n"
                        "tcp_server_port=9999\n"));

    // Before the handler is installed the messages go to the previous one.
    const QStringList captured = m_pBeforeHandler->messages();
    QVERIFY(captured.size() >= 7);
    QCOMPARE(captured.at(0), QStringLiteral("Loading settings from  \"%1\"").arg(ini));
    const QStringList keys = {"backend_api_url", "default_user", "http_api_port",
                              "log_level", "mqtt_update", "tcp_server_port"};
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(captured.at(1 + i),
                 QStringLiteral("Create missing parameter '%1' in settings file").arg(keys.at(i)));
    // Debug is the level from the start: no "Using log level" message.
    QVERIFY(!captured.join('\n').contains(QStringLiteral("Using log level")));

    // The log folder lies beside bin/ and the file starts with the separator.
    QVERIFY(m_sFirstLogFile.startsWith(m_root.path() + QStringLiteral("/bin/../logs//Log_")));
    QVERIFY(QRegularExpression(QStringLiteral("Log_\\d{4}_\\d\\d_\\d\\d__\\d\\d_\\d\\d_\\d\\d_\\d{3}\\.txt$"))
                .match(m_sFirstLogFile).hasMatch());
    QCOMPARE(readAll(m_sFirstLogFile), QByteArray("----------------\n"));
}

void tst_ServiceLog::lineFormatAndFilter_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<WriteText>("write");
    QTest::addColumn<QString>("expected"); // after the time stamp; empty: dropped

    const QString debug = QStringLiteral(":0 DEBUG  : text");
    const QString warning = QStringLiteral("WARNING: text");
    const QString error = QStringLiteral(":0 ERROR  : text");
    const QString info = QStringLiteral("INFO   : text");
    struct Row { int level; QString d, w, c, i; };
    const Row rows[] = {
        {LogLevelDebug, debug, warning, error, info},
        {LogLevelWarning, QString(), warning, error, info},
        {LogLevelError, QString(), QString(), error, info},
    };
    for (const Row &r : rows) {
        const QByteArray name = logLevelName(r.level).toLatin1();
        QTest::newRow(name + " debug") << r.level << WriteText(writeDebug) << r.d;
        QTest::newRow(name + " warning") << r.level << WriteText(writeWarning) << r.w;
        QTest::newRow(name + " critical") << r.level << WriteText(writeCritical) << r.c;
        QTest::newRow(name + " info") << r.level << WriteText(writeInfo) << r.i;
    }
}

void tst_ServiceLog::lineFormatAndFilter()
{
    QFETCH(int, level);
    QFETCH(WriteText, write);
    QFETCH(QString, expected);

    setLogLevel(level);
    const QByteArray before = readAll(currentLogFileName());
    // The text is trimmed before it is written.
    write();
    const QByteArray after = readAll(currentLogFileName());
    if (expected.isEmpty()) {
        QCOMPARE(after, before);
        return;
    }
    const QString line = lastLine(currentLogFileName());
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d \\d{3}\\] "))
                 .match(line).hasMatch(), qPrintable(line));
    QCOMPARE(line.mid(26), expected);
    QVERIFY(after.endsWith('\n'));
}

void tst_ServiceLog::everyMessageIsOneLine()
{
    // A client's value with a line break must not forge a line of its own.
    setLogLevel(LogLevelDebug);
    const QByteArray before = readAll(currentLogFileName());
    qInfo().noquote() << QStringLiteral("subnet 10.0.0.0/8\n[17/12/2026 10:15:02 123] INFO   : forged\r\x01\x7f")
                             + QChar(0x2028) + QStringLiteral("end");
    const QByteArray added = readAll(currentLogFileName()).mid(before.size());
    QCOMPARE(added.count('\n'), 1);
    QVERIFY(!added.contains('\r'));
    QVERIFY2(added.endsWith("INFO   : subnet 10.0.0.0/8\\n[17/12/2026 10:15:02 123] INFO   : forged\\r\\x01\\x7f"
                            "\\u2028end\n"),
             added.constData());
}

void tst_ServiceLog::timeStampsInLocalTime()
{
    setLogLevel(LogLevelDebug);
    const QDateTime before = QDateTime::currentDateTime();
    qInfo("clock");
    const QDateTime after = QDateTime::currentDateTime();
    const QString line = lastLine(currentLogFileName());
    QVERIFY2(line.endsWith(QStringLiteral("INFO   : clock")), qPrintable(line));
    const QDateTime stamp = QDateTime::fromString(line.mid(1, 23), QStringLiteral("dd/MM/yyyy hh:mm:ss zzz"));
    QVERIFY2(stamp.isValid(), qPrintable(line));
    QVERIFY2(stamp >= before.addMSecs(-1) && stamp <= after.addMSecs(1), qPrintable(line));
}

void tst_ServiceLog::deletedFileIsMadeAgain()
{
    // Whoever deletes the current file loses its old lines, not the next ones.
    setLogLevel(LogLevelDebug);
    const QString current = currentLogFileName();
    QVERIFY(QFile::remove(current));
    qInfo("after the delete");
    QCOMPARE(currentLogFileName(), current);
    QVERIFY(QFileInfo::exists(current));
    QVERIFY(lastLine(current).endsWith(QStringLiteral("INFO   : after the delete")));
}

void tst_ServiceLog::rotationBySize()
{
    setLogLevel(LogLevelDebug);
    const QString first = currentLogFileName();
    // Fill the file to exactly the limit: the next message still goes in.
    {
        QFile f(first);
        QVERIFY(f.open(QIODevice::Append));
        f.write(QByteArray(kLogRotateSize - f.size(), 'x'));
    }
    QCOMPARE(QFileInfo(first).size(), kLogRotateSize);
    qInfo("still here");
    QCOMPARE(currentLogFileName(), first);
    QVERIFY(lastLine(first).endsWith(QStringLiteral("INFO   : still here")));

    // Now past the limit: the next message opens a new file and is its first
    // line after the separator; the old file is left as it was.
    QTest::qWait(2); // a new millisecond, so a new name
    const QByteArray oldContent = readAll(first);
    qInfo("moved on");
    QVERIFY(currentLogFileName() != first);
    QCOMPARE(readAll(first), oldContent);
    const QByteArray fresh = readAll(currentLogFileName());
    QVERIFY2(fresh.startsWith("----------------\n["), fresh.constData());
    QCOMPARE(fresh.count('\n'), 2);
    QVERIFY(fresh.endsWith("INFO   : moved on\n"));
}

void tst_ServiceLog::keepsFiveNewest()
{
    const QDir logs(logFolder());
    // Files of any name count; give them old, distinct modification times.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList made;
    for (int i = 0; i < 6; ++i) {
        const QString path = logs.filePath(QStringLiteral("old-%1.txt").arg(i));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush();
        QVERIFY(f.setFileTime(now.addDays(-10 + i), QFileDevice::FileModificationTime));
        made << path;
    }
    // Two log files of the earlier tests plus six old ones.
    const QStringList existing = logs.entryList(QDir::Files);
    QCOMPARE(existing.size(), 8);

    removeOldLogs();
    const QStringList left = logs.entryList(QDir::Files);
    QCOMPARE(left.size(), 5);
    // The three oldest made here are gone, the others stay, and so does the
    // current log file.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(!QFileInfo::exists(made.at(i)), qPrintable(made.at(i)));
    for (int i = 3; i < 6; ++i)
        QVERIFY(QFileInfo::exists(made.at(i)));
    QVERIFY(QFileInfo::exists(currentLogFileName()));
}

QTEST_GUILESS_MAIN(tst_ServiceLog)
#include "tst_servicelog.moc"
