// Refused peers are logged once per uid and interval, with the number of
// refusals that were not logged.
#include "RefusedPeerLog.h"

#include <QtTest>

class tst_RefusedPeerLog : public QObject
{
    Q_OBJECT

private slots:
    void oncePerUidAndInterval()
    {
        RefusedPeerLog log(200);
        int suppressed = -1;
        QVERIFY(log.shouldLog(1000, &suppressed));
        QCOMPARE(suppressed, 0);
        for (int i = 0; i < 5; ++i)
            QVERIFY(!log.shouldLog(1000));
        // Another uid has an interval of its own.
        QVERIFY(log.shouldLog(1001, &suppressed));
        QCOMPARE(suppressed, 0);

        // Once the interval has passed the uid is logged again, with the count.
        // (Each call counts, so the condition is polled by hand.)
        QElapsedTimer timer;
        timer.start();
        bool logged = false;
        while (!(logged = log.shouldLog(1000, &suppressed)) && timer.elapsed() < 5000)
            QTest::qWait(20);
        QVERIFY(logged);
        QVERIFY(suppressed >= 5);
        QVERIFY(!log.shouldLog(1000));
    }
};

QTEST_GUILESS_MAIN(tst_RefusedPeerLog)
#include "tst_refusedpeerlog.moc"
