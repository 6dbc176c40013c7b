// The OpenVPN worker against a real openvpn server in a network namespace:
// connect, traffic through the tunnel, stop, failures. Needs root.

#include "OpenvpnServerFixture.h"
#include "VpnClientThread.h"
#include "WorkerRecorder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>

class tst_VpnClientThreadTunnel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void connectPingStop();
    void wrongPasswordFails();
    void lineBreakInPasswordIsNotSent();
    void storedCredentialsAreReused();
    void unreachableServerStops();
    void stopRightAfterStart();
    void openvpnRefusingOptionsFails();
    void childEndsWithItsService();

private:
    bool waitFinished(VpnClientThread &p_Worker, int p_iMs = 15000);
    static bool ping(const QString &p_sAddress);
    static bool linkExists(const QString &p_sDevice);

    QTemporaryDir m_StateDir;
    QTemporaryDir m_RuntimeDir;
    OpenvpnServerFixture m_Server;
    QString m_sProfile;
};

void tst_VpnClientThreadTunnel::initTestCase()
{
    QString why;
    if (!OpenvpnServerFixture::canRun(&why))
        QSKIP(qPrintable(why));
    QVERIFY(m_StateDir.isValid() && m_RuntimeDir.isValid());
    qputenv("TESSAL_RUNTIME_DIR", m_RuntimeDir.path().toLocal8Bit() + "/run");
    QVERIFY2(m_Server.start(m_StateDir.path()), qPrintable(m_Server.error()));
    m_sProfile = m_Server.clientProfile();
    QVERIFY(m_sProfile.contains(QLatin1String("<key>")));
}

void tst_VpnClientThreadTunnel::cleanupTestCase()
{
    QVERIFY(m_Server.stop());
}

void tst_VpnClientThreadTunnel::cleanup()
{
    // No openvpn and no leftover folder with profile or socket after any test.
    QTRY_VERIFY_WITH_TIMEOUT(openvpnChildren().isEmpty(), 10000);
    const QStringList left = QDir(m_RuntimeDir.path() + QStringLiteral("/run"))
                                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

bool tst_VpnClientThreadTunnel::waitFinished(VpnClientThread &p_Worker, int p_iMs)
{
    QElapsedTimer t;
    t.start();
    while (!p_Worker.isFinished() || p_Worker.isRunning()) {
        if (t.elapsed() > p_iMs)
            return false;
        QTest::qWait(20);
    }
    QCoreApplication::processEvents(); // deliver the last queued signals
    QTest::qWait(20);
    return true;
}

bool tst_VpnClientThreadTunnel::ping(const QString &p_sAddress)
{
    return QProcess::execute(QStringLiteral("ping"), {QStringLiteral("-c1"), QStringLiteral("-W2"), p_sAddress}) == 0;
}

bool tst_VpnClientThreadTunnel::linkExists(const QString &p_sDevice)
{
    QProcess p;
    p.start(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("dev"), p_sDevice});
    p.waitForFinished();
    return p.exitCode() == 0;
}

void tst_VpnClientThreadTunnel::connectPingStop()
{
    VpnClientThread worker;
    WorkerRecorder rec(&worker);
    QString loadError;
    QVERIFY2(worker.LoadConfigData(m_sProfile, &loadError), qPrintable(loadError));
    QVERIFY(worker.StartVpn(m_Server.value("OVPN_USER"), m_Server.value("OVPN_PASSWORD"), QStringLiteral("42")));

    QTRY_VERIFY_WITH_TIMEOUT(rec.hasEvent(QStringLiteral("[CONNECTED]")), 20000);
    QCOMPARE(worker.GetState(), 7);
    QString name;
    worker.GetState(&name);
    QCOMPARE(name, QStringLiteral("42"));
    // While it runs, the profile and the credentials stay as they are.
    QString error;
    QVERIFY(!worker.LoadConfigData(QStringLiteral("remote 127.0.0.1\n"), &error));
    QCOMPARE(error, QStringLiteral("config error (a connection is running)"));
    QVERIFY(worker.StartVpn(QStringLiteral("other"), QStringLiteral("other"), QStringLiteral("43")));
    worker.GetState(&name);
    QCOMPARE(name, QStringLiteral("42"));
    QCOMPARE(worker.GetConfig(), m_sProfile);

    // Only state names, in the order a connection goes through them.
    const QStringList events = rec.events();
    const QStringList order = {"[RESOLVE]", "[WAIT]", "[CONNECTING]", "[GET_CONFIG]", "[ASSIGN_IP]", "[CONNECTED]"};
    int last = -1;
    for (const QString &e : events) {
        const int at = order.indexOf(e);
        QVERIFY2(at >= 0, qPrintable("unexpected event " + e + " in " + events.join(' ')));
        QVERIFY2(at > last, qPrintable("out of order: " + events.join(' ')));
        last = at;
    }
    QVERIFY(events.contains("[CONNECTING]"));
    QVERIFY(events.contains("[ASSIGN_IP]"));

    // Traffic crosses the tunnel, to the server and to the pushed network.
    const QString tun = rec.tunDevice();
    QVERIFY2(!tun.isEmpty(), qPrintable(rec.logs().join(QString())));
    QVERIFY(linkExists(tun));
    QCOMPARE(openvpnChildren().size(), 1);
    QVERIFY(ping(m_Server.value("OVPN_TUNNEL_SERVER")));
    QVERIFY(ping(m_Server.value("OVPN_PUSHED_TARGET")));
    // Log lines come one per call, each ending with a line feed.
    for (const QString &line : rec.logs())
        QVERIFY(line.endsWith(QLatin1Char('\n')) && line.count(QLatin1Char('\n')) == 1);
    // The key never reaches the log.
    QVERIFY(!rec.logs().join(QString()).contains(QLatin1String("PRIVATE KEY")));

    QVERIFY(worker.StopVpn());
    worker.GetState(&name);
    QVERIFY(name.isEmpty());
    QVERIFY(waitFinished(worker));
    QCOMPARE(worker.GetState(), 8);
    // The end: an empty error line, then [DISCONNECTED], last of all.
    QVERIFY(rec.entries.size() >= 2);
    QCOMPARE(rec.entries.last(), QStringLiteral("E:[DISCONNECTED]"));
    QCOMPARE(rec.entries.at(rec.entries.size() - 2), QStringLiteral("L:"));
    QVERIFY(openvpnChildren().isEmpty());
    // The device and with it the pushed route are gone.
    QVERIFY(!linkExists(tun));
}

void tst_VpnClientThreadTunnel::wrongPasswordFails()
{
    VpnClientThread worker;
    WorkerRecorder rec(&worker);
    QVERIFY(worker.LoadConfigData(m_sProfile));
    QVERIFY(worker.StartVpn(m_Server.value("OVPN_USER"), QStringLiteral("wrong \"pass\\word"), QStringLiteral("7")));
    QVERIFY(waitFinished(worker, 20000));

    QVERIFY2(rec.hasEvent(QStringLiteral("[AUTH_FAILED]")), qPrintable(rec.events().join(' ')));
    QVERIFY(!rec.hasEvent(QStringLiteral("[CONNECTED]")));
    QCOMPARE(rec.entries.last(), QStringLiteral("E:[DISCONNECTED]"));
    const QString errorLine = rec.entries.at(rec.entries.size() - 2);
    QVERIFY2(errorLine.startsWith(QLatin1String("L:Connection Error: AUTH_FAILED (")), qPrintable(errorLine));
    QCOMPARE(worker.GetState(), 8);
    // The password is in no log line.
    QVERIFY(!rec.logs().join(QString()).contains(QLatin1String("pass\\word")));
}

void tst_VpnClientThreadTunnel::lineBreakInPasswordIsNotSent()
{
    // A line break would end the management command and start another one.
    VpnClientThread worker;
    WorkerRecorder rec(&worker);
    QVERIFY(worker.LoadConfigData(m_sProfile));
    QVERIFY(worker.StartVpn(m_Server.value("OVPN_USER"), m_Server.value("OVPN_PASSWORD") + "\nsignal SIGTERM"));
    QVERIFY(waitFinished(worker, 20000));
    QVERIFY2(rec.hasEvent(QStringLiteral("[NEED_CREDS]")), qPrintable(rec.events().join(' ')));
    QVERIFY(!rec.hasEvent(QStringLiteral("[CONNECTED]")));
    QCOMPARE(rec.entries.at(rec.entries.size() - 2),
             QStringLiteral("L:Connection Error: NEED_CREDS (no usable user name and password)"));
    QCOMPARE(rec.entries.last(), QStringLiteral("E:[DISCONNECTED]"));
}

void tst_VpnClientThreadTunnel::storedCredentialsAreReused()
{
    // A second account on the server; each connection tells by its outcome
    // which pair it used.
    QVERIFY(m_Server.addUser(QStringLiteral("second"), QStringLiteral("Second-Pass")));
    VpnClientThread worker;
    WorkerRecorder rec(&worker);
    QVERIFY(worker.LoadConfigData(m_sProfile));

    struct Step
    {
        QString user, password;
        bool connects;
    };
    const QList<Step> steps = {
        {QStringLiteral("second"), QStringLiteral("Second-Pass"), true},
        {m_Server.value("OVPN_USER"), QStringLiteral("not-this-one"), false},
        {QStringLiteral("second"), QString(), false},      // empty password: the stored wrong pair
        {m_Server.value("OVPN_USER"), m_Server.value("OVPN_PASSWORD"), true},
        {QString(), QString(), true},                       // nothing given: the stored good pair
    };
    for (int i = 0; i < steps.size(); ++i) {
        const Step &s = steps.at(i);
        rec.entries.clear();
        QVERIFY(worker.StartVpn(s.user, s.password, QString::number(i)));
        if (s.connects) {
            QTRY_VERIFY2_WITH_TIMEOUT(rec.hasEvent(QStringLiteral("[CONNECTED]")), qPrintable(QString::number(i)), 20000);
            QVERIFY(worker.StopVpn());
        }
        QVERIFY(waitFinished(worker, 20000));
        QCOMPARE(rec.hasEvent(QStringLiteral("[AUTH_FAILED]")), !s.connects);
        QCOMPARE(worker.GetState(), 8);
    }
}

void tst_VpnClientThreadTunnel::unreachableServerStops()
{
    // A port of the server's own address where nothing listens: openvpn
    // keeps trying until told to stop.
    QString profile = m_sProfile;
    profile.replace(QRegularExpression(QStringLiteral("\\nremote .*\\n")),
                    QStringLiteral("\nremote %1 9\n").arg(m_Server.value("OVPN_REMOTE")));
    VpnClientThread worker;
    WorkerRecorder rec(&worker);
    QVERIFY(worker.LoadConfigData(profile));
    QVERIFY(worker.StartVpn(m_Server.value("OVPN_USER"), m_Server.value("OVPN_PASSWORD"), QStringLiteral("9")));
    QTRY_VERIFY_WITH_TIMEOUT(rec.hasEvent(QStringLiteral("[WAIT]")), 10000);
    QTest::qWait(500);
    QVERIFY(worker.isRunning());
    QVERIFY(!rec.hasEvent(QStringLiteral("[CONNECTED]")));

    QElapsedTimer t;
    t.start();
    QVERIFY(worker.StopVpn());
    QVERIFY(waitFinished(worker, 10000));
    QCOMPARE(worker.GetState(), 8);
    QCOMPARE(rec.entries.last(), QStringLiteral("E:[DISCONNECTED]"));
    // Stopped on request: no connection error.
    QCOMPARE(rec.entries.at(rec.entries.size() - 2), QStringLiteral("L:"));
}

void tst_VpnClientThreadTunnel::stopRightAfterStart()
{
    // The stop reaches the thread before or while its connection starts: it
    // must end that connection all the same, and the worker stays usable.
    VpnClientThread worker;
    WorkerRecorder rec(&worker);
    QVERIFY(worker.LoadConfigData(m_sProfile));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(worker.StartVpn(m_Server.value("OVPN_USER"), m_Server.value("OVPN_PASSWORD"), QString::number(i)));
        QVERIFY(worker.StopVpn());
        QVERIFY(waitFinished(worker, 10000));
        QCOMPARE(worker.GetState(), 8);
        QCOMPARE(rec.entries.last(), QStringLiteral("E:[DISCONNECTED]"));
    }
    QVERIFY(!rec.hasEvent(QStringLiteral("[CONNECTED]")));
    QVERIFY(worker.StartVpn(QString(), QString()));
    QTRY_VERIFY_WITH_TIMEOUT(rec.hasEvent(QStringLiteral("[CONNECTED]")), 20000);
    QVERIFY(worker.StopVpn());
    QVERIFY(waitFinished(worker));
}

void tst_VpnClientThreadTunnel::openvpnRefusingOptionsFails()
{
    // Passes the profile check, but openvpn itself rejects it at start.
    VpnClientThread worker;
    WorkerRecorder rec(&worker);
    QVERIFY(worker.LoadConfigData(m_sProfile + QStringLiteral("tls-version-min 9.9\n")));
    QVERIFY(worker.StartVpn(m_Server.value("OVPN_USER"), m_Server.value("OVPN_PASSWORD")));
    QVERIFY(waitFinished(worker));
    QCOMPARE(rec.entries.last(), QStringLiteral("E:[DISCONNECTED]"));
    const QString errorLine = rec.entries.at(rec.entries.size() - 2);
    QVERIFY2(errorLine.startsWith(QLatin1String("L:Connection Error: CONNECTION_FAILED (openvpn ended with exit code 1")),
             qPrintable(errorLine));
    QVERIFY(errorLine.contains(QLatin1String("tls-version-min")));
    QCOMPARE(worker.GetState(), 8);
}

void tst_VpnClientThreadTunnel::childEndsWithItsService()
{
    // A service killed outright must not leave its tunnel behind.
    const QString host = qEnvironmentVariable("TESSAL_TEST_WORKER_HOST");
    QVERIFY(QFile::exists(host));
    QTemporaryDir dir;
    QFile profile(dir.filePath("p.ovpn"));
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write(m_sProfile.toUtf8());
    profile.close();

    QProcess service;
    service.start(host, {profile.fileName(), m_Server.value("OVPN_USER"), m_Server.value("OVPN_PASSWORD")});
    QVERIFY(service.waitForStarted());
    QByteArray out;
    QTRY_VERIFY2_WITH_TIMEOUT((out += service.readAllStandardOutput()).contains("CONNECTED"),
                              qPrintable(out + service.readAllStandardError()), 20000);
    const QList<int> children = openvpnChildren(int(service.processId()));
    QCOMPARE(children.size(), 1);
    const int child = children.first();

    ::kill(pid_t(service.processId()), SIGKILL);
    QVERIFY(service.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(::kill(child, 0) != 0, 10000);

    // Its folder in the runtime folder holds no profile any more, and the
    // next service start clears it.
    const QDir run(m_RuntimeDir.path() + "/run");
    const QStringList left = run.entryList({"ovpn-*"}, QDir::Dirs);
    QCOMPARE(left.size(), 1);
    QVERIFY(!QFile::exists(run.filePath(left.first() + "/profile.conf")));
    QCOMPARE(QProcess::execute(host, {}), 0);
    QVERIFY(run.entryList({"ovpn-*"}, QDir::Dirs).isEmpty());
}

QTEST_GUILESS_MAIN(tst_VpnClientThreadTunnel)
#include "tst_vpnclientthread_tunnel.moc"
