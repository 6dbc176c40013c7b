#pragma once

#include "MarkerModel.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the map shows of one gateway, gathered from the object store before
// it becomes the attributes of the gateway's marker.
struct MapDeviceInfo
{
    QString type;
    QString name;
    QString description;
    QString address;
    QString status;
};

struct MapSubnetInfo
{
    QString address;
    QString remappedAddress;
    QList<MapDeviceInfo> devices;
};

struct MapGatewayInfo
{
    QString id;
    QString name;
    QString hwPart;
    QString vpnName;
    QString status;
    QString publicAddress;
    QString vpnAddress;
    QList<MapSubnetInfo> subnets;

    // The subnets with their devices as the document's indented JSON text.
    QByteArray subnetsJson() const;
    // The marker's attributes; toAttributes() adds the subnets text, which
    // markerAttributes() leaves to be built when it is read.
    MarkerModel::MarkerAttributes toAttributes() const;
    MarkerModel::MarkerAttributes markerAttributes() const;
    // The attributes that a status update changes.
    MarkerModel::MarkerAttributes statusAttributes() const;
};
