#pragma once

#include <QByteArray>

// A VPN list as the backend sends it for "vpn?include=gw,user": 10 VPNs of
// 100 gateways each, 10 subnets per gateway and 10 devices per subnet
// (every second one found by auto-discovery), 20 users in every VPN; every
// gateway has a place on the map, each VPN's on a grid of its own. The
// VPNs are spread over p_iOrganisations organisations (ids from 1).
namespace LargeDump {

constexpr int kVpns = 10;
constexpr int kGatewaysPerVpn = 100;
constexpr int kSubnetsPerGateway = 10;
constexpr int kDevicesPerSubnet = 10;
constexpr int kUsersPerVpn = 20;
constexpr int kDevices = kVpns * kGatewaysPerVpn * kSubnetsPerGateway * kDevicesPerSubnet;

QByteArray make(int p_iOrganisations);

} // namespace LargeDump
