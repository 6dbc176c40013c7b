/*
 * Turns one gateway's gathered data into marker attributes, in layers: statusAttributes() is the
 * base, markerAttributes() adds identity, and toAttributes() adds the subnets text. The keys must
 * equal the role names of GatewayMarkerModel, because the model finds an attribute by its role's
 * name. A status update can thus send the base layer alone.
 */
#include "MapInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Nests two levels: one object per subnet, each holding an array with one object per device. A
// gateway with two subnets, the second without devices, gives two entries, the second with an
// empty "subnets_devices" array. Without subnets the "subnets" array is still present, but empty.
QByteArray MapGatewayInfo::subnetsJson() const
{
    QJsonArray l_subnets;
    for (const MapSubnetInfo &l_subnet : subnets) {
        QJsonArray l_devices;
        for (const MapDeviceInfo &l_device : l_subnet.devices) {
            QJsonObject l_object;
            l_object.insert(QStringLiteral("devices_type"), l_device.type);
            l_object.insert(QStringLiteral("devices_name"), l_device.name);
            l_object.insert(QStringLiteral("devices_description"), l_device.description);
            l_object.insert(QStringLiteral("devices_ipaddress"), l_device.address);
            l_object.insert(QStringLiteral("devices_status"), l_device.status);
            l_devices.append(l_object);
        }
        QJsonObject l_object;
        l_object.insert(QStringLiteral("subnets_ipaddress"), l_subnet.address);
        l_object.insert(QStringLiteral("subnets_remap"), l_subnet.remappedAddress);
        l_object.insert(QStringLiteral("subnets_devices"), l_devices);
        l_subnets.append(l_object);
    }
    QJsonObject l_document;
    l_document.insert(QStringLiteral("subnets"), l_subnets);
    return QJsonDocument(l_document).toJson();
}

MarkerModel::MarkerAttributes MapGatewayInfo::toAttributes() const
{
    MarkerModel::MarkerAttributes l_attributes = markerAttributes();
    // toJson() yields UTF-8, so device names outside ASCII survive only with this decoding.
    l_attributes.insert(QStringLiteral("subnets"), QString::fromUtf8(subnetsJson()));
    return l_attributes;
}

MarkerModel::MarkerAttributes MapGatewayInfo::markerAttributes() const
{
    MarkerModel::MarkerAttributes l_attributes = statusAttributes();
    l_attributes.insert(QStringLiteral("gw_id"), id);
    l_attributes.insert(QStringLiteral("name"), name);
    l_attributes.insert(QStringLiteral("hw_part"), hwPart);
    l_attributes.insert(QStringLiteral("vpn_name"), vpnName);
    return l_attributes;
}

MarkerModel::MarkerAttributes MapGatewayInfo::statusAttributes() const
{
    MarkerModel::MarkerAttributes l_attributes;
    l_attributes.insert(QStringLiteral("gw_status"), status);
    l_attributes.insert(QStringLiteral("gw_public_ipaddress"), publicAddress);
    l_attributes.insert(QStringLiteral("gw_vpn_ipaddress"), vpnAddress);
    return l_attributes;
}
