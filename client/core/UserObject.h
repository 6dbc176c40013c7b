#pragma once

#include "BaseObject.h"

// The status a user has in one VPN; addresses IPv4, host order.
struct UserVpnStatus
{
    int iStatus = 0;
    uint uiPublicIp = 0;
    uint uiVpnIp = 0;
};

// A user account; one object per user however many VPNs list it, with one
// status record per VPN.
class UserObject final : public BaseObject
{
    Q_OBJECT
public:
    UserObject(const QJsonObject &p_json, BaseObject *p_pParent);
    explicit UserObject(QObject *p_pQtParent = nullptr);

    void ToJson(QByteArray &p_out) override;
    bool UpdateStatus(const QJsonObject &p_json) override;

    void AddVpn(ObjectId p_iVpnId);
    bool SetVpnStatus(ObjectId p_iVpnId, int p_iStatus, uint p_uiVpnIp, uint p_uiPublicIp);
    bool GetVpnStatus(ObjectId p_iVpnId, UserVpnStatus &p_out) const;
    void GetVpnStatusMap(QMap<ObjectId, UserVpnStatus> &p_out) const;
    void RemoveVpn(ObjectId p_iVpnId);
    bool IsConnected() const;

private:
    QMap<ObjectId, UserVpnStatus> m_vpnStatus;
};
