// Benchmark: the four list pages for a large organisation (1,000 gateways,
// 10,000 subnets, 100,000 devices, all in one organisation, so that
// show-all lists everything), against loading the same dump into the object
// store in the same run. Prints each time and its ratio to the load; the
// goal is a fill no slower than the load. A fill runs in slices: its time
// runs to the page's fillDone(), and "busy" is the longest time the event
// loop stayed busy meanwhile (the lateness of a 5 ms timer; goal 100 ms).
//
//   bench-listpages-fill [--runs N]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. The account is an
// ADMIN account (a local stand-in backend answers its login), so every row
// gets the administrator's strip.
#include "DataManager.h"
#include "LargeDump.h"
#include "LoopProbe.h"
#include "ListPageBase.h"
#include "MiniHttpServer.h"
#include "ObjectType.h"
#include "PageDevice.h"
#include "PageGateways.h"
#include "PageNetworks.h"
#include "PageUsers.h"
#include "RestApiManager.h"
#include "RestApiToken.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <functional>
#include <sys/resource.h>

namespace {

long peakMiB()
{
    rusage l_usage{};
    getrusage(RUSAGE_SELF, &l_usage);
    return l_usage.ru_maxrss / 1024;
}

bool login(MiniHttpServer &p_server)
{
    p_server.setHandler([](const MiniRequest &p_request) -> MiniResponse {
        if (p_request.path == "/api/token")
            return {200, R"({"token":"bench"})"};
        if (p_request.path == "/api/dump")
            return {200, R"({"decoded":{"acc_type":"ADMIN","username":"bench"},"orgdata":[{"idorg":1,"name":"Org"}]})"};
        return {404, "{}"};
    });
    if (!p_server.start())
        return false;
    RestApiManager *l_pRest = RestApiManager::instance();
    l_pRest->setBaseUrl(p_server.baseUrl());
    l_pRest->setCredentials(QStringLiteral("bench"), QStringLiteral("bench"));
    l_pRest->login();
    for (int l_i = 0; l_i < 500 && !(l_pRest->HasToken() && l_pRest->GetToken()); ++l_i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return l_pRest->HasToken() && l_pRest->GetToken();
}

// Best of the runs, in milliseconds.
double best(int p_iRuns, const std::function<void()> &p_run)
{
    double l_dBest = 0;
    for (int l_i = 0; l_i < p_iRuns; ++l_i) {
        QElapsedTimer l_timer;
        l_timer.start();
        p_run();
        const double l_dMs = l_timer.nsecsElapsed() / 1e6;
        if (l_i == 0 || l_dMs < l_dBest)
            l_dBest = l_dMs;
    }
    return l_dBest;
}

// Runs the event loop until the page's fill under way has ended.
void waitForFill(ListPageBase *p_pPage)
{
    if (!p_pPage->isFilling())
        return;
    QEventLoop l_loop;
    QObject::connect(p_pPage, &ListPageBase::fillDone, &l_loop, &QEventLoop::quit);
    l_loop.exec();
}

int liveWidgets(QTableWidget *p_pTable)
{
    int l_iCount = 0;
    for (int l_iRow = 0; l_iRow < p_pTable->rowCount(); ++l_iRow) {
        for (int l_iColumn = 0; l_iColumn < p_pTable->columnCount(); ++l_iColumn)
            l_iCount += p_pTable->cellWidget(l_iRow, l_iColumn) ? 1 : 0;
    }
    return l_iCount;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication l_app(argc, argv);
    const QStringList l_args = l_app.arguments();
    const int l_iRunsArg = l_args.indexOf(QStringLiteral("--runs"));
    const int l_iRuns = l_iRunsArg > 0 ? std::max(1, l_args.value(l_iRunsArg + 1).toInt()) : 3;
    QTextStream l_out(stdout);

    MiniHttpServer l_server(MiniHttpServer::Handler{});
    if (!login(l_server)) {
        l_out << "login to the stand-in backend failed\n";
        return 1;
    }

    const QByteArray l_dump = LargeDump::make(1);
    DataManager *l_pStore = DataManager::instance();
    const double l_dLoad = best(l_iRuns, [&]() {
        l_pStore->LoadVpnData(QJsonDocument::fromJson(l_dump).object());
    });
    if (l_pStore->GetObjects(ObjectDevice).size() != LargeDump::kDevices || !l_pStore->SetCurrentVpn(1)) {
        l_out << "the dump did not load\n";
        return 1;
    }
    l_out << "dump: " << l_dump.size() << " bytes, " << LargeDump::kVpns * LargeDump::kGatewaysPerVpn
          << " gateways, " << LargeDump::kVpns * LargeDump::kGatewaysPerVpn * LargeDump::kSubnetsPerGateway
          << " subnets, " << LargeDump::kDevices << " devices in one organisation\n";
    l_out << "store load (parse + LoadVpnData): " << l_dLoad << " ms\n\n";

    PageDevice l_devices;
    l_devices.findChild<QCheckBox *>(QStringLiteral("checkBoxAutoDiscovery"))->setChecked(true);
    PageNetworks l_networks;
    PageGateways l_gateways;
    PageUsers l_users;
    struct Case
    {
        const char *sName;
        ListPageBase *pPage;
        std::function<void()> fill;
        std::function<void()> refresh;
    };
    const QVector<Case> l_cases{
        {"devices", &l_devices, [&]() { l_devices.fillContent(true); }, [&]() { l_devices.updateStatus(); }},
        {"subnets", &l_networks, [&]() { l_networks.fillContent(true); }, [&]() { l_networks.updateStatus(); }},
        {"gateways", &l_gateways, [&]() { l_gateways.fillContent(true); },
         [&]() { l_gateways.updateStatus(nullptr); }},
        {"users", &l_users, [&]() { l_users.fillContent(true); }, [&]() { l_users.updateStatus(true); }},
    };
    l_out << "page       rows     fill ms  fill/load    busy ms  status ms  scroll ms  widgets\n";
    bool l_boGoal = true;
    for (const Case &l_case : l_cases) {
        l_case.pPage->resize(1200, 800);
        l_case.pPage->show();
        QCoreApplication::processEvents();
        LoopProbe l_probe;
        double l_dBusy = 0;
        const double l_dFill = best(l_iRuns, [&]() {
            l_probe.start();
            l_case.fill();
            waitForFill(l_case.pPage);
            QCoreApplication::processEvents();
            l_probe.stop();
            l_dBusy = std::max(l_dBusy, l_probe.longestMs());
        });
        const double l_dStatus = best(l_iRuns, l_case.refresh);
        QTableWidget *l_pTable = l_case.pPage->table();
        // Scrolling through the list: a screen at a time to the end.
        const double l_dScroll = best(1, [&]() {
            QScrollBar *l_pBar = l_pTable->verticalScrollBar();
            for (int l_iStep = 0; l_iStep < 50; ++l_iStep) {
                l_pBar->setValue(l_pBar->maximum() * (l_iStep + 1) / 50);
                QCoreApplication::processEvents();
            }
        });
        const double l_dRatio = l_dFill / l_dLoad;
        l_boGoal = l_boGoal && l_dRatio <= 1.0;
        l_out << QString("%1 %2 %3 %4 %5 %6 %7 %8\n")
                     .arg(QString::fromLatin1(l_case.sName), -8)
                     .arg(l_pTable->rowCount(), 8)
                     .arg(l_dFill, 10, 'f', 1)
                     .arg(l_dRatio, 10, 'f', 3)
                     .arg(l_dBusy, 10, 'f', 1)
                     .arg(l_dStatus, 10, 'f', 1)
                     .arg(l_dScroll / 50, 10, 'f', 2)
                     .arg(liveWidgets(l_pTable), 8);
        l_case.pPage->hide();
    }
    l_out << "\npeak memory: " << peakMiB() << " MiB\n";
    l_out << (l_boGoal ? "goal met: every fill is no slower than the load\n"
                       : "goal missed: a fill is slower than the load\n");
    return 0;
}
