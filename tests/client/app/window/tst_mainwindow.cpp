#include "BackendSession.h"
#include "BrokerFixture.h"
#include "FakePages.h"
#include "Fixtures.h"
#include "MapTestSupport.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MiniHttpServer.h"
#include "ShellSession.h"
#include "TessalResources.h"

#include "ConnectionControls.h"
#include "DataManager.h"
#include "GatewayObject.h"
#include "PageNumbers.h"
#include "RestApiManager.h"
#include "SharedSettings.h"
#include "UiStyle.h"
#include "UserSettings.h"
#include "VpnObject.h"
#include "VpnTcpClient.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// The main window with its tray messages recorded instead of shown.
class TestWindow : public MainWindow
{
public:
    explicit TestWindow(const PageSet &p_pages) : MainWindow(p_pages) {}
    QStringList messages;

protected:
    void showTrayMessage(const QString &p_sTitle, const QString &p_sText, QSystemTrayIcon::MessageIcon,
                         const QIcon &, int) override
    {
        messages << p_sTitle + QLatin1Char('|') + p_sText;
    }
};

QImage imageOf(const QIcon &p_icon)
{
    return p_icon.pixmap(64, 64).toImage();
}

// Publishes a retained message with the broker fixture's publisher
// certificate: the client gets it whenever it subscribes.
bool publishRetained(const BrokerFixture &p_broker, const QString &p_sTopic, const QString &p_sMessage)
{
    QProcess publisher;
    publisher.start("mosquitto_pub", {"-h", p_broker.value("BROKER_HOST"), "-p", p_broker.value("BROKER_PORT"),
                                      "--cafile", p_broker.value("BROKER_CA"), "--cert", p_broker.value("BROKER_CERT"),
                                      "--key", p_broker.value("BROKER_KEY"), "-r", "-t", p_sTopic, "-m", p_sMessage});
    return publisher.waitForFinished(10000) && publisher.exitStatus() == QProcess::NormalExit
        && publisher.exitCode() == 0;
}

} // namespace

class tst_MainWindow;
// What a test row does to the window.
using WindowAction = std::function<void(tst_MainWindow *p_pTest)>;
Q_DECLARE_METATYPE(WindowAction)

// The main window in process, logged in to the test backend, with the
// scripted fake service in the service's place and stand-ins for its pages.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void selectorAndSideMenuFollowTheOrganisationRole();
    void showAllSwitchRefillsEveryPage();
    void statusUpdateRefillsNoPage();
    void refillKeepsTheChosenVpn();
    void refreshReloadsSelectorAndPages();
    void unreadableRefreshKeepsTheContent();
    void changeAlertUntilRefresh();
    void statusPolledWithoutMqtt();
    void connectButtonOnlyForMemberVpns();
    void refillAfterVpnsWentAway_data();
    void refillAfterVpnsWentAway();
    void connectionControls_data();
    void connectionControls();
    void serviceDownKeepsTrayAndConnectedVpn();
    void pageRule_data();
    void pageRule();
    void editorsReturnWhereTheyCameFrom();
    void editorChangeRefillsItsPages_data();
    void editorChangeRefillsItsPages();
    void deleteRuleLetsTheEditorSend();
    void pptpHangUpNeverEndsTheVpn_data();
    void pptpHangUpNeverEndsTheVpn();
    void connectButtonEndsPptpFirst();
    void trayVpnActions();
    void trayRebuildsLeaveNoOldMenus();
    void narrowWindowKeepsSideTextsWhole();
    void closeWithoutTrayMinimises();
    void singleOrganisationHasNoHeaders();
    // Last: a quit leaves the application unable to run nested event loops.
    void quitSendsDisconnectFirst();

private:
    template <class T> T *child(const char *p_szName) { return m_pWindow->findChild<T *>(p_szName); }
    QWidget *container(const char *p_szName) { return child<QWidget>(p_szName); }
    int currentPage() { return child<QStackedWidget>("stackedWidget")->currentIndex(); }
    QStringList sideMenu();
    QStringList selectorRows();
    void chooseVpn(int p_iVpnId);
    // Brings the VPN (and, with a gateway, the PPTP link) up through the
    // fake service, as the service would report them.
    void bringUp(int p_iVpnId, int p_iGwId);

    ShellSession m_session;
    TestWindow *m_pWindow = nullptr;
    FakePageGateways *m_pGateways = nullptr;
    FakePageConnections *m_pConnections = nullptr;
    FakePageDevice *m_pDevices = nullptr;
    FakePageUsers *m_pUsers = nullptr;
    FakeNetworkEditor *m_pNetEditor = nullptr;
    FakeUserEditor *m_pUserEditor = nullptr;
    FakeGwEditor *m_pGwEditor = nullptr;
    FakeDevEditor *m_pDevEditor = nullptr;
    FakePageMap *m_pMap = nullptr;
};

void tst_MainWindow::initTestCase()
{
    TessalResources::init();
    QString why;
    if (!m_session.start(&why))
        QFAIL(qPrintable(why));
    QVERIFY(m_session.waitForLink());
    // Anna administers organisation 1 and is a plain user in organisation 2.
    QVERIFY(m_session.loginAs(m_session.backend().value("BACKEND_ADMIN_USER"),
                              m_session.backend().value("BACKEND_ADMIN_PASSWORD")));
}

void tst_MainWindow::init()
{
    FakePage::journal().clear();
    // As after a login: the store has VPNs but none is current yet.
    DataManager::instance()->SetCurrentVpn(-1);
    // Stand-ins for every page and editor: the window builds no real page.
    m_pWindow = new TestWindow([this](MainWindow &p_window) {
        auto in = [&p_window](int p_iPage) { return p_window.pageContainer(p_iPage); };
        p_window.wirePageDevice(m_pDevices = new FakePageDevice(in(PAGE_DEVICES)));
        p_window.wirePageNetworks(new FakePageNetworks(in(PAGE_NETWORKS)));
        p_window.wirePageUsers(m_pUsers = new FakePageUsers(in(PAGE_USERS)));
        p_window.wirePageSettings(new FakePageSettings(in(PAGE_SETTINGS)));
        p_window.wireNetworkEditor(m_pNetEditor = new FakeNetworkEditor(in(PAGE_EDITOR_NET)));
        p_window.wireUserEditor(m_pUserEditor = new FakeUserEditor(in(PAGE_EDITOR_USER)));
        p_window.wirePageGateways(m_pGateways = new FakePageGateways(in(PAGE_GATEWAYS)));
        p_window.wireGwEditor(m_pGwEditor = new FakeGwEditor(in(PAGE_EDITOR_GW)));
        p_window.wireDevEditor(m_pDevEditor = new FakeDevEditor(in(PAGE_EDITOR_DEV)));
        p_window.wirePageMap(m_pMap = new FakePageMap(in(PAGE_MAP)));
        p_window.wirePageConnections(m_pConnections = new FakePageConnections(in(PAGE_CONNECTIONS)));
    });

    m_session.service().take();
    m_pWindow->init();
    QVERIFY(m_session.settle());
    QTRY_COMPARE(m_pWindow->lastConnectionStatus().serviceConnected, true);
    QTRY_COMPARE(child<QLabel>("Status")->text(), QString("Disconnected"));
    m_pWindow->messages.clear();
    FakePage::journal().clear();
}

void tst_MainWindow::cleanup()
{
    delete m_pWindow;
    m_pWindow = nullptr;
    // The next window starts with a quiet link: nothing of this one is due.
    QTest::qWait(50);
    m_session.service().take();
}

QStringList tst_MainWindow::sideMenu()
{
    QStringList titles;
    auto *list = child<QListWidget>("listWidget");
    for (int i = 0; i < list->count(); ++i)
        titles << list->item(i)->text() + QLatin1Char(':') + list->item(i)->data(SIDE_MENU_PAGE_ROLE).toString();
    return titles;
}

QStringList tst_MainWindow::selectorRows()
{
    QStringList rows;
    auto *model = qobject_cast<QStandardItemModel *>(child<QComboBox>("comboBoxVpn")->model());
    for (int i = 0; i < model->rowCount(); ++i) {
        QStandardItem *item = model->item(i);
        if (item->data(Qt::AccessibleDescriptionRole).toString() == "parent")
            rows << "[" + item->text() + (item->isEnabled() || item->isSelectable() ? "+" : "") + "]";
        else
            rows << item->text() + "=" + item->data(Qt::UserRole).toString();
    }
    return rows;
}

void tst_MainWindow::chooseVpn(int p_iVpnId)
{
    auto *combo = child<QComboBox>("comboBoxVpn");
    combo->setCurrentIndex(combo->findData(p_iVpnId, Qt::UserRole));
}

void tst_MainWindow::selectorAndSideMenuFollowTheOrganisationRole()
{
    QCOMPARE(selectorRows(), QStringList({"[Kervale Automation]", "PLANT-NORTH=1", "PLANT-SOUTH=2",
                                          "SERVICE-DESK=3", "[Nordwerk Energy]", "GRID-EAST=4"}));
    // The first VPN is current; anna administers its organisation.
    QCOMPARE(DataManager::instance()->GetCurrentVpnId(), 1);
    QCOMPARE(sideMenu(), QStringList({"MAP:9", "CONNECTIONS:10", "DEVICES:0", "NETWORKS:1", "GATEWAYS:6",
                                      "USERS:2", "SETTINGS:3"}));
    QCOMPARE(currentPage(), int(PAGE_MAP));
    QVERIFY(child<QPushButton>("pushButtonConnection")->isEnabled());

    // In organisation 2 she is a plain user: no gateways and users, and
    // those pages are neither filled nor updated.
    chooseVpn(4);
    QCOMPARE(DataManager::instance()->GetCurrentVpnId(), 4);
    QCOMPARE(sideMenu(), QStringList({"MAP:9", "CONNECTIONS:10", "DEVICES:0", "NETWORKS:1", "SETTINGS:3"}));
    QCOMPARE(currentPage(), int(PAGE_MAP));
    const QString fills = FakePage::journal().join(' ');
    QVERIFY2(fills.contains("widgetPageDevice.fillContent(1)"), qPrintable(fills));
    QVERIFY2(!fills.contains("widgetPageUser."), qPrintable(fills));
    QVERIFY2(!fills.contains("widgetPageGateway."), qPrintable(fills));
    FakePage::journal().clear();
    emit DataManager::instance()->StatusUpdated();
    QVERIFY(!FakePage::journal().join(' ').contains("widgetPageUser."));
    QVERIFY(FakePage::journal().contains("widgetPageDevice.updateStatus()"));

    // The tray menu: one submenu per organisation with the VPNs she is a
    // member of (not SERVICE-DESK), then the fixed entries.
    QMenu *menu = m_pWindow->trayMenu();
    QStringList entries;
    for (QAction *action : menu->actions()) {
        if (action->menu()) {
            QStringList vpns;
            for (QAction *vpn : action->menu()->actions())
                vpns << vpn->text();
            entries << action->text() + "{" + vpns.join(',') + "}";
        } else {
            entries << (action->isSeparator() ? "-" : action->text());
        }
    }
    QCOMPARE(entries, QStringList({"Kervale Automation{PLANT-NORTH,PLANT-SOUTH}", "Nordwerk Energy{GRID-EAST}", "-",
                                   "&Show log", "-", "&About Qt", "-", "&Quit"}));
}

void tst_MainWindow::showAllSwitchRefillsEveryPage()
{
    child<QCheckBox>("checkBoxOrgVpn")->setChecked(false);
    QStringList expected = {"widgetPageDevice.fillContent(0)", "widgetPageNetwork.fillContent(0)",
                            "widgetPageUser.fillContent(0)",   "widgetPageGateway.fillContent(0)",
                            "widgetPageSettings.fillContent()", "widgetPageMap.fillContent(0)",
                            "widgetPageConnections.fillContent(0)"};
    QCOMPARE(FakePage::journal(), expected);
}

// A status update (a broker message or the poll) reaches what every page
// shows; no page, the map included, is filled again.
void tst_MainWindow::statusUpdateRefillsNoPage()
{
    FakePage::journal().clear();
    emit DataManager::instance()->StatusUpdated();
    const QStringList calls = FakePage::journal();
    QVERIFY2(calls.contains("widgetPageMap.updateStatus()"), qPrintable(calls.join(' ')));
    QVERIFY2(calls.contains("widgetPageDevice.updateStatus()"), qPrintable(calls.join(' ')));
    for (const QString &call : calls)
        QVERIFY2(call.section('.', 1).startsWith("updateStatus("), qPrintable(call));
}

// A refill after a refresh keeps the row and the store's current VPN, and
// does not count as the user's choice (no page refills, no side menu).
void tst_MainWindow::refillKeepsTheChosenVpn()
{
    chooseVpn(2);
    auto *combo = child<QComboBox>("comboBoxVpn");
    const int row = combo->currentIndex();
    child<QListWidget>("listWidget")->setCurrentRow(2); // DEVICES
    FakePage::journal().clear();
    m_pWindow->fillVpnList();
    QCOMPARE(combo->currentIndex(), row);
    QCOMPARE(DataManager::instance()->GetCurrentVpnId(), 2);
    QCOMPARE(FakePage::journal(), QStringList());
    QCOMPARE(currentPage(), int(PAGE_DEVICES));
}

// A refresh loads what the backend holds now: the selector is refilled, the
// chosen VPN stays current in the store (its new object) and the pages are
// refilled.
void tst_MainWindow::refreshReloadsSelectorAndPages()
{
    // The rows show an older list, from before GRID-EAST was added.
    QJsonObject older = BackendSession::get("vpn?include=gw,user");
    QJsonArray vpns = older.value("data").toArray();
    for (int i = vpns.size() - 1; i >= 0; --i) {
        if (vpns.at(i).toObject().value("idvpn").toInt() == 4)
            vpns.removeAt(i);
    }
    older.insert("data", vpns);
    DataManager::instance()->LoadVpnData(older);
    m_pWindow->fillVpnList();
    QCOMPARE(selectorRows(), QStringList({"PLANT-NORTH=1", "PLANT-SOUTH=2", "SERVICE-DESK=3"}));
    chooseVpn(2);
    FakePage::journal().clear();

    m_pWindow->RefreshContent();
    QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->messages.contains("Success|Content refreshed"), 15000);
    QCOMPARE(selectorRows(), QStringList({"[Kervale Automation]", "PLANT-NORTH=1", "PLANT-SOUTH=2",
                                          "SERVICE-DESK=3", "[Nordwerk Energy]", "GRID-EAST=4"}));
    VpnObject *current = DataManager::instance()->GetCurrentVpn();
    QVERIFY(current);
    QCOMPARE(current, DataManager::instance()->GetVpns().value(2));
    const QString fills = FakePage::journal().join(' ');
    QVERIFY2(fills.contains("widgetPageDevice.fillContent(1)"), qPrintable(fills));
    QVERIFY2(fills.contains("widgetPageConnections.fillContent(1)"), qPrintable(fills));
}

// A refresh whose VPN list the store cannot read (here a key named twice)
// fails as a refresh without an answer does, and the store and the
// selector keep what they showed.
void tst_MainWindow::unreadableRefreshKeepsTheContent()
{
    const QString pki = m_session.backend().value("BACKEND_PKI");
    // The stand-in backend's answers by path; nothing else is asked for.
    const QMap<QByteArray, QByteArray> answers{
        {"token", R"({"token": "mini-token"})"}, {"dump", "{}"}, {"vpn?include=gw,user", QByteArray(R"({"data":[{"idvpn":9,"name":"A","name":"B"}]})")}};
    MiniHttpServer backend([&answers](const MiniRequest &p_request) {
        const QByteArray path = p_request.path.mid(int(qstrlen("/api/")));
        return MiniResponse{answers.contains(path) ? 200 : 404, answers.value(path, "{}")};
    });
    QVERIFY(backend.start(pki + "/server.crt", pki + "/server.key"));
    const auto backAgain = qScopeGuard([this] {
        QVERIFY(m_session.loginAs(m_session.backend().value("BACKEND_ADMIN_USER"),
                                  m_session.backend().value("BACKEND_ADMIN_PASSWORD")));
    });
    m_pWindow->fillVpnList();
    chooseVpn(2);
    const QStringList rows = selectorRows();
    const QList<ObjectId> vpns = DataManager::instance()->GetVpns().keys();
    VpnObject *current = DataManager::instance()->GetCurrentVpn();
    QVERIFY(current);
    FakePage::journal().clear();

    RestApiManager::instance()->setBaseUrl(backend.baseUrl());
    m_pWindow->RefreshContent();
    QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->messages.contains("Error|Content not refreshed"), 15000);
    QVERIFY(!m_pWindow->messages.contains("Success|Content refreshed"));
    QVERIFY(child<QPushButton>("pushButtonRefreshContent")->isEnabled());
    QCOMPARE(DataManager::instance()->GetVpns().keys(), vpns);
    QCOMPARE(DataManager::instance()->GetCurrentVpn(), current);
    QCOMPARE(selectorRows(), rows);
    const QString fills = FakePage::journal().join(' ');
    QVERIFY2(!fills.contains("fillContent"), qPrintable(fills));
}

// With MQTT updates on, a change made elsewhere lights the refresh button;
// pressing it reloads and puts the button back.
void tst_MainWindow::changeAlertUntilRefresh()
{
    if (!mapTestSkipReason().isEmpty())
        QSKIP(qPrintable(mapTestSkipReason() + " (the client's broker port is fixed)"));
    QTemporaryDir dir;
    const QString pki = dir.filePath("pki");
    const QString user = m_session.backend().value("BACKEND_ADMIN_USER");
    QVERIFY(Fixtures::makePki(pki, {user}));
    BrokerFixture broker(dir.filePath("broker"));
    QVERIFY(broker.start(8883, pki));
    {
        auto settings = SharedSettings::open();
        settings->setValue(SharedSettings::kMqttUpdate, true);
        settings->setValue(SharedSettings::kCaFile, pki + "/ca.crt");
        settings->setValue(SharedSettings::accountKey(user, SharedSettings::kCertFile), pki + "/" + user + ".crt");
        settings->setValue(SharedSettings::accountKey(user, SharedSettings::kKeyFile), pki + "/" + user + ".key");
        UserSettings::open()->setValue(UserSettings::kMqttBrokerHost, "localhost");
    }
    const auto mqttOff = qScopeGuard([this]() {
        // The listener goes before the broker does.
        delete m_pWindow;
        m_pWindow = nullptr;
        SharedSettings::open()->setValue(SharedSettings::kMqttUpdate, false);
        UserSettings::open()->remove(UserSettings::kMqttBrokerHost);
    });
    delete m_pWindow;
    init();
    auto *refresh = child<QPushButton>("pushButtonRefreshContent");
    QCOMPARE(refresh->styleSheet(), BUTTON_STYLE_DISABLED);

    // Another account (22) changed VPN 1 of organisation 1.
    QVERIFY(publishRetained(broker, "org1/changelog", "22,vpn/1,UPDATE,"));
    QTRY_COMPARE_WITH_TIMEOUT(refresh->styleSheet(), BUTTON_STYLE_ENABLED, 10000);
    QCOMPARE(imageOf(refresh->icon()), imageOf(QIcon(":/images/refresh_alert.png")));
    QVERIFY(m_pWindow->messages.isEmpty());

    refresh->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->messages.contains("Success|Content refreshed"), 15000);
    QCOMPARE(refresh->styleSheet(), BUTTON_STYLE_DISABLED);
    QCOMPARE(imageOf(refresh->icon()), imageOf(QIcon(":/images/refresh.png")));
    QVERIFY(refresh->isEnabled());
}

// Without MQTT the window asks for the VPN status at start and then every
// ten seconds: a status that changes on the backend shows up by itself.
void tst_MainWindow::statusPolledWithoutMqtt()
{
    const auto polled = [this]() {
        for (const QJsonValue &entry : m_session.backend().requests()) {
            if (entry.toObject().value("path").toString() == "vpn/status")
                return true;
        }
        return false;
    };
    // The poll at start has been answered with the statuses as they were.
    QTRY_VERIFY_WITH_TIMEOUT(polled(), 5000);
    const auto warehouse = []() {
        auto *gateway = qobject_cast<GatewayObject *>(DataManager::instance()->GetObject(ObjectGateway, 12));
        return gateway ? gateway->GetStatus() : -1;
    };
    QTRY_COMPARE(warehouse(), int(StatusDisconnected));

    const auto setWarehouse = [this](const QString &p_sStatus) {
        return m_session.backend().control("POST", "status", {{"acc_id", 12}, {"status", p_sStatus}}).contains("acc_id");
    };
    const auto restore = qScopeGuard([setWarehouse]() { setWarehouse("DISCONNECTED"); });
    QVERIFY(setWarehouse("CONNECTING"));
    QTRY_COMPARE_WITH_TIMEOUT(warehouse(), int(StatusConnecting), 15000);
}

// Choosing a VPN turns the connect button on only for a VPN the user is a
// member of (anna is none of SERVICE-DESK's).
void tst_MainWindow::connectButtonOnlyForMemberVpns()
{
    auto *button = child<QPushButton>("pushButtonConnection");
    button->setEnabled(false);
    chooseVpn(3);
    QCOMPARE(DataManager::instance()->GetCurrentVpnId(), 3);
    QVERIFY(!button->isEnabled());
    chooseVpn(2);
    QVERIFY(button->isEnabled());
}

using VpnIds = QList<int>;

// A refresh whose list no longer holds some VPNs: the current VPN keeps its
// row wherever that is now; when it is gone, the row at its old place (never
// a header) is shown, and the store's current VPN is the one shown.
void tst_MainWindow::refillAfterVpnsWentAway_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<VpnIds>("gone");
    QTest::addColumn<QString>("shown");
    // Before: [Kervale] PLANT-NORTH=1 PLANT-SOUTH=2 SERVICE-DESK=3 [Nordwerk] GRID-EAST=4
    QTest::newRow("a VPN before the current one") << 2 << VpnIds{1} << "PLANT-SOUTH=2";
    QTest::newRow("the old row is now a header") << 3 << VpnIds{1} << "SERVICE-DESK=3";
    QTest::newRow("the current VPN") << 2 << VpnIds{2} << "SERVICE-DESK=3";
    QTest::newRow("the current VPN, a header in its place") << 3 << VpnIds{3} << "PLANT-SOUTH=2";
    QTest::newRow("the current VPN, its row past the end") << 4 << VpnIds{4} << "SERVICE-DESK=3";
    QTest::newRow("all VPNs before it") << 3 << VpnIds{1, 2} << "SERVICE-DESK=3";
}

void tst_MainWindow::refillAfterVpnsWentAway()
{
    QFETCH(int, current);
    QFETCH(VpnIds, gone);
    QFETCH(QString, shown);

    chooseVpn(current);
    QCOMPARE(DataManager::instance()->GetCurrentVpnId(), current);
    const QJsonObject all = BackendSession::get(QStringLiteral("vpn?include=gw,user"));
    QVERIFY(!all.isEmpty());
    QJsonArray kept;
    for (const QJsonValue &vpn : all.value("data").toArray()) {
        if (!gone.contains(vpn.toObject().value("idvpn").toInt()))
            kept.append(vpn);
    }
    DataManager::instance()->LoadVpnData(QJsonObject{{"data", kept}});
    m_pWindow->fillVpnList();

    auto *combo = child<QComboBox>("comboBoxVpn");
    const QString row = combo->currentText() + "=" + combo->currentData(Qt::UserRole).toString();
    DataManager::instance()->LoadVpnData(all);
    QCOMPARE(row, shown);
    QCOMPARE(QString::number(DataManager::instance()->GetCurrentVpnId()), shown.section('=', 1));
}

void tst_MainWindow::connectionControls_data()
{
    QTest::addColumn<ConnectionStatus>("status");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("message");
    QTest::addColumn<QString>("icon");

    const QString white = ":/images/logo_ico_64x64_White.png";
    const QString yellow = ":/images/logo_ico_64x64_Yellow.png";
    const QString green = ":/images/logo_ico_64x64_Green.png";
    const QString busy = ConnectionControls::kStyleBusy;
    auto status = [](bool p_boService, int p_iVpn, int p_iVpnId, int p_iPptp = 0, int p_iGw = -1) {
        ConnectionStatus s;
        s.serviceConnected = p_boService;
        s.vpnStatus = p_iVpn;
        s.vpnId = p_iVpnId;
        s.pptpStatus = p_iPptp;
        s.pptpGwId = p_iGw;
        return s;
    };
    // Each row is shown after the base state "Disconnected"; an unchanged
    // column keeps the base's value.
    QTest::newRow("service down") << status(false, 0, -1) << "Connect" << false << STYLE_STATE_GREY
                                  << "Service disconnected" << true << white;
    QTest::newRow("disconnected") << status(true, 0, -1) << "Connect" << true << STYLE_STATE_RED << "Disconnected"
                                  << true << white;
    QTest::newRow("connecting") << status(true, 1, 1) << "Abort" << true << busy << "Connecting to\nPLANT-NORTH"
                                << false << yellow;
    QTest::newRow("connecting, unknown VPN") << status(true, 1, 77) << "Abort" << true << busy
                                             << "Connecting to\nunknown network" << false << yellow;
    QTest::newRow("disconnecting") << status(true, 3, 2) << "Abort" << true << busy
                                   << "Disconnecting from\nPLANT-SOUTH" << false << yellow;
    QTest::newRow("connected") << status(true, 2, 1) << "Disconnect" << true << STYLE_STATE_GREEN
                               << "Connected to\nPLANT-NORTH" << true << green;
    QTest::newRow("connected, PPTP without gateway") << status(true, 2, 1, 2, -1) << "Disconnect" << true
                                                     << STYLE_STATE_GREEN << "Connected to\nPLANT-NORTH" << true
                                                     << green;
    QTest::newRow("PPTP connecting") << status(true, 2, 1, 1, 11) << "Abort" << true << busy
                                     << "Connecting to\nNorth Plant Line 1" << false << green;
    QTest::newRow("PPTP connected") << status(true, 2, 1, 2, 11) << "Disconnect" << true << STYLE_STATE_GREEN
                                    << "Connected to\nNorth Plant Line 1" << true << green;
    QTest::newRow("PPTP disconnecting") << status(true, 2, 1, 3, 12) << "Abort" << true << busy
                                        << "Disconnecting from\nWarehouse" << false << green;
    QTest::newRow("PPTP error") << status(true, 2, 1, 4, 11) << "Abort" << true << ConnectionControls::kStyleError
                                << "North Plant Line 1 connection error" << false << green;
    QTest::newRow("PPTP error, unknown gateway") << status(true, 2, 1, 4, 99) << "Abort" << true
                                                 << ConnectionControls::kStyleError << "? connection error" << false
                                                 << green;
    QTest::newRow("PPTP state out of range") << status(true, 2, 1, 9, 11) << "Connect" << true << STYLE_STATE_RED
                                             << "Disconnected" << false << green;
    QTest::newRow("VPN error") << status(true, 4, 1) << "Disconnect" << true << STYLE_STATE_RED << "Disconnected"
                               << false << yellow;
    QTest::newRow("VPN state out of range") << status(true, 6, 1) << "Disconnect" << true << STYLE_STATE_RED
                                            << "Disconnected" << false << white;
}

void tst_MainWindow::connectionControls()
{
    QFETCH(ConnectionStatus, status);
    QFETCH(QString, button);
    QFETCH(bool, enabled);
    QFETCH(QString, style);
    QFETCH(QString, label);
    QFETCH(bool, message);
    QFETCH(QString, icon);

    ConnectionStatus base;
    base.serviceConnected = true;
    m_pWindow->showConnectionStatus(base);
    m_pWindow->messages.clear();

    m_pWindow->showConnectionStatus(status);
    auto *pushButton = child<QPushButton>("pushButtonConnection");
    auto *state = child<QLabel>("Status");
    QCOMPARE(pushButton->text(), button);
    QCOMPARE(pushButton->isEnabled(), enabled);
    QCOMPARE(state->styleSheet(), style);
    QCOMPARE(state->text(), label);
    QCOMPARE(m_pWindow->messages, message ? QStringList{"TESSAL|" + label} : QStringList());
    QVERIFY(!QPixmap(icon).isNull());
    QCOMPARE(imageOf(m_pWindow->trayIcon()->icon()), imageOf(QIcon(icon)));
    // The store learns which VPN is up (only while the service is reachable).
    const int connected = status.serviceConnected && status.vpnStatus == LinkConnected ? status.vpnId : -1;
    QCOMPARE(DataManager::instance()->ConnectedVpnId(), connected);
    // The pages that show the link get every snapshot.
    QVERIFY(FakePage::journal().contains(QStringLiteral("widgetPageConnections.updateStatus(vpn%1=%2)")
                                             .arg(status.vpnId)
                                             .arg(status.vpnStatus)));
}

// A state change reported with the service down changes the button and the
// label, but leaves the tray icon, its menu and the store's connected VPN.
void tst_MainWindow::serviceDownKeepsTrayAndConnectedVpn()
{
    ConnectionStatus up;
    up.serviceConnected = true;
    up.vpnId = 1;
    up.vpnStatus = LinkConnected;
    m_pWindow->showConnectionStatus(up);
    const QImage icon = imageOf(m_pWindow->trayIcon()->icon());
    QCOMPARE(DataManager::instance()->ConnectedVpnId(), 1);
    QAction *checked = m_pWindow->trayMenu()->actions().first()->menu()->actions().first();
    QCOMPARE(checked->text(), QString("PLANT-NORTH"));
    QVERIFY(!checked->icon().isNull());

    ConnectionStatus down;
    m_pWindow->showConnectionStatus(down);
    QCOMPARE(child<QLabel>("Status")->text(), QString("Service disconnected"));
    QCOMPARE(imageOf(m_pWindow->trayIcon()->icon()), icon);
    QCOMPARE(DataManager::instance()->ConnectedVpnId(), 1);
    QCOMPARE(m_pWindow->trayMenu()->actions().first()->menu()->actions().first(), checked);
    DataManager::instance()->SetConnectedVpnId(-1);
}

void tst_MainWindow::pageRule_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("requests");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("previous");
    QTest::newRow("previous") << 0 << QList<int>{PAGE_PREVIOUS} << int(PAGE_MAP) << 0;
    QTest::newRow("previous twice") << 0 << QList<int>{PAGE_PREVIOUS, PAGE_PREVIOUS} << 0 << int(PAGE_MAP);
    QTest::newRow("a page") << 1 << QList<int>{7} << 7 << 1;
    QTest::newRow("connections only from the menu") << 1 << QList<int>{PAGE_CONNECTIONS} << 1 << 1;
    QTest::newRow("unknown number") << 6 << QList<int>{42} << 6 << 6;
    QTest::newRow("from the menu") << 6 << QList<int>{PAGE_FROM_MENU} << int(PAGE_MAP) << 6;
}

void tst_MainWindow::pageRule()
{
    QFETCH(int, start);
    QFETCH(QList<int>, requests);
    QFETCH(int, page);
    QFETCH(int, previous);
    // The window shows the map after init; the start page comes after it.
    m_pWindow->SwitchToPage(start);
    for (int request : requests)
        m_pWindow->SwitchToPage(request);
    QCOMPARE(currentPage(), page);
    QCOMPARE(m_pWindow->previousPage(), previous);

    // With CONNECTIONS the current side-menu item, 100 shows page 10.
    child<QListWidget>("listWidget")->setCurrentRow(1);
    QCOMPARE(currentPage(), int(PAGE_CONNECTIONS));
    m_pWindow->SwitchToPage(3);
    m_pWindow->SwitchToPage();
    QCOMPARE(currentPage(), int(PAGE_CONNECTIONS));
}

void tst_MainWindow::editorsReturnWhereTheyCameFrom()
{
    // Opened from the connections page and cancelled: back to it.
    child<QListWidget>("listWidget")->setCurrentRow(1);
    QCOMPARE(currentPage(), int(PAGE_CONNECTIONS));
    emit m_pConnections->sigEditDevice(nullptr);
    QCOMPARE(currentPage(), int(PAGE_EDITOR_DEV));
    QVERIFY(FakePage::journal().contains("widgetEditorDev.fillEditor(null,1)"));
    emit m_pDevEditor->ChangePageRequest(PAGE_PREVIOUS);
    QCOMPARE(currentPage(), int(PAGE_CONNECTIONS));

    // A saved device: back to the list, which is refilled.
    child<QListWidget>("listWidget")->setCurrentRow(2);
    emit m_pDevices->sigEditDevice(nullptr);
    FakePage::journal().clear();
    emit m_pDevEditor->DevChanged();
    QCOMPARE(currentPage(), int(PAGE_DEVICES));
    QCOMPARE(FakePage::journal(), QStringList({"widgetPageConnections.fillContent(1)", "widgetPageDevice.fillContent(1)"}));

    // A saved user always ends on the users page.
    child<QListWidget>("listWidget")->setCurrentRow(0);
    emit m_pUsers->sigEditUser(nullptr);
    QCOMPARE(currentPage(), int(PAGE_EDITOR_USER));
    emit m_pUserEditor->UserChanged();
    QCOMPARE(currentPage(), int(PAGE_USERS));
    QCOMPARE(m_pWindow->previousPage(), int(PAGE_EDITOR_USER));

    // While the subnet editor is shown, a refill updates its gateway list.
    emit m_pConnections->sigEditNetwork(nullptr);
    FakePage::journal().clear();
    m_pWindow->fillContent();
    QCOMPARE(FakePage::journal().last(), QString("widgetEditorNet.fillGatewayList(1)"));
}

// What a saved object refills: the pages, in order and with the switch's
// show-all flag, then the page shown (the one the editor was opened from,
// or the users page). The map first learns the selector's row.
void tst_MainWindow::editorChangeRefillsItsPages_data()
{
    QTest::addColumn<WindowAction>("change");
    QTest::addColumn<int>("openPage");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("shown");
    const QString map = "widgetPageMap.vpnChanged(1)";
    const WindowAction subnet = [](tst_MainWindow *p_pTest) { emit p_pTest->m_pNetEditor->NetworkChanged(); };
    const WindowAction user = [](tst_MainWindow *p_pTest) { emit p_pTest->m_pUserEditor->UserChanged(); };
    const WindowAction gateway = [](tst_MainWindow *p_pTest) { emit p_pTest->m_pGwEditor->GwChanged(); };
    const WindowAction device = [](tst_MainWindow *p_pTest) { emit p_pTest->m_pDevEditor->DevChanged(); };
    const WindowAction mapOnly = [](tst_MainWindow *p_pTest) { p_pTest->m_pWindow->refreshMapView(); };
    QTest::newRow("subnet saved")
        << subnet << int(PAGE_EDITOR_NET)
        << QStringList{"widgetPageNetwork.fillContent(0)", "widgetPageConnections.fillContent(0)"}
        << int(PAGE_CONNECTIONS);
    QTest::newRow("user saved") << user << int(PAGE_EDITOR_USER) << QStringList{"widgetPageUser.fillContent(0)"}
                                << int(PAGE_USERS);
    QTest::newRow("gateway saved")
        << gateway << int(PAGE_EDITOR_GW)
        << QStringList{"widgetPageDevice.fillContent(0)",  "widgetPageNetwork.fillContent(0)",
                       "widgetPageConnections.fillContent(0)", "widgetPageGateway.fillContent(0)",
                       map, "widgetPageMap.fillContent(0)"}
        << int(PAGE_CONNECTIONS);
    QTest::newRow("device saved")
        << device << int(PAGE_EDITOR_DEV)
        << QStringList{"widgetPageConnections.fillContent(0)", "widgetPageDevice.fillContent(0)"}
        << int(PAGE_CONNECTIONS);
    QTest::newRow("map refilled") << mapOnly << int(PAGE_EDITOR_GW)
                                  << QStringList{map, "widgetPageMap.fillContent(0)"} << int(PAGE_EDITOR_GW);
}

void tst_MainWindow::editorChangeRefillsItsPages()
{
    QFETCH(WindowAction, change);
    QFETCH(int, openPage);
    connect(m_pMap, &FakePageMap::vpnChanged, m_pMap,
            [](int p_iRow) { FakePage::journal() << QStringLiteral("widgetPageMap.vpnChanged(%1)").arg(p_iRow); });
    child<QCheckBox>("checkBoxOrgVpn")->setChecked(false);
    child<QListWidget>("listWidget")->setCurrentRow(1); // CONNECTIONS
    m_pWindow->SwitchToPage(openPage);
    FakePage::journal().clear();

    change(this);
    QTEST(FakePage::journal(), "calls");
    QTEST(currentPage(), "shown");
}

// A list page asks its question itself; the window only lets the editor
// send the delete, and stays on the page.
void tst_MainWindow::deleteRuleLetsTheEditorSend()
{
    child<QListWidget>("listWidget")->setCurrentRow(2);
    QObject dummy;
    emit m_pDevices->sigDeleteDevice(reinterpret_cast<DeviceObject *>(&dummy));
    QCOMPARE(FakePage::journal(), QStringList({"widgetEditorDev.deleteDevice(obj)"}));
    QCOMPARE(currentPage(), int(PAGE_DEVICES));
    QCOMPARE(m_pWindow->previousPage(), int(PAGE_DEVICES));
}

void tst_MainWindow::bringUp(int p_iVpnId, int p_iGwId)
{
    // The service reports a VPN that is already up; the state machine then
    // asks for the PPTP link.
    const QString name = QString::number(p_iVpnId);
    m_session.service().send("<<STATE, [CONNECTED], " + name);
    QTRY_COMPARE(m_pWindow->lastConnectionStatus().vpnStatus, int(LinkConnected));
    QVERIFY(m_session.answer("pptpstatus", p_iGwId > 0 ? "OK, Connected, " + QString::number(p_iGwId)
                                                       : QString("OK, Disconnected, ")));
    if (p_iGwId > 0)
        QTRY_COMPARE(m_pWindow->lastConnectionStatus().pptpStatus, int(LinkConnected));
    QCOMPARE(child<QPushButton>("pushButtonConnection")->text(), QString("Disconnect"));
}

void tst_MainWindow::pptpHangUpNeverEndsTheVpn_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("gateway");
    QTest::newRow("gateways page, gateway 11") << "gateways" << 11;
    QTest::newRow("gateways page, gateway id 0") << "gateways" << 0;
    QTest::newRow("connections page, gateway id 0") << "connections" << 0;
}

void tst_MainWindow::pptpHangUpNeverEndsTheVpn()
{
    QFETCH(QString, page);
    QFETCH(int, gateway);
    bringUp(1, 11);
    m_session.service().take();
    if (page == "gateways")
        emit m_pGateways->sigGwPpptDisconnectRequest(gateway);
    else
        emit m_pConnections->sigGwPpptDisconnectRequest(gateway);
    QVERIFY(m_session.answer("pptpdisconnect"));
    m_session.service().send("<<PPTP, Disconnected, 11");
    QTRY_COMPARE(m_pWindow->lastConnectionStatus().pptpStatus, int(LinkDisconnected));
    QTest::qWait(100);
    QCOMPARE(m_pWindow->lastConnectionStatus().vpnStatus, int(LinkConnected));
    QCOMPARE(m_session.service().received(), QByteArray());
    QVERIFY(m_pWindow->connectionManager()->ActiveStates().contains("STATE_VPN_CONNECTED"));
}

// With a PPTP link up the first press ends only that link; the second one
// ends the VPN.
void tst_MainWindow::connectButtonEndsPptpFirst()
{
    bringUp(1, 11);
    auto *pushButton = child<QPushButton>("pushButtonConnection");
    m_session.service().take();
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QVERIFY(m_session.answer("pptpdisconnect"));
    m_session.service().send("<<PPTP, Disconnected, 11");
    QTRY_COMPARE(m_pWindow->lastConnectionStatus().pptpStatus, int(LinkDisconnected));
    QCOMPARE(pushButton->text(), QString("Disconnect"));
    QCOMPARE(child<QLabel>("Status")->text(), QString("Connected to\nPLANT-NORTH"));

    QTest::mouseClick(pushButton, Qt::LeftButton);
    QVERIFY(m_session.answer("disconnect"));
    m_session.service().send("<<STATE, [DISCONNECTED], 1");
    QTRY_COMPARE(child<QLabel>("Status")->text(), QString("Disconnected"));
    QCOMPARE(pushButton->text(), QString("Connect"));
}

// The tray's VPN entries: another VPN while one is up does nothing, the one
// that is up is disconnected.
void tst_MainWindow::trayVpnActions()
{
    bringUp(1, 0);
    m_session.service().take();
    QMenu *kervale = m_pWindow->trayMenu()->actions().first()->menu();
    QCOMPARE(kervale->actions().at(1)->text(), QString("PLANT-SOUTH"));
    kervale->actions().at(1)->trigger();
    QTest::qWait(200);
    QCOMPARE(m_session.service().received(), QByteArray());

    kervale = m_pWindow->trayMenu()->actions().first()->menu();
    kervale->actions().at(0)->trigger();
    QVERIFY(m_session.answer("disconnect"));
}

// Squeezed to its least width, the window still shows the show-all switch's
// caption whole (the side panel gives way to the pages only down to it).
void tst_MainWindow::narrowWindowKeepsSideTextsWhole()
{
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    m_pWindow->resize(1, m_pWindow->height());
    QTRY_COMPARE(m_pWindow->width(), m_pWindow->minimumSizeHint().width());
    auto *caption = child<QLabel>("labelAll_Selected");
    QVERIFY(caption);
    QTRY_VERIFY2(caption->contentsRect().width() >= caption->fontMetrics().horizontalAdvance(caption->text()),
                 qPrintable(QString("caption %1 px wide, its text %2 px")
                                .arg(caption->contentsRect().width())
                                .arg(caption->fontMetrics().horizontalAdvance(caption->text()))));
}

// Each rebuild of the tray menu replaces the organisation submenus and their
// VPN actions; the old ones must not pile up for the life of the process.
void tst_MainWindow::trayRebuildsLeaveNoOldMenus()
{
    auto objects = [this]() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return QStringLiteral("%1 menus, %2 actions")
            .arg(m_pWindow->findChildren<QMenu *>().size())
            .arg(m_pWindow->findChildren<QAction *>().size());
    };
    m_pWindow->updateTrayMenu();
    const QString once = objects();
    for (int i = 0; i < 100; ++i)
        m_pWindow->updateTrayMenu();
    QCOMPARE(objects(), once);
    QCOMPARE(m_pWindow->trayMenu()->actions().size(), 8);
    QCOMPARE(m_pWindow->trayMenu()->actions().first()->menu()->actions().size(), 2);
}

// No system tray here (offscreen): closing must not leave a process nobody
// can reach, so the window is minimised instead of hidden.
void tst_MainWindow::closeWithoutTrayMinimises()
{
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    QVERIFY(m_pWindow->trayIcon()->isVisible());
    m_pWindow->close();
    QVERIFY(m_pWindow->isVisible());
    QTRY_VERIFY(m_pWindow->isMinimized());
}

// "&Quit" sends "disconnect" and quits only once the service has answered.
void tst_MainWindow::quitSendsDisconnectFirst()
{
    QAction *quit = m_pWindow->trayMenu()->actions().last();
    QCOMPARE(quit->text(), QString("&Quit"));
    QEventLoop loop;
    QTimer::singleShot(0, quit, &QAction::trigger);
    QTimer::singleShot(200, this, [this]() {
        QVERIFY(m_session.service().received().startsWith("disconnect"));
        m_session.service().take();
        m_session.service().send("OK");
    });
    QTimer::singleShot(10000, &loop, [&loop]() { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
}

void tst_MainWindow::singleOrganisationHasNoHeaders()
{
    delete m_pWindow;
    m_pWindow = nullptr;
    QVERIFY(m_session.loginAs(m_session.backend().value("BACKEND_USER"), m_session.backend().value("BACKEND_PASSWORD")));
    init();
    QCOMPARE(selectorRows(), QStringList({"PLANT-NORTH=1"}));
    QCOMPARE(sideMenu(), QStringList({"MAP:9", "CONNECTIONS:10", "DEVICES:0", "NETWORKS:1", "SETTINGS:3"}));
    QStringList entries;
    for (QAction *action : m_pWindow->trayMenu()->actions())
        entries << (action->isSeparator() ? "-" : action->text() + (action->menu() ? "{}" : ""));
    QCOMPARE(entries, QStringList({"PLANT-NORTH", "-", "&Show log", "-", "&About Qt", "-", "&Quit"}));
}

int main(int argc, char *argv[])
{
    // The map page's tile plugin stays on this machine (when root) and
    // keeps its cache here.
    QTemporaryDir cache;
    mapTestSkipReason() = isolateMapTest(cache.path());
    QApplication app(argc, argv);
    tst_MainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
