#pragma once

#include "ObjectType.h"

#include <QGeoCoordinate>
#include <QTimer>
#include <QVector>
#include <QWidget>

class GatewayObject;
class MapWidget;
struct MapGatewayInfo;

// The map page: the gateways of the current VPN (or of every VPN of its
// organisation) as markers on the map, and the users counted beside them.
// It only shows; nothing on it changes data.
class PageMap final : public QWidget
{
    Q_OBJECT
public:
    explicit PageMap(QWidget *p_pParent = nullptr);

    MapWidget *mapWidget() const { return m_pMapWidget; }

    // Rebuilds every marker from the object store.
    void fillContent(bool p_boShowOrg);
    // Gives the markers shown their gateways' statuses and addresses from
    // the object store; nothing is rebuilt. A large organisation's markers
    // take them in slices, so that the window keeps answering in between.
    void updateStatus();

signals:
    void vpnChanged(int p_iVpnID);

private:
    // What a gateway's marker shows apart from its subnets; false when the
    // gateway has no place on the map.
    static bool readGateway(GatewayObject *p_pGateway, const QString &p_sVpnName, QGeoCoordinate &p_coordinate,
                            MapGatewayInfo &p_info);
    static void readStatus(GatewayObject *p_pGateway, MapGatewayInfo &p_info);
    // Applies the statuses from the row where the last slice stopped.
    void applyStatuses();

    MapWidget *m_pMapWidget = nullptr;
    // The gateway behind each marker, in the markers' order.
    QVector<ObjectId> m_gatewayIds;
    QTimer m_statusSlices;
    int m_iStatusRow = 0;
};
