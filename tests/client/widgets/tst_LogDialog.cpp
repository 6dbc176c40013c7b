#include "LogDialog.h"

#include <QDir>
#include <QSignalSpy>
#include <QTextCodec>
#include <QTextEdit>
#include <QtTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Writes a log file and gives it a modification time p_iSecondsAgo before
// one fixed moment, so equal ages give equal times.
const QDateTime kNow = QDateTime::currentDateTime();

void writeLog(const QString &p_sName, const QByteArray &p_content, int p_iSecondsAgo)
{
    QFile file(LogDialog::logFolder() + '/' + p_sName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(p_content);
    // Flushed first: a later flush would make the file new again.
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(kNow.addSecs(-p_iSecondsAgo), QFileDevice::FileModificationTime));
}

// While it lives, this thread reads files as their permission bits say,
// also as root (which otherwise reads any file).
class FilePermissionsApply
{
public:
    FilePermissionsApply()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_boReduced = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~FilePermissionsApply()
    {
        if (m_boReduced)
            syscall(SYS_capset, &m_header, m_saved);
    }
    bool ok() const { return m_boReduced; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_boReduced = false;
};

QString shownText(LogDialog &p_dialog)
{
    return p_dialog.findChild<QTextEdit *>("textEdit_log")->toPlainText();
}

} // namespace

class tst_LogDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noLogFolderOrNoFile_data();
    void noLogFolderOrNoFile();
    void showsTheNewestFile_data();
    void showsTheNewestFile();
    void decodesUtf8WhateverTheLocale();
    void unreadableNewestFileIsReported();
};

void tst_LogDialog::init()
{
    // The service's log folder beside this program's folder.
    QDir(LogDialog::logFolder()).removeRecursively();
}

void tst_LogDialog::cleanup()
{
    QDir(LogDialog::logFolder()).removeRecursively();
}

void tst_LogDialog::noLogFolderOrNoFile_data()
{
    QTest::addColumn<bool>("makeFolder");
    QTest::newRow("no folder") << false;
    QTest::newRow("empty folder, but for a link and a folder") << true;
}

void tst_LogDialog::noLogFolderOrNoFile()
{
    QFETCH(bool, makeFolder);
    if (makeFolder) {
        QVERIFY(QDir().mkpath(LogDialog::logFolder() + "/old"));
        QVERIFY(QFile::link("/etc/hostname", LogDialog::logFolder() + "/Log_link.txt"));
    }
    LogDialog dialog;
    QSignalSpy errors(&dialog, &LogDialog::logError);
    dialog.showLogWindow();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QString("No log files found!"));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.windowTitle(), QString("Log dialog"));
}

void tst_LogDialog::showsTheNewestFile_data()
{
    QTest::addColumn<int>("firstAge");
    QTest::addColumn<int>("secondAge");
    QTest::addColumn<QString>("title");
    QTest::newRow("second newer") << 60 << 5 << "Log_2026_12_17__09_00_00_000.txt";
    QTest::newRow("first newer") << 5 << 60 << "Log_2026_12_16__08_00_00_000.txt";
    // Written within the same moment: the later name wins.
    QTest::newRow("same time") << 5 << 5 << "Log_2026_12_17__09_00_00_000.txt";
}

void tst_LogDialog::showsTheNewestFile()
{
    QFETCH(int, firstAge);
    QFETCH(int, secondAge);
    QFETCH(QString, title);

    QVERIFY(QDir().mkpath(LogDialog::logFolder()));
    writeLog("Log_2026_12_16__08_00_00_000.txt", "first file\n", firstAge);
    writeLog("Log_2026_12_17__09_00_00_000.txt", "second file\n", secondAge);
    // A link is never shown, however new.
    QVERIFY(QFile::link("/etc/hostname", LogDialog::logFolder() + "/zz_link.txt"));

    LogDialog dialog;
    QSignalSpy errors(&dialog, &LogDialog::logError);
    dialog.showLogWindow();
    QCOMPARE(errors.count(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(shownText(dialog), title.startsWith("Log_2026_12_17") ? QString("second file\n") : QString("first file\n"));

    // Each request reloads: a newer file written since is shown next time.
    writeLog(".hidden_newest", "hidden but newest\n", -1);
    dialog.showLogWindow();
    QCOMPARE(dialog.windowTitle(), QString(".hidden_newest"));
    QCOMPARE(shownText(dialog), QString("hidden but newest\n"));
}

void tst_LogDialog::decodesUtf8WhateverTheLocale()
{
    QVERIFY(QDir().mkpath(LogDialog::logFolder()));
    const QString line = QString::fromUtf8("[17/12/2026 10:15:02 123] INFO   : Verbindung zu Zürich – ✓\n");
    writeLog("Log_utf8.txt", line.toUtf8(), 0);
    QTextCodec *previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    LogDialog dialog;
    dialog.showLogWindow();
    QTextCodec::setCodecForLocale(previous);
    QCOMPARE(shownText(dialog), line);
}

// The newest file cannot be read: the reason is told, and the window shows
// what it showed before.
void tst_LogDialog::unreadableNewestFileIsReported()
{
    QVERIFY(QDir().mkpath(LogDialog::logFolder()));
    writeLog("Log_2026_12_16__08_00_00_000.txt", "readable\n", 60);
    LogDialog dialog;
    QSignalSpy errors(&dialog, &LogDialog::logError);
    dialog.showLogWindow();
    QCOMPARE(errors.count(), 0);

    writeLog("Log_2026_12_17__09_00_00_000.txt", "never shown\n", 5);
    QVERIFY(QFile::setPermissions(LogDialog::logFolder() + "/Log_2026_12_17__09_00_00_000.txt", QFileDevice::WriteOwner));
    {
        FilePermissionsApply asTheyAre;
        QVERIFY(asTheyAre.ok());
        dialog.showLogWindow();
    }
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QString("Permission denied"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.windowTitle(), QString("Log_2026_12_16__08_00_00_000.txt"));
    QCOMPARE(shownText(dialog), QString("readable\n"));

    // A first request that meets it leaves the window as it was made.
    LogDialog fresh;
    QSignalSpy freshErrors(&fresh, &LogDialog::logError);
    {
        FilePermissionsApply asTheyAre;
        fresh.showLogWindow();
    }
    QCOMPARE(freshErrors.count(), 1);
    QVERIFY(fresh.isVisible());
    QCOMPARE(fresh.windowTitle(), QString("Log dialog"));
    QCOMPARE(shownText(fresh), QString());
}

QTEST_MAIN(tst_LogDialog)
#include "tst_LogDialog.moc"
