#pragma once

#include "MarkerModel.h"

#include <QWidget>

class MapWidgetOSM;

// Frame of the map: holds the map view widget and passes markers and VPN
// changes on to it.
class MapWidget final : public QWidget
{
    Q_OBJECT
public:
    explicit MapWidget(QWidget *p_pParent = nullptr);

    MapWidgetOSM *mapWidgetOSM() const { return m_pMapWidgetOSM; }

signals:
    void vpnChanged(int p_iVpnID);

public slots:
    void addGatewayMarker(QGeoCoordinate p_coordinate, MarkerModel::MarkerAttributes p_attributes);
    void addUserMarker(MarkerModel::MarkerAttributes p_attributes);
    void addGatewayMarkers(const QVector<MarkerModel::Marker> &p_markers);
    void addUserMarkers(int p_iCount, const MarkerModel::MarkerAttributes &p_attributes);
    // A status update: the gateway marker of a row takes new attributes.
    void updateGatewayMarker(int p_iRow, const MarkerModel::MarkerAttributes &p_attributes);
    void clearMap();

private:
    MapWidgetOSM *m_pMapWidgetOSM = nullptr;
};
