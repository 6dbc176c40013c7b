// The gateways page over the store the backend fixture fills: its rows with
// and without show-all, the search and "Connected Only" filter with its
// bottom-up walk, the one PPTP link, and the requests of its rows.
#include "ActionWidget.h"
#include "ConnectionAppWidget.h"
#include "ConnectionStatus.h"
#include "DataManager.h"
#include "ForwardingDesktop.h"
#include "GatewayObject.h"
#include "PageGateways.h"
#include "PageTestKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using Account = StoreFixture::Account;

namespace {

const QString kNorthAddress = QStringLiteral("VPN IP:\t10.8.0.2\nPublic IP:\t203.0.113.10");
// Expected for gateways that have neither address: each one falls back to "n/a" on its own, as the
// South Plant row shows with a public address and no VPN one.
const QString kNoAddress = QStringLiteral("VPN IP:\tn/a\nPublic IP:\tn/a");

// Records what would start instead of starting it.
class RecordingDesktop final : public ForwardingDesktop
{
public:
    // The base is built on the process-wide desktop; only the two calls that would start something
    // are replaced here.
    RecordingDesktop() : ForwardingDesktop(*IDesktop::instance()) {}
    bool openUrl(const QUrl &p_url) override
    {
        // Returning true tells the caller that the start succeeded, so it carries on as it would
        // on a real desktop.
        started << p_url.toString();
        return true;
    }
    bool startDetached(const QString &p_sProgram, const QStringList &p_arguments) override
    {
        started << (QStringList{p_sProgram} + p_arguments).join(' ');
        return true;
    }

    // URLs and commands share one list in call order, so a single comparison checks what was
    // started and in which sequence.
    QStringList started;
};

// Finds the launcher windows through Qt's list of top-level widgets, because pressing a row's
// button gives the test no pointer to what it opened. The list includes hidden windows, so a
// caller that cares about visibility has to check it separately.
QList<ConnectionAppWidget *> launchers()
{
    QList<ConnectionAppWidget *> l_out;
    for (QWidget *l_pWidget : QApplication::topLevelWidgets()) {
        if (auto *l_pLauncher = qobject_cast<ConnectionAppWidget *>(l_pWidget))
            l_out << l_pLauncher;
    }
    return l_out;
}

} // namespace

// The tests share one session, started once, and each of them loads the OrgAdmin store again
// before it builds its own page. Rows are addressed by index, so the order of the fixture's VPNs
// and gateways is part of what these tests rely on.
class tst_PageGateways : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rows_data();
    void rows();
    void filter_data();
    void filter();
    void pptpOneLinkAtATime();
    void statusRefreshWithoutSnapshot();
    void requestsFromRows();
    void launcherReachesTheGateway();

private:
    // Turns the table into one string per row, so that a whole page is checked by one list
    // comparison.
    static QStringList describe(PageGateways &p_page);
    // The first cell of every row the filter leaves shown.
    static QStringList shownRows(PageGateways &p_page);
    // Builds the status the page gets through updateStatus; -1 in either gateway argument stands
    // for no gateway.
    static ConnectionStatus snapshot(int p_iPptpGwId, int p_iPendingGwId, int p_iPptpStatus);

    PageSession m_session;
};

void tst_PageGateways::initTestCase()
{
    // QSignalSpy keeps signal arguments as QVariant, so the pointer type has to be registered
    // before requestsFromRows spies on the edit and delete signals.
    qRegisterMetaType<GatewayObject *>();
    // Qt Test runs none of the test functions when initTestCase fails, so no test meets a session
    // that did not start.
    QVERIFY(m_session.start());
}

// Rows without an object give kind, text and height, such as "[2] PLANT-NORTH (30)". Gateway rows
// give site, device, two values stored with the device cell, status, addresses, height and the
// buttons of the strip, in that order.
QStringList tst_PageGateways::describe(PageGateways &p_page)
{
    // A row's kind in brackets: 0 message, 1 gateway, 2 VPN title.
    const QMap<int, int> l_kinds{
        {ListPageBase::KindMessage, 0}, {PageGateways::KindGateway, 1}, {ListPageBase::KindVpnTitle, 2}};
    QStringList l_rows;
    QTableWidget *l_pTable = p_page.table();
    for (int l_iRow = 0; l_iRow < l_pTable->rowCount(); ++l_iRow) {
        const QTableWidgetItem *l_pFirst = l_pTable->item(l_iRow, 0);
        // A kind that is not in the map prints as -1, which no expected row contains, so an
        // unforeseen row kind fails the comparison.
        const QString l_sHead = QStringLiteral("[%1] ").arg(l_kinds.value(p_page.rowKind(l_iRow), -1));
        // Title and message rows carry no object. They are finished here, before the code below
        // dereferences the status label and further cells that a gateway row has.
        if (!p_page.rowObject(l_iRow)) {
            l_rows << l_sHead + l_pFirst->text().trimmed()
                          + QStringLiteral(" (%1)").arg(l_pTable->rowHeight(l_iRow));
            continue;
        }
        // The device cell shows the name and also carries two strings under user roles, for
        // example "TSL-GW-400" and "GW" behind "GW-12-NORTH".
        const QTableWidgetItem *l_pDevice = l_pTable->item(l_iRow, 1);
        // The first arg() fills %1 to %6 in one pass, so a percent sign in one of these texts is
        // not taken for the place of another. Height and buttons then fill the two places left.
        l_rows << l_sHead
                + QStringLiteral("%1|%2|%3|%4|%5|%6 (%7) %8")
                      .arg(l_pFirst->text(), l_pDevice->text(), l_pDevice->data(Qt::UserRole + 1).toString(),
                           l_pDevice->data(Qt::UserRole + 2).toString(), p_page.rowStatusLabel(l_iRow)->text(),
                           l_pTable->item(l_iRow, 3)->text())
                      .arg(l_pTable->rowHeight(l_iRow))
                      .arg(stripButtons(p_page.rowStrip(l_iRow)));
    }
    return l_rows;
}

// Keeps the table's order and trims the padding of title and message cells, so expected lists can
// name them bare. Every shown row needs an item in column 0, as it is dereferenced unchecked.
QStringList tst_PageGateways::shownRows(PageGateways &p_page)
{
    QStringList l_rows;
    for (int l_iRow = 0; l_iRow < p_page.table()->rowCount(); ++l_iRow) {
        if (!p_page.table()->isRowHidden(l_iRow))
            l_rows << p_page.table()->item(l_iRow, 0)->text().trimmed();
    }
    return l_rows;
}

ConnectionStatus tst_PageGateways::snapshot(int p_iPptpGwId, int p_iPendingGwId, int p_iPptpStatus)
{
    // Only three fields are set; the others keep the defaults of ConnectionStatus.
    ConnectionStatus l_status;
    l_status.pptpGwId = p_iPptpGwId;
    l_status.pendingGwId = p_iPendingGwId;
    l_status.pptpStatus = p_iPptpStatus;
    return l_status;
}

void tst_PageGateways::rows_data()
{
    QTest::addColumn<bool>("showAll");
    QTest::addColumn<QStringList>("expected");

    // These three rows are the whole page without show-all and the first VPN's block with it. Only
    // the row with "TSL-GW-400" has the pptp button; the two "TSL-GW-200" rows go without.
    const QStringList l_north{
        QStringLiteral("[1] North Plant Line 1|GW-12-NORTH|TSL-GW-400|GW|CONNECTED|%1 (50) delete+edit+connect+pptp").arg(kNorthAddress),
        QStringLiteral("[1] Warehouse|GW-14-WAREHOUSE|TSL-GW-200|GW|DISCONNECTED|%1 (50) delete+edit+connect").arg(kNoAddress),
        QStringLiteral("[1] Spare cabinet|GW-16-SPARE|TSL-GW-200|GW|DISCONNECTED|%1 (50) delete+edit+connect").arg(kNoAddress)};
    QTest::newRow("current VPN") << false << l_north;
    // Show-all puts a title row before each VPN, and a VPN without gateways gets a message row
    // instead. That makes eight rows: titles at 0, 4 and 6, gateways at 1 to 3 and 5, the message
    // at 7. The PPTP and request tests use these indices.
    QTest::newRow("show all")
        << true
        << QStringList{QStringLiteral("[2] PLANT-NORTH (30)")} + l_north
               + QStringList{QStringLiteral("[2] PLANT-SOUTH (30)"),
                             QStringLiteral("[1] South Plant Cells|GW-20-SOUTH|TSL-GW-400|GW|CONNECTING|"
                                            "VPN IP:\tn/a\nPublic IP:\t198.51.100.20 (50) delete+edit+connect+pptp"),
                             QStringLiteral("[2] SERVICE-DESK (30)"),
                             QStringLiteral("[0] no gateways available (20)")};
}

void tst_PageGateways::rows()
{
    QFETCH(bool, showAll);
    QFETCH(QStringList, expected);
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    PageGateways l_page;
    l_page.fillContent(showAll);
    // North Plant sits at row 1 below the title row, or at row 0 when there is no title.
    QCOMPARE(describe(l_page), expected);
    // Every PPTP button starts idle.
    QCOMPARE(l_page.rowStrip(showAll ? 1 : 0)->buttonState(256), 3);
}

void tst_PageGateways::filter_data()
{
    QTest::addColumn<bool>("showAll");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("connectedOnly");
    QTest::addColumn<QStringList>("shown");

    const QStringList l_all{"PLANT-NORTH", "North Plant Line 1", "Warehouse",           "Spare cabinet",
                            "PLANT-SOUTH", "South Plant Cells",  "SERVICE-DESK", "no gateways available"};
    QTest::newRow("no filter: every row, message rows too") << true << QString() << false << l_all;
    QTest::newRow("blank search is no filter") << true << QStringLiteral("   ") << false << l_all;
    // "gw-12" occurs only in the device name "GW-12-NORTH", not in the site shown in the first
    // cell, so the search has to look at more than column 0. The VPN title stays because a gateway
    // below it matches.
    QTest::newRow("name, any case") << true << QStringLiteral("gw-12") << false
                                    << QStringList{"PLANT-NORTH", "North Plant Line 1"};
    QTest::newRow("site, any case") << true << QStringLiteral("SOUTH PLANT") << false
                                    << QStringList{"PLANT-SOUTH", "South Plant Cells"};
    // CONNECTING is not connected; the empty VPNs lose their title rows.
    QTest::newRow("connected only") << true << QString() << true
                                    << QStringList{"PLANT-NORTH", "North Plant Line 1"};
    // South Plant matches the text but is CONNECTING, so nothing is left. The title "PLANT-SOUTH"
    // contains the search text itself and still goes: titles follow their gateways, not their own
    // text.
    QTest::newRow("both") << true << QStringLiteral("south") << true << QStringList();
    QTest::newRow("current VPN only") << false << QStringLiteral("ware") << false << QStringList{"Warehouse"};
}

void tst_PageGateways::filter()
{
    QFETCH(bool, showAll);
    QFETCH(QString, search);
    QFETCH(bool, connectedOnly);
    QFETCH(QStringList, shown);
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    PageGateways l_page;
    // The page is filled before the fields are touched, so the first comparison tests hiding rows
    // that already exist, and the one after the refill tests new content under a filter already
    // set.
    l_page.fillContent(showAll);
    // The filter follows the fields as they change.
    l_page.findChild<QLineEdit *>("lineEditSearch")->setText(search);
    l_page.findChild<QCheckBox *>("checkBoxOnlineOnly")->setChecked(connectedOnly);
    QCOMPARE(shownRows(l_page), shown);
    // and a refill keeps it.
    l_page.fillContent(showAll);
    QCOMPARE(shownRows(l_page), shown);
}

// One continuous sequence: every step starts from the gateway the page remembered in the step
// before, so the steps cannot be reordered or dropped singly. Button states seen here are 3 for
// idle, 4 for connecting and 5 for connected.
void tst_PageGateways::pptpOneLinkAtATime()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    PageGateways l_page;
    l_page.fillContent(true);
    QSignalSpy l_connect(&l_page, &PageGateways::sigGwPpptConnectRequest);
    QSignalSpy l_disconnect(&l_page, &PageGateways::sigGwPpptDisconnectRequest);
    // Row 0 is the PLANT-NORTH title, so North Plant (id 11) is at 1; South Plant follows the
    // second title at 4.
    const int l_iNorth = 1;
    const int l_iSouth = 5;
    // Pins the index to the gateway: the later checks expect id 13 from presses in this row.
    QCOMPARE(l_page.rowObject(l_iSouth)->GetId(), 13);

    // An idle button with no link: connect, and the gateway is remembered.
    press(l_page.rowStrip(l_iNorth), 256);
    QCOMPARE(l_connect.count(), 1);
    QCOMPARE(l_connect.at(0).at(0).toInt(), 11);
    // Another idle button while a link is remembered: nothing.
    press(l_page.rowStrip(l_iSouth), 256);
    // The count stays at 1 and no disconnect is sent either: the press is ignored, not queued or
    // turned into a switch of links.
    QCOMPARE(l_connect.count(), 1);
    QCOMPARE(l_disconnect.count(), 0);

    ConnectionStatus l_connecting = snapshot(11, -1, LinkConnecting);
    l_page.updateStatus(&l_connecting);
    QCOMPARE(l_page.rowStrip(l_iNorth)->buttonState(256), 4);
    // Only the gateway named by the snapshot changes; the other button stays idle although a link
    // is being set up.
    QCOMPARE(l_page.rowStrip(l_iSouth)->buttonState(256), 3);
    ConnectionStatus l_connected = snapshot(11, -1, LinkConnected);
    l_page.updateStatus(&l_connected);
    QCOMPARE(l_page.rowStrip(l_iNorth)->buttonState(256), 5);
    // A busy button ends the remembered link, whichever row it is pressed in.
    press(l_page.rowStrip(l_iNorth), 256);
    QCOMPARE(l_disconnect.count(), 1);
    QCOMPARE(l_disconnect.at(0).at(0).toInt(), 11);

    // A refill makes every button idle; the remembered gateway survives it.
    l_page.fillContent(true);
    QCOMPARE(l_page.rowStrip(l_iNorth)->buttonState(256), 3);
    // North's button looks idle after the refill, yet gateway 11 is still remembered, so this
    // press must not connect.
    press(l_page.rowStrip(l_iSouth), 256);
    QCOMPARE(l_connect.count(), 1);

    // The link ended: the snapshot names no gateway, the remembered one goes
    // idle and is forgotten, so the next press connects.
    l_page.updateStatus(&l_connected);
    ConnectionStatus l_none = snapshot(-1, -1, LinkDisconnected);
    l_page.updateStatus(&l_none);
    QCOMPARE(l_page.rowStrip(l_iNorth)->buttonState(256), 3);
    press(l_page.rowStrip(l_iSouth), 256);
    QCOMPARE(l_connect.count(), 2);
    QCOMPARE(l_connect.at(1).at(0).toInt(), 13);

    // A pending gateway gets its state from the snapshot as well.
    ConnectionStatus l_pending = snapshot(-1, 13, LinkConnecting);
    // Gateway 13 appears only in pendingGwId here, with pptpGwId at -1, and its button still has
    // to show 4.
    l_page.updateStatus(&l_pending);
    QCOMPARE(l_page.rowStrip(l_iSouth)->buttonState(256), 4);
}

void tst_PageGateways::statusRefreshWithoutSnapshot()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    PageGateways l_page;
    l_page.fillContent(false);
    ConnectionStatus l_connected = snapshot(11, -1, LinkConnected);
    l_page.updateStatus(&l_connected);
    // The starting point for the null refresh: the button must still be at 5 after it.
    QCOMPARE(l_page.rowStrip(0)->buttonState(256), 5);

    // Statuses and addresses follow the store; PPTP buttons stay.
    QVERIFY(m_session.store().setStatus(12, 1, QStringLiteral("ESTABLISHED")));
    // Without show-all there is no title row, so row 1 is Warehouse, gateway 12. The cast is valid
    // because the row holds a gateway.
    auto *l_pWarehouse = static_cast<GatewayObject *>(l_page.rowObject(1));
    QCOMPARE(l_pWarehouse->GetStatus(), int(StatusConnected));
    // The address is a number with the first octet in the highest byte: 0x0A080003 is 0A.08.00.03,
    // or 10.8.0.3. The 0 for the public address is shown as "n/a".
    l_pWarehouse->SetStatus(StatusConnected, 0x0A080003, 0);
    // A null snapshot means no news about PPTP. It differs from a snapshot naming no gateway,
    // which makes the remembered button idle and forgets the link.
    l_page.updateStatus(nullptr);
    QCOMPARE(l_page.rowStatusLabel(1)->text(), QStringLiteral("CONNECTED"));
    QCOMPARE(l_page.table()->item(1, 3)->text(), QStringLiteral("VPN IP:\t10.8.0.3\nPublic IP:\tn/a"));
    QCOMPARE(l_page.rowStrip(0)->buttonState(256), 5);
    // and the remembered gateway too: its busy button still ends that link.
    QSignalSpy l_disconnect(&l_page, &PageGateways::sigGwPpptDisconnectRequest);
    press(l_page.rowStrip(0), 256);
    QCOMPARE(l_disconnect.count(), 1);
    // The session is shared with the tests that follow, so Warehouse gets back the status that the
    // expected rows give it.
    QVERIFY(m_session.store().setStatus(12, 1, QStringLiteral("DISCONNECTED")));
}

void tst_PageGateways::requestsFromRows()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    PageGateways l_page;
    // Starts with No, so the first delete below takes the refused path before the answer is
    // switched to Yes.
    ScriptedMessageBox l_boxes(QMessageBox::No);
    l_page.setMessageBox(&l_boxes);
    l_page.fillContent(true);
    QSignalSpy l_edit(&l_page, &PageGateways::sigEditGw);
    QSignalSpy l_delete(&l_page, &PageGateways::sigDeleteGw);
    // Rows -1 and 8 lie outside the eight-row table, 0 is a title and 7 the message row. None of
    // them holds a gateway, so neither call may emit a request or ask a question.
    for (int l_iRow : {-1, 0, 7, 8}) {
        l_page.editGw(l_iRow);
        l_page.deleteGw(l_iRow);
    }
    QCOMPARE(l_edit.count(), 0);
    QVERIFY(l_boxes.calls().isEmpty());

    // Row 2 is Warehouse, gateway 12, and button 1 is delete. The question is asked, and the No
    // keeps the signal back.
    press(l_page.rowStrip(2), 1);
    QCOMPARE(l_boxes.calls().size(), 1);
    QCOMPARE(l_boxes.calls().at(0).sTitle, QStringLiteral("Confirm"));
    QCOMPARE(l_boxes.calls().at(0).sText, QStringLiteral("Delete this gateway?"));
    QCOMPARE(l_delete.count(), 0);
    l_boxes.answer(QMessageBox::Yes);
    press(l_page.rowStrip(2), 1);
    QCOMPARE(l_delete.count(), 1);
    QCOMPARE(l_delete.at(0).at(0).value<GatewayObject *>()->GetId(), 12);

    // Button 2 is edit, which emits at once without a question.
    press(l_page.rowStrip(2), 2);
    QCOMPARE(l_edit.count(), 1);
    QCOMPARE(l_edit.at(0).at(0).value<GatewayObject *>()->GetId(), 12);
    auto *l_pAdd = l_page.findChild<QPushButton *>("pushButtonAdd");
    QVERIFY(l_pAdd->isEnabled());
    l_pAdd->click();
    QCOMPARE(l_edit.count(), 2);
    // A null gateway in the edit signal is how the add button asks for a new one.
    QCOMPARE(l_edit.at(1).at(0).value<GatewayObject *>(), nullptr);
}

// A gateway row's CONNECT opens the launcher for that gateway: a terminal
// and a browser aimed at its VPN address.
void tst_PageGateways::launcherReachesTheGateway()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    PageGateways l_page;
    l_page.fillContent(false);
    QCOMPARE(l_page.rowObject(0)->GetId(), 11);
    press(l_page.rowStrip(0), ActionWidget::BUTTON_CONNECT);
    // Exactly one launcher must exist in the whole process, so a window left open by an earlier
    // test would fail this too.
    QCOMPARE(launchers().size(), 1);
    ConnectionAppWidget *l_pLauncher = launchers().first();
    QVERIFY(l_pLauncher->isVisible());

    RecordingDesktop l_desktop;
    // The recorder has to be in place before any button is clicked, or the clicks would start real
    // programs.
    l_pLauncher->setDesktop(&l_desktop);
    auto *l_pRows = l_pLauncher->findChild<QFormLayout *>("formLayout");
    QVERIFY(l_pRows);
    QStringList l_labels;
    // Each form row is a label with a button beside it. Clicking in row order makes the recorded
    // starts line up with the collected labels.
    for (int l_iRow = 0; l_iRow < l_pRows->rowCount(); ++l_iRow) {
        l_labels << qobject_cast<QLabel *>(l_pRows->itemAt(l_iRow, QFormLayout::LabelRole)->widget())->text();
        qobject_cast<QPushButton *>(l_pRows->itemAt(l_iRow, QFormLayout::FieldRole)->widget())->click();
    }
    QCOMPARE(l_labels, (QStringList{"SSH terminal", "Web BROWSER"}));
    QCOMPARE(l_desktop.started, (QStringList{"/usr/bin/putty -ssh 10.8.0.2", "http://10.8.0.2/"}));
}

// The main function creates the application object that widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_PageGateways)
#include "tst_PageGateways.moc"
