// The one place where the main window's pages and editors are created and
// put into their containers of the page stack: one line per page, with the
// wiring template of MainWindowWiring.h that belongs to it. A page that is
// not listed is simply absent: the window skips it wherever it would use it.

#include "MainWindowWiring.h"

#include "ui_MainWindow.h"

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

void MainWindow::createPages()
{
    wirePageDevice(new PageDevice(ui->pageDevices));
    wirePageNetworks(new PageNetworks(ui->pageNetworks));
    wirePageUsers(new PageUsers(ui->pageUsers));
    wirePageSettings(new PageSettings(ui->pageSettings));
    wireNetworkEditor(new NetworkEditor(ui->pageEditorNet));
    wireUserEditor(new UserEditor(ui->pageEditorUser));
    wirePageGateways(new PageGateways(ui->pageGateways));
    wireGwEditor(new GwEditor(ui->pageEditorGw));
    wireDevEditor(new DevEditor(ui->pageEditorDev));
    wirePageMap(new PageMap(ui->pageMap));
    wirePageConnections(new PageConnections(ui->pageConnections));
}
