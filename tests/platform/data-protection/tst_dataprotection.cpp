/*
 * Runs DataProtection's protectData() and unprotectData() against real files in a temporary folder
 * and checks the blobs, the key file and the refusals. QtTest calls init() before each test row,
 * so the first protectData() call in a test is the one that creates the key. A function ending in
 * _data supplies rows that its namesake reads with QFETCH. Tests of a refusal mostly preset the
 * output to a known text, so a failed call that still wrote to it is noticed.
 */
#include "DataProtection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Every test gets a fresh $XDG_DATA_HOME, so the master key is made anew.
class tst_DataProtection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void eachBlobDiffers();
    void refusesChangedEntropyOrBlob_data();
    void refusesChangedEntropyOrBlob();
    void keyFileAndFolderArePrivate();
    void anotherUsersKeyCannotOpenBlob();
    void refusesUnsafeKeyStorage_data();
    void refusesUnsafeKeyStorage();
    void concurrentFirstUseAgreesOnOneKey();

private:
    // Owns the current test's folder. Assigning a new one in init() deletes the previous folder
    // with the key inside it.
    std::unique_ptr<QTemporaryDir> m_pHome;
};

// Uses lstat, so a symlink is reported as itself and not as its target. The mask drops the file
// type bits: 0100600 becomes 0600. A missing path gives 0, which matches none of the modes
// expected below.
static mode_t modeOf(const QString &p_sPath)
{
    struct stat st;
    return ::lstat(QFile::encodeName(p_sPath).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void tst_DataProtection::init()
{
    m_pHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pHome->isValid());
    // The "data" subfolder does not exist yet, so the code under test has to create the whole path
    // itself.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_pHome->path() + "/data"));
}

void tst_DataProtection::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("entropy");
    // The explicit length 7 keeps the trailing NUL; without it QByteArray would stop there and
    // hold 6 bytes.
    QTest::newRow("password with entropy") << QByteArray("s3cr\xe9t\0", 7) << QByteArray(65, 'x');
    QTest::newRow("no entropy") << QByteArray("abc") << QByteArray();
    QTest::newRow("empty plaintext") << QByteArray() << QByteArray("e");
    QTest::newRow("binary, larger") << QByteArray(4096, '\0') << QByteArray("\0\1\2", 3);
}

void tst_DataProtection::roundTrip()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, entropy);
    QByteArray blob;
    QString error;
    QVERIFY2(DataProtection::protectData(plain, entropy, blob, &error), qPrintable(error));
    // An empty plaintext is contained in any blob, and one of a few bytes could turn up in it by
    // chance, so plaintexts under 4 bytes are exempt.
    QVERIFY(!blob.contains(plain) || plain.size() < 4);
    // Preset so that the empty plaintext row fails if a successful call leaves the output
    // untouched.
    QByteArray back = "unchanged";
    QVERIFY2(DataProtection::unprotectData(blob, entropy, back, &error), qPrintable(error));
    QCOMPARE(back, plain);
}

void tst_DataProtection::eachBlobDiffers()
{
    QByteArray a, b, back;
    QVERIFY(DataProtection::protectData("same", "e", a));
    QVERIFY(DataProtection::protectData("same", "e", b));
    QVERIFY(a != b);
    QVERIFY(DataProtection::unprotectData(b, "e", back));
    QCOMPARE(back, QByteArray("same"));
}

// A different entropy or any changed byte must fail and leave the output alone.
void tst_DataProtection::refusesChangedEntropyOrBlob_data()
{
    QTest::addColumn<int>("flipAt"); // -1: keep the blob, change the entropy
    QTest::addColumn<int>("truncateTo"); // -1: keep the length
    // With both columns at -1 the blob stays whole and the entropy changes instead. The offsets
    // follow the blob's layout: magic 0-3, nonce 4-27, ciphertext 28-35, tag 36-51. Cutting to 40
    // bytes leaves 4 bytes of the tag, and cutting to 20 ends inside the nonce.
    QTest::newRow("other entropy") << -1 << -1;
    QTest::newRow("magic") << 0 << -1;
    QTest::newRow("nonce") << 10 << -1;
    QTest::newRow("ciphertext") << 29 << -1;
    QTest::newRow("tag") << 40 << -1;
    QTest::newRow("truncated") << -1 << 40;
    QTest::newRow("too short") << -1 << 20;
    QTest::newRow("empty") << -1 << 0;
}

void tst_DataProtection::refusesChangedEntropyOrBlob()
{
    QFETCH(int, flipAt);
    QFETCH(int, truncateTo);
    QByteArray blob;
    QVERIFY(DataProtection::protectData("password", "seed-A", blob));
    // Magic, nonce, ciphertext and tag make 52 bytes; the 8 is the length of "password". If this
    // layout changes, the offsets in the data rows must change with it.
    QCOMPARE(blob.size(), 4 + 24 + 8 + 16);
    QByteArray entropy = "seed-A";
    if (flipAt >= 0)
        blob[flipAt] = char(blob[flipAt] ^ 0x01);
    else if (truncateTo >= 0)
        blob.truncate(truncateTo);
    else
        entropy = "seed-B";
    QByteArray out = "unchanged";
    QString error;
    QVERIFY(!DataProtection::unprotectData(blob, entropy, out, &error));
    QCOMPARE(out, QByteArray("unchanged"));
    QVERIFY(!error.isEmpty());
}

void tst_DataProtection::keyFileAndFolderArePrivate()
{
    // Asking for the path must not create the key; the first protectData() call does.
    QVERIFY(!QFile::exists(DataProtection::keyFilePath()));
    QByteArray blob;
    QVERIFY(DataProtection::protectData("x", QByteArray(), blob));
    QCOMPARE(DataProtection::keyFolder(), m_pHome->path() + "/data/Kervale");
    QCOMPARE(modeOf(DataProtection::keyFolder()), mode_t(0700));
    QCOMPARE(modeOf(DataProtection::keyFilePath()), mode_t(0600));
    QFile key(DataProtection::keyFilePath());
    QVERIFY(key.open(QIODevice::ReadOnly));
    const QByteArray before = key.readAll();
    QCOMPARE(before.size(), 32);
    key.close();
    // Later uses keep the key; no stray temporary files are left behind.
    QVERIFY(DataProtection::protectData("y", QByteArray(), blob));
    QVERIFY(key.open(QIODevice::ReadOnly));
    QCOMPARE(key.readAll(), before);
    // QDir::Hidden makes dot files count too. The one entry allowed is the key itself.
    QCOMPARE(QDir(DataProtection::keyFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void tst_DataProtection::anotherUsersKeyCannotOpenBlob()
{
    QByteArray blob, out;
    QVERIFY(DataProtection::protectData("mine", "e", blob));
    // Another data home stands for another user: it holds no key that could open the blob made
    // above.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_pHome->path() + "/other-user"));
    QVERIFY(!DataProtection::unprotectData(blob, "e", out));
    QVERIFY(out.isEmpty());
}

void tst_DataProtection::refusesUnsafeKeyStorage_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("key readable by others") << "chmod-key";
    QTest::newRow("key is a symlink") << "symlink-key";
    QTest::newRow("key of wrong size") << "short-key";
    QTest::newRow("folder is a file") << "folder-file";
    QTest::newRow("key owned by another user") << "chown-key";
    QTest::newRow("folder owned by another user") << "chown-folder";
}

void tst_DataProtection::refusesUnsafeKeyStorage()
{
    QFETCH(QString, setup);
    const QString folder = DataProtection::keyFolder();
    const QString key = DataProtection::keyFilePath();
    QByteArray blob;
    // The key must exist before it can be spoiled. For "folder-file" nothing may be created first,
    // because a plain file has to take the folder's place.
    if (setup != "folder-file")
        QVERIFY(DataProtection::protectData("x", "e", blob));
    if (setup.startsWith("chown") && ::geteuid() != 0)
        QSKIP("changing a file's owner needs root");

    const QByteArray k = QFile::encodeName(key);
    if (setup == "chmod-key") {
        QVERIFY(::chmod(k.constData(), 0644) == 0);
    } else if (setup == "symlink-key") {
        // The link leads to the unchanged, valid key, so a refusal can only come from the link
        // itself.
        QVERIFY(QFile::rename(key, key + ".real"));
        QVERIFY(QFile::link(key + ".real", key));
    } else if (setup == "short-key") {
        QFile f(key);
        QVERIFY(f.resize(16));
    } else if (setup == "folder-file") {
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup == "chown-key") {
        QVERIFY(::chown(k.constData(), 65534, 65534) == 0);
    } else if (setup == "chown-folder") {
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
    }

    QByteArray again, out = "unchanged";
    QString error;
    // Unusable storage must be reported as an error, not replaced by a new key, which would leave
    // older blobs unreadable.
    QVERIFY(!DataProtection::protectData("x", "e", again, &error));
    QVERIFY(again.isEmpty());
    QVERIFY(!error.isEmpty());
    if (!blob.isEmpty()) {
        QVERIFY(!DataProtection::unprotectData(blob, "e", out));
        QCOMPARE(out, QByteArray("unchanged"));
    }
}

void tst_DataProtection::concurrentFirstUseAgreesOnOneKey()
{
    constexpr int kThreads = 8;
    // Sized before the threads start, so each one writes to its own element and the vector never
    // reallocates under them.
    std::vector<QByteArray> blobs(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&blobs, i] {
            DataProtection::protectData(QByteArray::number(i), "e", blobs[size_t(i)]);
        });
    for (auto &t : threads)
        t.join();
    // These calls use the key that ended up on disk. Had a thread encrypted with a key that
    // another thread then replaced, its blob would not open here.
    for (int i = 0; i < kThreads; ++i) {
        QByteArray out;
        QVERIFY2(DataProtection::unprotectData(blobs[size_t(i)], "e", out), qPrintable(QString::number(i)));
        QCOMPARE(out, QByteArray::number(i));
    }
}

QTEST_GUILESS_MAIN(tst_DataProtection)
#include "tst_dataprotection.moc"
