/*
 * Builds a synthetic VPN list as compact JSON, with the same content for the same argument. The
 * nested loops complete the arrays from the inside out, since each one is copied into its parent
 * object: devices, then subnets, then gateways, then the VPN with its users.
 */
#include "LargeDump.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace LargeDump {

QByteArray make(int p_iOrganisations)
{
    QJsonArray l_vpns;
    // These counters run on across all VPNs, so ids never repeat within a kind: gateways 1000 to
    // 1999, subnets 100000 to 109999, devices from 1000000.
    int l_iGateway = 1000, l_iSubnet = 100000, l_iDevice = 1000000;
    for (int l_v = 1; l_v <= kVpns; ++l_v) {
        // p_iOrganisations is the divisor and must be at least 1. With 3, VPNs 1, 2 and 3 go to
        // organisations 2, 3 and 1.
        const int l_iOrg = 1 + l_v % p_iOrganisations;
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
                // The subnet id advances only here, after the devices above have taken it as their
                // subnet_id.
                l_subnets.append(QJsonObject{
                    {"idsubnet", l_iSubnet++}, {"acc_id", l_iGateway}, {"cidr", QString("192.168.%1.0/24").arg(l_s)},
                    {"mapped_cidr", ""}, {"description", "Subnet"}, {"enabled", 1}, {"type", l_s % 3},
                    {"device", QJsonObject{{"data", l_devices}}}});
            }
            // geoloc_pos is built from the indexes: l_g 37 in VPN 2 gives "47,2.3". The second
            // number stays below l_v + 1, which keeps the VPNs' grids apart.
            l_gateways.append(QJsonObject{
                {"idacc", l_iGateway}, {"username", QString("GW-%1").arg(l_iGateway)},
                {"description", "Gateway"}, {"sw_version", "2.4.1"}, {"org_id", l_iOrg}, {"status", "ESTABLISHED"},
                {"geoloc_type", 1},
                {"geoloc_pos", QString("%1,%2").arg(40 + l_g % 10).arg(l_v + (l_g / 10) * 0.1)}, {"subnet", QJsonObject{{"data", l_subnets}}}});
            ++l_iGateway;
        }
        QJsonArray l_users;
        // User ids restart at 500 in each VPN, so the same accounts recur.
        for (int l_u = 0; l_u < kUsersPerVpn; ++l_u)
            l_users.append(QJsonObject{{"idacc", 500 + l_u}, {"username", QString("user%1@example.org").arg(l_u)},
                                       {"email", "u@example.org"}, {"enabled", 1},
                                       {"permission", QJsonObject{{"data", QJsonArray{QJsonObject{{"idpermission", l_u + 1}, {"level", "DEFAULT"}}}}}}});
        l_vpns.append(QJsonObject{{"idvpn", l_v}, {"name", QString("VPN-%1").arg(l_v)}, {"org_id", l_iOrg},
                                  {"role", "ORG_ADMIN"}, {"gw", QJsonObject{{"data", l_gateways}}},
                                  {"user", QJsonObject{{"data", l_users}}}});
    }
    return QJsonDocument(QJsonObject{{"data", l_vpns}}).toJson(QJsonDocument::Compact);
}

} // namespace LargeDump
