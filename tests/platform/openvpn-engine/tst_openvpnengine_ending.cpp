// How a connection of the engine ends, and what of openvpn's output it
// passes on, against a real openvpn server in a network namespace (root):
// what openvpn reports on its way out must reach the caller even when the
// engine's thread only gets to it after openvpn has exited, as happens on a
// loaded machine; key material openvpn prints never reaches the caller.

#include "ClientApi.h"
#include "Connection.h"
#include "OpenvpnServerFixture.h"
#include "ProfileEvaluator.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace openvpn::ClientAPI;

namespace {

// True once a child of this process has ended (it is not reaped here: the
// engine reaps it).
bool childHasEnded(int p_iWithinMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < p_iWithinMs) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
            return true;
        QThread::msleep(5);
    }
    return false;
}

// Records the events. The engine's thread is held in the callback of the
// stall event until openvpn has exited, so whatever openvpn wrote after it
// is still unread when the engine sees the exit.
class RecordingClient final : public OpenVPNClient
{
public:
    std::string stallOn;
    bool stalled = false;
    bool exitSeenWhileStalled = false;

    QStringList events() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }

private:
    void event(const Event &p_Event) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_events << QString::fromStdString(p_Event.name);
        }
        if (!stalled && p_Event.name == stallOn) {
            stalled = true;
            exitSeenWhileStalled = childHasEnded(20000);
        }
    }
    void log(const LogInfo &) override {}
    void external_pki_cert_request(ExternalPKICertRequest &p_Request) override { p_Request.error = true; }
    void external_pki_sign_request(ExternalPKISignRequest &) override {}
    bool pause_on_connection_timeout() override { return false; }

    mutable std::mutex m_lock;
    QStringList m_events;
};

} // namespace

class tst_OpenvpnEngineEnding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void authFailureReadAfterExit();
    void keyLinesNeverLeave();
    void packetMarksLeaveWhileTrafficFlows();

private:
    // The test server's profile as the profile check leaves it (verb 3), with
    // openvpn's verb raised past what the check allows; empty when the check
    // refuses it.
    QString serverProfileAtVerb(int p_iVerb) const
    {
        const auto evaluated = OpenvpnEngine::ProfileEvaluator::evaluate(m_Server.clientProfile().toStdString());
        QString config = QString::fromStdString(evaluated.openvpnConfig);
        const QLatin1String checked("\nverb \"3\"\n");
        if (evaluated.eval.error || !config.contains(checked))
            return QString();
        return config.replace(checked, QStringLiteral("\nverb \"%1\"\n").arg(p_iVerb));
    }
    ProvideCreds serverAccount() const
    {
        ProvideCreds creds;
        creds.username = m_Server.value(QStringLiteral("OVPN_USER")).toStdString();
        creds.password = m_Server.value(QStringLiteral("OVPN_PASSWORD")).toStdString();
        return creds;
    }

    QTemporaryDir m_StateDir;
    QTemporaryDir m_RuntimeDir;
    OpenvpnServerFixture m_Server;
};

void tst_OpenvpnEngineEnding::initTestCase()
{
    QString why;
    if (!OpenvpnServerFixture::canRun(&why))
        QSKIP(qPrintable(why));
    QVERIFY(m_StateDir.isValid() && m_RuntimeDir.isValid());
    qputenv("TESSAL_RUNTIME_DIR", m_RuntimeDir.path().toLocal8Bit() + "/run");
    QVERIFY2(m_Server.start(m_StateDir.path()), qPrintable(m_Server.error()));
}

void tst_OpenvpnEngineEnding::cleanupTestCase()
{
    QVERIFY(m_Server.stop());
}

void tst_OpenvpnEngineEnding::authFailureReadAfterExit()
{
    // Held at the last state openvpn reports before the server's answer:
    // the failure and openvpn's exit both happen while the thread is away.
    RecordingClient client;
    client.stallOn = "CONNECTING";
    Config config;
    config.content = m_Server.clientProfile().toStdString();
    const EvalConfig eval = client.eval_config(config);
    QVERIFY2(!eval.error, eval.message.c_str());
    ProvideCreds creds;
    creds.username = m_Server.value(QStringLiteral("OVPN_USER")).toStdString();
    creds.password = "wrong-password";
    QVERIFY(!client.provide_creds(creds).error);

    const Status status = client.connect();
    const QStringList events = client.events();
    QVERIFY2(client.stalled, qPrintable(events.join(' ')));
    QVERIFY(client.exitSeenWhileStalled);
    QVERIFY2(events.contains(QStringLiteral("AUTH_FAILED")), qPrintable(events.join(' ')));
    QCOMPARE(events.last(), QStringLiteral("DISCONNECTED"));
    QCOMPARE(QString::fromStdString(status.status), QStringLiteral("AUTH_FAILED"));
}

void tst_OpenvpnEngineEnding::keyLinesNeverLeave()
{
    // openvpn at its highest verb (the profile check would lower it) prints
    // the keys it takes from the tls-crypt key and the session keys: the
    // connection drops those lines, whatever else it passes on.
    const QString config = serverProfileAtVerb(11);
    QVERIFY(!config.isEmpty());
    const ProvideCreds creds = serverAccount();
    std::atomic<bool> stop{false};
    int wake[2];
    QCOMPARE(::pipe(wake), 0);
    QStringList lines;
    bool connected = false;
    OpenvpnEngine::Connection connection(
        config.toStdString(), true, creds, stop, wake[0],
        {[&](const Event &p_Event) {
             if (p_Event.name == "CONNECTED") {
                 connected = true;
                 stop = true;
             }
         },
         [&](const std::string &p_sLine) { lines << QString::fromStdString(p_sLine); }});
    connection.run();
    ::close(wake[0]);
    ::close(wake[1]);
    QVERIFY(connected);
    const QString output = lines.join(QLatin1Char('\n'));
    // It ran at that verb: the key contexts' sizes come from verb 7 on, on
    // the lines after their keys.
    QVERIFY(output.contains(QLatin1String("Control Channel Encryption: CIPHER block_size=")));

    QCOMPARE(m_Server.keyMaterialIn(output.toUtf8()), QByteArray());
}

void tst_OpenvpnEngineEnding::packetMarksLeaveWhileTrafficFlows()
{
    // At verb 5 openvpn writes a letter per packet and no line feed; while
    // a connected tunnel carries traffic and openvpn says nothing else, those
    // letters must still leave as lines instead of piling up unread.
    const QString config = serverProfileAtVerb(5);
    QVERIFY(!config.isEmpty());
    const ProvideCreds creds = serverAccount();
    std::atomic<bool> stop{false};
    std::atomic<bool> connected{false};
    int wake[2];
    // The engine drains the wake pipe until it would block.
    QCOMPARE(::pipe2(wake, O_NONBLOCK), 0);
    std::mutex lock;
    QStringList lines;
    OpenvpnEngine::Connection connection(
        config.toStdString(), true, creds, stop, wake[0],
        {[&](const Event &p_Event) {
             if (p_Event.name == "CONNECTED")
                 connected = true;
         },
         [&](const std::string &p_sLine) {
             std::lock_guard<std::mutex> guard(lock);
             lines << QString::fromStdString(p_sLine);
         }});
    std::thread runner([&connection]() { connection.run(); });
    const auto finish = [&]() {
        stop = true;
        const char wakeUp = 'x';
        QCOMPARE(::write(wake[1], &wakeUp, 1), ssize_t(1));
        runner.join();
        ::close(wake[0]);
        ::close(wake[1]);
    };
    const bool up = QTest::qWaitFor([&]() { return connected.load(); }, 30000);
    int marksSeenBefore = 0;
    const QRegularExpression marksOnly(QStringLiteral("^[RWrw]+$"));
    if (up) {
        {
            std::lock_guard<std::mutex> guard(lock);
            marksSeenBefore = lines.filter(marksOnly).size();
        }
        QProcess::execute(QStringLiteral("ping"), {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-c"),
                                                   QStringLiteral("1000"), QStringLiteral("-w"), QStringLiteral("20"),
                                                   m_Server.value(QStringLiteral("OVPN_TUNNEL_SERVER"))});
    }
    const bool passedOn = up && QTest::qWaitFor([&]() {
        std::lock_guard<std::mutex> guard(lock);
        return lines.filter(marksOnly).size() > marksSeenBefore;
    }, 10000);
    finish();
    QVERIFY(up);
    QVERIFY2(passedOn, "no line of packet marks while the tunnel carried traffic");
}

QTEST_GUILESS_MAIN(tst_OpenvpnEngineEnding)
#include "tst_openvpnengine_ending.moc"
