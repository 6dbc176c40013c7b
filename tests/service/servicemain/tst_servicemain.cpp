// The program's body runs guarded: an escaped exception is logged and ends
// the program with a failure code.
#include "LogCapture.h"
#include "ServiceMain.h"

#include <QtTest>

#include <functional>
#include <stdexcept>

using Body = std::function<int()>;
// Test data travels through QVariant, so std::function must be a known metatype before addColumn
// and QFETCH can carry it.
Q_DECLARE_METATYPE(Body)

class tst_ServiceMain : public QObject
{
    Q_OBJECT

private slots:
    void exitCodes_data()
    {
        QTest::addColumn<Body>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("logged");
        QTest::newRow("normal end keeps its code") << Body([] { return 3; }) << 3 << QString();
        // The lambda only throws, so without its explicit int it would deduce void, which does not
        // convert to a Body.
        QTest::newRow("standard exception")
            << Body([]() -> int { throw std::runtime_error("no settings"); }) << int(kExitAfterException)
            << "Caugth exception:  no settings";
        QTest::newRow("other exception") << Body([]() -> int { throw 42; }) << int(kExitAfterException)
                                         << "Caugth exception: ";
    }

    void exitCodes()
    {
        QFETCH(Body, body);
        QFETCH(int, code);
        QFETCH(QString, logged);
        // Created before the guarded call so that it can collect what that call logs. An empty
        // expectation demands no message; otherwise the first message must start with the text,
        // and value(0) turns an empty list into a plain failure.
        LogCapture log;
        QCOMPARE(runGuarded(body), code);
        if (logged.isEmpty())
            QVERIFY(log.messages().isEmpty());
        else
            QVERIFY2(log.messages().value(0).startsWith(logged), qPrintable(log.messages().join('|')));
    }
};

QTEST_GUILESS_MAIN(tst_ServiceMain)
#include "tst_servicemain.moc"
