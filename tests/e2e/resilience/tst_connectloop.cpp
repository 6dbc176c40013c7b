#include "LinkRig.h"

#include <QtTest>

#include <cstdio>

// connect -> ping -> disconnect, again and again, through the real service
// and client core to the openvpn server fixture. Every cycle must work, and
// at the end the service must hold no more descriptors or threads than after
// the first cycle, and no openvpn or tun device of it may be left.
//
// TESSAL_STRESS_CYCLES sets the count (default 5, as CI runs it);
// scripts/stress-loop.sh runs it long.
class tst_ConnectLoop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loop();

private:
    // One cycle; the reason of a failure goes to p_psWhy.
    bool cycle(QString *p_psWhy);

    LinkRig m_rig;
    ConnectionManager *m_pManager = nullptr;
};

void tst_ConnectLoop::initTestCase()
{
    QString why;
    if (!OpenvpnServerFixture::canRun(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(m_rig.start(&why), qPrintable(why));
    m_pManager = m_rig.startClient(&why);
    QVERIFY2(m_pManager, qPrintable(why));
}

void tst_ConnectLoop::cleanupTestCase()
{
    m_rig.stop();
}

bool tst_ConnectLoop::cycle(QString *p_psWhy)
{
    auto status = [this] { return m_pManager->GetStatus(); };
    if (!m_pManager->ConnectVpn(m_rig.vpnId()))
        return *p_psWhy = QStringLiteral("connect refused"), false;
    if (!QTest::qWaitFor([&] { return status().vpnStatus == LinkConnected; }, 30000))
        return *p_psWhy = QStringLiteral("not connected, link status %1").arg(status().vpnStatus), false;
    if (status().vpnId != m_rig.vpnId())
        return *p_psWhy = QStringLiteral("connected VPN id %1").arg(status().vpnId), false;
    if (!m_rig.pingThroughTunnel())
        return *p_psWhy = QStringLiteral("no traffic through the tunnel"), false;
    // The next cycle starts as soon as the client shows the link down: its
    // connect may come between the service's two end reports of this one.
    m_pManager->Disconnect(false);
    if (!QTest::qWaitFor([&] { return status().vpnStatus == LinkDisconnected && status().vpnId == -1; }, 15000))
        return *p_psWhy = QStringLiteral("not disconnected, link status %1").arg(status().vpnStatus), false;
    if (!QTest::qWaitFor([&] { return m_rig.openvpnChildren().isEmpty(); }, 10000))
        return *p_psWhy = QStringLiteral("openvpn still runs after the disconnect"), false;
    return true;
}

void tst_ConnectLoop::loop()
{
    bool ok = false;
    const int cycles = qMax(1, qEnvironmentVariableIntValue("TESSAL_STRESS_CYCLES", &ok));
    const int total = ok ? cycles : 5;
    const QStringList tunsAtStart = LinkRig::tunDevices();

    // The first cycle makes what the service keeps for later ones (worker
    // thread, runtime folder): the comparison starts after it.
    QString why;
    QVERIFY2(cycle(&why), qPrintable(why));
    const qint64 pid = m_rig.servicePid();
    QVERIFY(pid > 0);
    const LinkRig::Usage before = LinkRig::usage(pid);

    int failures = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 2; i <= total; ++i) {
        if (!cycle(&why)) {
            ++failures;
            std::printf("cycle %d failed: %s\n", i, qPrintable(why));
            m_pManager->Disconnect(false);
            QTest::qWait(2000);
        }
        if (i % 50 == 0 || i == total)
            std::printf("cycles %d/%d, failures %d, %.1f s\n", i, total, failures, clock.elapsed() / 1000.0);
        std::fflush(stdout);
    }
    // What a disconnect closes goes a moment later (deferred deletes, the
    // worker thread's end): give it that moment before comparing.
    LinkRig::Usage after;
    (void)QTest::qWaitFor([&] {
        after = LinkRig::usage(pid);
        return after.fds <= before.fds && after.threads <= before.threads;
    }, 5000);
    const QStringList tunsAtEnd = LinkRig::tunDevices();
    const QList<qint64> openvpns = m_rig.openvpnChildren();
    std::printf("cycles: %d, failures: %d\n", total, failures);
    std::printf("service after cycle 1 -> at the end: fds %d -> %d, threads %d -> %d, RSS %lld -> %lld KiB\n",
                before.fds, after.fds, before.threads, after.threads, before.rssKiB, after.rssKiB);
    std::printf("tun devices at start: [%s], at the end: [%s]; openvpn processes left: %d\n",
                qPrintable(tunsAtStart.join(' ')), qPrintable(tunsAtEnd.join(' ')), int(openvpns.size()));
    std::fflush(stdout);

    QCOMPARE(failures, 0);
    QVERIFY(m_rig.service().running());
    QCOMPARE(m_rig.servicePid(), pid);
    QVERIFY(openvpns.isEmpty());
    for (const QString &tun : tunsAtEnd)
        QVERIFY2(tunsAtStart.contains(tun), qPrintable(tun + " was left behind"));
    QVERIFY2(after.fds <= before.fds, "the service holds more descriptors than after the first cycle");
    QVERIFY2(after.threads <= before.threads, "the service runs more threads than after the first cycle");
}

QTEST_GUILESS_MAIN(tst_ConnectLoop)
#include "tst_connectloop.moc"
