/*
 * Runs PageConnections against real store data and a scripted service, and checks what a user
 * would see and what a press on a row's strip sets off. The link and the store are brought up
 * once, each test gets a fresh page, and a test then loads an account with a VPN, fills the page
 * and reads rows back as text or finds one by kind and id. Status changes reach the page through
 * the store or through a ConnectionStatus snapshot handed to updateStatus. The store, VpnTcpClient
 * and the scripted service outlive the single test, so a test has to load its own data and put
 * back the link state it changes.
 */
#include "PageConnections.h"

#include "ActionWidget.h"
#include "ConnectionAppWidget.h"
#include "ConnectionManager.h"
#include "ConnectionStatus.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "FakeService.h"
#include "GatewayObject.h"
#include "ItemRoles.h"
#include "PageTestKit.h"
#include "PptpAccountStore.h"
#include "ScriptedMessageBox.h"
#include "ServiceProbe.h"
#include "StoreFixture.h"
#include "SubnetObject.h"
#include "VpnTcpClient.h"

#include <QApplication>
#include <QCheckBox>
#include <QHostAddress>
#include <QPointer>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using Account = StoreFixture::Account;

// The connections page over the store that the backend fixture's seed
// fills (see StoreFixture.h), with the scripted service as the service link.
class tst_PageConnections : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this once before the tests; if a check in it fails, none of the tests run.
    void initTestCase();
    // Runs before each test function, and before each data row of rows().
    void init();

    void rows_data();
    void rows();
    void noCurrentVpnNoRows();
    void requestsFromRows();
    void statusRefresh();
    void launcherPerRow();
    void pptpWithoutAccountTellsWhy();
    void pptpOneLinkAtATime();

private:
    // One line per row: kind letter, column texts, status and strip.
    QStringList describe();
    // Gives -1 when no row matches. A row number holds until the next fill, which may list other
    // rows.
    int rowOf(int p_iKind, qint64 p_iId);

    // Declared first and so destroyed last, after the store fixture and the service that were
    // given its path.
    QTemporaryDir m_dir;
    FakeService m_service;
    std::unique_ptr<StoreFixture> m_pStore;
    ScriptedMessageBox m_boxes;
    // Declared after m_boxes because the page keeps a pointer to the box: members die in reverse
    // order, so the page goes first.
    std::unique_ptr<PageConnections> m_pPage;
};

// The scripted service listens before the client is told to look for it, and the store fixture is
// started before the first test loads from it.
void tst_PageConnections::initTestCase()
{
    // QSignalSpy keeps signal arguments as QVariants, so the object pointers carried by the edit
    // and delete signals have to be known to the meta-type system before requestsFromRows builds
    // its spies.
    qRegisterMetaType<GatewayObject *>();
    qRegisterMetaType<SubnetObject *>();
    qRegisterMetaType<DeviceObject *>();
    qRegisterMetaType<ObjectId>("ObjectId");
    QVERIFY(m_dir.isValid());
    QVERIFY(m_service.listenAsService(m_dir.path()));
    m_pStore = std::make_unique<StoreFixture>(m_dir.path());
    QVERIFY(m_pStore->start());
    // Calls the slot by name. A wrong name would give just a runtime warning here; the wait on the
    // next line is what proves that the client connected.
    QMetaObject::invokeMethod(VpnTcpClient::instance(), "checkTcpServer");
    QTRY_VERIFY_WITH_TIMEOUT(m_service.hasClient(), 5000);
}

// Assigning the new page destroys the one left from the test before. Old box calls and answers are
// dropped first, so that counts of calls() start at zero.
void tst_PageConnections::init()
{
    m_boxes.clear();
    m_pPage = std::make_unique<PageConnections>();
    m_pPage->setMessageBox(&m_boxes);
    m_pPage->resize(900, 3000); // every row on screen, so every row has its widgets
    m_pPage->show();
}

QStringList tst_PageConnections::describe()
{
    QStringList out;
    QTableWidget *table = m_pPage->table();
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem *first = table->item(row, 0);
        // The printed kind comes from the item's data while the switch below asks rowKind(), so a
        // disagreement between the two shows up in the text.
        const QString kind = QString::number(first->data(ROLE_ROW_KIND).toInt());
        const QString text = first->text();
        switch (m_pPage->rowKind(row)) {
        case ListPageBase::KindVpnTitle:
            out << QStringLiteral("VPN %1 (%2)").arg(text).arg(kind);
            break;
        case ListPageBase::KindMessage:
            out << QStringLiteral("MSG %1 (%2)").arg(text, kind);
            break;
        case PageConnections::KindGatewayTitle:
            out << QStringLiteral("TITLE %1 (%2)").arg(text, kind);
            break;
        // Gateways, subnets and devices share one format. A row without a status label prints "-"
        // in its place.
        default: {
            QLabel *status = m_pPage->rowStatusLabel(row);
            // All values go into one arg() call, so a percent sign in a cell's text is not taken
            // for a later placeholder. Line feeds and tabs of the address cell become blanks: "VPN
            // IP:\tn/a\nPublic IP:\tn/a" reads "VPN IP: n/a Public IP: n/a". The last value brings
            // its own leading blank and is empty for a row that has an object.
            out << QStringLiteral("%1|%2|%3 (%4) %5 %6 %7%8")
                       .arg(text, first->data(ROLE_SECOND_LINE).toString(), first->data(ROLE_TYPE_TEXT).toString(),
                            kind, table->item(row, 1)->text().replace('\n', ' ').replace('\t', ' '),
                            status ? status->text() : QStringLiteral("-"), stripButtons(m_pPage->rowStrip(row)),
                            m_pPage->rowObject(row) ? QString() : QStringLiteral(" no-object"));
        }
        }
    }
    return out;
}

// Kind and id both have to match, and rows without an object are passed over. The subnet rows of
// an ordinary user have none, so they cannot be found this way.
int tst_PageConnections::rowOf(int p_iKind, qint64 p_iId)
{
    for (int row = 0; row < m_pPage->rowCount(); ++row) {
        BaseObject *object = m_pPage->rowObject(row);
        if (m_pPage->rowKind(row) == p_iKind && object && object->GetId() == p_iId)
            return row;
    }
    return -1;
}

void tst_PageConnections::rows_data()
{
    QTest::addColumn<Account>("account");
    QTest::addColumn<bool>("showAll");
    QTest::addColumn<bool>("onlyConnected");
    QTest::addColumn<QStringList>("rows");

    // Gateway 11's title opens the lists for the administrator and for the user alike.
    const QString north = "TITLE North Plant Line 1 (1)";
    // The order is part of the expectation: a gateway title, the gateway, then its subnets, each
    // followed by its devices. Rows are picked from this list by index further down, so a line
    // inserted here shifts those picks.
    const QStringList adminVpn1 = {
        north,
        "GW-12-NORTH|TSL-GW-400|GW (2) VPN IP: 10.8.0.2 Public IP: 203.0.113.10 CONNECTED delete+edit+pptp",
        "Subnet|Line 1 control|SUBNET (3) 192.168.10.0/24 - delete+edit",
        "Line 1 PLC|plc-line1|PLC (4) 192.168.10.10 - delete+edit+connect",
        "Line 1 HMI|hmi-line1|HMI (4) 192.168.10.20 - delete+edit+connect",
        "Subnet|Line 1 service|SUBNET (3) 192.168.20.0/24 - delete+edit",
        "Engineering PC|eng-pc|PC_DESKTOP (4) 192.168.20.5 - delete+edit+connect",
        "Subnet|Line 1 HMI (remapped)|SUBNET (3) 10.8.0.0/24 (*) - delete+edit",
        "I/O board|io-board|BOARD (4) 192.168.1.50 - delete+edit+connect",
        "TITLE Warehouse (1)",
        "GW-14-WAREHOUSE|TSL-GW-200|GW (2) VPN IP: n/a Public IP: n/a DISCONNECTED delete+edit",
        "Subnet|Warehouse LAN|SUBNET (3) 172.16.5.0/24 - delete+edit",
        "TITLE Spare cabinet (1)",
        "GW-16-SPARE|TSL-GW-200|GW (2) VPN IP: n/a Public IP: n/a DISCONNECTED delete+edit",
        "Subnet|Spare LAN|SUBNET (3) 172.16.9.0/24 - delete+edit",
        "Subnet|Spare uplink|SUBNET (3) 172.16.10.0/24 - delete+edit",
    };
    // Found devices (1003, 1006) are never listed.
    QTest::newRow("organisation administrator") << Account::OrgAdmin << false << false << adminVpn1;

    // The same objects seen by an ordinary user: gateway addresses read n/a, edit and delete are
    // gone, and gateways gain a connect button, while device rows keep their address.
    QTest::newRow("user: no addresses, no handles on subnets")
        << Account::User << false << false
        << QStringList{
               north,
               "GW-12-NORTH|TSL-GW-400|GW (2) n/a CONNECTED connect+pptp",
               "Subnet|Line 1 control|SUBNET (3) 192.168.10.0/24 - F no-object",
               "Line 1 PLC|plc-line1|PLC (4) 192.168.10.10 - connect",
               "Line 1 HMI|hmi-line1|HMI (4) 192.168.10.20 - connect",
               "Subnet|Line 1 service|SUBNET (3) 192.168.20.0/24 - F no-object",
               "Engineering PC|eng-pc|PC_DESKTOP (4) 192.168.20.5 - connect",
               "Subnet|Line 1 HMI (remapped)|SUBNET (3) 10.8.0.0/24 (*) - F no-object",
               "I/O board|io-board|BOARD (4) 192.168.1.50 - connect",
               "TITLE Warehouse (1)",
               "GW-14-WAREHOUSE|TSL-GW-200|GW (2) n/a DISCONNECTED connect",
               "Subnet|Warehouse LAN|SUBNET (3) 172.16.5.0/24 - F no-object",
               "TITLE Spare cabinet (1)",
               "GW-16-SPARE|TSL-GW-200|GW (2) n/a DISCONNECTED connect",
               "Subnet|Spare LAN|SUBNET (3) 172.16.9.0/24 - F no-object",
               "Subnet|Spare uplink|SUBNET (3) 172.16.10.0/24 - F no-object",
           };

    // What follows VPN 1 when all VPNs are listed; a VPN with nothing in it still gets its title
    // and a message row. The filtered case below takes indexes 0, 1, 2, 3, 5 and 7 of the
    // administrator's list: the devices at 4, 6 and 8 drop out, but their subnets stay, even those
    // left without a device.
    QStringList south = {"VPN PLANT-SOUTH (0)", "TITLE South Plant Cells (1)",
                         "GW-20-SOUTH|TSL-GW-400|GW (2) VPN IP: n/a Public IP: 198.51.100.20 CONNECTING delete+edit+pptp",
                         "Subnet|South cells|SUBNET (3) 192.168.30.0/24 - delete+edit",
                         "South cell HMI|south-hmi|HMI (4) 192.168.30.7 - delete+edit+connect", "VPN SERVICE-DESK (0)",
                         "MSG no content available (5)"};
    // Offline gateways (12, and 15 that was never reported) go with their
    // subnets, a connecting one stays; only connected devices stay.
    QTest::newRow("only connected")
        << Account::OrgAdmin << true << true
        << QStringList{"VPN PLANT-NORTH (0)", adminVpn1[0], adminVpn1[1], adminVpn1[2], adminVpn1[3],
                       adminVpn1[5], adminVpn1[7]}
               + south;

    // 1 title, 16 rows of VPN 1 and 7 rows of the others make 24 rows. VPN titles appear with
    // show-all alone; a fill of the current VPN starts with a gateway title.
    const QStringList all = QStringList{"VPN PLANT-NORTH (0)"} + adminVpn1 + south;
    QTest::newRow("show all") << Account::OrgAdmin << true << false << all;
}

// Runs once for each data row, with VPN 1 as the current VPN.
void tst_PageConnections::rows()
{
    QFETCH(Account, account);
    QFETCH(bool, showAll);
    QFETCH(bool, onlyConnected);
    QFETCH(QStringList, rows);

    QVERIFY(m_pStore->load(account, 1));
    // Set before the fill, because the fill lists rows according to this box.
    m_pPage->findChild<QCheckBox *>("checkBoxOnlineOnly")->setChecked(onlyConnected);
    m_pPage->fillContent(showAll);
    const QStringList got = describe();
    // QCOMPARE on lists reports just the first difference, so the whole table is printed to make a
    // changed row easy to place.
    if (got != rows)
        qWarning().noquote() << got.join('\n');
    QCOMPARE(got, rows);
    // Row heights: titles 20, object rows 50.
    QCOMPARE(m_pPage->table()->rowHeight(rowOf(PageConnections::KindGateway, 11) - 1), 20);
    // Gateway 11 is in each of the expected lists, so it is found whatever the data row. The check
    // before this one takes the row above it, which is its title.
    QCOMPARE(m_pPage->table()->rowHeight(rowOf(PageConnections::KindGateway, 11)), 50);
    // Every PPTP button starts idle until the next status refresh.
    ActionWidget *gateway = m_pPage->rowStrip(rowOf(PageConnections::KindGateway, 11));
    // The enum value is cast because QCOMPARE wants both sides of one type.
    QCOMPARE(gateway->buttonState(ActionWidget::BUTTON_PPTP), int(ActionWidget::PPTP_IDLE));

    // The check box refills with the flag of the last fill.
    m_pPage->findChild<QCheckBox *>("checkBoxOnlineOnly")->toggle();
    // A VPN title in the first row tells a show-all fill from a single-VPN fill, so this shows
    // which flag the toggled box used.
    QCOMPARE(m_pPage->rowKind(0) == ListPageBase::KindVpnTitle, showAll);
}

void tst_PageConnections::noCurrentVpnNoRows()
{
    // VPN 3 has nothing to list, which gives one message row. That differs from the second half,
    // where no VPN is current and the table is empty.
    QVERIFY(m_pStore->load(Account::OrgAdmin, 3));
    m_pPage->fillContent(false);
    QCOMPARE(describe(), QStringList{"MSG no content available (5)"});
    // A store without a current VPN lists nothing, not even a message.
    DataManager::instance()->LoadVpnData(QJsonObject());
    m_pPage->fillContent(false);
    QCOMPARE(m_pPage->table()->rowCount(), 0);
}

// The page itself deletes and edits nothing: a press ends in a signal that carries the row's
// object, and the service hears nothing.
void tst_PageConnections::requestsFromRows()
{
    QVERIFY(m_pStore->load(Account::OrgAdmin, 1));
    m_pPage->fillContent(false);
    // The signals are kept as SIGNAL() texts because their argument types differ, so pointers to
    // them would not fit one field type.
    const struct
    {
        int kind;
        qint64 id;
        const char *editSignal;
        const char *deleteSignal;
    } cases[] = {
        {PageConnections::KindGateway, 11, SIGNAL(sigEditGw(GatewayObject *)), SIGNAL(sigDeleteGw(GatewayObject *))},
        {PageConnections::KindSubnet, 102, SIGNAL(sigEditNetwork(SubnetObject *)),
         SIGNAL(sigDeleteNetwork(SubnetObject *))},
        {PageConnections::KindDevice, 1004, SIGNAL(sigEditDevice(DeviceObject *)),
         SIGNAL(sigDeleteDevice(DeviceObject *))},
    };
    for (const auto &c : cases) {
        const int row = rowOf(c.kind, c.id);
        QVERIFY(row >= 0);
        // Built anew for each kind, so the counts below start at zero.
        QSignalSpy edits(m_pPage.get(), c.editSignal);
        QSignalSpy deletes(m_pPage.get(), c.deleteSignal);
        ActionWidget *strip = m_pPage->rowStrip(row);

        // Delete answered No asks and sends nothing.
        m_boxes.clear();
        // The answer is queued before the press, since the question is asked and answered while
        // the press is handled.
        m_boxes.answer(QMessageBox::No);
        press(strip, ActionWidget::BUTTON_DELETE);
        QCOMPARE(m_boxes.calls().size(), 1);
        QCOMPARE(m_boxes.calls().first().sTitle, QStringLiteral("Confirm"));
        QCOMPARE(m_boxes.calls().first().sText, QStringLiteral("Delete this object?"));
        QCOMPARE(deletes.count(), 0);

        m_boxes.answer(QMessageBox::Yes);
        press(strip, ActionWidget::BUTTON_DELETE);
        QCOMPARE(deletes.count(), 1);
        // The variant holds a pointer to the derived class; value<BaseObject *>() casts it through
        // the meta-object, so one line serves all three kinds. Comparing pointers proves it is the
        // row's own object and not another one with equal data.
        QCOMPARE(deletes.first().first().value<BaseObject *>(), m_pPage->rowObject(row));
        press(strip, ActionWidget::BUTTON_EDIT);
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.first().first().value<BaseObject *>(), m_pPage->rowObject(row));
    }
    QVERIFY(nothingSentTo(m_service));
}

// Covers the refresh path, where updateStatus changes labels and addresses in rows that already
// exist. Row numbers found after a fill therefore stay good until the next fill.
void tst_PageConnections::statusRefresh()
{
    QVERIFY(m_pStore->load(Account::User, 1));
    m_pPage->fillContent(false);
    const int north = rowOf(PageConnections::KindGateway, 11);
    // Filled with no VPN given: translucent.
    QVERIFY(isTranslucent(m_pPage->rowStatusLabel(north)->styleSheet()));

    // The gateway's VPN is connected: solid; a new status shows without a refill.
    m_service.send("<<STATE, [CONNECTED], 1");
    // The page needs both facts: the store is told here which VPN is connected, while the link
    // state arrives over the socket.
    DataManager::instance()->SetConnectedVpnId(1);
    // The message is read by the event loop, so the refresh has to wait until the client has taken
    // the new state in.
    QTRY_COMPARE(VpnTcpClient::instance()->GetVpnState(), 7);
    QVERIFY(m_pStore->setStatus(11, 1, "DISCONNECTED"));
    m_pPage->updateStatus(nullptr);
    QCOMPARE(m_pPage->rowStatusLabel(north)->text(), QStringLiteral("DISCONNECTED"));
    QVERIFY(!isTranslucent(m_pPage->rowStatusLabel(north)->styleSheet()));
    // A refresh does not reveal addresses to an ordinary user.
    QCOMPARE(m_pPage->table()->item(north, 1)->text(), QStringLiteral("n/a"));

    // Undoes the changes to the link, the connected VPN and gateway 11's status, because client
    // and store carry over into what follows.
    m_service.send("<<STATE, [DISCONNECTED], 1");
    DataManager::instance()->SetConnectedVpnId(-1);
    QTRY_COMPARE(VpnTcpClient::instance()->GetVpnState(), 8);
    QVERIFY(m_pStore->setStatus(11, 1, "ESTABLISHED"));

    // An administrator sees the addresses; a gateway that comes up, or goes
    // down, shows its new ones without a refill.
    QVERIFY(m_pStore->load(Account::OrgAdmin, 1));
    m_pPage->fillContent(false);
    // Looked up again, since the page was refilled for another account.
    const int warehouse = rowOf(PageConnections::KindGateway, 12);
    const int northRow = rowOf(PageConnections::KindGateway, 11);
    QCOMPARE(m_pPage->table()->item(warehouse, 1)->text(), QStringLiteral("VPN IP:\tn/a\nPublic IP:\tn/a"));
    DataManager *store = DataManager::instance();
    // Status messages reach the store while its gate is open, as the main
    // window keeps it after login.
    store->SetUpdatesEnabled(true);
    store->SetObjectStatus(1, ObjectGateway, 12, StatusConnected, QHostAddress("10.8.0.3").toIPv4Address(),
                           QHostAddress("203.0.113.14").toIPv4Address());
    store->SetObjectStatus(1, ObjectGateway, 11, StatusDisconnected, 0, 0);
    m_pPage->updateStatus(nullptr);
    QCOMPARE(m_pPage->table()->item(warehouse, 1)->text(),
             QStringLiteral("VPN IP:\t10.8.0.3\nPublic IP:\t203.0.113.14"));
    QCOMPARE(m_pPage->rowStatusLabel(warehouse)->text(), QStringLiteral("CONNECTED"));
    QCOMPARE(m_pPage->table()->item(northRow, 1)->text(), QStringLiteral("VPN IP:\tn/a\nPublic IP:\tn/a"));
    // Closes the gate again, because the store is shared with the tests that follow.
    store->SetUpdatesEnabled(false);
}

void tst_PageConnections::launcherPerRow()
{
    // A launcher has no parent, so it is not among the page's children and has to be looked for
    // among the application's top-level windows.
    const auto popups = []() {
        QList<ConnectionAppWidget *> out;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *p = qobject_cast<ConnectionAppWidget *>(w))
                out << p;
        }
        return out;
    };
    QVERIFY(m_pStore->load(Account::User, 1));
    m_pPage->fillContent(false);
    press(m_pPage->rowStrip(rowOf(PageConnections::KindDevice, 1001)), ActionWidget::BUTTON_CONNECT);
    QCOMPARE(popups().size(), 1);
    // A QPointer turns null when its object is deleted, which tells a deleted launcher from one
    // that is merely hidden.
    QPointer<ConnectionAppWidget> first = popups().first();
    QVERIFY(first->isVisible());
    QVERIFY(!first->parent());

    // The next one replaces it; a user's gateway row opens one as well.
    press(m_pPage->rowStrip(rowOf(PageConnections::KindGateway, 11)), ActionWidget::BUTTON_CONNECT);
    QVERIFY(first.isNull());
    QCOMPARE(popups().size(), 1);
    // With no parent to delete it, the launcher has to be removed by the page's own destruction.
    m_pPage.reset();
    QVERIFY(popups().isEmpty());
}

void tst_PageConnections::pptpWithoutAccountTellsWhy()
{
    QSettings user(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
    // Removes any account left in the user's settings; sync() writes that out before the page
    // looks for one.
    user.remove(PptpAccountStore::kUserKey);
    user.remove(PptpAccountStore::kPasswordKey);
    user.sync();
    QVERIFY(m_pStore->load(Account::User, 1));
    m_pPage->fillContent(false);
    QSignalSpy connects(m_pPage.get(), &PageConnections::sigGwPpptConnectRequest);
    press(m_pPage->rowStrip(rowOf(PageConnections::KindGateway, 11)), ActionWidget::BUTTON_PPTP);
    // The missing account is noticed before a request goes out: no signal, one warning, and its
    // text names the option that sets the account.
    QCOMPARE(connects.count(), 0);
    QCOMPARE(m_boxes.calls().size(), 1);
    QCOMPARE(m_boxes.calls().first().kind, IMessageBox::Kind::Warning);
    QVERIFY(m_boxes.calls().first().sText.contains("--set-pptp-account"));
}

// Follows one PPTP link through its whole life, from the button over ConnectionManager to the
// service and back. Each step waits for the command, answers it and waits for the manager's state
// before the next press.
void tst_PageConnections::pptpOneLinkAtATime()
{
    QVERIFY(PptpAccountStore::store("dialer", "pptp-pw"));
    QVERIFY(m_pStore->load(Account::User, 1));
    // Wired as the main window wires it.
    ConnectionManager::Timeouts timeouts;
    timeouts.pptpRetry = 100;
    ConnectionManager manager(timeouts);
    // The manager is the receiver here and the context object of the lambda below, so both
    // connections end with it, while the page lives on until the next init().
    connect(m_pPage.get(), &PageConnections::sigGwPpptConnectRequest, &manager, &ConnectionManager::ConnectPptp);
    connect(m_pPage.get(), &PageConnections::sigGwPpptDisconnectRequest, &manager,
            [&manager](qint64) { manager.Disconnect(true); });
    // Empties what the service has received so far. This is repeated after each command, so that a
    // wait matches new bytes only.
    m_service.take();
    manager.Start(false);
    QVERIFY(m_service.waitFor("status \n\r"));
    m_service.take();
    m_service.send("OK, CONNECTED, 1");
    QVERIFY(m_service.waitFor("pptpstatus \n\r"));
    m_service.take();
    m_service.send("OK, Disconnected, ");
    QTRY_VERIFY(manager.ActiveStates().contains("STATE_PPTP_DISCONNECTED"));

    // Show-all lists two gateways with gateway-only subnets: 11 and 13.
    m_pPage->fillContent(true);
    // Gateway 13 belongs to another VPN than gateway 11, so it takes a show-all fill to have both
    // on the page.
    const int north = rowOf(PageConnections::KindGateway, 11);
    const int south = rowOf(PageConnections::KindGateway, 13);
    QCOMPARE(stripButtons(m_pPage->rowStrip(south)), QStringLiteral("connect+pptp"));
    press(m_pPage->rowStrip(north), ActionWidget::BUTTON_PPTP);
    QVERIFY(m_service.waitFor("\n\r"));
    QCOMPARE(m_service.take(), QByteArray("pptpconnect 11 10.8.0.2 dialer pptp-pw 192.168.20.0/24 \n\r"));
    m_service.send("OK");
    // A snapshot does not follow the manager, so it is taken again after each change of state.
    ConnectionStatus status = manager.GetStatus();
    m_pPage->updateStatus(&status);
    QCOMPARE(m_pPage->rowStrip(north)->buttonState(ActionWidget::BUTTON_PPTP), int(ActionWidget::PPTP_CONNECTING));
    QCOMPARE(m_pPage->rowStrip(south)->buttonState(ActionWidget::BUTTON_PPTP), int(ActionWidget::PPTP_IDLE));

    // One link at a time: the other gateway's idle button does nothing.
    QSignalSpy connects(m_pPage.get(), &PageConnections::sigGwPpptConnectRequest);
    // Both signals are watched, because the idle button of the other gateway must neither dial nor
    // hang up the running link.
    QSignalSpy hangUps(m_pPage.get(), &PageConnections::sigGwPpptDisconnectRequest);
    press(m_pPage->rowStrip(south), ActionWidget::BUTTON_PPTP);
    QCOMPARE(connects.count(), 0);
    QCOMPARE(hangUps.count(), 0);
    QVERIFY(m_boxes.calls().isEmpty());
    QVERIFY(nothingSentTo(m_service));

    // The link is up; its button hangs up the remembered link.
    m_service.send("<<PPTP, Connected, 11");
    QTRY_VERIFY(manager.ActiveStates().contains("STATE_PPTP_CONNECTED"));
    status = manager.GetStatus();
    m_pPage->updateStatus(&status);
    QCOMPARE(m_pPage->rowStrip(north)->buttonState(ActionWidget::BUTTON_PPTP), int(ActionWidget::PPTP_CONNECTED));
    press(m_pPage->rowStrip(north), ActionWidget::BUTTON_PPTP);
    QCOMPARE(hangUps.count(), 1);
    // The signal names gateway 11, but the lambda above ignores the id: the manager ends the link
    // it has.
    QCOMPARE(hangUps.first().first().toLongLong(), 11);
    QVERIFY(m_service.waitFor("pptpdisconnect \n\r"));
    m_service.take();
    m_service.send("OK");
    // The OK just answers the command; this message is what reports the link as down.
    m_service.send("<<PPTP, Disconnected, 11");
    QTRY_VERIFY(manager.ActiveStates().contains("STATE_PPTP_DISCONNECTED"));

    // A snapshot without a PPTP gateway returns the button to idle.
    status = manager.GetStatus();
    // -1 stands for no gateway, and updateStatus then matches no row as the linked one.
    QCOMPARE(status.pptpGwId, -1);
    m_pPage->updateStatus(&status);
    QCOMPARE(m_pPage->rowStrip(north)->buttonState(ActionWidget::BUTTON_PPTP), int(ActionWidget::PPTP_IDLE));
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_PageConnections)
#include "tst_PageConnections.moc"
