#pragma once

#include <QWidget>

class GatewayObject;
class MapWidget;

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

signals:
    void vpnChanged(int p_iVpnID);

private:
    void addGatewayMarker(GatewayObject *p_pGateway, const QString &p_sVpnName);

    MapWidget *m_pMapWidget = nullptr;
};
