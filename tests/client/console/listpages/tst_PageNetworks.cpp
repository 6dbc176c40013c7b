// The subnets page over the store the backend fixture fills: its rows for an
// administrator and a user, with and without show-all, the page without a
// token, and the requests of its rows.
#include "ActionWidget.h"
#include "DataManager.h"
#include "PageNetworks.h"
#include "PageTestKit.h"
#include "SubnetObject.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using Account = StoreFixture::Account;

// Test functions run in the order they are declared, and the session is started once for all of
// them. Tests that need an account load it themselves, then build a page of their own and compare
// it as text.
class tst_PageNetworks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Has to stay ahead of the tests that load an account, because it needs a session in which
    // nobody has logged in.
    void withoutTokenNothingIsListed();
    void rows_data();
    void rows();
    void requestsFromRows();

private:
    static QStringList describe(PageNetworks &p_page);

    PageSession m_session;
};

void tst_PageNetworks::initTestCase()
{
    // Lets QSignalSpy store the subnet pointers that the edit and delete signals carry.
    qRegisterMetaType<SubnetObject *>();
    QVERIFY(m_session.start());
}

// Title and message rows give a prefix, their text and height. Subnet rows give gateway, address
// range, name, routing type, status, height and buttons.
QStringList tst_PageNetworks::describe(PageNetworks &p_page)
{
    QStringList l_rows;
    QTableWidget *l_pTable = p_page.table();
    for (int l_iRow = 0; l_iRow < l_pTable->rowCount(); ++l_iRow) {
        const int l_iHeight = l_pTable->rowHeight(l_iRow);
        const QString l_sFirst = l_pTable->item(l_iRow, 0)->text();
        switch (p_page.rowKind(l_iRow)) {
        case ListPageBase::KindVpnTitle:
            l_rows << QStringLiteral("VPN %1 (%2)").arg(l_sFirst).arg(l_iHeight);
            break;
        case ListPageBase::KindMessage:
            // mid(1) drops the first character of the message cell, so the expected text begins
            // with "no networks".
            l_rows << QStringLiteral("MSG %1 (%2)").arg(l_sFirst.mid(1)).arg(l_iHeight);
            break;
        default:
            // Any other kind is taken for a subnet row, which must have all four cells, a status
            // label and a strip.
            l_rows << QStringLiteral("%1|%2|%3|%4|%5 (%6) %7")
                          .arg(l_sFirst, l_pTable->item(l_iRow, 1)->text(), l_pTable->item(l_iRow, 2)->text(),
                               l_pTable->item(l_iRow, 3)->text(), p_page.rowStatusLabel(l_iRow)->text())
                          .arg(l_iHeight)
                          .arg(stripButtons(p_page.rowStrip(l_iRow)));
        }
    }
    return l_rows;
}

void tst_PageNetworks::withoutTokenNothingIsListed()
{
    // Before any login: a store with a current VPN, but no token.
    DataManager::instance()->LoadVpnData(QJsonDocument::fromJson(R"({"data":[{"idvpn":1,"name":"PLANT-NORTH",
        "org_id":1,"gw":{"data":[{"idacc":11,"subnet":{"data":[{"idsubnet":101,"cidr":"10.0.0.0/24"}]}}]}}]})")
                                             .object());
    // The VPN just loaded holds subnet 101 and becomes the current one, so the empty table below
    // can only come from the missing token.
    QVERIFY(DataManager::instance()->SetCurrentVpn(1));
    PageNetworks l_page;
    l_page.fillContent(false);
    QCOMPARE(l_page.table()->rowCount(), 0);
    auto *l_pAdd = l_page.findChild<QPushButton *>("pushButAddNet");
    QVERIFY(!l_pAdd->isEnabled());
    QCOMPARE(l_pAdd->text(), QString());
}

void tst_PageNetworks::rows_data()
{
    QTest::addColumn<Account>("account");
    QTest::addColumn<bool>("showAll");
    QTest::addColumn<QStringList>("expected");

    // Both accounts see the same six rows and differ only in the strip: an administrator has
    // delete and edit, a user the single forbidden icon, written "F".
    const auto l_north = [](bool p_boAdmin) {
        const QString l_sButtons = p_boAdmin ? QStringLiteral("delete+edit") : QStringLiteral("F");
        return QStringList{
            QStringLiteral("North Plant Line 1|192.168.10.0/24|Line 1 control|GLOBAL|CONNECTED (50) ") + l_sButtons,
            QStringLiteral("North Plant Line 1|192.168.20.0/24|Line 1 service|GW ONLY|CONNECTED (50) ") + l_sButtons,
            QStringLiteral("North Plant Line 1|10.8.0.0/24 (*)|Line 1 HMI (remapped)|REMAPPED|CONNECTED (50) ")
                + l_sButtons,
            QStringLiteral("Warehouse|172.16.5.0/24|Warehouse LAN|GLOBAL|DISCONNECTED (50) ") + l_sButtons,
            // "type" empty reads as 0; 5 is no routing type.
            QStringLiteral("Spare cabinet|172.16.9.0/24|Spare LAN|GLOBAL|DISCONNECTED (50) ") + l_sButtons,
            QStringLiteral("Spare cabinet|172.16.10.0/24|Spare uplink|Unknown|DISCONNECTED (50) ") + l_sButtons};
    };
    QTest::newRow("administrator") << Account::OrgAdmin << false << l_north(true);
    QTest::newRow("user: forbidden icon") << Account::User << false << l_north(false);
    // Titles stand at rows 0, 7 and 9, subnets at 1 to 6 and 8, and the message for the VPN
    // without subnets at 10.
    QTest::newRow("administrator, show all")
        << Account::OrgAdmin << true
        << QStringList{QStringLiteral("VPN PLANT-NORTH (30)")} + l_north(true)
               + QStringList{QStringLiteral("VPN PLANT-SOUTH (30)"),
                             QStringLiteral("South Plant Cells|192.168.30.0/24|South cells|GW ONLY|CONNECTING (50) delete+edit"),
                             QStringLiteral("VPN SERVICE-DESK (30)"),
                             QStringLiteral("MSG no networks available (20)")};
}

void tst_PageNetworks::rows()
{
    QFETCH(Account, account);
    QFETCH(bool, showAll);
    QFETCH(QStringList, expected);
    QVERIFY(m_session.store().load(account));

    PageNetworks l_page;
    l_page.fillContent(showAll);
    QCOMPARE(describe(l_page), expected);
    auto *l_pAdd = l_page.findChild<QPushButton *>("pushButAddNet");
    // The add button follows the account and not show-all: without the right it is disabled and
    // its text is empty as well.
    const bool l_boAdmin = account == Account::OrgAdmin;
    QCOMPARE(l_pAdd->isEnabled(), l_boAdmin);
    QCOMPARE(l_pAdd->text(), l_boAdmin ? QStringLiteral("NEW SUBNET") : QString());
}

void tst_PageNetworks::requestsFromRows()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    PageNetworks l_page;
    ScriptedMessageBox l_boxes(QMessageBox::No);
    l_page.setMessageBox(&l_boxes);
    l_page.fillContent(true);
    QSignalSpy l_edit(&l_page, &PageNetworks::sigEditNetwork);
    QSignalSpy l_delete(&l_page, &PageNetworks::sigDeleteNetwork);

    // A title row, a message row and the default row 1 (a subnet).
    const int l_iLast = l_page.table()->rowCount() - 1;
    for (int l_iRow : {0, l_iLast, -1, l_iLast + 1}) {
        l_page.editNet(l_iRow);
        l_page.deleteNet(l_iRow);
    }
    QCOMPARE(l_edit.count(), 0);
    QVERIFY(l_boxes.calls().isEmpty());
    l_page.editNet();
    QCOMPARE(l_edit.count(), 1);
    auto *l_pControl = static_cast<SubnetObject *>(DataManager::instance()->GetObject(ObjectSubnet, 101));
    // Comparing pointers shows that the signal carries the store's own object and not a copy.
    QCOMPARE(l_edit.at(0).at(0).value<SubnetObject *>(), l_pControl);

    // Row 3 is the third subnet below the title, id 103. The first press is answered No and must
    // emit nothing; the same press after the switch to Yes emits once.
    press(l_page.rowStrip(3), 1);
    QCOMPARE(l_boxes.calls().size(), 1);
    QCOMPARE(l_boxes.calls().at(0).sText, QStringLiteral("Delete subnet?"));
    QCOMPARE(l_delete.count(), 0);
    l_boxes.answer(QMessageBox::Yes);
    press(l_page.rowStrip(3), 1);
    QCOMPARE(l_delete.count(), 1);
    QCOMPARE(l_delete.at(0).at(0).value<SubnetObject *>()->GetId(), 103);

    l_page.findChild<QPushButton *>("pushButAddNet")->click();
    QCOMPARE(l_edit.count(), 2);
    // A null subnet in the edit signal asks for a new one.
    QCOMPARE(l_edit.at(1).at(0).value<SubnetObject *>(), nullptr);

    // A user's forbidden icon cannot be pressed, and the strip asks nothing.
    QVERIFY(m_session.store().load(Account::User));
    l_page.fillContent(false);
    QCOMPARE(enabledButtons(l_page.rowStrip(0)), QStringLiteral("none"));
    // Emitting the strip's signals directly goes past the disabled button, so the page itself has
    // to refuse the request.
    l_page.rowStrip(0)->sigDeleteClicked(0);
    l_page.rowStrip(0)->sigEditClicked(0);
    // Two questions are those of the two delete presses above, and two edits are those of
    // editNet() and the add button: the user's signals added nothing.
    QCOMPARE(l_boxes.calls().size(), 2);
    QCOMPARE(l_edit.count(), 2);
}

QTEST_MAIN(tst_PageNetworks)
#include "tst_PageNetworks.moc"
