// Files that a caller or a setting names are read only when they are
// regular files of bounded size; anything else is never even opened (a
// device's driver sees no open, a FIFO never makes the reader wait).
#include "BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Makes the file system object under test at the path; false when this
// machine does not allow it.
using Maker = std::function<bool(const QString &p_sPath)>;

bool writeFile(const QString &p_sPath, const QByteArray &p_baText)
{
    QFile f(p_sPath);
    return f.open(QIODevice::WriteOnly) && f.write(p_baText) == p_baText.size();
}

} // namespace

Q_DECLARE_METATYPE(Maker)

class tst_BoundedFile : public QObject
{
    Q_OBJECT
private slots:
    void readsRegularFiles_data();
    void readsRegularFiles();
    void otherFilesAreNeverOpened_data();
    void otherFilesAreNeverOpened();
};

void tst_BoundedFile::readsRegularFiles_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");
    QTest::newRow("regular file") << Maker([](const QString &p) { return writeFile(p, "ca text\n"); }) << true
                                  << QByteArray("ca text\n") << QString();
    QTest::newRow("through a symbolic link") << Maker([](const QString &p) {
        return writeFile(p + ".real", "linked\n") && QFile::link(p + ".real", p);
    }) << true << QByteArray("linked\n")
                                             << QString();
    QTest::newRow("one byte over 1 MiB")
        << Maker([](const QString &p) { return writeFile(p, QByteArray(BoundedFile::kMaxBytes + 1, 'x')); }) << false
        << QByteArray() << QStringLiteral("larger than 1 MiB");
    QTest::newRow("missing") << Maker([](const QString &) { return true; }) << false << QByteArray()
                             << QStringLiteral("No such file or directory");
}

void tst_BoundedFile::readsRegularFiles()
{
    QFETCH(Maker, make);
    QFETCH(bool, ok);
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    QVERIFY(make(path));
    QByteArray got = "stale";
    QString why;
    QCOMPARE(BoundedFile::read(path, &got, &why), ok);
    QCOMPARE(got, data);
    QCOMPARE(why, error);
}

void tst_BoundedFile::otherFilesAreNeverOpened_data()
{
    QTest::addColumn<Maker>("make");
    QTest::newRow("FIFO") << Maker([](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; });
    QTest::newRow("symbolic link to a FIFO") << Maker([](const QString &p) {
        return ::mkfifo(QFile::encodeName(p + ".fifo").constData(), 0644) == 0 && QFile::link(p + ".fifo", p);
    });
    // The same device as /dev/null: harmless should it be opened after all.
    QTest::newRow("character device") << Maker([](const QString &p) {
        return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    });
    QTest::newRow("directory") << Maker([](const QString &p) { return QDir().mkdir(p); });
}

void tst_BoundedFile::otherFilesAreNeverOpened()
{
    QFETCH(Maker, make);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("node"));
    if (!make(path))
        QSKIP("this machine does not let the test make that kind of file");

    // Every open of anything in the folder is reported.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_OPEN) >= 0);

    QByteArray got = "stale";
    QString why;
    QVERIFY(!BoundedFile::read(path, &got, &why));
    QCOMPARE(got, QByteArray());
    QCOMPARE(why, QStringLiteral("not a regular file"));

    char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    ::close(watch);
    QVERIFY2(n < 0, "the file was opened");
}

QTEST_GUILESS_MAIN(tst_BoundedFile)
#include "tst_boundedfile.moc"
