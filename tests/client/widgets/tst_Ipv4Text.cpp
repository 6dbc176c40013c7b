/*
 * Runs a table of texts through Ipv4Text::isAddress() and Ipv4Text::isNetwork(). Each row states
 * the result of both checks, and no text passes as both: an address has no prefix length, and a
 * network must have one.
 */
#include "Ipv4Text.h"

#include <QtTest>

// Address text from the backend reaches command lines: only plain dotted
// quads (and networks with a prefix length) pass.
class tst_Ipv4Text : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
};

void tst_Ipv4Text::check_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("network");

    QTest::newRow("address") << "192.168.1.10" << true << false;
    QTest::newRow("edges") << "0.0.0.0" << true << false;
    QTest::newRow("broadcast") << "255.255.255.255" << true << false;
    QTest::newRow("network") << "10.1.0.0/16" << false << true;
    QTest::newRow("prefix 0") << "0.0.0.0/0" << false << true;
    QTest::newRow("prefix 32") << "10.1.2.3/32" << false << true;
    QTest::newRow("prefix 33") << "10.1.2.3/33" << false << false;
    // Refused for its form and not its value: 08 would read as 8, which is in range.
    QTest::newRow("prefix leading zero") << "10.1.2.3/08" << false << false;
    QTest::newRow("empty prefix") << "10.1.2.3/" << false << false;
    QTest::newRow("octet 256") << "10.1.2.256" << false << false;
    QTest::newRow("leading zero (octal elsewhere)") << "010.1.2.3" << false << false;
    QTest::newRow("three octets") << "10.1.2" << false << false;
    QTest::newRow("five octets") << "10.1.2.3.4" << false << false;
    QTest::newRow("blank and option") << "10.1.2.3 --evil" << false << false;
    // The whole text has to match, so one blank after a valid address is enough to refuse it.
    QTest::newRow("trailing blank") << "10.1.2.3 " << false << false;
    QTest::newRow("sign") << "+10.1.2.3" << false << false;
    QTest::newRow("variable") << "${GWADDR}" << false << false;
    QTest::newRow("host name") << "plc.local" << false << false;
    QTest::newRow("empty") << "" << false << false;
    // QChar::isDigit() accepts these digits too, so a check built on it would let this row
    // through.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٠.1.2.3") << false << false;
}

void tst_Ipv4Text::check()
{
    QFETCH(QString, text);
    QFETCH(bool, address);
    QFETCH(bool, network);
    QCOMPARE(Ipv4Text::isAddress(text), address);
    QCOMPARE(Ipv4Text::isNetwork(text), network);
}

// Only strings are handled, so no application object is created.
QTEST_APPLESS_MAIN(tst_Ipv4Text)
#include "tst_Ipv4Text.moc"
