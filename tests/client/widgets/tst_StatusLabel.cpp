/*
 * Exercises the status label on its own, without a service or a real connection. One test pins
 * size, alignment and font against an oversized text and a status change. The other is
 * table-driven: each row gives a status and a VPN id, the label is told that VPN 7 is the
 * connected one, and text and colours are read back. A matching id must give an opaque background,
 * a different one the same kind of colour with alpha 176.
 */
#include "ObjectType.h"
#include "StatusLabel.h"

#include "LogCapture.h"

#include <QtTest>

class tst_StatusLabel : public QObject
{
    Q_OBJECT
private slots:
    void keepsItsLookWhateverTheText();
    void colouredByStatusAndConnectedVpn_data();
    void colouredByStatusAndConnectedVpn();
};

void tst_StatusLabel::keepsItsLookWhateverTheText()
{
    StatusLabel label;
    label.setText(QStringLiteral("A STATUS TEXT FAR TOO LONG FOR ITS CELL"));
    label.show();
    QCOMPARE(label.size(), QSize(180, 40));
    QCOMPARE(label.alignment(), Qt::AlignCenter);
    QCOMPARE(label.font().pointSize(), 10);
    QCOMPARE(label.font().family(), QString("Franklin Gothic Medium Cond"));
    // Equal ids select the connected VPN's look. The size is compared again because a new style
    // could undo the fixed 180 x 40.
    label.showStatus(StatusConnected, 3, 3);
    QCOMPARE(label.size(), QSize(180, 40));
}

void tst_StatusLabel::colouredByStatusAndConnectedVpn_data()
{
    QTest::addColumn<int>("status");
    // The column has to keep the full id type: the last row's id is 4294967303, which cut to 32
    // bits would be 7 and so pass for the connected VPN.
    QTest::addColumn<ObjectId>("vpnId");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("background");

    // The connected VPN is 7 in every row: its objects are solid.
    QTest::newRow("online, connected vpn") << int(StatusOnline) << ObjectId(7) << "ONLINE" << QColor(146, 189, 108);
    QTest::newRow("connected, connected vpn")
        << int(StatusConnected) << ObjectId(7) << "CONNECTED" << QColor(146, 189, 108);
    QTest::newRow("connecting, connected vpn")
        << int(StatusConnecting) << ObjectId(7) << "CONNECTING" << QColor(255, 197, 71);
    QTest::newRow("offline, connected vpn") << int(StatusOffline) << ObjectId(7) << "OFFLINE" << QColor(224, 127, 127);
    QTest::newRow("online, other vpn") << int(StatusOnline) << ObjectId(8) << "ONLINE" << QColor(146, 189, 108, 176);
    QTest::newRow("disconnected, no vpn") << int(StatusDisconnected) << ObjectId(-1) << "DISCONNECTED"
                                          << QColor(224, 127, 127, 176);
    // Ids are 64-bit: one that shares its low 32 bits with the connected VPN
    // is another VPN.
    QTest::newRow("online, other vpn beyond 32 bits")
        << int(StatusOnline) << ObjectId((Q_INT64_C(1) << 32) + 7) << "ONLINE" << QColor(146, 189, 108, 176);
}

void tst_StatusLabel::colouredByStatusAndConnectedVpn()
{
    QFETCH(int, status);
    QFETCH(ObjectId, vpnId);
    QFETCH(QString, text);
    QFETCH(QColor, background);

    LogCapture log;
    StatusLabel label;
    label.showStatus(status, vpnId, 7);
    // The label is never shown here, so the style sheet has to be applied by hand before the
    // palette is read.
    label.ensurePolished();
    QVERIFY2(log.warnings().isEmpty(), qPrintable(log.warnings().join('\n')));
    QCOMPARE(label.text(), text);
    QCOMPARE(label.palette().color(QPalette::Window), background);
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(Qt::white));
}

QTEST_MAIN(tst_StatusLabel)
#include "tst_StatusLabel.moc"
