/*
 * Builds grouped lists with GroupedChooser in a standard item model, headers followed by their
 * entries, and checks that a combo box steps over the headers when driven by keys. It also reads
 * the roles and flags straight from the model, for the default header and for one with its own set
 * of removed flags.
 */
#include "GroupedChooser.h"

#include <QComboBox>
#include <QStandardItemModel>
#include <QtTest>

class tst_GroupedChooser : public QObject
{
    Q_OBJECT
private slots:
    void headersCannotBeChosen();
    void headerKeepsFlagsNotRemoved();
};

void tst_GroupedChooser::headersCannotBeChosen()
{
    QStandardItemModel model;
    GroupedChooser::appendHeader(&model, "Org A");
    GroupedChooser::appendEntry(&model, "vpn-1", 11, true);
    GroupedChooser::appendHeader(&model, "Org B");
    GroupedChooser::appendEntry(&model, "vpn-2", 12, true);

    QComboBox combo;
    combo.setModel(&model);
    // Row 1 is vpn-1. The headers are rows 0 and 2, and vpn-2 is row 3.
    combo.setCurrentIndex(1);
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));

    // Keys move from entry to entry past the headers, and past the ends.
    QTest::keyClick(&combo, Qt::Key_Down);
    QCOMPARE(combo.currentIndex(), 3);
    QCOMPARE(combo.currentData(ROLE_ID).toInt(), 12);
    QTest::keyClick(&combo, Qt::Key_Up);
    QCOMPARE(combo.currentIndex(), 1);
    QTest::keyClick(&combo, Qt::Key_Up);
    // Above row 1 there is only the header in row 0, so the choice stays where it is.
    QCOMPARE(combo.currentIndex(), 1);

    const QModelIndex header = model.index(2, 0);
    QCOMPARE(header.data(ROLE_GROUP).toString(), QString("parent"));
    QVERIFY(!header.data(ROLE_ID).isValid());
    // Without a third argument appendHeader() takes away both selectable and enabled.
    QVERIFY(!(header.flags() & (Qt::ItemIsSelectable | Qt::ItemIsEnabled)));
    const QModelIndex entry = model.index(3, 0);
    QCOMPARE(entry.data(ROLE_GROUP).toString(), QString("child"));
    QCOMPARE(entry.data(ROLE_INDENT), QVariant(true));
    QVERIFY(entry.flags() & Qt::ItemIsSelectable);
}

void tst_GroupedChooser::headerKeepsFlagsNotRemoved()
{
    // The subnet editor's gateway chooser takes selectable and editable
    // away from its headers, and leaves them enabled.
    QStandardItemModel model;
    QStandardItem *header
        = GroupedChooser::appendHeader(&model, "vpn-1", Qt::ItemIsSelectable | Qt::ItemIsEditable);
    // The model owns the returned item, which can still be changed after it was appended.
    header->setData(false, ROLE_INDENT);
    QVERIFY(header->flags() & Qt::ItemIsEnabled);
    QVERIFY(!(header->flags() & (Qt::ItemIsSelectable | Qt::ItemIsEditable)));
    QCOMPARE(model.index(0, 0).data(ROLE_INDENT), QVariant(false));
}

QTEST_MAIN(tst_GroupedChooser)
#include "tst_GroupedChooser.moc"
