// Benchmark: the map page for a large organisation (1,000 gateways, 10,000
// subnets, 100,000 devices in one organisation), one VPN (100 gateways) and
// show-all, against loading the same dump into the object store in the same
// run. For each case it prints the fill (the call, and until every marker of
// the fill is on the map, the worst of the runs: markers of the fill before
// still on the map, fading out, are not counted), the longest time the event
// loop stayed busy meanwhile, and a
// status update of every gateway applied to the filled page. The subnets
// popup is unchosen (gatewayID "-1"), as after login and every VPN change.
//
//   bench-map-fill [--runs N]
//
// Goals: the fill no slower than 0.4 of the load, the event loop never busy
// longer than 100 ms. Runs offscreen (software Qt Quick) unless
// QT_QPA_PLATFORM says otherwise; needs root for its network namespace.
#include "DataManager.h"
#include "GatewayMarkerModel.h"
#include "LargeDump.h"
#include "LoopProbe.h"
#include "MapTestSupport.h"
#include "MapWidget.h"
#include "MapWidgetOSM.h"
#include "ObjectType.h"
#include "PageMap.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {

double best(int p_iRuns, const std::function<double()> &p_run)
{
    double l_dBest = 0;
    for (int l_i = 0; l_i < p_iRuns; ++l_i) {
        const double l_dMs = p_run();
        if (l_i == 0 || l_dMs < l_dBest)
            l_dBest = l_dMs;
    }
    return l_dBest;
}

// Markers whose image and mouse area exist.
// Marks the markers on the map now as those of an earlier fill.
void markOld(QQuickItem *p_pRoot)
{
    for (QQuickItem *l_pArea : markerAreas(p_pRoot))
        l_pArea->setProperty("benchOld", true);
}

// Whether every marker of the latest fill is on the map. The earlier
// fill's markers fade out for a while after the model dropped their rows
// (the item view's removal): they are not counted, as new or at all.
bool markersShown(QQuickItem *p_pRoot, int p_iRows)
{
    int l_iNew = 0;
    for (QQuickItem *l_pArea : markerAreas(p_pRoot)) {
        if (l_pArea->isVisible() && !l_pArea->property("benchOld").toBool())
            ++l_iNew;
    }
    return l_iNew == p_iRows;
}

// Runs the event loop until p_done holds (at most p_iMs).
// A running event loop, as in the client: objects released with
// deleteLater go as they would there (processEvents outside any loop keeps
// them). p_done is looked at every 2 ms.
bool spinUntil(const std::function<bool()> &p_done, int p_iMs)
{
    if (p_done())
        return true;
    QElapsedTimer l_clock;
    l_clock.start();
    QEventLoop l_loop;
    QTimer l_look;
    l_look.setInterval(2);
    bool l_boDone = false;
    QObject::connect(&l_look, &QTimer::timeout, &l_loop, [&]() {
        l_boDone = p_done();
        if (l_boDone || l_clock.elapsed() > p_iMs)
            l_loop.quit();
    });
    l_look.start();
    l_loop.exec();
    return l_boDone;
}

// Times every event delivered from the event loop; keeps the slowest
// (what kept the loop busy longest, and where it went).
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *p_pReceiver, QEvent *p_pEvent) override
    {
        if (m_iDepth++ > 0) {
            const bool l_boResult = QApplication::notify(p_pReceiver, p_pEvent);
            --m_iDepth;
            return l_boResult;
        }
        const QString l_sWhat = QStringLiteral("%1 event %2")
                                    .arg(QString::fromLatin1(p_pReceiver->metaObject()->className()))
                                    .arg(int(p_pEvent->type()));
        QElapsedTimer l_clock;
        l_clock.start();
        const bool l_boResult = QApplication::notify(p_pReceiver, p_pEvent);
        const double l_dMs = l_clock.nsecsElapsed() / 1e6;
        --m_iDepth;
        if (l_dMs > m_dSlowestMs) {
            m_dSlowestMs = l_dMs;
            m_sSlowest = l_sWhat;
        }
        return l_boResult;
    }
    void resetSlowest()
    {
        m_dSlowestMs = 0;
        m_sSlowest.clear();
    }
    double slowestMs() const { return m_dSlowestMs; }
    QString slowest() const { return QStringLiteral("%1 ms %2").arg(m_dSlowestMs, 0, 'f', 1).arg(m_sSlowest); }

private:
    int m_iDepth = 0;
    double m_dSlowestMs = 0;
    QString m_sSlowest;
};

struct Figures
{
    double callMs = 0;
    double shownMs = 0;
    double longestMs = 0;
    double slowestEventMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QTemporaryDir l_cache;
    const QString l_sIsolation = isolateMapTest(l_cache.path());
    TimedApplication l_app(argc, argv);
    TessalResources::init();
    QTextStream l_out(stdout);
    if (!l_sIsolation.isEmpty()) {
        l_out << "cannot run: " << l_sIsolation << '\n';
        return 1;
    }
    const QStringList l_args = l_app.arguments();
    const int l_iRunsArg = l_args.indexOf(QStringLiteral("--runs"));
    const int l_iRuns = l_iRunsArg > 0 ? std::max(1, l_args.value(l_iRunsArg + 1).toInt()) : 3;

    const QByteArray l_dump = LargeDump::make(1);
    DataManager *l_pStore = DataManager::instance();
    const double l_dLoad = best(l_iRuns, [&]() {
        QElapsedTimer l_clock;
        l_clock.start();
        l_pStore->LoadVpnData(QJsonDocument::fromJson(l_dump).object());
        return l_clock.nsecsElapsed() / 1e6;
    });
    if (l_pStore->GetObjects(ObjectDevice).size() != LargeDump::kDevices || !l_pStore->SetCurrentVpn(1)) {
        l_out << "the dump did not load\n";
        return 1;
    }
    l_pStore->SetUpdatesEnabled(true);
    l_out << "dump: " << l_dump.size() << " bytes, " << LargeDump::kVpns * LargeDump::kGatewaysPerVpn
          << " gateways, " << LargeDump::kDevices << " devices in one organisation\n"
          << "store load (parse + LoadVpnData), best of " << l_iRuns << ": " << l_dLoad << " ms\n\n";

    PageMap l_page;
    l_page.resize(1280, 800);
    l_page.show();
    QQuickItem *l_pRoot = l_page.mapWidget()->mapWidgetOSM()->view()->rootObject();
    QObject *l_pMap = l_pRoot ? l_pRoot->findChild<QObject *>(QStringLiteral("mainMap")) : nullptr;
    if (!l_pMap || !spinUntil([&]() { return l_pMap->property("mapReady").toBool(); }, 20000)) {
        l_out << "the map document did not come up\n";
        return 1;
    }

    LoopProbe l_probe;
    l_probe.start();
    // One fill as the main window makes it after a VPN change: the document
    // forgets the chosen gateway, then every marker is rebuilt.
    auto fill = [&](bool p_boShowOrg) {
        Figures l_figures;
        spinUntil([]() { return false; }, 50);
        l_probe.reset();
        l_app.resetSlowest();
        markOld(l_pRoot);
        QElapsedTimer l_clock;
        l_clock.start();
        emit l_page.vpnChanged(0);
        l_page.fillContent(p_boShowOrg);
        l_figures.callMs = l_clock.nsecsElapsed() / 1e6;
        const int l_iRows = l_page.mapWidget()->mapWidgetOSM()->gatewayModel()->rowCount();
        if (!spinUntil([&]() { return markersShown(l_pRoot, l_iRows); }, 600000))
            l_out << "the markers did not all reach the map\n";
        l_figures.shownMs = l_clock.nsecsElapsed() / 1e6;
        l_figures.longestMs = std::max(l_probe.longestMs(), l_figures.callMs);
        l_figures.slowestEventMs = std::max(l_app.slowestMs(), l_figures.callMs);
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            l_out << "  slowest event of the fill: " << l_app.slowest() << '\n';
        return l_figures;
    };
    // Every gateway of the organisation changes its status, as one poll
    // answer or a burst of messages would, then the page follows.
    int l_iRound = 0;
    auto statusUpdate = [&]() {
        ++l_iRound;
        const QMap<ObjectId, BaseObject *> l_gateways = l_pStore->GetObjects(ObjectGateway);
        for (auto l_it = l_gateways.constBegin(); l_it != l_gateways.constEnd(); ++l_it)
            l_pStore->SetObjectStatus(1, ObjectGateway, l_it.key(), (l_it.key() + l_iRound) % 2 ? 3 : 5, 0x0a080006, 0);
        spinUntil([]() { return false; }, 50);
        l_probe.reset();
        l_page.updateStatus();
        spinUntil([]() { return false; }, 200);
        return l_probe.longestMs();
    };

    l_out << "case       markers  call ms  shown ms  shown/load  longest busy ms  (one event)  status update busy ms\n";
    bool l_boGoal = true;
    for (bool l_boShowOrg : {false, true}) {
        Figures l_best;
        for (int l_i = 0; l_i < l_iRuns; ++l_i) {
            const Figures l_run = fill(l_boShowOrg);
            // The worst: a refill has the earlier fill's markers to take away.
            if (l_i == 0 || l_run.shownMs > l_best.shownMs)
                l_best.shownMs = l_run.shownMs, l_best.callMs = l_run.callMs;
            l_best.longestMs = std::max(l_best.longestMs, l_run.longestMs);
            l_best.slowestEventMs = std::max(l_best.slowestEventMs, l_run.slowestEventMs);
        }
        double l_dStatus = 0;
        for (int l_i = 0; l_i < l_iRuns; ++l_i)
            l_dStatus = std::max(l_dStatus, statusUpdate());
        const double l_dRatio = l_best.shownMs / l_dLoad;
        l_boGoal = l_boGoal && l_dRatio <= 0.4 && l_best.longestMs <= 100 && l_dStatus <= 100;
        l_out << QString("%1 %2 %3 %4 %5 %6 %8 %7\n")
                     .arg(l_boShowOrg ? "show-all" : "one VPN", -9)
                     .arg(l_page.mapWidget()->mapWidgetOSM()->gatewayModel()->rowCount(), 8)
                     .arg(l_best.callMs, 8, 'f', 1)
                     .arg(l_best.shownMs, 9, 'f', 1)
                     .arg(l_dRatio, 11, 'f', 3)
                     .arg(l_best.longestMs, 16, 'f', 1)
                     .arg(l_dStatus, 22, 'f', 1)
                     .arg(QStringLiteral("(%1)").arg(l_best.slowestEventMs, 0, 'f', 1), 12);
        l_out.flush();
    }
    l_out << "shown: until every marker of the fill is on the map (the earlier fill's fade out meanwhile)\n"
             "goals: shown/load <= 0.4, longest busy <= 100 ms (fills: worst of the runs; busy is the lateness\n"
             "of a 5 ms timer, which also counts time the process waited for a processor; one event is the\n"
             "longest single piece of work the loop ran, the fill call included)\n"
          << (l_boGoal ? "goals met\n" : "goal missed\n");
    return 0;
}
