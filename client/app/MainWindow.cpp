/*
 * Joins the form's widgets, the object store, the connection state machine and the pages, leaving
 * most of the work to helper objects. The constructor builds the helpers, lets the page set add
 * its pages and then opens the store's updates; init() follows once to connect the service client,
 * start the state machine and show the map. A VPN change runs from the selector through ChangeVpn
 * to the store, the side menu and fillContent. A connection change runs through
 * showConnectionStatus to the panel, the store, the tray and the pages. Fills and refills hold the
 * store's updates while pages are rebuilt, so the order of those calls matters.
 */
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "ClientTray.h"
#include "ConnectionPanel.h"
#include "ContentRefresh.h"
#include "DataManager.h"
#include "LogDialog.h"
#include "NativeBackground.h"
#include "PageSwitcher.h"
#include "RestApiManager.h"
#include "SideMenu.h"
#include "SideMenuDelegate.h"
#include "VpnComboBoxDelegate.h"
#include "VpnObject.h"
#include "VpnSelector.h"
#include "VpnTcpClient.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QStandardItemModel>

namespace {

const QString kTrayTitle = QStringLiteral("TESSAL");
// Both times are in milliseconds: a status bar text goes after two seconds, and the connection's
// tray message asks for one.
constexpr int kStatusMessageMs = 2000;
constexpr int kTrayMessageMs = 1000;

} // namespace

MainWindow::MainWindow(QWidget *p_pParent)
    : MainWindow(&MainWindow::realPages, p_pParent)
{
}

MainWindow::MainWindow(const PageSet &p_pages, QWidget *p_pParent)
    : QMainWindow(p_pParent)
    , ui(new Ui::MainWindow)
    , m_tray(this)
    , m_pLogDialog(new LogDialog(nullptr))
{
    ui->setupUi(this);

    ui->pushButtonConnection->setText(QStringLiteral("CONNECT"));
    // Stays disabled until ChangeVpn finds that the user is in the chosen VPN and that the panel's
    // last status has the service connected.
    ui->pushButtonConnection->setEnabled(false);

    m_pSwitcher = std::make_unique<PageSwitcher>(ui->stackedWidget, ui->listWidget);
    m_pVpnSelector = std::make_unique<VpnSelector>(ui->comboBoxVpn, this);
    m_pPanel = std::make_unique<ConnectionPanel>(ui->pushButtonConnection, ui->Status, ui->comboBoxVpn,
                                                 m_connectionManager);
    m_pRefresh = std::make_unique<ContentRefresh>(ui->pushButtonRefreshContent, ui->labelLogo);
    // The selector is refilled before the pages, because fillVpnList may move the store to another
    // VPN and fillContent works on the current one.
    connect(m_pRefresh.get(), &ContentRefresh::vpnListLoaded, this, [this]() {
        fillVpnList();
        fillContent(showAll());
    });
    connect(m_pRefresh.get(), &ContentRefresh::applicationsLoaded, this,
            [this]() { PageCalls::call(m_pages.fillExternalToolEditor); });
    connect(m_pRefresh.get(), &ContentRefresh::trayMessage, this, &MainWindow::showTrayMessage);
    connect(this, &MainWindow::deleteReplay, m_pRefresh.get(), &ContentRefresh::deleteReplay);
    connect(&m_tray, &ClientTray::vpnChosen, this, [this](ObjectId p_iVpnId) { VpnConnect(p_iVpnId); });
    connect(&m_tray, &ClientTray::showLogRequested, m_pLogDialog, &LogDialog::showLogWindow);
    // Brings the window back from either outcome of closeEvent: show() ends the hiding, and the
    // new state replaces a minimised one.
    connect(&m_tray, &ClientTray::windowRequested, this, [this]() {
        show();
        setWindowState(Qt::WindowMaximized);
    });

    ui->label->hide();
    // The side panel gives way to the pages down to its least width, but no
    // further than the show-all switch and its caption need.
    ui->frame->ensurePolished();
    // The caption's need is clamped between the container's own limits. With limits of 200 and
    // 300, a hint of 250 gives 250, while 340 gives 300, so the minimum can't exceed the maximum.
    ui->sideContainer->setMinimumWidth(qBound(ui->sideContainer->minimumWidth(),
                                              ui->frame->minimumSizeHint().width(),
                                              ui->sideContainer->maximumWidth()));

    ui->listWidget->setItemDelegate(new SideMenuDelegate(ui->listWidget));
    connect(ui->listWidget, &QListWidget::currentRowChanged, this, &MainWindow::sideMenuRowChanged);

    // The page set receives this window and may use its form and helpers, so it runs only after
    // they have been built. It also runs before the store's updates are enabled below.
    p_pages(*this);

    connect(ui->pushButtonConnection, &QPushButton::clicked, this, &MainWindow::buttonConnectionClicked);
    connect(ui->checkBoxOrgVpn, &QCheckBox::toggled, this, [this](bool p_boChecked) { fillContent(p_boChecked); });
    connect(DataManager::instance(), &DataManager::StatusUpdated, this, &MainWindow::statusChanged);
    connect(RestApiManager::instance(), &RestApiManager::RestApiReplyError, this,
            &MainWindow::showStatusMessage);
    connect(&m_connectionManager, &ConnectionManager::_ConnectionStatusChanged, this,
            &MainWindow::connectionStatusChanged);

    DataManager::instance()->SetUpdatesEnabled(true);
    // closeEvent may hide the only visible window; without this setting Qt could then end the
    // application while it should go on in the tray.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

MainWindow::~MainWindow()
{
    // The broker listener's thread ends before the window's objects go.
    m_pRefresh.reset();
    // The dialog was created without a parent, so no Qt parent deletes it.
    delete m_pLogDialog;
    // This frees only the struct of widget pointers. The widgets are children of the window and go
    // in the base class destructor, after the members, so helpers that were given widgets are
    // destroyed before them.
    delete ui;
}

void MainWindow::placePage(QWidget *p_pPage, int p_iPage, const char *p_szObjectName)
{
    p_pPage->setObjectName(QString::fromLatin1(p_szObjectName));
    pageContainer(p_iPage)->layout()->addWidget(p_pPage);
}

QWidget *MainWindow::pageContainer(int p_iPage) const
{
    // The page number is used directly as the stack index, so the PAGE_ numbers of hosted pages
    // must match the order of the form's containers. QStackedWidget returns null for an index it
    // doesn't have.
    return ui->stackedWidget->widget(p_iPage);
}

ConnectionStatus MainWindow::lastConnectionStatus() const
{
    return m_pPanel->last();
}

int MainWindow::previousPage() const
{
    return m_pSwitcher->previous();
}

QComboBox *MainWindow::vpnSelector() const
{
    return ui->comboBoxVpn;
}

bool MainWindow::showAll() const
{
    return ui->checkBoxOrgVpn->isChecked();
}

bool MainWindow::isCurrentOrgAdmin() const
{
    // Without a current VPN the user counts as no administrator, so callers need no check of their
    // own.
    VpnObject *vpn = DataManager::instance()->GetCurrentVpn();
    return vpn && vpn->IsOrgAdmin();
}

void MainWindow::deleteSubnetRule(SubnetObject *p_pNet)
{
    // The page on show is remembered before the delete call, as openEditor does before it shows an
    // editor; the two delete rules below keep the same order.
    m_pSwitcher->rememberCurrent();
    PageCalls::call(m_pages.deleteSubnet, p_pNet);
}

void MainWindow::deleteGwRule(GatewayObject *p_pGw)
{
    m_pSwitcher->rememberCurrent();
    PageCalls::call(m_pages.deleteGw, p_pGw);
}

void MainWindow::deleteDeviceRule(DeviceObject *p_pDev)
{
    m_pSwitcher->rememberCurrent();
    PageCalls::call(m_pages.deleteDevice, p_pDev);
}

// Call this once: the connections aren't unique, so a second call would make the handlers run
// twice for one signal. They are made before the state machine and the refresh start, so that
// messages sent during the start are not missed.
void MainWindow::init()
{
    VpnTcpClient *client = VpnTcpClient::instance();
    connect(client, &VpnTcpClient::LoadDataSucceful, this, &MainWindow::sendConnectCommand);
    connect(client, &VpnTcpClient::VpnLogEvent, this, &MainWindow::showStatusMessage);
    connect(client, &VpnTcpClient::VpnStateEvent, this, &MainWindow::showIconMessage);
    // A command the client would not send (no trusted service, an argument
    // that would break the protocol) and a PPTP dial without an account are
    // told in the status bar, like the service's log lines.
    connect(client, &VpnTcpClient::CommandRefused, this,
            [this](const QString &, const QString &p_sMsg) { showStatusMessage(p_sMsg); });
    connect(&m_connectionManager, &ConnectionManager::ConnectionError, this, &MainWindow::showStatusMessage);

    m_connectionManager.Start(false);

    fillVpnList();
    // fillVpnList has left the index handler connected, so an index change caused by setting the
    // model goes through ChangeVpn like a choice by the user.
    ui->comboBoxVpn->setModel(m_pVpnSelector->model());
    ui->comboBoxVpn->setItemDelegate(new VpnComboBoxDelegate(ui->comboBoxVpn));

    m_pRefresh->start();

    m_pSwitcher->rememberCurrent();
    m_pSwitcher->show(PAGE_MAP);
}

void MainWindow::fillSideMenu(bool p_boAdmin)
{
    SideMenu::fill(ui->listWidget, p_boAdmin);
}

void MainWindow::sideMenuRowChanged()
{
    SwitchToPage(PAGE_FROM_MENU);
}

void MainWindow::SwitchToPage(int p_iPageNum)
{
    m_pSwitcher->switchTo(p_iPageNum);
}

void MainWindow::fillContent(bool p_boShowOrg)
{
    DataManager *store = DataManager::instance();
    store->SetUpdatesEnabled(false);

    // The tray is handled before the check for a current VPN, so it is updated and shown even when
    // there is none. closeEvent hides the window only while this icon is visible.
    updateTrayMenu();
    m_tray.icon()->setToolTip(windowTitle());
    m_tray.icon()->setVisible(true);

    if (!store->GetCurrentVpn())
        return; // the gate opens again with the next fill that has a VPN
    m_pages.fillAll(p_boShowOrg, isCurrentOrgAdmin(), m_pSwitcher->current());
    store->SetUpdatesEnabled(true);
}

template <class Object>
void MainWindow::openEditor(const std::function<void(Object *)> &p_fill, Object *p_pObject, int p_iPage)
{
    // An empty function means the editor isn't there: the current page stays and nothing is
    // remembered. Otherwise the editor is filled before its page is shown, so the previous
    // object's values don't appear first.
    if (!p_fill)
        return;
    p_fill(p_pObject);
    m_pSwitcher->rememberCurrent();
    m_pSwitcher->show(p_iPage);
}

void MainWindow::EditNetwork(SubnetObject *p_pNet)
{
    openEditor(m_pages.editNetwork, p_pNet, PAGE_EDITOR_NET);
}

void MainWindow::EditUser(UserObject *p_pUser)
{
    openEditor(m_pages.editUser, p_pUser, PAGE_EDITOR_USER);
}

void MainWindow::EditGateway(GatewayObject *p_pGw)
{
    openEditor(m_pages.editGateway, p_pGw, PAGE_EDITOR_GW);
}

void MainWindow::EditDevice(DeviceObject *p_pDev)
{
    openEditor(m_pages.editDevice, p_pDev, PAGE_EDITOR_DEV);
}

void MainWindow::refill(const PageCalls::Refill &p_refill)
{
    // Two separate questions: whether the pages to refill exist, and whether the page switch
    // should happen without them. If the pages are absent but showWithoutPages is set, the refill
    // is skipped and only the switch is made.
    const bool ready = m_pages.hasPagesOf(p_refill);
    if (!ready && !p_refill.showWithoutPages)
        return;
    DataManager::instance()->SetUpdatesEnabled(false);
    if (ready)
        m_pages.refill(p_refill, showAll(), ui->comboBoxVpn->currentIndex());
    if (p_refill.show != PageCalls::kShowNoPage)
        SwitchToPage(p_refill.show);
    DataManager::instance()->SetUpdatesEnabled(true);
}

void MainWindow::refreshNetworkView() { refill(PageCalls::kNetworkChanged); }
void MainWindow::refreshUserView() { refill(PageCalls::kUserChanged); }
void MainWindow::refreshGwView() { refill(PageCalls::kGatewayChanged); }
void MainWindow::refreshDeviceView() { refill(PageCalls::kDeviceChanged); }
void MainWindow::refreshMapView() { refill(PageCalls::kMapChanged); }

void MainWindow::statusChanged()
{
    if (DataManager::instance()->GetCurrentVpn())
        m_pages.updateAll(m_connectionManager.GetStatus(), showAll(), isCurrentOrgAdmin());
}

void MainWindow::GetApplicationsActions() { m_pRefresh->requestApplications(); }
void MainWindow::RefreshActionReply(RestApiReply *p_pReply) { m_pRefresh->applicationsReply(p_pReply); }
void MainWindow::RefreshContent() { m_pRefresh->refresh(); }
void MainWindow::RefreshRestReply(RestApiReply *p_pReply) { m_pRefresh->vpnListReply(p_pReply); }
void MainWindow::OnDataStatusTimerFired() { m_pRefresh->pollStatus(); }

void MainWindow::closeEvent(QCloseEvent *p_pEvent)
{
    // The client goes on in the tray. Without a tray to come back from, the
    // window is only minimised, so the process never runs unreachable.
    if (m_tray.icon()->isVisible() && QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
    // Ignored in both cases, since an accepted close event would let Qt close the window after the
    // choice made above.
    p_pEvent->ignore();
}

void MainWindow::showEvent(QShowEvent *p_pEvent)
{
    // Shown after login, the window takes a while to paint itself (the
    // pages fill first): until then it shows a plain background, not what
    // was on the screen.
    if (!m_boNativeBackground && windowHandle()) {
        new NativeBackground(windowHandle(), palette().color(QPalette::Window));
        // windowHandle() is null until the native window exists. The flag is set only once the
        // background is installed, so a show without a handle leaves the work to a later one.
        m_boNativeBackground = true;
    }
    QMainWindow::showEvent(p_pEvent);
}

void MainWindow::showTrayMessage(const QString &p_sTitle, const QString &p_sText,
                                 QSystemTrayIcon::MessageIcon p_icon, const QIcon &p_custom, int p_iMs)
{
    m_tray.showMessage(p_sTitle, p_sText, p_icon, p_custom, p_iMs);
}

// --- The VPN selector and the connection ----------------------------------

void MainWindow::fillVpnList()
{
    QComboBox *combo = ui->comboBoxVpn;
    // The handler is off while the entries are replaced, otherwise index changes during the refill
    // would each switch the VPN. Disconnecting before connecting also keeps a single connection
    // however often this runs.
    disconnect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MainWindow::comboBoxVpnChanged);
    const ObjectId goneTo = m_pVpnSelector->refill();
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MainWindow::comboBoxVpnChanged);
    // A negative id means that no change of VPN is needed; zero and above is the VPN to move to,
    // handled here because the handler was off.
    if (goneTo >= 0)
        ChangeVpn(goneTo);
}

void MainWindow::comboBoxVpnChanged(int)
{
    // The index is not used: -1 makes ChangeVpn read the id from the selected entry's data.
    ChangeVpn(-1);
}

void MainWindow::ChangeVpn(ObjectId p_iVpnId)
{
    DataManager *store = DataManager::instance();
    // An id of 7 is taken as it is, while -1 takes the selected entry's id. With nothing selected,
    // the empty data converts to 0.
    const ObjectId vpnId = p_iVpnId >= 0 ? p_iVpnId : ui->comboBoxVpn->currentData(Qt::UserRole).toLongLong();
    // Read before SetCurrentVpn replaces it. Going from 7 to 9 rebuilds the menu for the new role
    // and shows the map; choosing 7 again only refills the content and keeps the page.
    const ObjectId before = store->GetCurrentVpn() ? store->GetCurrentVpn()->GetId() : -1;
    if (store->SetCurrentVpn(vpnId)) {
        if (vpnId != before) {
            fillSideMenu(isCurrentOrgAdmin());
            m_pSwitcher->rememberCurrent();
            // Comes after the menu is filled, because a row change during the fill would itself
            // switch pages through sideMenuRowChanged.
            m_pSwitcher->show(PAGE_MAP);
        }
        fillContent(showAll());
    }
    // Checked even when the store refused the change. For a VPN the user isn't in, the button
    // keeps its present state.
    if (store->IsUserInVpn(vpnId))
        ui->pushButtonConnection->setEnabled(m_pPanel->last().serviceConnected);
}

void MainWindow::buttonConnectionClicked()
{
    m_pPanel->press();
}

void MainWindow::VpnConnect(ObjectId p_iVpnId)
{
    m_pPanel->choose(p_iVpnId);
}

void MainWindow::connectionStatusChanged()
{
    showConnectionStatus(m_connectionManager.GetStatus());
}

void MainWindow::showConnectionStatus(const ConnectionStatus &p_status)
{
    qDebug().nospace() << "connectionStatusChanged: " << p_status.vpnStatus << "," << p_status.pptpStatus;

    // The panel takes the status first: the message text is read from the label afterwards, and
    // updateTrayMenu below uses the panel's last status.
    if (m_pPanel->show(p_status))
        showTrayMessage(kTrayTitle, ui->Status->text(), QSystemTrayIcon::Information, QIcon(), kTrayMessageMs);

    // Without the service, the store's connected VPN and the tray menu stay as they were. With it,
    // a connected link to VPN 5 gives 5 and any other link state gives -1; the store is called
    // only when that differs from what it holds.
    if (p_status.serviceConnected) {
        DataManager *store = DataManager::instance();
        const ObjectId connected = p_status.vpnStatus == LinkConnected ? p_status.vpnId : -1;
        if (store->ConnectedVpnId() != connected)
            store->SetConnectedVpnId(connected);
        updateTrayMenu();
    }

    // Outside the condition above, so the pages also learn that the service is gone.
    m_pages.showLink(p_status);
}

void MainWindow::updateTrayMenu()
{
    m_tray.update(m_pPanel->last());
}

void MainWindow::showStatusMessage(QString l_sMsg)
{
    statusBar()->showMessage(l_sMsg, kStatusMessageMs);
}

// Only logs the text; the state shown in the window comes through connectionStatusChanged.
void MainWindow::showIconMessage(int p_iState, QString p_sMessage)
{
    Q_UNUSED(p_iState)
    qDebug().noquote() << "showIconMessage " << p_sMessage;
}

// The path of the first connect, used before the state machine has shown a
// state: only while the button still reads "CONNECT".
void MainWindow::sendConnectCommand()
{
    if (m_pPanel->beforeFirstState())
        VpnTcpClient::instance()->VpnConnect(RestApiManager::instance()->GetUserName(), QString());
}

void MainWindow::VpnConfig(QString p_sCfg)
{
    // A profile may hold key material: only its size is logged.
    qInfo() << "VPN profile received," << p_sCfg.count(QLatin1Char('\n')) << "lines";
    // Once the panel has shown a state, the profile is logged but not loaded. The count above is
    // of line breaks, so three lines without a final break are logged as 2.
    if (m_pPanel->beforeFirstState())
        VpnTcpClient::instance()->LoadCfgData(p_sCfg);
}
