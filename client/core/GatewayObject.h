#pragma once

#include "BaseObject.h"

class SubnetObject;
class VpnObject;

// A gateway account: its subnets are its children; it carries a connection
// status and its public and VPN addresses (IPv4, host order).
class GatewayObject final : public BaseObject
{
    Q_OBJECT
public:
    GatewayObject(const QJsonObject &p_json, BaseObject *p_pParent);
    explicit GatewayObject(QObject *p_pQtParent = nullptr);

    bool UpdateStatus(const QJsonObject &p_json) override;
    void ResetStatus() override;

    void SetStatus(int p_iStatus, uint p_uiVpnIp, uint p_uiPublicIp);
    int GetStatus() const;
    uint GetPublicIp() const;
    uint GetVpnIp() const;

    // Subnets whose "type" is p_iType (SubnetObject::RoutingType, or
    // kAnySubnetType for all), ascending by id, appended.
    static constexpr int kAnySubnetType = -1;
    void GetSubnets(QList<SubnetObject *> &p_out, int p_iType);
    // The gateway can be dialled with PPTP: it routes a subnet as the
    // gateway only (SubnetObject::RoutingGatewayOnly).
    bool OffersPptp();
    ObjectId GetVpnId(VpnObject **p_ppVpn = nullptr);

private:
    int m_iStatus = StatusUnknown;
    uint m_uiPublicIp = 0;
    uint m_uiVpnIp = 0;
};
