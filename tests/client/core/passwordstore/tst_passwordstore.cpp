/*
 * Runs one PasswordStore through its whole cycle against a small local HTTP server that accepts
 * any login. A password travels through a login, then StorePassword, which writes a protected file
 * and sets a flag in the settings, and then back through LoadPassword or away through
 * RemovePassword. Tests change the conditions around that path: the entropy seed, the key folder,
 * the flag and the file itself. The store, its folder and the REST manager are shared by the whole
 * run, so environment variables come first and what one test leaves behind is there for the next.
 */
#include "PasswordStore.h"

#include "MiniHttpServer.h"
#include "RestApiManager.h"
#include "SharedSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The backend's logins so far; each gets a new token.
int g_iTokens = 0;

// The counter goes up before it is read, so the first login gets "tok1". Other paths get a plain
// user with no organisations, which is enough for the manager to finish its login.
MiniResponse answerLogin(const MiniRequest &p_request)
{
    if (p_request.path.endsWith("/token"))
        return {200, "{\"token\":\"tok" + QByteArray::number(++g_iTokens) + "\"}"};
    return {200, "{\"decoded\":{\"acc_type\":\"USER\",\"org_scope\":{}},\"orgdata\":[]}"};
}

} // namespace

// The store is a process-wide single instance whose folder is fixed on first
// use, so the settings and data folders are set once for the whole run; each
// test cleans the seeds it writes.
class tst_PasswordStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void getPasswordBeforeSetIsEmpty();
    void setThenGet_data();
    void setThenGet();
    void entropyFollowsSeed();
    void storeThenLoad_data();
    void storeThenLoad();
    void fileIsNotReadWhenFlagIsFalse();
    void changedSeedLocksStoredFiles();
    void damagedOrForeignFileDoesNotLoad();
    void failedWriteLeavesFlagUnset();
    void removePassword();
    void protectionFailureLeavesNothingBehind();

private:
    static void writeSeed(const QString &p_sFile, const QString &p_sSeed);
    static bool flag(const QString &p_sGroup);
    // Logs the account in and stores its password as the login form does;
    // true when the file and its flag are there afterwards.
    bool store(const QString &p_sAccount, const QString &p_sPassword);

    QTemporaryDir m_dir;
    MiniHttpServer m_backend{answerLogin};
    QString m_sUserSeedFile;
    QString m_sSystemSeedFile;
    // Points to the single instance and is not deleted here.
    PasswordStore *m_pStore = nullptr;
};

void tst_PasswordStore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/home-config"));
    // The machine-wide folder is kept apart from the user's, so that a seed can be placed in
    // either one and their precedence tested.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.path() + "/etc-xdg"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + "/home-data"));
    m_sUserSeedFile = m_dir.path() + "/home-config/Kervale/EntropySeed.conf";
    m_sSystemSeedFile = m_dir.path() + "/etc-xdg/Kervale/EntropySeed.conf";
    m_pStore = PasswordStore::instance();
    QCOMPARE(PasswordStore::instance(), m_pStore);
    QCOMPARE(m_pStore->directory(), m_dir.path() + "/home-config/Kervale");
    QVERIFY(m_backend.start());
    RestApiManager::instance()->setBaseUrl(m_backend.baseUrl());
}

void tst_PasswordStore::cleanup()
{
    // Most tests write no seed. Removing a missing file just returns false, which is ignored here.
    QFile::remove(m_sUserSeedFile);
    QFile::remove(m_sSystemSeedFile);
}

// A failed check in here returns from this helper only; the test that called it is marked as
// failed but runs on.
void tst_PasswordStore::writeSeed(const QString &p_sFile, const QString &p_sSeed)
{
    QSettings seed(p_sFile, QSettings::NativeFormat);
    seed.setValue("seed", p_sSeed);
    // Forces the value to disk now, so that the store finds the new seed at its next call.
    seed.sync();
    QCOMPARE(seed.status(), QSettings::NoError);
}

// A missing key counts as false, so an account that was never stored and one whose flag was
// cleared look the same. Group "a_b_c" is looked up as "a_b_c/pwd_stored".
bool tst_PasswordStore::flag(const QString &p_sGroup)
{
    QSettings user(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
    return user.value(p_sGroup + "/pwd_stored", false).toBool();
}

bool tst_PasswordStore::store(const QString &p_sAccount, const QString &p_sPassword)
{
    RestApiManager *rest = RestApiManager::instance();
    rest->setCredentials(p_sAccount, p_sPassword);
    // Taken before login() so the wait below can tell this login from an earlier one. With the
    // same account as last time, GetLoggedUser() could match at once, before any new token was
    // handed out.
    const int tokens = g_iTokens;
    rest->login();
    // The token is handed out before the user is known to the manager, so both have to be seen.
    // StorePassword gets no account name and files the password under the logged-in user; calling
    // it too early would use the previous account.
    if (!QTest::qWaitFor([&] { return g_iTokens > tokens && rest->GetLoggedUser() == p_sAccount; }, 10000))
        return false;
    m_pStore->StorePassword(p_sPassword);
    return QFile::exists(m_pStore->passwordFile(p_sAccount))
           && flag(SharedSettings::accountGroupName(p_sAccount));
}

// Has to stay ahead of the tests that call SetPassword: Qt Test runs the slots in the order of
// their declaration, and the store keeps its password from one test to the next.
void tst_PasswordStore::getPasswordBeforeSetIsEmpty()
{
    QVERIFY(m_pStore->GetPassword().isEmpty());
}

void tst_PasswordStore::setThenGet_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("ascii") << "Secret-123";
    QTest::newRow("latin-1 letters") << QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd\xc3\xa9");
    QTest::newRow("blanks and quotes") << "a b \"c\" %d";
}

void tst_PasswordStore::setThenGet()
{
    QFETCH(QString, password);
    m_pStore->SetPassword(password);
    QCOMPARE(m_pStore->GetPassword(), password);
    // What the store keeps is the protected form, which holds no plain text.
    QByteArray blob;
    QCOMPARE(PasswordStore::Encrypt(password, blob), 0);
    QVERIFY(!blob.contains(password.toUtf8()));
    // QString holds UTF-16, two bytes per unit, so "Secret-123" is searched for as 20 raw bytes as
    // well as in its UTF-8 form above.
    QVERIFY(!blob.contains(QByteArray(reinterpret_cast<const char *>(password.utf16()), password.size() * 2)));
}

void tst_PasswordStore::entropyFollowsSeed()
{
    const QByteArray builtIn = PasswordStore::GetEntropy();
    // 64 characters and a closing zero byte at index 64, which counts as part of the entropy.
    QCOMPARE(builtIn.size(), 65);
    QCOMPARE(builtIn.at(64), '\0');
    QCOMPARE(PasswordStore::GetEntropy(), builtIn);

    // A machine-wide seed written later changes the entropy; the user's own
    // value wins over it.
    writeSeed(m_sSystemSeedFile, "machine-seed");
    const QByteArray machine = PasswordStore::GetEntropy();
    QVERIFY(machine != builtIn);
    writeSeed(m_sUserSeedFile, "user-seed");
    const QByteArray user = PasswordStore::GetEntropy();
    QVERIFY(user != builtIn && user != machine);
    // With the user's seed gone the machine-wide one applies again. Getting the very same bytes as
    // before shows that the entropy depends on the seed alone and is read afresh at each call.
    QFile::remove(m_sUserSeedFile);
    QCOMPARE(PasswordStore::GetEntropy(), machine);
}

void tst_PasswordStore::storeThenLoad_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("password");
    QTest::newRow("one @") << "alice@example.com" << "alice_example.com" << "alice_example.com.bin"
                           << "pw1";
    QTest::newRow("several @") << "a@b@c" << "a_b_c" << "a_b_c.bin"
                               << QString::fromUtf8("gr\xc3\xbc\xc3\x9f");
    // The settings group keeps the slashes, but in the file name each "/" becomes "%2F". The dots
    // then belong to one plain name and the file stays inside the store's folder.
    QTest::newRow("path separators") << "../../evil/x" << "../../evil/x"
                                     << "..%2F..%2Fevil%2Fx.bin" << "pw3";
    // A percent sign in the account is encoded too, as "%25", so it cannot be mistaken for the
    // start of an encoded character.
    QTest::newRow("blank, percent, tilde") << "a b%~" << "a b%~" << "a%20b%25%7E.bin" << "pw4";
}

void tst_PasswordStore::storeThenLoad()
{
    QFETCH(QString, account);
    QFETCH(QString, group);
    QFETCH(QString, fileName);
    QFETCH(QString, password);
    const QString file = m_pStore->directory() + "/" + fileName;
    QCOMPARE(m_pStore->passwordFile(account), file);

    QVERIFY(store(account, password));
    QVERIFY(QFile::exists(file));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    // Masks off the file type bits; what is left must be read and write for the owner and nothing
    // for others.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QVERIFY(flag(group));
    // A half-written file beside the target, say "alice_example.com.bin.tmp", would match this
    // pattern. Hidden files are included.
    QVERIFY(QDir(m_pStore->directory()).entryList({"*.bin.*"}, QDir::Files | QDir::Hidden).isEmpty());

    QString loaded;
    QVERIFY(m_pStore->LoadPassword(account, loaded));
    QCOMPARE(loaded, password);
    QVERIFY(m_pStore->RemovePassword(account));
}

void tst_PasswordStore::fileIsNotReadWhenFlagIsFalse()
{
    QVERIFY(store("flagged@x", "pw"));
    QSettings user(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
    user.setValue("flagged_x/pwd_stored", false);
    user.sync();
    QString loaded = "untouched";
    QVERIFY(!m_pStore->LoadPassword("flagged@x", loaded));
    // A refused load must not touch the caller's string.
    QCOMPARE(loaded, QString("untouched"));
    QVERIFY(QFile::exists(m_pStore->passwordFile("flagged@x")));
    QVERIFY(!m_pStore->LoadPassword("never-stored@x", loaded));
}

void tst_PasswordStore::changedSeedLocksStoredFiles()
{
    writeSeed(m_sSystemSeedFile, "seed-one");
    QVERIFY(store("seeded@x", "pw"));
    // Protected in memory under "seed-one", just like the file, so both are put to the test by the
    // change of seed.
    m_pStore->SetPassword("in-memory");
    QString loaded;
    writeSeed(m_sSystemSeedFile, "seed-two");
    QVERIFY(!m_pStore->LoadPassword("seeded@x", loaded));
    QVERIFY(m_pStore->GetPassword().isEmpty());
    writeSeed(m_sSystemSeedFile, "seed-one");
    QVERIFY(m_pStore->LoadPassword("seeded@x", loaded));
    QCOMPARE(loaded, QString("pw"));
    // The unreadable password was kept, not dropped: with the first seed back it can be opened
    // again.
    QCOMPARE(m_pStore->GetPassword(), QString("in-memory"));
}

void tst_PasswordStore::damagedOrForeignFileDoesNotLoad()
{
    QVERIFY(store("tampered@x", "pw"));
    const QString file = m_pStore->passwordFile("tampered@x");
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray blob = f.readAll();
    // Flips the top bit of the last byte, so 0x41 would become 0xC1. The length stays the same, so
    // the load has to notice the changed content.
    blob[blob.size() - 1] = char(blob.at(blob.size() - 1) ^ 0x80);
    QVERIFY(f.seek(0));
    QCOMPARE(f.write(blob), qint64(blob.size()));
    f.close();
    QString loaded;
    QVERIFY(!m_pStore->LoadPassword("tampered@x", loaded));
    QVERIFY(loaded.isEmpty());

    // Another user's key (their own data folder) cannot open our file.
    QVERIFY(store("foreign@x", "pw"));
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + "/other-user-data"));
    QVERIFY(!m_pStore->LoadPassword("foreign@x", loaded));
    qputenv("XDG_DATA_HOME", dataHome);
    // The same file opens once the old data folder is back, so the key alone made the difference
    // and the failed attempt did no harm to the file.
    QVERIFY(m_pStore->LoadPassword("foreign@x", loaded));

    QVERIFY(QFile::remove(m_pStore->passwordFile("foreign@x")));
    QVERIFY(!m_pStore->LoadPassword("foreign@x", loaded)); // flag set, file gone
}

void tst_PasswordStore::failedWriteLeavesFlagUnset()
{
    // A folder where the file should go makes the write fail, even for root.
    QVERIFY(QDir().mkpath(m_pStore->passwordFile("blocked@x")));
    // QFile::exists is also true for a folder, so it is the flag that makes store() return false
    // here.
    QVERIFY(!store("blocked@x", "pw"));
    QVERIFY(!flag("blocked_x"));
    QVERIFY(QDir(m_pStore->passwordFile("blocked@x")).removeRecursively());
}

void tst_PasswordStore::removePassword()
{
    QVERIFY(store("gone@x", "pw"));
    QVERIFY(m_pStore->RemovePassword("gone@x"));
    QVERIFY(!QFile::exists(m_pStore->passwordFile("gone@x")));
    QVERIFY(!flag("gone_x"));
    QVERIFY(m_pStore->RemovePassword("gone@x")); // nothing there: still fine

    // An entry that cannot be deleted keeps the flag as it was.
    QVERIFY(store("stuck@x", "pw"));
    const QString file = m_pStore->passwordFile("stuck@x");
    QVERIFY(QFile::remove(file));
    // A folder with something in it can be deleted neither as a file nor as an empty folder, so
    // the removal has to fail.
    QVERIFY(QDir().mkpath(file + "/inside"));
    QVERIFY(!m_pStore->RemovePassword("stuck@x"));
    QVERIFY(flag("stuck_x"));
    QVERIFY(QDir(file).removeRecursively());
    QVERIFY(m_pStore->RemovePassword("stuck@x"));
}

void tst_PasswordStore::protectionFailureLeavesNothingBehind()
{
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QString blocker = m_dir.path() + "/broken-data";
    QVERIFY(QDir().mkpath(blocker));
    QFile keyFolder(blocker + "/Kervale");
    QVERIFY(keyFolder.open(QIODevice::WriteOnly)); // a file where the key folder should be
    keyFolder.close();
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
    // Earlier tests leave files behind, so the folder is compared with its own earlier listing and
    // not expected to be empty.
    const QStringList filesBefore = QDir(m_pStore->directory()).entryList(QDir::Files);

    m_pStore->SetPassword("pw");
    QVERIFY(m_pStore->GetPassword().isEmpty());
    QByteArray blob = "old";
    QCOMPARE(PasswordStore::Encrypt("pw", blob), -1);
    // On failure Encrypt empties its output, while Decrypt below leaves the caller's string as it
    // was.
    QVERIFY(blob.isEmpty());
    QString out = "unchanged";
    QCOMPARE(PasswordStore::Decrypt(QByteArray("TDP1") + QByteArray(60, 'x'), out), -1);
    QCOMPARE(out, QString("unchanged"));
    // The last login was "stuck@x", whose entry is gone by now, so a file written here would show
    // up as a new name in the listing.
    m_pStore->StorePassword("pw");
    QCOMPARE(QDir(m_pStore->directory()).entryList(QDir::Files), filesBefore);
    qputenv("XDG_DATA_HOME", dataHome);
}

QTEST_GUILESS_MAIN(tst_PasswordStore)
#include "tst_passwordstore.moc"
