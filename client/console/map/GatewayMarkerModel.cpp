/*
 * Maps each gateway role to the name the document reads; MarkerModel::data() looks attributes up
 * by that same name, so it must match MapGatewayInfo's keys exactly.
 */
#include "GatewayMarkerModel.h"

GatewayMarkerModel::GatewayMarkerModel(QObject *p_pParent)
    : MarkerModel(p_pParent)
{
}

QHash<int, QByteArray> GatewayMarkerModel::roleNames() const
{
    return {{PositionRole, "position"},
            {NameRole, "name"},
            {HwPartRole, "hw_part"},
            {VpnNameRole, "vpn_name"},
            {GwStatusRole, "gw_status"},
            {GwPublicIpRole, "gw_public_ipaddress"},
            {GwVpnIpRole, "gw_vpn_ipaddress"},
            {GwIdRole, "gw_id"},
            {SubnetsRole, "subnets"}};
}
