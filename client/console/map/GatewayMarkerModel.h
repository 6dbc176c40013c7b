#pragma once

#include "MarkerModel.h"

// Gateway markers: the roles the document reads for a gateway's marker,
// hover popup and subnets popup.
class GatewayMarkerModel final : public MarkerModel
{
    Q_OBJECT
public:
    enum GatewayMarkerRoles {
        NameRole = PositionRole + 1,
        HwPartRole,
        VpnNameRole,
        GwStatusRole,
        GwPublicIpRole,
        GwVpnIpRole,
        GwIdRole,
        SubnetsRole
    };

    explicit GatewayMarkerModel(QObject *p_pParent = nullptr);

    QHash<int, QByteArray> roleNames() const override;
};
