/*
 * Dials PPTP connections through WinRasPPTP and checks the states it signals, the routes it adds,
 * the handles it hangs up and the lines it logs. Before each test a scripted remote access layer
 * is registered through IRemoteAccess::setInstance; a test adjusts its script, builds a dialer,
 * dials and compares what a signal spy and the script recorded. The states appear as plain
 * numbers: 0 disconnected, 1 connecting, 2 connected, 4 error. Dialers are locals of the tests, so
 * they are gone before cleanup() unregisters the layer and searches the captured log for the
 * password. The last test swaps the script for the pppd-based layer, run with fake programs.
 */
#include "Fixtures.h"
#include "LogCapture.h"
#include "PppPeersFile.h"
#include "PppdRemoteAccess.h"
#include "ScriptedRemoteAccess.h"
#include "WinRasPPTP.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using Report = ScriptedRemoteAccess::Report;
// QtTest keeps table columns in QVariants, so a list of reports can be a column only once its type
// is registered. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<ScriptedRemoteAccess::Report>)

namespace {

// cleanup() searches the log of every test for exactly this text, so a test that dials with
// another password escapes that check.
const QString kPassword = QStringLiteral("Pa55-w0rd!");

// The two default subnets explain the route counts below: a connection that comes up once with
// these settings adds two routes.
PptpConnectionSettings settings(const QString &p_sName = QStringLiteral("7"),
                                const QStringList &p_subnets = {QStringLiteral("10.1.0.0/16"),
                                                                QStringLiteral("192.168.5.0/24")})
{
    PptpConnectionSettings s;
    s.name = p_sName;
    s.server = QHostAddress(QStringLiteral("127.0.0.5"));
    s.gateway = QHostAddress(QStringLiteral("10.200.0.1"));
    s.user = QStringLiteral("pptp-user");
    s.password = kPassword;
    s.subnets = p_subnets;
    return s;
}

// Keeps only the second signal argument, the state. Tests that care about the connection name in
// the first argument read the spy directly.
QList<int> states(const QSignalSpy &p_spy)
{
    QList<int> result;
    for (const QList<QVariant> &args : p_spy)
        result << args.at(1).toInt();
    return result;
}

// A complete successful dial. Of the six reports only the first and the last change the state, so
// the expected signals are 1 and 2.
const QList<Report> kUpReports = {{Ras::OpenPort}, {Ras::PortOpened}, {Ras::DeviceConnected},
                                   {Ras::Authenticated}, {Ras::Projected}, {Ras::Connected}};

} // namespace

// QtTest calls the private slots by name: init() and cleanup() run around every data row, not just
// once per test function, and a slot ending in _data fills the table for its namesake. Each row
// therefore starts with a fresh script and an empty log capture.
class tst_WinRasPPTP : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void phonebookEntry_data();
    void phonebookEntry();
    void dialUpPollAndLoss();
    void reportSequences_data();
    void reportSequences();
    void earlyReportsAreKept();
    void dialRefused();
    void dialParametersMissing();
    void poll_data();
    void poll();
    void disconnect_data();
    void disconnect();
    void badSettingsRefused_data();
    void badSettingsRefused();
    void noRedialOverLiveLink();
    void redialAfterError();
    void routes_data();
    void routes();
    void lateReportAfterHangUpDropped();
    void overPppd();

private:
    // Constructing the dialer already looks up or creates the phonebook entry, so script results
    // for that step must be set before this call.
    std::unique_ptr<WinRasPPTP> makeDialer();
    // Dials with the scripted reports and waits until all were handled.
    bool dialAndSettle(WinRasPPTP &p_dialer, const PptpConnectionSettings &p_settings);

    // Owned here but registered as a plain pointer, so it has to outlive each dialer that uses it.
    std::unique_ptr<ScriptedRemoteAccess> m_pRas;
    std::unique_ptr<LogCapture> m_pLog;
};

void tst_WinRasPPTP::init()
{
    // QtTest installs its own handler when it starts, so the capture begins here.
    m_pLog = std::make_unique<LogCapture>();
    m_pRas = std::make_unique<ScriptedRemoteAccess>();
    // By default a dial succeeds. Tests that need another course replace this list before they
    // dial.
    m_pRas->reports = kUpReports;
    IRemoteAccess::setInstance(m_pRas.get());
}

void tst_WinRasPPTP::cleanup()
{
    // Unregistered before it is destroyed, so that the global instance never points to a deleted
    // object.
    IRemoteAccess::setInstance(nullptr);
    m_pRas.reset();
    // The lines are copied and the capture ended before the check, because a failing QVERIFY2
    // leaves the function at once.
    const QStringList lines = m_pLog->messages();
    m_pLog.reset();
    // Secrets never reach a log line.
    for (const QString &line : lines)
        QVERIFY2(!line.contains(kPassword), qPrintable(line));
}

std::unique_ptr<WinRasPPTP> tst_WinRasPPTP::makeDialer()
{
    return std::make_unique<WinRasPPTP>();
}

// Returns false if the dial was refused or the reports did not all arrive. Reports reach the
// dialer through this thread's event loop, so comparing the spy straight after connectPptp() would
// miss signals.
bool tst_WinRasPPTP::dialAndSettle(WinRasPPTP &p_dialer, const PptpConnectionSettings &p_settings)
{
    const bool accepted = p_dialer.connectPptp(p_settings);
    if (!m_pRas->waitForReports())
        return false;
    QTest::qWait(50); // queued hand-over to this thread
    return accepted;
}

void tst_WinRasPPTP::phonebookEntry_data()
{
    // The first three columns are the results of validating the entry name, reading the default
    // entry and writing the new one, with 0 for success. The last column says whether a write was
    // attempted, not whether it worked: in "write fails" it is true although the write returns
    // 624.
    QTest::addColumn<quint32>("validate");
    QTest::addColumn<quint32>("read");
    QTest::addColumn<quint32>("write");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("written");
    // Validation doubles as the existence test: AlreadyExists means the entry is there and is left
    // as it is, while 0 and CannotFindPhonebookEntry both lead to its creation.
    QTest::newRow("found") << quint32(Ras::AlreadyExists) << 0u << 0u << "TESSAL PPTP interface found" << false;
    QTest::newRow("created") << 0u << 0u << 0u << "Create interface  \"TessalPPTP\"" << true;
    QTest::newRow("created, not found") << quint32(Ras::CannotFindPhonebookEntry) << 0u << 0u
                                        << "Create interface  \"TessalPPTP\"" << true;
    QTest::newRow("invalid name") << quint32(Ras::InvalidName) << 0u << 0u
                                  << "can't retrive RAS Dial parameter for  \"TessalPPTP\"  connection" << false;
    QTest::newRow("default unreadable") << 0u << quint32(Ras::CannotOpenPhonebook) << 0u
                                        << "RasGetEntryProperties(1) error  621" << false;
    QTest::newRow("write fails") << 0u << 0u << quint32(Ras::CannotWritePhonebook)
                                 << "RasSetEntryProperties error  624" << true;
}

void tst_WinRasPPTP::phonebookEntry()
{
    QFETCH(quint32, validate);
    QFETCH(quint32, read);
    QFETCH(quint32, write);
    QFETCH(QString, logLine);
    QFETCH(bool, written);
    m_pRas->validateResult = validate;
    m_pRas->readEntryResult = read;
    m_pRas->writeEntryResult = write;
    m_pRas->defaultEntry = PppPeersFile::defaultEntry();
    m_pRas->defaultEntry.options |= 0x100; // a bit the dialer leaves alone
    auto dialer = makeDialer();
    QVERIFY2(m_pLog->contains(logLine), qPrintable(m_pLog->messages().join(QLatin1Char('\n'))));
    QCOMPARE(m_pRas->entryWrites, written ? 1 : 0);
    // A failed phonebook step is only logged; the dialer still exists and reports itself as
    // disconnected.
    QCOMPARE(dialer->GetState(), 0);
    // Without a write the script holds no entry to compare.
    if (!written)
        return;
    const Ras::Entry &entry = m_pRas->writtenEntry;
    QCOMPARE(m_pRas->writtenEntryName, QStringLiteral("TessalPPTP"));
    QCOMPARE(entry.type, Ras::EntryTypeVpn);
    QCOMPARE(entry.vpnStrategy, Ras::VpnStrategyPptpOnly);
    QCOMPARE(entry.netProtocols, Ras::NetProtocolIp);
    QCOMPARE(entry.encryptionType, Ras::EncryptionOptional);
    QCOMPARE(entry.deviceType, QStringLiteral("vpn"));
    // Compared as a whole: the bit set in the default entry must come through, and the LCP option
    // is the only one that may join it. This shows that the dialer edits the default entry instead
    // of building its own options.
    QCOMPARE(entry.options, Ras::OptionDisableLcpExtensions | 0x100u);
    QCOMPARE(entry.redialCount, 1u);
    QCOMPARE(entry.redialPause, 60u);
}

void tst_WinRasPPTP::dialUpPollAndLoss()
{
    auto dialer = makeDialer();
    QSignalSpy spy(dialer.get(), &WinRasPPTP::PptpStatusChanged);
    // Filled beforehand to show that GetState() clears the string while disconnected rather than
    // leaving it untouched.
    QString name = QStringLiteral("stale");
    QCOMPARE(dialer->GetState(&name), 0);
    QVERIFY(name.isEmpty());

    QVERIFY(dialAndSettle(*dialer, settings()));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0), (QList<QVariant>{QStringLiteral("7"), 1}));
    QCOMPARE(spy.at(1), (QList<QVariant>{QStringLiteral("7"), 2}));
    QCOMPARE(dialer->GetState(&name), 2);
    QCOMPARE(name, QStringLiteral("7"));

    const Ras::DialParams &params = m_pRas->lastDialParams;
    QCOMPARE(params.entryName, QStringLiteral("TessalPPTP"));
    // The server address travels in the phone number field.
    QCOMPARE(params.phoneNumber, QStringLiteral("127.0.0.5"));
    QCOMPARE(params.userName, QStringLiteral("pptp-user"));
    QCOMPARE(params.password, kPassword);

    // Routes through the server's PPP address, in list order, once.
    QCOMPARE(m_pRas->routes,
             (QStringList{"10.1.0.0/16 via 172.16.0.1", "192.168.5.0/24 via 172.16.0.1"}));
    QVERIFY(m_pLog->contains("ip route add 10.1.0.0/16 via 172.16.0.1 -> 0"));
    QVERIFY(m_pLog->contains("[RasDial] State: 8192 (Connection completed), ErrCode 0, ExtErrCode: 0, ErrDesc:"));
    QVERIFY(m_pLog->contains("@@@ RasDialParam: [ \"TessalPPTP\" , \"127.0.0.5\" , \"pptp-user\" ]"));
    QVERIFY(m_pLog->contains("PPTP STATE 1 --> 2"));
    // Found by type alone, so the lookup is clear only while the dialer has a single QTimer child.
    auto *timer = dialer->findChild<QTimer *>();
    QVERIFY(timer && timer->isActive());
    // In milliseconds. The tests call CheckConnection() themselves instead of waiting for a tick.
    QCOMPARE(timer->interval(), 5000);

    // A healthy poll changes nothing.
    dialer->CheckConnection();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(m_pRas->routes.size(), 2);

    // The link drops: the next poll finds it.
    m_pRas->statusConnState = Ras::Disconnected;
    dialer->CheckConnection();
    QCOMPARE(states(spy), (QList<int>{1, 2, 0}));
    // Comparing the whole list checks the handle and also that it was hung up just once.
    QCOMPARE(m_pRas->hungUp, QList<Ras::ConnectionHandle>{m_pRas->lastHandle});
    QVERIFY(!timer->isActive());
    // The poll has already brought the dialer to state 0, so there is nothing left to disconnect.
    QVERIFY(!dialer->disconnectPptp(QString()));
}

void tst_WinRasPPTP::reportSequences_data()
{
    // The expected column lists the signalled states in order, and hangUps counts hang-ups made
    // without a call to disconnectPptp(). A dial that ends in error has none: its handle is kept
    // until the next disconnect or dial.
    QTest::addColumn<QList<Report>>("reports");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<int>("routes");
    QTest::addColumn<bool>("polling");
    QTest::addColumn<int>("hangUps");
    QTest::newRow("authentication failure")
        << QList<Report>{{Ras::OpenPort}, {Ras::Authenticate, Ras::AuthenticationFailure}} << QList<int>{1, 4} << 0
        << false << 0;
    // An error in the very first report leads straight to 4, without a 1 before it.
    QTest::newRow("error at once") << QList<Report>{{Ras::OpenPort, Ras::DeviceDoesNotExist}} << QList<int>{4} << 0
                                   << false << 0;
    // Unlike an error, a reported disconnection makes the dialer hang up by itself.
    QTest::newRow("disconnected while dialling") << QList<Report>{{Ras::OpenPort}, {Ras::Disconnected}}
                                                 << QList<int>{1, 0} << 0 << false << 1;
    QTest::newRow("repeated progress") << QList<Report>{{Ras::OpenPort}, {Ras::PortOpened}, {Ras::PortOpened}}
                                       << QList<int>{1} << 0 << false << 0;
    // Two routes, not four: a repeated completion neither signals again nor adds the two default
    // subnets a second time.
    QTest::newRow("completed twice") << QList<Report>{{Ras::OpenPort}, {Ras::Connected}, {Ras::Connected}}
                                     << QList<int>{1, 2} << 2 << true << 0;
    // The error code outweighs the state it comes with, so a completed connection with an error is
    // state 4 and gets no routes.
    QTest::newRow("completed with error") << QList<Report>{{Ras::Connected, Ras::FromDevice}} << QList<int>{4} << 0
                                          << false << 0;
    // A state number the dialer has no text for counts as progress as long as it carries no error.
    QTest::newRow("unknown progress state") << QList<Report>{{99}} << QList<int>{1} << 0 << false << 0;
}

void tst_WinRasPPTP::reportSequences()
{
    QFETCH(QList<Report>, reports);
    QFETCH(QList<int>, expected);
    QFETCH(int, routes);
    QFETCH(bool, polling);
    QFETCH(int, hangUps);
    m_pRas->reports = reports;
    auto dialer = makeDialer();
    QSignalSpy spy(dialer.get(), &WinRasPPTP::PptpStatusChanged);
    QVERIFY(dialAndSettle(*dialer, settings()));
    QCOMPARE(states(spy), expected);
    QCOMPARE(m_pRas->routes.size(), routes);
    QCOMPARE(dialer->findChild<QTimer *>()->isActive(), polling);
    QCOMPARE(m_pRas->hungUp.size(), hangUps);
    // QLatin1String makes this a comparison of text; two plain char pointers would be compared by
    // address.
    if (QTest::currentDataTag() == QLatin1String("authentication failure"))
        QVERIFY(m_pLog->contains("[RasDial] State: 5 (Authenticating), ErrCode 691, ExtErrCode: 0, ErrDesc: Access was denied"));
    if (QTest::currentDataTag() == QLatin1String("unknown progress state"))
        QVERIFY(m_pLog->contains("(Unknown Status)"));
}

void tst_WinRasPPTP::earlyReportsAreKept()
{
    // Both reports arrive before the dial call has returned its handle.
    m_pRas->reports = {{Ras::OpenPort}, {Ras::Connected}};
    // Equal to the length of the script, so nothing arrives after the return. A dialer that
    // discarded these reports would end with no signal and no routes.
    m_pRas->reportsBeforeReturn = 2;
    auto dialer = makeDialer();
    QSignalSpy spy(dialer.get(), &WinRasPPTP::PptpStatusChanged);
    QVERIFY(dialAndSettle(*dialer, settings()));
    QCOMPARE(states(spy), (QList<int>{1, 2}));
    QCOMPARE(m_pRas->routes.size(), 2);
}

void tst_WinRasPPTP::dialRefused()
{
    m_pRas->dialResult = Ras::WrongInfoSpecified;
    auto dialer = makeDialer();
    QSignalSpy spy(dialer.get(), &WinRasPPTP::PptpStatusChanged);
    QVERIFY(!dialer->connectPptp(settings()));
    QVERIFY(m_pLog->contains("RasDial failed (error  604 )"));
    // Gives a wrongly queued signal time to arrive before the spy is checked for silence.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(dialer->GetState(), 0);
}

void tst_WinRasPPTP::dialParametersMissing()
{
    m_pRas->dialParamsResult = Ras::CannotFindPhonebookEntry;
    auto dialer = makeDialer();
    QSignalSpy spy(dialer.get(), &WinRasPPTP::PptpStatusChanged);
    QVERIFY(!dialer->connectPptp(settings()));
    // The dialer gives up before dialling when it cannot read the dial parameters.
    QCOMPARE(m_pRas->dials, 0);
    QVERIFY(m_pLog->contains(": ConnectPptp can't retrive RAS Dial parameter for \"TessalPPTP\" connection"));
    QCOMPARE(spy.count(), 0);
}

void tst_WinRasPPTP::poll_data()
{
    // The result column is what the status call returns and connState is what it reports. Either
    // can mean a lost link: a failed call counts as a loss although it says nothing about the
    // connection.
    QTest::addColumn<quint32>("result");
    QTest::addColumn<int>("connState");
    QTest::addColumn<bool>("lost");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("up") << 0u << int(Ras::Connected) << false << "CheckConnection: 0 --> 8192";
    QTest::newRow("disconnected") << 0u << int(Ras::Disconnected) << true << "CheckConnection: 0 --> 8193";
    QTest::newRow("poll fails") << quint32(Ras::InvalidHandle) << 0 << true << "CheckConnection: err 6";
}

void tst_WinRasPPTP::poll()
{
    QFETCH(quint32, result);
    QFETCH(int, connState);
    QFETCH(bool, lost);
    QFETCH(QString, logLine);
    auto dialer = makeDialer();
    QSignalSpy spy(dialer.get(), &WinRasPPTP::PptpStatusChanged);
    QVERIFY(dialAndSettle(*dialer, settings()));
    // Changed only after the link is up, so the loss is found by the poll and not during the dial.
    m_pRas->statusResult = result;
    m_pRas->statusConnState = connState;
    // The first poll after the link came up.
    dialer->CheckConnection();
    QVERIFY(m_pLog->contains(logLine));
    QCOMPARE(states(spy), lost ? (QList<int>{1, 2, 0}) : (QList<int>{1, 2}));
    QCOMPARE(dialer->findChild<QTimer *>()->isActive(), !lost);
    QCOMPARE(m_pRas->hungUp.size(), lost ? 1 : 0);
}

void tst_WinRasPPTP::disconnect_data()
{
    QTest::addColumn<QList<Report>>("reports");
    QTest::addColumn<int>("state");
    // The row for state 0 never dials; its empty list only fills the column.
    QTest::newRow("disconnected") << QList<Report>{} << 0;
    QTest::newRow("connecting") << QList<Report>{{Ras::OpenPort}} << 1;
    QTest::newRow("connected") << kUpReports << 2;
    QTest::newRow("error") << QList<Report>{{Ras::OpenPort, Ras::NoAnswer}} << 4;
}

void tst_WinRasPPTP::disconnect()
{
    QFETCH(QList<Report>, reports);
    QFETCH(int, state);
    m_pRas->reports = reports;
    auto dialer = makeDialer();
    if (state != 0)
        QVERIFY(dialAndSettle(*dialer, settings()));
    QCOMPARE(dialer->GetState(), state);
    // Created after the dial, so it holds only what the disconnection signals.
    QSignalSpy spy(dialer.get(), &WinRasPPTP::PptpStatusChanged);
    // The argument has no influence: the signal checked below carries the name given when
    // dialling, "7". Hanging up also works from the error state, and only state 0 returns false.
    QCOMPARE(dialer->disconnectPptp(QStringLiteral("ignored")), state != 0);
    QCOMPARE(states(spy), state != 0 ? QList<int>{0} : QList<int>{});
    if (state != 0) {
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("7"));
        QCOMPARE(m_pRas->hungUp, QList<Ras::ConnectionHandle>{m_pRas->lastHandle});
    }
    QCOMPARE(dialer->GetState(), 0);
    QVERIFY(!dialer->findChild<QTimer *>()->isActive());
}

void tst_WinRasPPTP::badSettingsRefused_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("subnets");
    QTest::newRow("no server") << "" << QStringList{};
    // QHostAddress parses literal addresses and looks nothing up, so a host name becomes a null
    // address and reaches the dialer just like an empty server.
    QTest::newRow("host name") << "vpn.example.org" << QStringList{};
    QTest::newRow("IPv6 server") << "::1" << QStringList{};
    // The first subnet is valid and the second is not. Since nothing may be dialled, the whole
    // list has to be checked beforehand.
    QTest::newRow("prefix too long") << "127.0.0.5" << QStringList{"10.0.0.0/16", "10.1.0.0/33"};
    QTest::newRow("IPv6 subnet") << "127.0.0.5" << QStringList{"fd00::/64"};
    // A valid subnet with text behind it is refused as a whole, not cut down to its valid part.
    QTest::newRow("garbage subnet") << "127.0.0.5" << QStringList{"10.0.0.0/16; reboot"};
    QTest::newRow("empty subnet") << "127.0.0.5" << QStringList{""};
    QTest::newRow("password where a subnet belongs") << "127.0.0.5" << QStringList{"10.0.0.0/16", "S3cret-pw"};
}

void tst_WinRasPPTP::badSettingsRefused()
{
    QFETCH(QString, server);
    QFETCH(QStringList, subnets);
    auto dialer = makeDialer();
    QSignalSpy spy(dialer.get(), &WinRasPPTP::PptpStatusChanged);
    PptpConnectionSettings s = settings(QStringLiteral("9"), subnets);
    s.server = QHostAddress(server);
    QVERIFY(!dialer->connectPptp(s));
    QVERIFY(m_pLog->contains("PPTP connection refused"));
    // The log names the position of a bad subnet, never its text.
    QVERIFY(!m_pLog->contains("S3cret"));
    QCOMPARE(m_pRas->dials, 0);
    QString name;
    QCOMPARE(dialer->GetState(&name), 0);
    // The refused name "9" must not be remembered.
    QVERIFY(name.isEmpty());
    QCOMPARE(spy.count(), 0);
}

void tst_WinRasPPTP::noRedialOverLiveLink()
{
    // Covers both live states: the first list leaves the dialer connecting, the second connected.
    for (const QList<Report> &reports : {QList<Report>{{Ras::OpenPort}}, kUpReports}) {
        m_pRas->reports = reports;
        auto dialer = makeDialer();
        QVERIFY(dialAndSettle(*dialer, settings()));
        QSignalSpy spy(dialer.get(), &WinRasPPTP::PptpStatusChanged);
        // The counter runs on through both passes of the loop, so it is compared with its value
        // before the refused call rather than with a fixed number.
        const int dials = m_pRas->dials;
        QVERIFY(!dialer->connectPptp(settings(QStringLiteral("8"))));
        QCOMPARE(m_pRas->dials, dials);
        QVERIFY(m_pRas->hungUp.isEmpty());
        QString name;
        dialer->GetState(&name);
        QCOMPARE(name, QStringLiteral("7"));
        QCOMPARE(spy.count(), 0);
    }
}

void tst_WinRasPPTP::redialAfterError()
{
    m_pRas->reports = {{Ras::OpenPort, Ras::NoAnswer}};
    auto dialer = makeDialer();
    QVERIFY(dialAndSettle(*dialer, settings()));
    QCOMPARE(dialer->GetState(), 4);
    // Saved now because the next dial replaces lastHandle.
    const Ras::ConnectionHandle failed = m_pRas->lastHandle;
    QSignalSpy spy(dialer.get(), &WinRasPPTP::PptpStatusChanged);
    m_pRas->reports = kUpReports;
    QVERIFY(dialAndSettle(*dialer, settings(QStringLiteral("8"))));
    // The failed dial is hung up first, then the new one comes up.
    QCOMPARE(m_pRas->hungUp, QList<Ras::ConnectionHandle>{failed});
    // The spy was created after the failure, so the first signal is the old connection "7" going
    // from 4 to 0; the other two belong to "8".
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0), (QList<QVariant>{QStringLiteral("7"), 0}));
    QCOMPARE(spy.at(1), (QList<QVariant>{QStringLiteral("8"), 1}));
    QCOMPARE(spy.at(2), (QList<QVariant>{QStringLiteral("8"), 2}));
    QCOMPARE(m_pRas->routes.size(), 2);
}

void tst_WinRasPPTP::routes_data()
{
    QTest::addColumn<QStringList>("subnets");
    // A nonzero projection result withholds the server's PPP address. The dialer then falls back
    // to the gateway from the settings, and with neither of them it adds no route but still counts
    // as connected.
    QTest::addColumn<quint32>("projection");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("prefix 0") << QStringList{"0.0.0.0/0"} << 0u << "10.200.0.1"
                              << QStringList{"0.0.0.0/0 via 172.16.0.1"};
    QTest::newRow("host bits and a dotted mask") << QStringList{"10.1.2.3/16", "172.16.0.0/255.240.0.0"} << 0u
                                                 << "10.200.0.1"
                                                 << QStringList{"10.1.0.0/16 via 172.16.0.1",
                                                                "172.16.0.0/12 via 172.16.0.1"};
    QTest::newRow("empty list") << QStringList{} << 0u << "10.200.0.1" << QStringList{};
    QTest::newRow("no projection") << QStringList{"10.1.0.0/16"} << quint32(Ras::ProjectionNotComplete)
                                   << "10.200.0.1" << QStringList{"10.1.0.0/16 via 10.200.0.1"};
    QTest::newRow("no gateway at all") << QStringList{"10.1.0.0/16"} << quint32(Ras::ProjectionNotComplete) << ""
                                       << QStringList{};
}

void tst_WinRasPPTP::routes()
{
    QFETCH(QStringList, subnets);
    QFETCH(quint32, projection);
    QFETCH(QString, gateway);
    QFETCH(QStringList, expected);
    m_pRas->projectionResult = projection;
    m_pRas->routeStatus = 2; // a failing command stops nothing
    auto dialer = makeDialer();
    PptpConnectionSettings s = settings(QStringLiteral("7"), subnets);
    s.gateway = QHostAddress(gateway);
    QVERIFY(dialAndSettle(*dialer, s));
    QCOMPARE(dialer->GetState(), 2);
    QCOMPARE(m_pRas->routes, expected);
    if (projection != 0)
        QVERIFY(m_pLog->contains("@@@ RasGetProjectionInfo error  730"));
    // Routes again only after a disconnection came between.
    QVERIFY(dialer->disconnectPptp(QString()));
    QVERIFY(dialAndSettle(*dialer, s));
    // The script keeps the routes of both connections, so the same list appears twice in a row.
    QCOMPARE(m_pRas->routes, expected + expected);
}

void tst_WinRasPPTP::lateReportAfterHangUpDropped()
{
    // The third value delays the completion, leaving time to hang up while the dialer is still
    // connecting.
    m_pRas->reports = {{Ras::OpenPort}, {Ras::Connected, 0, 300}};
    auto dialer = makeDialer();
    QSignalSpy spy(dialer.get(), &WinRasPPTP::PptpStatusChanged);
    QVERIFY(dialer->connectPptp(settings()));
    // Waits until the first report has been handled, so the hang-up falls between the two reports.
    QTRY_COMPARE(spy.count(), 1);
    QVERIFY(dialer->disconnectPptp(QString()));
    QVERIFY(m_pRas->waitForReports());
    // Longer than the delay of 300, so a completion that was wrongly accepted would show up as a 2
    // in the spy.
    QTest::qWait(400);
    QCOMPARE(states(spy), (QList<int>{1, 0}));
    QVERIFY(m_pRas->routes.isEmpty());
}

void tst_WinRasPPTP::overPppd()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Set before anything is started, since child processes inherit the environment as it is at
    // their launch.
    qputenv("FAKE_PPP_DIR", QFile::encodeName(dir.path()));
    QFile device(dir.filePath(QStringLiteral("ppp-device")));
    // Opening for writing creates the file; its content does not matter here.
    QVERIFY(device.open(QIODevice::WriteOnly));
    QFile script(dir.filePath(QStringLiteral("script")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("echo 'Using interface ppp0'\necho 'Connect: ppp0 <--> /dev/pts/7'\n"
                 "echo 'local  IP address 10.99.0.2'\necho 'remote IP address 10.99.0.1'\n"
                 "sleep 30 &\nwait $!\n");
    // Closing flushes the text to disk before the dialer starts a program that reads it.
    script.close();

    PppdRemoteAccess::Options options;
    options.peersDir = dir.filePath(QStringLiteral("peers"));
    options.pppDevice = device.fileName();
    options.programDirs = QStringList{Fixtures::path(QStringLiteral("remote-access/fake-bin"))};
    PppdRemoteAccess pppd(options);
    IRemoteAccess::setInstance(&pppd);
    {
        // The inner block destroys the dialer while the pppd layer is still alive and registered.
        WinRasPPTP dialer;
        QVERIFY(m_pLog->contains("Create interface"));
        QSignalSpy spy(&dialer, &WinRasPPTP::PptpStatusChanged);
        QVERIFY(dialer.connectPptp(settings()));
        QTRY_COMPARE(states(spy), (QList<int>{1, 2}));
        QFile calls(dir.filePath(QStringLiteral("ip-calls")));
        // Read without waiting, so the route commands must have finished by the time state 2 is
        // seen.
        QVERIFY(calls.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(calls.readAll()),
                 QStringLiteral("route add 10.1.0.0/16 via 10.99.0.1\nroute add 192.168.5.0/24 via 10.99.0.1\n"));
        dialer.CheckConnection();
        QCOMPARE(spy.count(), 2);
        QVERIFY(dialer.disconnectPptp(QString()));
        // The other process writes this file in its own time after the hang-up, hence the retry.
        QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("signal"))));
        QCOMPARE(states(spy), (QList<int>{1, 2, 0}));

        QFile args(dir.filePath(QStringLiteral("args")));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QVERIFY(!args.readAll().contains(kPassword.toUtf8()));
    }
    // The pppd layer is a local and ends with this function, before cleanup() runs, so the
    // registration must not be left pointing to it.
    IRemoteAccess::setInstance(m_pRas.get());
}

// Provides a QCoreApplication, whose event loop the timers and queued signals need, without
// requiring a display.
QTEST_GUILESS_MAIN(tst_WinRasPPTP)
#include "tst_WinRasPPTP.moc"
