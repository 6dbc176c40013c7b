// Benchmark: load a dump of 1,000 gateways, 10,000 subnets and 100,000
// devices into the object store from its text, and compare time and peak
// memory with parsing the same bytes with QJsonDocument alone; the peak also
// against the JSON's size. For comparison, the load of the parsed document
// (DataManager::LoadVpnData of a QJsonObject) as well.
//
//   bench-datamanager-load [--runs N]     all measurements, then the ratios
//   bench-datamanager-load --one parse|load|document <dump file>
//                                         one measurement (a child run, so that
//                                         each peak is measured in a fresh process)
#include "DataManager.h"
#include "LargeDump.h"
#include "LoopProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QTextStream>
#include <algorithm>
#include <ctime>

namespace {

using namespace LargeDump;

// Processor time of this process in ms: on a busy machine the wall time
// of a run also holds the time it waited for a processor.
double cpuMs()
{
    timespec l_ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &l_ts);
    return l_ts.tv_sec * 1e3 + l_ts.tv_nsec / 1e6;
}

// One measurement in this process: "<ms> <peak KiB above the bytes>".
int runOne(const QString &p_sMode, const QString &p_sFile)
{
    QFile l_file(p_sFile);
    if (!l_file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray l_bytes = l_file.readAll();
    l_file.close();
    // The bytes themselves are not counted: measure above them.
    const long l_lBaseline = peakResidentKiB();
    QElapsedTimer l_timer;
    l_timer.start();
    const double l_dCpuStart = cpuMs();
    if (p_sMode == QLatin1String("load")) {
        if (!DataManager::instance()->LoadVpnData(l_bytes))
            return 3;
    } else {
        const QJsonDocument l_doc = QJsonDocument::fromJson(l_bytes);
        if (p_sMode == QLatin1String("document"))
            DataManager::instance()->LoadVpnData(l_doc.object());
        else if (!l_doc.isObject())
            return 3;
    }
    const qint64 l_iMs = l_timer.elapsed();
    const double l_dCpuMs = cpuMs() - l_dCpuStart;
    if (p_sMode != QLatin1String("parse") && DataManager::instance()->GetObjects(5).size() != kDevices)
        return 3;
    QTextStream(stdout) << l_iMs << ' ' << std::max(0L, peakResidentKiB() - l_lBaseline) << ' ' << l_bytes.size() << ' '
                        << qRound(l_dCpuMs) << '\n';
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication l_app(argc, argv);
    const QStringList l_args = l_app.arguments();
    const int l_iOne = l_args.indexOf(QStringLiteral("--one"));
    if (l_iOne > 0)
        return runOne(l_args.value(l_iOne + 1), l_args.value(l_iOne + 2));
    const int l_iRunsArg = l_args.indexOf(QStringLiteral("--runs"));
    const int l_iRuns = l_iRunsArg > 0 ? std::max(1, l_args.value(l_iRunsArg + 1).toInt()) : 3;

    QTemporaryFile l_dump;
    if (!l_dump.open() || l_dump.write(LargeDump::make(2)) < 0 || !l_dump.flush())
        return 1;

    QTextStream l_out(stdout);
    l_out << "dump: " << kVpns * kGatewaysPerVpn << " gateways, "
          << kVpns * kGatewaysPerVpn * kSubnetsPerGateway << " subnets, "
          << kDevices << " devices\n";
    QMap<QString, QPair<double, double>> l_best; // mode -> (ms, KiB), best of the runs
    QMap<QString, double> l_bestCpu;             // mode -> processor ms, best of the runs
    qint64 l_iJsonBytes = 1;
    for (const QString &l_sMode : {QStringLiteral("parse"), QStringLiteral("load"), QStringLiteral("document")}) {
        for (int l_i = 0; l_i < l_iRuns; ++l_i) {
            QProcess l_child;
            l_child.start(l_app.applicationFilePath(), {QStringLiteral("--one"), l_sMode, l_dump.fileName()});
            if (!l_child.waitForFinished(600000) || l_child.exitCode() != 0) {
                l_out << l_sMode << " run failed\n";
                return 1;
            }
            const QStringList l_fields = QString::fromLatin1(l_child.readAllStandardOutput()).split(' ');
            const double l_dMs = l_fields.value(0).toDouble();
            const double l_dKiB = l_fields.value(1).toDouble();
            const double l_dCpu = l_fields.value(3).toDouble();
            if (l_i == 0 || l_dCpu < l_bestCpu[l_sMode])
                l_bestCpu[l_sMode] = l_dCpu;
            if (l_i == 0 && l_sMode == QLatin1String("parse")) {
                l_iJsonBytes = l_fields.value(2).trimmed().toLongLong();
                l_out << "bytes: " << l_iJsonBytes << '\n';
            }
            auto &l_entry = l_best[l_sMode];
            if (l_i == 0 || l_dMs < l_entry.first)
                l_entry.first = l_dMs;
            if (l_i == 0 || l_dKiB < l_entry.second)
                l_entry.second = l_dKiB;
        }
        l_out << l_sMode << ": " << l_best[l_sMode].first << " ms (processor " << l_bestCpu[l_sMode] << " ms), peak +"
              << l_best[l_sMode].second / 1024.0 << " MiB\n";
    }
    const double l_dJsonKiB = l_iJsonBytes / 1024.0;
    for (const QString &l_sMode : {QStringLiteral("load"), QStringLiteral("document")}) {
        l_out << l_sMode << " / parse: time " << l_best[l_sMode].first / l_best["parse"].first << " (processor "
              << l_bestCpu[l_sMode] / l_bestCpu["parse"] << "), peak memory "
              << l_best[l_sMode].second / l_best["parse"].second << '\n';
    }
    l_out << "peak memory / JSON size: parse " << l_best["parse"].second / l_dJsonKiB << ", load "
          << l_best["load"].second / l_dJsonKiB << ", document " << l_best["document"].second / l_dJsonKiB << '\n';
    l_out << "goals: load / parse time at most 2 (now " << l_best["load"].first / l_best["parse"].first
          << "), load peak / JSON size at most 5 (now " << l_best["load"].second / l_dJsonKiB << ")\n";
    return 0;
}
