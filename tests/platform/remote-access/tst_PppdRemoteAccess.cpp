#include "PppPeersFile.h"
#include "PppdRemoteAccess.h"
#include "RouteCommand.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

namespace {

// One call of the dial callback, kept so that the checks can run later on the test thread, where
// QCOMPARE belongs.
struct Received
{
    Ras::ConnectionHandle handle;
    int state;
    // Stays 0 while a dial makes progress; in a failed dial only the last report carries an error.
    quint32 error;
    bool onCallerThread;
};

// Guards s_received, which the layer's thread appends to while the test thread reads it. It is not
// recursive, so code that holds it must not call received() or states().
QMutex s_lock;
QList<Received> s_received;
// Set once in initTestCase() before any dial and not changed afterwards, so collect() can read it
// from another thread.
QThread *s_pTestThread = nullptr;

// The callback given to dial(). It must not use the test macros, as it runs outside the test
// thread; it only records the values and returns.
void collect(Ras::ConnectionHandle p_hConn, quint32, int p_eState, quint32 p_dwError, quint32)
{
    QMutexLocker locker(&s_lock);
    s_received.append({p_hConn, p_eState, p_dwError, QThread::currentThread() == s_pTestThread});
}

// Returns a copy, so callers can loop over the reports without holding the lock while new ones
// arrive.
QList<Received> received()
{
    QMutexLocker locker(&s_lock);
    return s_received;
}

QList<int> states()
{
    QList<int> result;
    for (const Received &r : received())
        result << r.state;
    return result;
}

// A file that cannot be opened reads as an empty string. A check that some text is absent
// therefore means little unless another check shows that the file was written.
QString readFile(const QString &p_sPath)
{
    QFile file(p_sPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// QVERIFY here marks the test as failed but returns only from this helper, so the calling test
// carries on. The text reaches the disk at the latest when the QFile is destroyed on return.
void writeFile(const QString &p_sPath, const QByteArray &p_baText)
{
    QFile file(p_sPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(p_baText);
}

// Serves as the entry name, as the file name in the peers folder and as the value of pppd's
// ipparam argument.
const QString kEntry = QStringLiteral("TessalPPTP");

// pppd's messages for a link that comes up, then waits to be hung up.
const QByteArray kLinkUp = "echo 'Plugin passwordfd.so loaded.'\n"
                           "echo 'Using interface ppp0'\n"
                           "echo 'Connect: ppp0 <--> /dev/pts/7'\n"
                           "echo 'CHAP authentication succeeded'\n"
                           "echo 'local  IP address 10.99.0.2'\n"
                           "echo 'remote IP address 10.99.0.1'\n";

} // namespace

// Qt Test runs the private slots in the order they are declared, and that order matters:
// entryFile() expects that kEntry is not stored yet, and the dial tests after it store that entry
// in the same peers folder.
class tst_PppdRemoteAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void defaultOptions();
    void entryFile();
    void entryNames_data();
    void entryNames();
    void dialRefusesBadParameters_data();
    void dialRefusesBadParameters();
    void dialUpAndHangUp();
    void dialFailures_data();
    void dialFailures();
    void linkLostAfterConnected();
    void layerGoingAwayEndsPppd();
    void noKernelSupport();
    void realPppdWithoutKernelSupport();
    void routeCommand_data();
    void routeCommand();
    void routeCommandTimeout();

private:
    PppdRemoteAccess::Options options() const;
    QString fakeDir() const { return m_dir.path(); }
    bool waitForStates(int p_iCount, int p_iTimeoutMs = 5000);

    // Lives as long as the test object, so entries stored by one test are still there for the
    // next. The folder is deleted with the object.
    QTemporaryDir m_dir;
    QString m_sFakeBin;
};

// Runs once before all tests. TESSAL_SOURCE_DIR must name the source tree; otherwise the check for
// the fake pppd fails here and no test runs. FAKE_PPP_DIR is set for the process, so the programs
// it starts inherit it.
void tst_PppdRemoteAccess::initTestCase()
{
    QVERIFY(m_dir.isValid());
    s_pTestThread = QThread::currentThread();
    m_sFakeBin = qEnvironmentVariable("TESSAL_SOURCE_DIR") + QStringLiteral("/tests/fixtures/remote-access/fake-bin");
    QVERIFY2(QFile::exists(m_sFakeBin + QStringLiteral("/pppd")), qPrintable(m_sFakeBin));
    qputenv("FAKE_PPP_DIR", QFile::encodeName(fakeDir()));
    // Stands in for /dev/ppp: any file that exists.
    writeFile(fakeDir() + QStringLiteral("/ppp-device"), "");
}

// Runs before each test and each data row. Removing the script as well as the recorded files keeps
// a row from passing on what an earlier one left behind. The peers folder and the fake device are
// kept on purpose.
void tst_PppdRemoteAccess::init()
{
    QMutexLocker locker(&s_lock);
    s_received.clear();
    for (const char *name : {"args", "stdin", "signal", "ip-calls", "script"})
        QFile::remove(fakeDir() + QLatin1Char('/') + QLatin1String(name));
    qunsetenv("FAKE_IP_STATUS");
    qunsetenv("FAKE_IP_SLEEP");
}

PppdRemoteAccess::Options tst_PppdRemoteAccess::options() const
{
    PppdRemoteAccess::Options options;
    options.peersDir = fakeDir() + QStringLiteral("/peers");
    options.pppDevice = fakeDir() + QStringLiteral("/ppp-device");
    // With the fake folder as the only one searched, the real pppd, pptp and ip of the machine are
    // not found.
    options.programDirs = QStringList{m_sFakeBin};
    // Shorter than the 5 seconds that QTRY_COMPARE waits by default, so a hang-up that uses up its
    // grace time still fits into the checks.
    options.hangUpGraceMs = 2000;
    return options;
}

// Waits until at least that many reports have come and returns false on timeout. It does not
// notice surplus reports, so callers compare the list or its size afterwards.
bool tst_PppdRemoteAccess::waitForStates(int p_iCount, int p_iTimeoutMs)
{
    return QTest::qWaitFor([&] { return received().size() >= p_iCount; }, p_iTimeoutMs);
}

// Checks the built-in paths first and then the two environment overrides. The variables are unset
// before the first part, so values from the caller's environment cannot change it, and again at
// the end, so later tests do not see them.
void tst_PppdRemoteAccess::defaultOptions()
{
    // A pppd on PATH is never taken: the service runs as root.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_sFakeBin) + ":" + path);
    qunsetenv("TESSAL_PPP_PEERS_DIR");
    qunsetenv("TESSAL_PPP_PROGRAM_DIR");
    PppdRemoteAccess::Options opts = PppdRemoteAccess::defaultOptions();
    QCOMPARE(opts.peersDir, QStringLiteral("/etc/ppp/peers"));
    QCOMPARE(opts.pppDevice, QStringLiteral("/dev/ppp"));
    QCOMPARE(opts.programDirs, (QStringList{"/usr/sbin", "/usr/bin", "/sbin", "/bin"}));
    {
        PppdRemoteAccess ras(opts);
        // Only the fake folder is ruled out, because the machine may lack pppd. findProgram() then
        // returns an empty string, which passes too.
        QVERIFY(!ras.findProgram(QStringLiteral("pppd")).startsWith(m_sFakeBin));
        QVERIFY(!ras.findProgram(QStringLiteral("ip")).startsWith(m_sFakeBin));
    }
    qputenv("PATH", path);

    // Tests of the whole service name the one folder of their stand-ins.
    qputenv("TESSAL_PPP_PEERS_DIR", QFile::encodeName(fakeDir()));
    qputenv("TESSAL_PPP_PROGRAM_DIR", QFile::encodeName(m_sFakeBin));
    opts = PppdRemoteAccess::defaultOptions();
    QCOMPARE(opts.peersDir, fakeDir());
    QCOMPARE(opts.programDirs, QStringList{m_sFakeBin});
    qunsetenv("TESSAL_PPP_PEERS_DIR");
    qunsetenv("TESSAL_PPP_PROGRAM_DIR");
    PppdRemoteAccess ras(opts);
    QCOMPARE(ras.findProgram(QStringLiteral("pppd")), m_sFakeBin + QStringLiteral("/pppd"));
}

// Follows one entry from unknown name to stored file and back. The same name must validate as
// Success before it is stored and as AlreadyExists afterwards.
void tst_PppdRemoteAccess::entryFile()
{
    PppdRemoteAccess ras(options());
    QCOMPARE(ras.validateEntryName(kEntry), quint32(Ras::Success));
    Ras::DialParams params;
    QCOMPARE(ras.getEntryDialParams(kEntry, &params), quint32(Ras::CannotFindPhonebookEntry));

    Ras::Entry entry;
    // An empty name asks for the default entry. Its default gateway option is set, so the
    // assignment to options below really changes something.
    QCOMPARE(ras.getEntryProperties(QString(), &entry), quint32(Ras::Success));
    QVERIFY(entry.options & Ras::OptionRemoteDefaultGateway);
    entry.vpnStrategy = Ras::VpnStrategyPptpOnly;
    entry.netProtocols = Ras::NetProtocolIp;
    entry.encryptionType = Ras::EncryptionOptional;
    entry.options = Ras::OptionDisableLcpExtensions;
    entry.redialCount = 1;
    QCOMPARE(ras.setEntryProperties(kEntry, entry), quint32(Ras::Success));
    QCOMPARE(ras.validateEntryName(kEntry), quint32(Ras::AlreadyExists));

    // Split into lines so that contains() compares whole options. In the plain text, a search for
    // "defaultroute" would also find "nodefaultroute", and the checks for absent options would
    // fail.
    const QStringList lines = readFile(options().peersDir + QLatin1Char('/') + kEntry).split(QLatin1Char('\n'));
    for (const char *option : {"noauth", "refuse-eap", "nodefaultroute", "noipv6"})
        QVERIFY2(lines.contains(QLatin1String(option)), option);
    // These are the opposites of the settings made above. Optional encryption, for example, must
    // write neither require-mppe-128, which would demand it, nor nomppe, which would forbid it.
    for (const char *option : {"defaultroute", "+ipv6", "require-mppe-128", "nomppe", "noip"})
        QVERIFY2(!lines.contains(QLatin1String(option)), option);

    Ras::Entry back;
    QCOMPARE(ras.getEntryProperties(kEntry, &back), quint32(Ras::Success));
    QCOMPARE(back.type, entry.type);
    QCOMPARE(back.vpnStrategy, entry.vpnStrategy);
    QCOMPARE(back.netProtocols, entry.netProtocols);
    QCOMPARE(back.encryptionType, entry.encryptionType);
    QCOMPARE(back.deviceType, entry.deviceType);
    QCOMPARE(back.options, entry.options);
    QCOMPARE(back.redialCount, entry.redialCount);
    QCOMPARE(back.redialPause, entry.redialPause);

    // The entry stores no credentials: dial parameters come back empty.
    params.password = QStringLiteral("left over");
    QCOMPARE(ras.getEntryDialParams(kEntry, &params), quint32(Ras::Success));
    QCOMPARE(params.entryName, kEntry);
    QVERIFY(params.userName.isEmpty());
    QVERIFY(params.password.isEmpty());

    // Only PPTP entries can be stored.
    entry.vpnStrategy = 3;
    QCOMPARE(ras.setEntryProperties(kEntry, entry), quint32(Ras::WrongInfoSpecified));
}

void tst_PppdRemoteAccess::entryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "TessalPPTP" << true;
    QTest::newRow("dots and dashes") << "tessal_pptp-2.conf" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent folder") << "../passwd" << false;
    QTest::newRow("hidden") << ".hidden" << false;
    QTest::newRow("path") << "a/b" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("newline") << "a\nnoauth" << false;
}

// Only InvalidName counts as a refusal. The row "TessalPPTP" gives AlreadyExists once entryFile()
// has stored that entry, and the name is still valid.
void tst_PppdRemoteAccess::entryNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    PppdRemoteAccess ras(options());
    QCOMPARE(ras.validateEntryName(name) != Ras::InvalidName, valid);
    if (!valid) {
        QCOMPARE(ras.setEntryProperties(name, PppPeersFile::defaultEntry()), quint32(Ras::InvalidName));
        // Entries live in the "peers" subfolder, so "../passwd" joined to it without a check would
        // create "passwd" right here in the parent folder.
        QVERIFY(!QFile::exists(fakeDir() + QStringLiteral("/passwd")));
    }
}

void tst_PppdRemoteAccess::dialRefusesBadParameters_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<quint32>("result");
    // The server must be a literal IPv4 address. It becomes part of the pty command, which pppd
    // hands to a shell, so free text such as the "shell text" row must not get through.
    QTest::newRow("host name") << kEntry << "vpn.example.org" << "bob" << "pw" << quint32(Ras::WrongInfoSpecified);
    QTest::newRow("IPv6 server") << kEntry << "::1" << "bob" << "pw" << quint32(Ras::WrongInfoSpecified);
    QTest::newRow("shell text") << kEntry << "127.0.0.1; touch x" << "bob" << "pw"
                                << quint32(Ras::WrongInfoSpecified);
    QTest::newRow("line break in user") << kEntry << "127.0.0.1" << "bob\nnoauth" << "pw"
                                        << quint32(Ras::WrongInfoSpecified);
    QTest::newRow("overlong password") << kEntry << "127.0.0.1" << "bob" << QString(256, QLatin1Char('p'))
                                       << quint32(Ras::WrongInfoSpecified);
    // No test stores "Other". The other parameters are valid, so the missing entry alone decides
    // the result.
    QTest::newRow("missing entry") << "Other" << "127.0.0.1" << "bob" << "pw"
                                   << quint32(Ras::CannotFindPhonebookEntry);
}

// Bad parameters must be refused by dial() itself: the error is its return value, the handle stays
// 0 and the callback is not called. The entry is stored first, so rows that use it cannot fail
// just because it is missing.
void tst_PppdRemoteAccess::dialRefusesBadParameters()
{
    QFETCH(QString, entry);
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(quint32, result);
    PppdRemoteAccess ras(options());
    QCOMPARE(ras.setEntryProperties(kEntry, PppPeersFile::defaultEntry()), quint32(Ras::Success));
    // Gives the fake pppd something harmless to run, so a start by mistake would end at once and
    // show up as an args file.
    writeFile(fakeDir() + QStringLiteral("/script"), "exit 0\n");
    Ras::DialParams params{entry, server, user, password, QString()};
    Ras::ConnectionHandle handle = 0;
    QCOMPARE(ras.dial(params, collect, &handle), result);
    QCOMPARE(handle, Ras::ConnectionHandle(0));
    // Nothing started, so no end of work shows: no report comes meanwhile.
    QTest::qWait(100);
    QVERIFY(received().isEmpty());
    QVERIFY(!QFile::exists(fakeDir() + QStringLiteral("/args")));
}

// Follows a session from dial to hang-up: the order of reports, what pppd is given, the status and
// addresses while connected, and the handle's end.
void tst_PppdRemoteAccess::dialUpAndHangUp()
{
    PppdRemoteAccess ras(options());
    QCOMPARE(ras.setEntryProperties(kEntry, PppPeersFile::defaultEntry()), quint32(Ras::Success));
    // Keeps the fake pppd alive until it is signalled. A shell handles a trapped signal at once
    // while it is in wait, but only after the command ends if sleep runs in the foreground.
    writeFile(fakeDir() + QStringLiteral("/script"), kLinkUp + "sleep 30 &\nwait $!\n");

    // Holds quotes, a blank and a command substitution, so any quoting or shell expansion on the
    // way would change the text compared with the stdin file below.
    const QString password = QStringLiteral("s3cr3t \"pw\" $(x)");
    Ras::DialParams params{kEntry, QStringLiteral("127.0.0.1"), QStringLiteral("bob"), password, QString()};
    Ras::ConnectionHandle handle = 0;
    QCOMPARE(ras.dial(params, collect, &handle), quint32(Ras::Success));
    QVERIFY(handle != 0);
    QVERIFY(waitForStates(6));
    // OpenPort comes before any of pppd's messages. "Using interface" brings PortOpened,
    // "Connect:" DeviceConnected and the CHAP success Authenticated; the address lines lead to the
    // last two states.
    QCOMPARE(states(), (QList<int>{Ras::OpenPort, Ras::PortOpened, Ras::DeviceConnected, Ras::Authenticated,
                                   Ras::Projected, Ras::Connected}));
    for (const Received &r : received()) {
        QCOMPARE(r.handle, handle);
        QCOMPARE(r.error, 0u);
        QVERIFY2(!r.onCallerThread, "reports come on the layer's own thread");
    }

    const QStringList args = readFile(fakeDir() + QStringLiteral("/args")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The whole pptp command is a single argument, as pppd's pty option takes one string. The
    // final "passwordfd", "0" tells the plugin to read the password from descriptor 0, standard
    // input.
    const QStringList expected{
        "file", options().peersDir + "/TessalPPTP", "pty", m_sFakeBin + "/pptp 127.0.0.1 --nolaunchpppd",
        "user", "bob", "ipparam", "TessalPPTP", "nodetach", "plugin", "passwordfd.so", "passwordfd", "0"};
    QCOMPARE(args, expected);
    // The password travels on standard input only.
    QCOMPARE(readFile(fakeDir() + QStringLiteral("/stdin")), password);
    QVERIFY(!readFile(fakeDir() + QStringLiteral("/args")).contains(QStringLiteral("s3cr3t")));
    QVERIFY(!readFile(options().peersDir + QStringLiteral("/TessalPPTP")).contains(QStringLiteral("s3cr3t")));

    Ras::ConnStatus status;
    QCOMPARE(ras.getConnectStatus(handle, &status), quint32(Ras::Success));
    QCOMPARE(status.connState, int(Ras::Connected));
    Ras::PppIp projection;
    QCOMPARE(ras.getProjectionInfo(handle, &projection), quint32(Ras::Success));
    // pppd's "remote" address is the server's and its "local" address is ours; swapping them would
    // send routes to the wrong gateway.
    QCOMPARE(projection.serverIpAddress, QStringLiteral("10.99.0.1"));
    QCOMPARE(projection.ipAddress, QStringLiteral("10.99.0.2"));

    QCOMPARE(ras.hangUp(handle), quint32(Ras::Success));
    // Polled, because hangUp() may return before the process has written its file. The handle, in
    // contrast, must be invalid as soon as hangUp() returns.
    QTRY_COMPARE(readFile(fakeDir() + QStringLiteral("/signal")).trimmed(), QStringLiteral("terminated"));
    QCOMPARE(ras.getConnectStatus(handle, &status), quint32(Ras::InvalidHandle));
    QCOMPARE(ras.hangUp(handle), quint32(Ras::InvalidHandle));
    // The layer shows no end of a session's work: no report comes meanwhile.
    QTest::qWait(100);
    QCOMPARE(received().size(), 6);
}

// In each row the last state appears twice: once when it was reached and once in the report that
// carries the error. "server unreachable" gets as far as PortOpened, so its list is OpenPort,
// PortOpened, PortOpened.
void tst_PppdRemoteAccess::dialFailures_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QList<int>>("expectedStates");
    QTest::addColumn<quint32>("error");
    QTest::newRow("authentication failed") << QByteArray("echo 'Using interface ppp0'\n"
                                                         "echo 'Connect: ppp0 <--> /dev/pts/7'\n"
                                                         "echo 'MS-CHAP authentication failed: E=691'\n"
                                                         "echo 'CHAP authentication failed'\nexit 19\n")
                                           << QList<int>{Ras::OpenPort, Ras::PortOpened, Ras::DeviceConnected,
                                                         Ras::DeviceConnected}
                                           << quint32(Ras::AuthenticationFailure);
    QTest::newRow("kernel lacks PPP") << QByteArray("echo \"Couldn't open the /dev/ppp device\"\nexit 4\n")
                                      << QList<int>{Ras::OpenPort, Ras::OpenPort} << quint32(Ras::DeviceDoesNotExist);
    QTest::newRow("server unreachable") << QByteArray("echo 'Using interface ppp0'\necho 'Modem hangup'\nexit 16\n")
                                        << QList<int>{Ras::OpenPort, Ras::PortOpened, Ras::PortOpened}
                                        << quint32(Ras::NoAnswer);
    QTest::newRow("options error") << QByteArray("echo 'pppd: unrecognized option'\nexit 2\n")
                                   << QList<int>{Ras::OpenPort, Ras::OpenPort} << quint32(Ras::FromDevice);
}

// dial() still returns Success here, since pppd was started; the failure comes later through the
// callback.
void tst_PppdRemoteAccess::dialFailures()
{
    QFETCH(QByteArray, script);
    QFETCH(QList<int>, expectedStates);
    QFETCH(quint32, error);
    PppdRemoteAccess ras(options());
    QCOMPARE(ras.setEntryProperties(kEntry, PppPeersFile::defaultEntry()), quint32(Ras::Success));
    writeFile(fakeDir() + QStringLiteral("/script"), script);
    Ras::DialParams params{kEntry, QStringLiteral("127.0.0.1"), QStringLiteral("bob"), QStringLiteral("pw"), {}};
    Ras::ConnectionHandle handle = 0;
    QCOMPARE(ras.dial(params, collect, &handle), quint32(Ras::Success));
    // The expected count includes the error report, so the checks below do not run before the
    // failure has arrived.
    QVERIFY(waitForStates(expectedStates.size()));
    QTest::qWait(200); // one error report, nothing after it
    QCOMPARE(states(), expectedStates);
    const QList<Received> all = received();
    for (int i = 0; i + 1 < all.size(); ++i)
        QCOMPARE(all[i].error, 0u);
    QCOMPARE(all.last().error, error);
    // The failed connection stays known until it is hung up.
    Ras::ConnStatus status;
    QCOMPARE(ras.getConnectStatus(handle, &status), quint32(Ras::Success));
    QCOMPARE(status.error, error);
    QCOMPARE(ras.hangUp(handle), quint32(Ras::Success));
}

// A link lost after Connected is visible only through getConnectStatus(), not through the
// callback.
void tst_PppdRemoteAccess::linkLostAfterConnected()
{
    PppdRemoteAccess ras(options());
    QCOMPARE(ras.setEntryProperties(kEntry, PppPeersFile::defaultEntry()), quint32(Ras::Success));
    // The short sleep lets the link count as connected before it drops.
    writeFile(fakeDir() + QStringLiteral("/script"), kLinkUp + "sleep 0.3\necho 'Modem hangup'\nexit 16\n");
    Ras::DialParams params{kEntry, QStringLiteral("127.0.0.1"), QStringLiteral("bob"), QStringLiteral("pw"), {}};
    Ras::ConnectionHandle handle = 0;
    QCOMPARE(ras.dial(params, collect, &handle), quint32(Ras::Success));
    QVERIFY(waitForStates(6));
    Ras::ConnStatus status;
    QTRY_VERIFY(ras.getConnectStatus(handle, &status) == Ras::Success && status.connState == Ras::Disconnected);
    // The same message and exit status 16 give NoAnswer in the "server unreachable" row. What they
    // mean depends on whether the link had come up before.
    QCOMPARE(status.error, quint32(Ras::RemoteDisconnection));
    // Once completed, a dial reports nothing more: the poll finds the loss.
    QCOMPARE(received().size(), 6);
}

// The inner block destroys the layer without a hangUp(). The signal file is then read once,
// without polling, so the destructor must not return before pppd has handled the signal.
void tst_PppdRemoteAccess::layerGoingAwayEndsPppd()
{
    {
        PppdRemoteAccess ras(options());
        QCOMPARE(ras.setEntryProperties(kEntry, PppPeersFile::defaultEntry()), quint32(Ras::Success));
        writeFile(fakeDir() + QStringLiteral("/script"), kLinkUp + "sleep 30 &\nwait $!\n");
        Ras::DialParams params{kEntry, QStringLiteral("127.0.0.1"), QStringLiteral("bob"), QStringLiteral("pw"), {}};
        Ras::ConnectionHandle handle = 0;
        QCOMPARE(ras.dial(params, collect, &handle), quint32(Ras::Success));
        QVERIFY(waitForStates(6));
    }
    // Asked to end (it could close its link), not killed outright.
    QCOMPARE(readFile(fakeDir() + QStringLiteral("/signal")).trimmed(), QStringLiteral("terminated"));
}

// The layer checks for the PPP device before it starts pppd. dial() returns Success all the same,
// and the only report carries the error. In the "kernel lacks PPP" row pppd does start, so
// OpenPort is reported first.
void tst_PppdRemoteAccess::noKernelSupport()
{
    PppdRemoteAccess::Options opts = options();
    opts.pppDevice = fakeDir() + QStringLiteral("/no-such-device");
    PppdRemoteAccess ras(opts);
    QCOMPARE(ras.setEntryProperties(kEntry, PppPeersFile::defaultEntry()), quint32(Ras::Success));
    writeFile(fakeDir() + QStringLiteral("/script"), "exit 0\n");
    Ras::DialParams params{kEntry, QStringLiteral("127.0.0.1"), QStringLiteral("bob"), QStringLiteral("pw"), {}};
    Ras::ConnectionHandle handle = 0;
    QCOMPARE(ras.dial(params, collect, &handle), quint32(Ras::Success));
    QVERIFY(waitForStates(1));
    // The layer shows no end of a session's work: no report comes meanwhile.
    QTest::qWait(100);
    QCOMPARE(received().size(), 1);
    QCOMPARE(received().first().error, quint32(Ras::DeviceDoesNotExist));
    QVERIFY(ras.errorString(Ras::DeviceDoesNotExist).contains(QStringLiteral("no PPP support")));
    QVERIFY2(!QFile::exists(fakeDir() + QStringLiteral("/args")), "pppd must not run");
}

// Checks that the wording of the installed pppd is recognised, not just the fake's. It runs only
// as root, with pppd and pptp installed and without /dev/ppp, and is skipped otherwise.
void tst_PppdRemoteAccess::realPppdWithoutKernelSupport()
{
    if (::geteuid() != 0)
        QSKIP("the real pppd needs root");
    PppdRemoteAccess::Options opts = options();
    opts.programDirs = QStringList{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    PppdRemoteAccess ras(opts);
    if (ras.findProgram(QStringLiteral("pppd")).isEmpty() || ras.findProgram(QStringLiteral("pptp")).isEmpty())
        QSKIP("pppd or pptp is not installed");
    if (QFile::exists(QStringLiteral("/dev/ppp")))
        QSKIP("this kernel has PPP support; the test covers machines without it");
    QCOMPARE(ras.setEntryProperties(kEntry, PppPeersFile::defaultEntry()), quint32(Ras::Success));
    // The fake device makes the layer start the real pppd, which finds no /dev/ppp.
    Ras::DialParams params{kEntry, QStringLiteral("127.0.0.1"), QStringLiteral("bob"), QStringLiteral("pw"), {}};
    Ras::ConnectionHandle handle = 0;
    QCOMPARE(ras.dial(params, collect, &handle), quint32(Ras::Success));
    // Two reports are expected, OpenPort and then the error. The real program gets 10 seconds
    // instead of the usual 5.
    QVERIFY(waitForStates(2, 10000));
    QCOMPARE(received().last().error, quint32(Ras::DeviceDoesNotExist));
    QCOMPARE(ras.hangUp(handle), quint32(Ras::Success));
}

void tst_PppdRemoteAccess::routeCommand_data()
{
    QTest::addColumn<QString>("subnet");
    QTest::addColumn<QString>("exitStatus");
    QTest::addColumn<QString>("expectedArgs");
    QTest::addColumn<int>("expectedResult");
    QTest::newRow("/16") << "10.1.0.0/16" << "0" << "route add 10.1.0.0/16 via 10.99.0.1" << 0;
    QTest::newRow("host bits dropped") << "192.168.5.7/24" << "0" << "route add 192.168.5.0/24 via 10.99.0.1" << 0;
    QTest::newRow("/0") << "0.0.0.0/0" << "0" << "route add 0.0.0.0/0 via 10.99.0.1" << 0;
    QTest::newRow("dotted mask") << "172.16.0.0/255.240.0.0" << "0" << "route add 172.16.0.0/12 via 10.99.0.1" << 0;
    // ip's own exit status comes back as the result, so callers can tell a failed route command by
    // a value other than 0.
    QTest::newRow("failing") << "10.2.0.0/16" << "2" << "route add 10.2.0.0/16 via 10.99.0.1" << 2;
}

void tst_PppdRemoteAccess::routeCommand()
{
    QFETCH(QString, subnet);
    QFETCH(QString, exitStatus);
    QFETCH(QString, expectedArgs);
    QFETCH(int, expectedResult);
    qputenv("FAKE_IP_STATUS", exitStatus.toLatin1());
    PppdRemoteAccess ras(options());
    const auto parsed = QHostAddress::parseSubnet(subnet);
    QString command;
    QCOMPARE(ras.addRoute(parsed.first, parsed.second, QHostAddress(QStringLiteral("10.99.0.1")), &command),
             expectedResult);
    QCOMPARE(readFile(fakeDir() + QStringLiteral("/ip-calls")).trimmed(), expectedArgs);
    // The reported command begins with plain "ip", not with the full path of the program that ran.
    QCOMPARE(command, QStringLiteral("ip ") + expectedArgs);
}

// A hanging ip must not block the caller: the result is -1, which no exit status of a program can
// be.
void tst_PppdRemoteAccess::routeCommandTimeout()
{
    qputenv("FAKE_IP_SLEEP", "20");
    PppdRemoteAccess::Options opts = options();
    opts.routeTimeoutMs = 300;
    PppdRemoteAccess ras(opts);
    QElapsedTimer timer;
    timer.start();
    // Passing nullptr for the command text is allowed when the caller does not need it.
    QCOMPARE(ras.addRoute(QHostAddress(QStringLiteral("10.1.0.0")), 16, QHostAddress(QStringLiteral("10.99.0.1")),
                          nullptr),
             -1);
    // Allows far more than the 300 ms limit, so a slow machine does not fail the test, yet it
    // still shows that the wait was cut short.
    QVERIFY(timer.elapsed() < 5000);

    // No ip program at all: nothing runs, the result says so.
    QCOMPARE(RouteCommand::add(QString(), QHostAddress(QStringLiteral("10.1.0.0")), 16,
                               QHostAddress(QStringLiteral("10.99.0.1")), 300),
             -1);
}

// Creates a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_PppdRemoteAccess)
#include "tst_PppdRemoteAccess.moc"
