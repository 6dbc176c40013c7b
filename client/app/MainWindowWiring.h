/*
 * Connects each page or editor to the main window in both directions. On the way in, a template
 * places the page in its container and connects the page's signals to window slots or to the
 * connection manager. On the way out, it stores lambdas in m_pages, through which the window later
 * fills, updates or opens the page. A template that is not called leaves its entries of m_pages
 * empty, and PageCalls::call skips those. The lambdas hold the bare page pointer, so a page must
 * live as long as anything may still be called through m_pages.
 */
#pragma once

// How the main window wires each page and editor: the page goes into its
// container of the page stack under its object name, its signals are
// connected as the window's wiring table says, and the calls the window
// makes on it are recorded. Templates, so that a page's class is needed only
// where the page is created (MainWindowPages.cpp).

#include "MainWindow.h"

#include "DeviceObject.h"
#include "GatewayObject.h"
#include "SubnetObject.h"
#include "UserObject.h"

#include <QComboBox>

template <class Page> void MainWindow::wirePageNetworks(Page *p_pPage)
{
    placePage(p_pPage, PAGE_NETWORKS, "widgetPageNetwork");
    // QOverload picks the signal by its parameter type, so a page class must declare
    // sigEditNetwork and sigDeleteNetwork with a SubnetObject pointer or this template fails to
    // compile.
    connect(p_pPage, QOverload<SubnetObject *>::of(&Page::sigEditNetwork), this, &MainWindow::EditNetwork);
    connect(p_pPage, QOverload<SubnetObject *>::of(&Page::sigDeleteNetwork), this, &MainWindow::deleteSubnetRule);
    m_pages.fillNetworks = [p_pPage](bool p_boShowOrg) { p_pPage->fillContent(p_boShowOrg); };
    // Takes no flag, unlike the fill call: a status update changes what the rows show, not which
    // rows are listed.
    m_pages.updateNetworks = [p_pPage]() { p_pPage->updateStatus(); };
}

template <class Editor> void MainWindow::wireNetworkEditor(Editor *p_pEditor)
{
    placePage(p_pEditor, PAGE_EDITOR_NET, "widgetEditorNet");
    // The signal is named without QOverload, so an editor class must not overload NetworkChanged,
    // or the address becomes ambiguous.
    connect(p_pEditor, &Editor::NetworkChanged, this, &MainWindow::refreshNetworkView);
    connect(p_pEditor, QOverload<int>::of(&Editor::ChangePageRequest), this, &MainWindow::SwitchToPage);
    // Captures the window as well as the editor so that showAll() is read at each call; a flag
    // captured here would stay as it was when the editor was wired.
    m_pages.editNetwork = [this, p_pEditor](SubnetObject *p_pNet) { p_pEditor->fillEditor(p_pNet, showAll()); };
    // Refills the editor's gateway chooser. PageCalls::fillAll calls it just when this editor is
    // the page shown.
    m_pages.fillGatewayList = [p_pEditor](bool p_boShowOrg) { p_pEditor->fillGatewayList(p_boShowOrg); };
    m_pages.deleteSubnet = [p_pEditor](SubnetObject *p_pNet) { p_pEditor->deleteSubnet(p_pNet); };
}

template <class Page> void MainWindow::wirePageUsers(Page *p_pPage)
{
    placePage(p_pPage, PAGE_USERS, "widgetPageUser");
    connect(p_pPage, QOverload<UserObject *>::of(&Page::sigEditUser), this, &MainWindow::EditUser);
    m_pages.fillUsers = [p_pPage](bool p_boShowOrg) { p_pPage->fillContent(p_boShowOrg); };
    // This status update takes the show-all flag, unlike those of the networks, devices and map
    // pages, and PageCalls::updateAll passes it along.
    m_pages.updateUsers = [p_pPage](bool p_boShowOrg) { p_pPage->updateStatus(p_boShowOrg); };
}

template <class Editor> void MainWindow::wireUserEditor(Editor *p_pEditor)
{
    placePage(p_pEditor, PAGE_EDITOR_USER, "widgetEditorUser");
    connect(p_pEditor, &Editor::UserChanged, this, &MainWindow::refreshUserView);
    connect(p_pEditor, QOverload<int>::of(&Editor::ChangePageRequest), this, &MainWindow::SwitchToPage);
    m_pages.editUser = [p_pEditor](UserObject *p_pUser) { p_pEditor->fillEditor(p_pUser); };
}

// The PPTP requests of the gateways and connections pages. A hang-up request
// ends only the PPTP link, whatever gateway id it carries: ending the VPN is
// the connect button's second press.
template <class Page> void MainWindow::wirePptpRequests(Page *p_pPage)
{
    // Goes straight from the page to the connection manager with the gateway id as argument; the
    // window has no part in dialling.
    connect(p_pPage, &Page::sigGwPpptConnectRequest, &m_connectionManager, &ConnectionManager::ConnectPptp);
    // The window is the context object, so Qt drops the connection when either the page or the
    // window is destroyed and the lambda cannot run on a dead window.
    connect(p_pPage, &Page::sigGwPpptDisconnectRequest, this,
            [this](ObjectId) { m_connectionManager.Disconnect(true); });
}

template <class Page> void MainWindow::wirePageGateways(Page *p_pPage)
{
    placePage(p_pPage, PAGE_GATEWAYS, "widgetPageGateway");
    connect(p_pPage, QOverload<GatewayObject *>::of(&Page::sigEditGw), this, &MainWindow::EditGateway);
    connect(p_pPage, QOverload<GatewayObject *>::of(&Page::sigDeleteGw), this, &MainWindow::deleteGwRule);
    wirePptpRequests(p_pPage);
    m_pages.fillGateways = [p_pPage](bool p_boShowOrg) { p_pPage->fillContent(p_boShowOrg); };
    // The pointer is good for the duration of the call: PageCalls passes the address of its own
    // by-value parameter. A page that needs the status later must copy it, as
    // PageConnections::updateStatus does during a fill.
    m_pages.updateGateways = [p_pPage](ConnectionStatus *p_pStatus) { p_pPage->updateStatus(p_pStatus); };
}

template <class Editor> void MainWindow::wireGwEditor(Editor *p_pEditor)
{
    placePage(p_pEditor, PAGE_EDITOR_GW, "widgetEditorGw");
    // One signal refreshes two views, the gateway view first. The map needs its own call here
    // because the refill list kGatewayChanged does not include fillMap.
    connect(p_pEditor, &Editor::GwChanged, this, [this]() {
        refreshGwView();
        refreshMapView();
    });
    connect(p_pEditor, QOverload<int>::of(&Editor::ChangePageRequest), this, &MainWindow::SwitchToPage);
    m_pages.editGateway = [p_pEditor](GatewayObject *p_pGw) { p_pEditor->fillEditor(p_pGw); };
    m_pages.deleteGw = [p_pEditor](GatewayObject *p_pGw) { p_pEditor->deleteGw(p_pGw); };
}

template <class Page> void MainWindow::wirePageDevice(Page *p_pPage)
{
    placePage(p_pPage, PAGE_DEVICES, "widgetPageDevice");
    connect(p_pPage, QOverload<DeviceObject *>::of(&Page::sigEditDevice), this, &MainWindow::EditDevice);
    connect(p_pPage, QOverload<DeviceObject *>::of(&Page::sigDeleteDevice), this, &MainWindow::deleteDeviceRule);
    m_pages.fillDevices = [p_pPage](bool p_boShowOrg) { p_pPage->fillContent(p_boShowOrg); };
    m_pages.updateDevices = [p_pPage]() { p_pPage->updateStatus(); };
}

template <class Editor> void MainWindow::wireDevEditor(Editor *p_pEditor)
{
    placePage(p_pEditor, PAGE_EDITOR_DEV, "widgetEditorDev");
    connect(p_pEditor, &Editor::DevChanged, this, &MainWindow::refreshDeviceView);
    connect(p_pEditor, QOverload<int>::of(&Editor::ChangePageRequest), this, &MainWindow::SwitchToPage);
    // As with the network editor, showAll() is evaluated when the editor is opened, not when it is
    // wired.
    m_pages.editDevice = [this, p_pEditor](DeviceObject *p_pDev) { p_pEditor->fillEditor(p_pDev, showAll()); };
    m_pages.fillSubnetList = [p_pEditor](bool p_boShowOrg) { p_pEditor->fillSubnetList(p_boShowOrg); };
    m_pages.deleteDevice = [p_pEditor](DeviceObject *p_pDev) { p_pEditor->deleteDevice(p_pDev); };
}

template <class Page> void MainWindow::wirePageConnections(Page *p_pPage)
{
    placePage(p_pPage, PAGE_CONNECTIONS, "widgetPageConnections");
    wirePptpRequests(p_pPage);
    // This page mixes gateway, subnet and device rows, so it is connected to the same edit and
    // delete slots as the three dedicated pages. A change to one of these slots therefore affects
    // both places.
    connect(p_pPage, QOverload<GatewayObject *>::of(&Page::sigEditGw), this, &MainWindow::EditGateway);
    connect(p_pPage, QOverload<SubnetObject *>::of(&Page::sigEditNetwork), this, &MainWindow::EditNetwork);
    connect(p_pPage, QOverload<DeviceObject *>::of(&Page::sigEditDevice), this, &MainWindow::EditDevice);
    connect(p_pPage, QOverload<GatewayObject *>::of(&Page::sigDeleteGw), this, &MainWindow::deleteGwRule);
    connect(p_pPage, QOverload<SubnetObject *>::of(&Page::sigDeleteNetwork), this, &MainWindow::deleteSubnetRule);
    connect(p_pPage, QOverload<DeviceObject *>::of(&Page::sigDeleteDevice), this, &MainWindow::deleteDeviceRule);
    m_pages.fillConnections = [p_pPage](bool p_boShowOrg) { p_pPage->fillContent(p_boShowOrg); };
    m_pages.updateConnections = [p_pPage](ConnectionStatus *p_pStatus) { p_pPage->updateStatus(p_pStatus); };
}

template <class Page> void MainWindow::wirePageSettings(Page *p_pPage)
{
    placePage(p_pPage, PAGE_SETTINGS, "widgetPageSettings");
    // The settings do not depend on the organisation, so the call carries no show-all flag, and no
    // signal of this page is connected here.
    m_pages.fillSettings = [p_pPage]() { p_pPage->fillContent(); };
    m_pages.fillExternalToolEditor = [p_pPage]() { p_pPage->fillExternalToolEditor(); };
}

template <class Page> void MainWindow::wirePageMap(Page *p_pPage)
{
    placePage(p_pPage, PAGE_MAP, "widgetPageMap");
    // In Qt 5 currentIndexChanged exists with an int and with a QString, so the int one has to be
    // picked. It is forwarded to the page's own vpnChanged, which hands on the selector's row.
    connect(vpnSelector(), QOverload<int>::of(&QComboBox::currentIndexChanged), p_pPage, &Page::vpnChanged);
    m_pages.fillMap = [p_pPage](bool p_boShowOrg) { p_pPage->fillContent(p_boShowOrg); };
    m_pages.updateMap = [p_pPage]() { p_pPage->updateStatus(); };
    // Announces a row without the selector having moved, since currentIndexChanged is silent while
    // the index stays the same. PageCalls::refill uses this before it refills the map.
    m_pages.emitMapVpnChanged = [p_pPage](int p_iIndex) { emit p_pPage->vpnChanged(p_iIndex); };
}
