// The service's log files hold every reply and all of openvpn's output: only
// root and the group tessal may read them, and an openvpn that cannot reach
// its server must not wash the history out of them.
//
// The group is made for this test alone: the test runs in a mount namespace
// of its own with a copy of /etc/group over the machine's, with or without a
// group tessal, so that a member and a non-member can be run as such.
#include "ServiceUnderTest.h"

#include "Fixtures.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class tst_E2eServiceLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void logReadableByGroupOnly_data();
    void logReadableByGroupOnly();
    void unreachableRemoteKeepsHistory();

private:
    // Puts the group file with or without tessal over /etc/group.
    bool useGroupFile(bool p_boWithTessal);
    // Runs cat as uid 65534, with the test's tessal gid as its group or
    // with no group at all; true when it could read p_sPath.
    bool readsAs(bool p_boMember, const QString &p_sPath) const;

    QTemporaryDir m_dir;
    gid_t m_gid = 0;
    bool m_boMounted = false;
};

namespace {

struct Mode
{
    mode_t mode;
    uid_t uid;
    gid_t gid;
};

Mode modeOf(const QString &p_sPath)
{
    struct stat st{};
    if (::stat(QFile::encodeName(p_sPath).constData(), &st) != 0)
        return {0, uid_t(-1), gid_t(-1)};
    return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

} // namespace

void tst_E2eServiceLog::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root: a mount namespace and other users");
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/setpriv")))
        QSKIP("needs setpriv");
    QVERIFY(m_dir.isValid());
    QVERIFY2(::unshare(CLONE_NEWNS) == 0, strerror(errno));
    QVERIFY2(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, strerror(errno));

    // A gid nobody uses, and the machine's groups without any tessal.
    for (m_gid = 64999; m_gid > 60000 && ::getgrgid(m_gid); --m_gid) {
    }
    QFile machine(QStringLiteral("/etc/group"));
    QVERIFY(machine.open(QIODevice::ReadOnly));
    QByteArray others;
    for (const QByteArray &line : machine.readAll().split('\n')) {
        if (!line.isEmpty() && !line.startsWith("tessal:"))
            others += line + '\n';
    }
    for (const bool with : {false, true}) {
        QFile f(m_dir.filePath(with ? QStringLiteral("with") : QStringLiteral("without")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(others + (with ? "tessal:x:" + QByteArray::number(m_gid) + ":\n" : QByteArray()));
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
}

void tst_E2eServiceLog::cleanup()
{
    if (m_boMounted && ::umount("/etc/group") == 0)
        m_boMounted = false;
}

bool tst_E2eServiceLog::useGroupFile(bool p_boWithTessal)
{
    cleanup();
    const QByteArray file = QFile::encodeName(m_dir.filePath(p_boWithTessal ? "with" : "without"));
    m_boMounted = ::mount(file.constData(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
    const group *g = ::getgrnam("tessal");
    return m_boMounted && (p_boWithTessal ? g && g->gr_gid == m_gid : !g);
}

bool tst_E2eServiceLog::readsAs(bool p_boMember, const QString &p_sPath) const
{
    QStringList args = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534")};
    args << (p_boMember ? QStringLiteral("--groups=%1").arg(m_gid) : QStringLiteral("--clear-groups"));
    QProcess cat;
    cat.start(QStringLiteral("/usr/bin/setpriv"), args + QStringList{QStringLiteral("cat"), p_sPath});
    return cat.waitForFinished(10000) && cat.exitStatus() == QProcess::NormalExit && cat.exitCode() == 0
        && !cat.readAllStandardOutput().isEmpty();
}

void tst_E2eServiceLog::logReadableByGroupOnly_data()
{
    QTest::addColumn<bool>("groupExists");
    QTest::newRow("group tessal") << true;
    QTest::newRow("no group tessal: root only") << false;
}

void tst_E2eServiceLog::logReadableByGroupOnly()
{
    QFETCH(bool, groupExists);
    QVERIFY(useGroupFile(groupExists));
    const gid_t group = groupExists ? m_gid : 0;

    ServiceUnderTest service;
    // A log folder and file as earlier versions left them, open to all.
    const QString logs = service.path(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(logs));
    QVERIFY(::chmod(QFile::encodeName(logs).constData(), 0755) == 0);
    const QString old = logs + QStringLiteral("/Log_2020_01_01__00_00_00_000.txt");
    {
        QFile f(old);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("----------------\nold history\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    // The prefix (a temporary folder) lets anybody reach logs/.
    QVERIFY(::chmod(QFile::encodeName(service.path(QStringLiteral("."))).constData(), 0755) == 0);
    QVERIFY(service.start());

    QStringList files = QDir(logs).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 2);
    const QString current = logs + QLatin1Char('/') + files.last();

    // A rotation makes the next file the same way: past the size, the next
    // message opens it.
    {
        QFile f(current);
        QVERIFY(f.open(QIODevice::Append));
        f.write(QByteArray(110 * 1024, 'x') + '\n');
    }
    auto client = service.connectClient();
    QVERIFY(client);
    client->write("status\n");
    QVERIFY(!readMessages(client.get(), 1).isEmpty());
    QTRY_COMPARE(QDir(logs).entryList(QDir::Files).size(), 3);
    files = QDir(logs).entryList(QDir::Files, QDir::Name);
    const QString rotated = logs + QLatin1Char('/') + files.last();

    // As the users themselves: the old file too is behind the folder.
    for (const QString &file : {old, current, rotated}) {
        QVERIFY2(!readsAs(false, file), qPrintable(file));
        QCOMPARE(readsAs(true, file), groupExists);
    }
    const Mode folder = modeOf(logs);
    QCOMPARE(folder.mode, mode_t(groupExists ? 0750 : 0700));
    QCOMPARE(folder.uid, uid_t(0));
    QCOMPARE(folder.gid, group);
    for (const QString &file : {current, rotated}) {
        const Mode m = modeOf(file);
        QCOMPARE(m.mode, mode_t(groupExists ? 0640 : 0600));
        QCOMPARE(m.uid, uid_t(0));
        QCOMPARE(m.gid, group);
    }
}

void tst_E2eServiceLog::unreachableRemoteKeepsHistory()
{
    // openvpn restarts after every refused connection; the service releases
    // each restart's hold only after the pause openvpn asks for.
    if (!QFileInfo::exists(QStringLiteral("/usr/sbin/openvpn")))
        QSKIP("openvpn is not installed");
    const QString pki = m_dir.filePath(QStringLiteral("pki"));
    QVERIFY(Fixtures::makePki(pki, {QStringLiteral("client")}));
    auto read = [&pki](const char *p_pszName) {
        QFile f(pki + QLatin1Char('/') + QLatin1String(p_pszName));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Nothing listens there: every TCP connect is refused at once.
    const quint16 closedPort = ServiceUnderTest::freePort();

    ServiceUnderTest service;
    // The history: five files of earlier runs, all older than the new one.
    const QString logs = service.path(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(logs));
    QStringList history;
    for (int i = 1; i <= 5; ++i) {
        QFile f(logs + QStringLiteral("/Log_2020_01_0%1__00_00_00_000.txt").arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("----------------\nan earlier run\n");
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(i - 10), QFileDevice::FileModificationTime));
        history << f.fileName();
    }
    QVERIFY(service.start());
    auto client = service.connectClient();
    QVERIFY(client);
    client->write("loadcfgdata %\nclient\ndev tun\nremote 127.0.0.1 " + QByteArray::number(closedPort)
                  + " tcp\nnobind\nverb 3\n<ca>\n" + read("ca.crt") + "</ca>\n<cert>\n" + read("client.crt")
                  + "</cert>\n<key>\n" + read("client.key") + "</key>\n %\n");
    QCOMPARE(readMessages(client.get(), 1), QByteArray("OK") + kEnd);
    const int linesBefore = service.logFileText().count('\n');
    client->write("connect u p 5\n");

    // Five refusals in a row: openvpn's pause has doubled to 2 s. Without
    // the pauses, restarts came a thousand a second and rotated the log.
    QByteArray notifications;
    const bool backedOff = QTest::qWaitFor(
        [&] {
            notifications += client->readAll();
            return notifications.contains("<<LOG, Restart pause, 2 second(s)");
        },
        30000);
    client->write("disconnect\n");
    for (const QString &file : history)
        QVERIFY2(QFileInfo::exists(file), qPrintable(file + " is gone"));
    QCOMPARE(QDir(logs).entryList(QDir::Files).size(), 6);
    QVERIFY2(backedOff, notifications.right(2000).constData());
    // About ten lines of openvpn per attempt, once; repeats are counted.
    const int written = service.logFileText().count('\n') - linesBefore;
    QVERIFY2(written < 200, qPrintable(QString::number(written)));
}

QTEST_GUILESS_MAIN(tst_E2eServiceLog)
#include "tst_e2e_servicelog.moc"
