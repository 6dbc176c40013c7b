// Benchmark: load a dump of 1,000 gateways, 10,000 subnets and 100,000
// devices into the object store, and compare time and peak memory with
// parsing the same bytes with QJsonDocument alone.
//
//   bench-datamanager-load [--runs N]     both measurements, then the ratios
//   bench-datamanager-load --one parse|load <dump file>
//                                         one measurement (a child run, so that
//                                         each peak is measured in a fresh process)
#include "DataManager.h"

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
#include <sys/resource.h>

namespace {

constexpr int kVpns = 10;
constexpr int kGatewaysPerVpn = 100;
constexpr int kSubnetsPerGateway = 10;
constexpr int kDevicesPerSubnet = 10;

QByteArray makeDump()
{
    QJsonArray l_vpns;
    int l_iGateway = 1000, l_iSubnet = 100000, l_iDevice = 1000000;
    for (int l_v = 1; l_v <= kVpns; ++l_v) {
        QJsonArray l_gateways;
        for (int l_g = 0; l_g < kGatewaysPerVpn; ++l_g) {
            QJsonArray l_subnets;
            for (int l_s = 0; l_s < kSubnetsPerGateway; ++l_s) {
                QJsonArray l_devices;
                for (int l_d = 0; l_d < kDevicesPerSubnet; ++l_d) {
                    const int l_id = l_iDevice++;
                    l_devices.append(QJsonObject{
                        {"iddevice", l_id}, {"subnet_id", l_iSubnet}, {"ipaddr", QString("192.168.%1.%2").arg(l_s).arg(l_d + 10)},
                        {"mac", "00:1b:1b:10:00:10"}, {"hostname", QString("dev-%1").arg(l_id)},
                        {"description", "Device"}, {"type", "PLC"}, {"auto_discovery", l_d % 2},
                        {"status", "NOT CONNECTED"}});
                }
                l_subnets.append(QJsonObject{
                    {"idsubnet", l_iSubnet++}, {"acc_id", l_iGateway}, {"cidr", QString("192.168.%1.0/24").arg(l_s)},
                    {"mapped_cidr", ""}, {"description", "Subnet"}, {"enabled", 1}, {"type", l_s % 3},
                    {"device", QJsonObject{{"data", l_devices}}}});
            }
            l_gateways.append(QJsonObject{
                {"idacc", l_iGateway}, {"username", QString("GW-%1").arg(l_iGateway)},
                {"description", "Gateway"}, {"sw_version", "2.4.1"}, {"org_id", 1}, {"status", "ESTABLISHED"},
                {"geoloc_pos", "45.5,9.2"}, {"subnet", QJsonObject{{"data", l_subnets}}}});
            ++l_iGateway;
        }
        QJsonArray l_users;
        for (int l_u = 0; l_u < 20; ++l_u)
            l_users.append(QJsonObject{{"idacc", 500 + l_u}, {"username", QString("user%1@example.org").arg(l_u)},
                                       {"email", "u@example.org"}, {"enabled", 1},
                                       {"permission", QJsonObject{{"data", QJsonArray{QJsonObject{{"idpermission", l_u + 1}, {"level", "DEFAULT"}}}}}}});
        l_vpns.append(QJsonObject{{"idvpn", l_v}, {"name", QString("VPN-%1").arg(l_v)}, {"org_id", 1 + l_v % 2},
                                  {"role", "ORG_ADMIN"}, {"gw", QJsonObject{{"data", l_gateways}}},
                                  {"user", QJsonObject{{"data", l_users}}}});
    }
    return QJsonDocument(QJsonObject{{"data", l_vpns}}).toJson(QJsonDocument::Compact);
}

long peakKiB()
{
    rusage l_usage{};
    getrusage(RUSAGE_SELF, &l_usage);
    return l_usage.ru_maxrss;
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
    const long l_lBaseline = peakKiB();
    QElapsedTimer l_timer;
    l_timer.start();
    const QJsonDocument l_doc = QJsonDocument::fromJson(l_bytes);
    if (p_sMode == QLatin1String("load"))
        DataManager::instance()->LoadVpnData(l_doc.object());
    const qint64 l_iMs = l_timer.elapsed();
    if (p_sMode == QLatin1String("load")
        && DataManager::instance()->GetObjects(5).size() != kVpns * kGatewaysPerVpn * kSubnetsPerGateway * kDevicesPerSubnet)
        return 3;
    QTextStream(stdout) << l_iMs << ' ' << std::max(0L, peakKiB() - l_lBaseline) << ' ' << l_bytes.size() << '\n';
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
    if (!l_dump.open() || l_dump.write(makeDump()) < 0 || !l_dump.flush())
        return 1;

    QTextStream l_out(stdout);
    l_out << "dump: " << kVpns * kGatewaysPerVpn << " gateways, "
          << kVpns * kGatewaysPerVpn * kSubnetsPerGateway << " subnets, "
          << kVpns * kGatewaysPerVpn * kSubnetsPerGateway * kDevicesPerSubnet << " devices\n";
    QMap<QString, QPair<double, double>> l_best; // mode -> (ms, KiB), best of the runs
    for (const QString &l_sMode : {QStringLiteral("parse"), QStringLiteral("load")}) {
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
            if (l_i == 0 && l_sMode == QLatin1String("parse"))
                l_out << "bytes: " << l_fields.value(2).trimmed() << '\n';
            auto &l_entry = l_best[l_sMode];
            if (l_i == 0 || l_dMs < l_entry.first)
                l_entry.first = l_dMs;
            if (l_i == 0 || l_dKiB < l_entry.second)
                l_entry.second = l_dKiB;
        }
        l_out << l_sMode << ": " << l_best[l_sMode].first << " ms, peak +"
              << l_best[l_sMode].second / 1024.0 << " MiB\n";
    }
    l_out << "ratio time (load / parse): " << l_best["load"].first / l_best["parse"].first << '\n';
    l_out << "ratio peak memory (load / parse): " << l_best["load"].second / l_best["parse"].second << '\n';
    return 0;
}
