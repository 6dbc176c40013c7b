#pragma once

#include "ClientTray.h"
#include "ConnectionManager.h"
#include "ConnectionStatus.h"
#include "ObjectType.h"
#include "PageCalls.h"
#include "PageNumbers.h"

#include <QMainWindow>
#include <QIcon>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class ConnectionPanel;
class ContentRefresh;
class DeviceObject;
class GatewayObject;
class LogDialog;
class PageSwitcher;
class QComboBox;
class QMenu;
class RestApiReply;
class SubnetObject;
class UserObject;
class VpnSelector;

namespace Ui {
class MainWindow;
}

// The client's one window: the side panel with the VPN selector, the connect
// button and state label, the side menu, the show-all switch and the refresh
// button; the page stack on the right. It hosts every page and editor and
// wires them to each other, to the connection state machine and to the units
// that do the work beside it: PageCalls (what the window asks of its pages,
// and when), PageSwitcher (the page rule), SideMenu, VpnSelector,
// ConnectionPanel, ClientTray and ContentRefresh.
//
// Pages and editors come in through a page set: a function that creates
// them and wires each with the template of MainWindowWiring.h that belongs to
// it. The program's set is realPages() (MainWindowPages.cpp); tests give
// stand-ins. A page that is not there is skipped wherever the window would
// use it.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY(MainWindow)
public:
    using PageSet = std::function<void(MainWindow &p_window)>;
    // The program's pages and editors.
    static void realPages(MainWindow &p_window);

    explicit MainWindow(QWidget *p_pParent = nullptr);
    explicit MainWindow(const PageSet &p_pages, QWidget *p_pParent = nullptr);
    ~MainWindow() override;

    // The container of the page stack that holds the page of that number.
    QWidget *pageContainer(int p_iPage) const;

    void init();
    void fillSideMenu(bool p_boAdmin);
    void fillVpnList();
    void updateTrayMenu();

    // Shows a connection snapshot: button, state label, tray icon, menu and
    // message, the store's connected VPN, the pages that show the link.
    void showConnectionStatus(const ConnectionStatus &p_status);
    ConnectionStatus lastConnectionStatus() const;
    ConnectionManager *connectionManager() { return &m_connectionManager; }
    QSystemTrayIcon *trayIcon() { return m_tray.icon(); }
    QMenu *trayMenu() const { return m_tray.menu(); }
    int previousPage() const;

    // Wiring of each page and editor; see MainWindowWiring.h.
    template <class Page> void wirePageDevice(Page *p_pPage);
    template <class Page> void wirePageNetworks(Page *p_pPage);
    template <class Page> void wirePageUsers(Page *p_pPage);
    template <class Page> void wirePageSettings(Page *p_pPage);
    template <class Page> void wirePageGateways(Page *p_pPage);
    template <class Page> void wirePageMap(Page *p_pPage);
    template <class Page> void wirePageConnections(Page *p_pPage);
    template <class Editor> void wireNetworkEditor(Editor *p_pEditor);
    template <class Editor> void wireUserEditor(Editor *p_pEditor);
    template <class Editor> void wireGwEditor(Editor *p_pEditor);
    template <class Editor> void wireDevEditor(Editor *p_pEditor);

public slots:
    void fillContent(bool p_boShowOrg = true);
    void SwitchToPage(int p_iPageNum = PAGE_FROM_MENU);
    void EditNetwork(SubnetObject *p_pNet);
    void refreshNetworkView();
    void EditUser(UserObject *p_pUser);
    void refreshUserView();
    void EditGateway(GatewayObject *p_pGw);
    void refreshGwView();
    void EditDevice(DeviceObject *p_pDev);
    void refreshDeviceView();
    void refreshMapView();
    void showIconMessage(int p_iState, QString p_sMessage);
    void ChangeVpn(ObjectId p_iVpnId = -1);
    void comboBoxVpnChanged(int p_iIndex);
    void connectionStatusChanged();
    void buttonConnectionClicked();
    void sendConnectCommand();
    void showStatusMessage(QString l_sMsg);
    void statusChanged();
    void VpnConnect(ObjectId p_iVpnId = -1);
    void VpnConfig(QString p_sCfg);
    void GetApplicationsActions();
    void RefreshContent();
    // The answers to the refresh's VPN list and applications requests.
    void RefreshRestReply(RestApiReply *p_pReply);
    void RefreshActionReply(RestApiReply *p_pReply);
    void OnDataStatusTimerFired();

signals:
    void deleteReplay();

protected:
    void closeEvent(QCloseEvent *p_pEvent) override;
    void showEvent(QShowEvent *p_pEvent) override;
    // The one way tray messages are shown (a seam for tests).
    virtual void showTrayMessage(const QString &p_sTitle, const QString &p_sText,
                                 QSystemTrayIcon::MessageIcon p_icon, const QIcon &p_custom, int p_iMs);

private:
    // What an editor's change refills: the pages refilled, then the page
    // shown, all with the store's updates held.
    void refill(const PageCalls::Refill &p_refill);
    // Puts a page object into the container of its page number.
    void placePage(QWidget *p_pPage, int p_iPage, const char *p_szObjectName);
    QComboBox *vpnSelector() const;
    bool showAll() const;
    bool isCurrentOrgAdmin() const;
    void sideMenuRowChanged();
    // Fills an editor with an object (null: a new one) and shows its page.
    template <class Object>
    void openEditor(const std::function<void(Object *)> &p_fill, Object *p_pObject, int p_iPage);
    // The delete rule of the list pages: they have asked; the editor sends.
    void deleteSubnetRule(SubnetObject *p_pNet);
    void deleteGwRule(GatewayObject *p_pGw);
    void deleteDeviceRule(DeviceObject *p_pDev);
    template <class Page> void wirePptpRequests(Page *p_pPage);

    Ui::MainWindow *ui;
    ClientTray m_tray;
    ConnectionManager m_connectionManager;
    LogDialog *m_pLogDialog;
    std::unique_ptr<PageSwitcher> m_pSwitcher;
    std::unique_ptr<VpnSelector> m_pVpnSelector;
    std::unique_ptr<ConnectionPanel> m_pPanel;
    PageCalls m_pages;
    std::unique_ptr<ContentRefresh> m_pRefresh;
    bool m_boNativeBackground = false;
};
