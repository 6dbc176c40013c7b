// The devices page over the store the backend fixture fills: its rows for an
// administrator and a user, with show-all and both filters; the requests its
// rows make; the status labels before and after a status refresh.
#include "ActionWidget.h"
#include "ConnectionAppWidget.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "PageDevice.h"
#include "PageTestKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>
#include <functional>

using Account = StoreFixture::Account;
// Where a row's application button is put on the screen (its global top-left
// for the screen's available area and the button's size).
using ButtonPlace = std::function<QPoint(const QRect &, const QSize &)>;
// Qt's meta type system has to know this type before it can serve as a test data column and be
// read back with QFETCH.
Q_DECLARE_METATYPE(ButtonPlace)

class tst_PageDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rows_data();
    void rows();
    void addButtonFollowsCurrentVpnOrganisation();
    void checkBoxesRefillWithStoredFlag();
    void requestsFromRows();
    void statusLabelsSolidForConnectedVpn();
    void oneLauncherAtATime();
    void launcherOpensNextToItsButton_data();
    void launcherOpensNextToItsButton();

private:
    // One line per row: kind, texts, height and the strip's buttons.
    static QStringList describe(PageDevice &p_page);

    // One session serves the whole class. Each test loads the account it needs into the store, so
    // a status or current VPN changed by one test does not reach the next.
    PageSession m_session;
};

void tst_PageDevice::initTestCase()
{
    // Lets the signal spies record the device pointer that sigEditDevice and sigDeleteDevice
    // carry, so that tests can read it back with value<DeviceObject *>().
    qRegisterMetaType<DeviceObject *>();
    QVERIFY(m_session.start());
}

QStringList tst_PageDevice::describe(PageDevice &p_page)
{
    QStringList l_rows;
    QTableWidget *l_pTable = p_page.table();
    for (int l_iRow = 0; l_iRow < l_pTable->rowCount(); ++l_iRow) {
        const int l_iHeight = l_pTable->rowHeight(l_iRow);
        const QTableWidgetItem *l_pFirst = l_pTable->item(l_iRow, 0);
        switch (p_page.rowKind(l_iRow)) {
        case ListPageBase::KindVpnTitle:
            l_rows << QStringLiteral("VPN %1 (%2, span %3)")
                          .arg(l_pFirst->text())
                          .arg(l_iHeight)
                          .arg(l_pTable->columnSpan(l_iRow, 0));
            break;
        case ListPageBase::KindMessage:
            // mid(1) drops the first character of the cell's text, so the expected messages are
            // written without it.
            l_rows << QStringLiteral("MSG %1 (%2)").arg(l_pFirst->text().mid(1)).arg(l_iHeight);
            break;
        case PageDevice::KindGatewayTitle:
            l_rows << QStringLiteral("GW %1 (%2)").arg(l_pFirst->text()).arg(l_iHeight);
            break;
        // Whatever is not a title or a message counts as a device row. Its second column carries
        // two more texts in the item's data roles, which the item's own text does not show.
        default: {
            const QTableWidgetItem *l_pDevice = l_pTable->item(l_iRow, 1);
            // The first arg call fills %1 to %5 together; the height then takes %6 and the buttons
            // %7, each being the lowest number left.
            l_rows << QStringLiteral("DEV %1|%2|%3|%4|%5 (%6) %7")
                          .arg(l_pFirst->text(), l_pDevice->text(),
                               l_pDevice->data(Qt::UserRole + 1).toString(),
                               l_pDevice->data(Qt::UserRole + 2).toString(), l_pTable->item(l_iRow, 2)->text())
                          .arg(l_iHeight)
                          .arg(stripButtons(p_page.rowStrip(l_iRow)));
        }
        }
    }
    return l_rows;
}

void tst_PageDevice::rows_data()
{
    QTest::addColumn<Account>("account");
    QTest::addColumn<bool>("showAll");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("connectedOnly");
    QTest::addColumn<QStringList>("expected");

    const QString l_sNorth = QStringLiteral("GW GW-12-NORTH - NORTH PLANT LINE 1 (20)");
    const QString l_sWarehouse = QStringLiteral("GW GW-14-WAREHOUSE - WAREHOUSE (20)");
    const QString l_sSpare = QStringLiteral("GW GW-16-SPARE - SPARE CABINET (20)");
    const QString l_sNoDevices = QStringLiteral("MSG no devices available (20)");
    const auto l_dev = [](const QString &p_sText, const QString &p_sButtons) {
        return QStringLiteral("DEV North Plant Line 1|%1 (50) %2").arg(p_sText, p_sButtons);
    };
    const QString l_sPlc = QStringLiteral("Line 1 PLC|plc-line1|PLC|192.168.10.10");
    const QString l_sHmi = QStringLiteral("Line 1 HMI|hmi-line1|HMI|192.168.10.20");
    const QString l_sFound = QStringLiteral("Found device|found-10-99|UNKNOWN|192.168.10.99");
    const QString l_sPc = QStringLiteral("Engineering PC|eng-pc|PC_DESKTOP|192.168.20.5");
    const QString l_sBoard = QStringLiteral("I/O board|io-board|BOARD|192.168.1.50");

    // These eight rows are the layout that later tests address by index: 0 is the first gateway, 1
    // to 4 its devices, 5 and 6 the other gateways and 7 the message. The warehouse has only a
    // found device, hidden here, and still gets no message; that is kept for a gateway with no
    // devices at all.
    QTest::newRow("administrator, current VPN")
        << Account::OrgAdmin << false << false << false
        << QStringList{l_sNorth,
                       l_dev(l_sPlc, "delete+edit+connect"),
                       l_dev(l_sHmi, "delete+edit+connect"),
                       l_dev(l_sPc, "delete+edit+connect"),
                       l_dev(l_sBoard, "delete+edit+connect"),
                       l_sWarehouse,
                       l_sSpare,
                       l_sNoDevices};
    QTest::newRow("user: connect only")
        << Account::User << false << false << false
        << QStringList{l_sNorth, l_dev(l_sPlc, "connect"), l_dev(l_sHmi, "connect"), l_dev(l_sPc, "connect"),
                       l_dev(l_sBoard, "connect"), l_sWarehouse, l_sSpare, l_sNoDevices};
    QTest::newRow("found devices shown")
        << Account::OrgAdmin << false << true << false
        << QStringList{l_sNorth,
                       l_dev(l_sPlc, "delete+edit+connect"),
                       l_dev(l_sHmi, "delete+edit+connect"),
                       l_dev(l_sFound, "delete+edit+connect"),
                       l_dev(l_sPc, "delete+edit+connect"),
                       l_dev(l_sBoard, "delete+edit+connect"),
                       l_sWarehouse,
                       QStringLiteral("DEV Warehouse|Found device|found-5-10|UNKNOWN|172.16.5.10 (50) delete+edit+connect"),
                       l_sSpare,
                       l_sNoDevices};
    // ONLINE, CONNECTING and DISCONNECTED devices go; found ones stay out.
    QTest::newRow("connected only")
        << Account::OrgAdmin << false << false << true
        << QStringList{l_sNorth, l_dev(l_sPlc, "delete+edit+connect"), l_sWarehouse, l_sSpare, l_sNoDevices};
    QTest::newRow("connected and found")
        << Account::OrgAdmin << false << true << true
        << QStringList{l_sNorth, l_dev(l_sPlc, "delete+edit+connect"), l_dev(l_sFound, "delete+edit+connect"),
                       l_sWarehouse, l_sSpare, l_sNoDevices};
    // With show-all each VPN gets a title row across five columns. The connected filter removes
    // devices but keeps VPN and gateway titles, and a VPN without gateways has a message of its
    // own.
    QTest::newRow("show all: every VPN of the organisation")
        << Account::OrgAdmin << true << false << true
        << QStringList{QStringLiteral("VPN PLANT-NORTH (30, span 5)"),
                       l_sNorth,
                       l_dev(l_sPlc, "delete+edit+connect"),
                       l_sWarehouse,
                       l_sSpare,
                       l_sNoDevices,
                       QStringLiteral("VPN PLANT-SOUTH (30, span 5)"),
                       QStringLiteral("GW GW-20-SOUTH - SOUTH PLANT CELLS (20)"),
                       QStringLiteral("DEV South Plant Cells|South cell HMI|south-hmi|HMI|192.168.30.7 (50) delete+edit+connect"),
                       QStringLiteral("VPN SERVICE-DESK (30, span 5)"),
                       QStringLiteral("MSG no gateways available (20)")};
    // The user gets two VPN titles where the administrator gets three, and strips that offer
    // connect alone.
    QTest::newRow("show all: user sees the VPNs granted")
        << Account::User << true << false << true
        << QStringList{QStringLiteral("VPN PLANT-NORTH (30, span 5)"),
                       l_sNorth,
                       l_dev(l_sPlc, "connect"),
                       l_sWarehouse,
                       l_sSpare,
                       l_sNoDevices,
                       QStringLiteral("VPN PLANT-SOUTH (30, span 5)"),
                       QStringLiteral("GW GW-20-SOUTH - SOUTH PLANT CELLS (20)"),
                       QStringLiteral("DEV South Plant Cells|South cell HMI|south-hmi|HMI|192.168.30.7 (50) connect")};
}

void tst_PageDevice::rows()
{
    QFETCH(Account, account);
    QFETCH(bool, showAll);
    QFETCH(bool, found);
    QFETCH(bool, connectedOnly);
    QFETCH(QStringList, expected);
    QVERIFY(m_session.store().load(account));

    PageDevice l_page;
    l_page.findChild<QCheckBox *>("checkBoxAutoDiscovery")->setChecked(found);
    l_page.findChild<QCheckBox *>("checkBoxOnlineOnly")->setChecked(connectedOnly);
    // Filling comes last, so the table compared reflects both check boxes and the show-all flag of
    // this row.
    l_page.fillContent(showAll);
    QCOMPARE(describe(l_page), expected);
}

void tst_PageDevice::addButtonFollowsCurrentVpnOrganisation()
{
    // anna administers organisation 1 but is a user of 2 (VPN 4).
    QVERIFY(m_session.store().load(Account::OrgAdmin, 4));
    PageDevice l_page;
    auto *l_pAdd = l_page.findChild<QPushButton *>("pushButton");
    l_page.fillContent(false);
    // In a VPN where the account is only a user the button is disabled and also loses its caption.
    QVERIFY(!l_pAdd->isEnabled());
    QCOMPARE(l_pAdd->text(), QString());
    QCOMPARE(describe(l_page),
             (QStringList{QStringLiteral("GW GW-30-EAST - EAST SUBSTATION 7 (20)"),
                          QStringLiteral("DEV East Substation 7|Substation RTU|sub-rtu|PLC|10.40.1.1 (50) connect")}));

    QVERIFY(DataManager::instance()->SetCurrentVpn(1));
    // The button is checked only after a new fill, which takes the rights from the VPN that is
    // current by then.
    l_page.fillContent(false);
    QVERIFY(l_pAdd->isEnabled());
    QCOMPARE(l_pAdd->text(), QStringLiteral("NEW DEVICE"));
    QSignalSpy l_edit(&l_page, &PageDevice::sigEditDevice);
    l_pAdd->click();
    QCOMPARE(l_edit.count(), 1);
    // A null device in the signal stands for a new one; editing a row sends that row's device
    // instead.
    QCOMPARE(l_edit.at(0).at(0).value<DeviceObject *>(), nullptr);

    // Without a current VPN the table stays as it was.
    const int l_iRows = l_page.table()->rowCount();
    // An unknown id is refused, but the VPN chosen before does not stay current either, as the
    // disabled button below shows.
    QVERIFY(!DataManager::instance()->SetCurrentVpn(99));
    l_page.fillContent(false);
    QCOMPARE(l_page.table()->rowCount(), l_iRows);
    QVERIFY(!l_pAdd->isEnabled());
    QCOMPARE(l_pAdd->text(), QString());
}

void tst_PageDevice::checkBoxesRefillWithStoredFlag()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    PageDevice l_page;
    l_page.fillContent(true);
    const int l_iAll = l_page.table()->rowCount();
    // Toggling refills with the show-all flag of the last fill: the VPN
    // title rows stay, and the found devices join.
    l_page.findChild<QCheckBox *>("checkBoxAutoDiscovery")->setChecked(true);
    QCOMPARE(l_page.table()->rowCount(), l_iAll + 2);
    QCOMPARE(l_page.rowKind(0), int(ListPageBase::KindVpnTitle));
    l_page.findChild<QCheckBox *>("checkBoxOnlineOnly")->setChecked(true);
    QCOMPARE(l_page.rowKind(0), int(ListPageBase::KindVpnTitle));
    QCOMPARE(describe(l_page).filter(QStringLiteral("DEV ")).size(), 3);
}

void tst_PageDevice::requestsFromRows()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    PageDevice l_page;
    ScriptedMessageBox l_boxes(QMessageBox::No);
    // Set before the first delete, so the question goes to the script and no real dialog waits for
    // a click.
    l_page.setMessageBox(&l_boxes);
    l_page.fillContent(false);
    QSignalSpy l_edit(&l_page, &PageDevice::sigEditDevice);
    QSignalSpy l_delete(&l_page, &PageDevice::sigDeleteDevice);
    DeviceObject *l_pPlc = static_cast<DeviceObject *>(DataManager::instance()->GetObject(ObjectDevice, 1001));

    // Title rows, message rows and indexes outside the table ask nothing.
    for (int l_iRow : {-1, 0, 6, 7, l_page.table()->rowCount()}) {
        // In the eight-row table 0 and 6 are gateway titles and 7 is the message; -1 and 8 lie
        // just outside either end.
        l_page.editDevice(l_iRow);
        l_page.deleteDevice(l_iRow);
    }
    QCOMPARE(l_edit.count(), 0);
    QVERIFY(l_boxes.calls().isEmpty());

    // The second argument picks the strip's button: 2 is edit, 1 is delete, and the launcher tests
    // use 4 for connect.
    press(l_page.rowStrip(1), 2);
    QCOMPARE(l_edit.count(), 1);
    QCOMPARE(l_edit.at(0).at(0).value<DeviceObject *>(), l_pPlc);

    press(l_page.rowStrip(1), 1);
    QCOMPARE(l_boxes.calls().size(), 1);
    QCOMPARE(l_boxes.calls().at(0).sTitle, QStringLiteral("Confirm"));
    QCOMPARE(l_boxes.calls().at(0).sText, QStringLiteral("Delete this device?"));
    // With No as the answer the question is asked but no signal follows. The same press after a
    // Yes sends it once.
    QCOMPARE(l_delete.count(), 0);
    l_boxes.answer(QMessageBox::Yes);
    press(l_page.rowStrip(1), 1);
    QCOMPARE(l_delete.count(), 1);
    QCOMPARE(l_delete.at(0).at(0).value<DeviceObject *>(), l_pPlc);
    // The strips of a user offer no editing at all.
    QVERIFY(m_session.store().load(Account::User));
    // The page has to be filled again after the load before its strips follow the new account.
    l_page.fillContent(false);
    QCOMPARE(enabledButtons(l_page.rowStrip(1)), QStringLiteral("connect"));
}

void tst_PageDevice::statusLabelsSolidForConnectedVpn()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    QVERIFY(m_session.connectVpn(1));
    PageDevice l_page;
    l_page.fillContent(false);
    QLabel *l_pPlc = l_page.rowStatusLabel(1);
    QLabel *l_pHmi = l_page.rowStatusLabel(2);
    QCOMPARE(l_pPlc->text(), QStringLiteral("CONNECTED"));
    QCOMPARE(l_pHmi->text(), QStringLiteral("ONLINE"));
    // After the fill the text is already right, but the label stays translucent until updateStatus
    // has run, even though the VPN was connected before.
    QVERIFY(isTranslucent(l_pPlc->styleSheet()));

    // Changes the stored device behind row 2. The label is read again only after updateStatus,
    // which has to carry the new status to it.
    static_cast<DeviceObject *>(l_page.rowObject(2))->SetStatus(StatusOffline);
    l_page.updateStatus();
    QVERIFY(!isTranslucent(l_pPlc->styleSheet()));
    QCOMPARE(l_pHmi->text(), QStringLiteral("OFFLINE"));
    // A label made after the refresh, for a row scrolled into view, looks
    // the same as one that was there.
    QCOMPARE(l_page.rowStatusLabel(4)->text(), QStringLiteral("DISCONNECTED"));
    QVERIFY(!isTranslucent(l_page.rowStatusLabel(4)->styleSheet()));
}

void tst_PageDevice::oneLauncherAtATime()
{
    QVERIFY(m_session.store().load(Account::User));
    PageDevice l_page;
    l_page.fillContent(false);
    // A launcher is a window of its own, so it is searched for among the application's top-level
    // widgets. That list includes hidden windows, so a launcher that was merely hidden would still
    // be counted.
    const auto l_launchers = []() {
        QList<ConnectionAppWidget *> l_open;
        for (QWidget *l_pWindow : QApplication::topLevelWidgets()) {
            if (auto *l_pLauncher = qobject_cast<ConnectionAppWidget *>(l_pWindow))
                l_open << l_pLauncher;
        }
        return l_open;
    };
    const auto l_texts = [](QWidget *p_pWindow) {
        QStringList l_out;
        for (QLabel *l_pLabel : p_pWindow->findChildren<QLabel *>())
            l_out << l_pLabel->text();
        return l_out;
    };
    // A user's connect button opens the launcher of the row's device: the
    // PLC has a device action of its own, the HMI none.
    press(l_page.rowStrip(1), 4);
    QCOMPARE(l_launchers().size(), 1);
    QVERIFY(l_texts(l_launchers().at(0)).contains(QStringLiteral("PLC web panel")));
    // The next one takes the place of the first.
    press(l_page.rowStrip(2), 4);
    QCOMPARE(l_launchers().size(), 1);
    // The PLC's own action tells the two launchers apart: its absence proves that the one left
    // belongs to the HMI and is not the first one still open.
    QVERIFY(!l_texts(l_launchers().at(0)).contains(QStringLiteral("PLC web panel")));
}

void tst_PageDevice::launcherOpensNextToItsButton_data()
{
    // The place is a function because the screen's area and the button's size are known only once
    // the page is shown.
    QTest::addColumn<ButtonPlace>("place");
    QTest::addColumn<bool>("above");
    QTest::newRow("room below") << ButtonPlace([](const QRect &p_screen, const QSize &) {
        return p_screen.topLeft() + QPoint(500, 150);
    }) << false;
    // Leaves about 30 pixels under the button. On an area 1080 high starting at 0, a button 24
    // high gets its top at 1079 - 24 - 30 = 1025, which leaves 31 rows below it.
    QTest::newRow("no room below") << ButtonPlace([](const QRect &p_screen, const QSize &p_button) {
        return QPoint(p_screen.left() + 500, p_screen.bottom() - p_button.height() - 30);
    }) << true;
    // Only 100 pixels lie to the left of the button, so the check that the launcher is wholly on
    // the screen matters most at this edge.
    QTest::newRow("near the screen's left edge") << ButtonPlace([](const QRect &p_screen, const QSize &) {
        return p_screen.topLeft() + QPoint(100, 150);
    }) << false;
}

// The launcher opens beside the button pressed (below it, or above it when
// the screen ends below), never over it and wholly inside the screen.
void tst_PageDevice::launcherOpensNextToItsButton()
{
    QFETCH(ButtonPlace, place);
    QFETCH(bool, above);
    QVERIFY(m_session.store().load(Account::User));
    PageDevice l_page;
    l_page.resize(700, 300);
    l_page.fillContent(false);
    l_page.show();
    // The page must really be on screen first, because all that follows works with global
    // positions.
    QVERIFY(QTest::qWaitForWindowExposed(&l_page));
    QWidget *l_pButton = l_page.rowStrip(1)->findChild<QWidget *>(QStringLiteral("pushButApp"));
    QVERIFY(l_pButton && l_pButton->isVisible());
    const QRect l_screen = l_page.screen()->availableGeometry();
    const QPoint l_target = place(l_screen, l_pButton->size());
    // Moves the page by the distance the button still has to go. With the page at 0,0, the button
    // at 600,80 and the target 500,150, the page goes to -100,70.
    l_page.move(l_page.pos() + l_target - l_pButton->mapToGlobal(QPoint(0, 0)));
    // (Within the window frame's few pixels.)
    QTRY_VERIFY((l_pButton->mapToGlobal(QPoint(0, 0)) - l_target).manhattanLength() < 10);
    // Read again after the move, since the button may rest a few pixels off the target and the
    // checks below are exact to the pixel.
    const QRect l_button(l_pButton->mapToGlobal(QPoint(0, 0)), l_pButton->size());

    press(l_page.rowStrip(1), 4);
    ConnectionAppWidget *l_pLauncher = nullptr;
    for (QWidget *l_pWindow : QApplication::topLevelWidgets()) {
        if (auto *l_pOpen = qobject_cast<ConnectionAppWidget *>(l_pWindow))
            l_pLauncher = l_pOpen;
    }
    QVERIFY(l_pLauncher && l_pLauncher->isVisible());
    const QRect l_popup = l_pLauncher->frameGeometry();
    const auto l_text = [](const QRect &p_rect) {
        return QStringLiteral("%1,%2 %3x%4").arg(p_rect.x()).arg(p_rect.y()).arg(p_rect.width()).arg(p_rect.height());
    };
    QVERIFY2(l_screen.contains(l_popup), qPrintable(l_text(l_popup) + " outside " + l_text(l_screen)));
    // QRect's bottom() is the last row inside the rectangle, so touching without overlap means a
    // difference of one. A button with top 150 and height 24 ends at 173, and a launcher below it
    // starts at 174.
    if (above)
        QCOMPARE(l_popup.bottom() + 1, l_button.top());
    else
        QCOMPARE(l_popup.top(), l_button.bottom() + 1);
    // Sideways the launcher need not line up with the button; sharing at least one pixel column is
    // enough, which leaves it room to shift at a screen edge.
    QVERIFY2(l_popup.left() <= l_button.right() && l_popup.right() >= l_button.left(),
             qPrintable(l_text(l_popup) + " beside " + l_text(l_button)));
    // Being a window of its own, the launcher is closed here before the next data row opens
    // another.
    l_pLauncher->close();
}

QTEST_MAIN(tst_PageDevice)
#include "tst_PageDevice.moc"
