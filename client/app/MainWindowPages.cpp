// The program's page set: the one place where the main window's real pages
// and editors are created and put into their containers of the page stack,
// one line per page, with the wiring template of MainWindowWiring.h that
// belongs to it. A page that is not listed is simply absent: the window
// skips it wherever it would use it.

#include "MainWindowWiring.h"

#include "DevEditor.h"
#include "GwEditor.h"
#include "NetworkEditor.h"
#include "PageConnections.h"
#include "PageDevice.h"
#include "PageGateways.h"
#include "PageMap.h"
#include "PageNetworks.h"
#include "PageSettings.h"
#include "PageUsers.h"
#include "UserEditor.h"

void MainWindow::realPages(MainWindow &p_window)
{
    p_window.wirePageDevice(new PageDevice(p_window.pageContainer(PAGE_DEVICES)));
    p_window.wirePageNetworks(new PageNetworks(p_window.pageContainer(PAGE_NETWORKS)));
    p_window.wirePageUsers(new PageUsers(p_window.pageContainer(PAGE_USERS)));
    p_window.wirePageSettings(new PageSettings(p_window.pageContainer(PAGE_SETTINGS)));
    p_window.wireNetworkEditor(new NetworkEditor(p_window.pageContainer(PAGE_EDITOR_NET)));
    p_window.wireUserEditor(new UserEditor(p_window.pageContainer(PAGE_EDITOR_USER)));
    p_window.wirePageGateways(new PageGateways(p_window.pageContainer(PAGE_GATEWAYS)));
    p_window.wireGwEditor(new GwEditor(p_window.pageContainer(PAGE_EDITOR_GW)));
    p_window.wireDevEditor(new DevEditor(p_window.pageContainer(PAGE_EDITOR_DEV)));
    p_window.wirePageMap(new PageMap(p_window.pageContainer(PAGE_MAP)));
    p_window.wirePageConnections(new PageConnections(p_window.pageContainer(PAGE_CONNECTIONS)));
}
