#pragma once

#include "MarkerModel.h"

#include <QWidget>

class GatewayMarkerModel;
class QQuickView;
class UserMarkerModel;

// Hosts the map document in a Qt Quick view and feeds it: the two marker
// models are the document's context properties, and every change of them
// is followed by a call of the document's matching function.
class MapWidgetOSM final : public QWidget
{
    Q_OBJECT
public:
    explicit MapWidgetOSM(QWidget *p_pParent = nullptr);
    ~MapWidgetOSM() override;

    QQuickView *view() const { return m_pView; }
    GatewayMarkerModel *gatewayModel() const { return m_pGatewayModel; }
    UserMarkerModel *userModel() const { return m_pUserModel; }

public slots:
    void addGatewayMarker(QGeoCoordinate p_coordinate, MarkerModel::MarkerAttributes p_attributes);
    void addUserMarker(MarkerModel::MarkerAttributes p_attributes);
    // Many markers at once: one insertion into the model and one call of
    // each document function, leaving the document as the markers added
    // one by one would.
    void addGatewayMarkers(const QVector<MarkerModel::Marker> &p_markers);
    void addUserMarkers(int p_iCount, const MarkerModel::MarkerAttributes &p_attributes);
    void clearGateways();
    void clearUsers();
    void clearMap();
    void onVpnChanged(int p_iVpnID);

private:
    // Calls a function of the document's root object; a document that did
    // not load has none, and then nothing is called.
    void callDocument(const char *p_pFunction, const QVariant &p_first,
                      const QVariant &p_second = QVariant(), int p_iArgs = 1);

    QQuickView *m_pView = nullptr;
    QWidget *m_pContainer = nullptr;
    GatewayMarkerModel *m_pGatewayModel = nullptr;
    UserMarkerModel *m_pUserModel = nullptr;
};
