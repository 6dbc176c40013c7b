#pragma once

#include "BaseObject.h"
#include "RestReplyBook.h"

#include <QPointer>

#include <memory>

class GatewayObject;
class RestApiReply;
class SubnetObject;
class UserObject;

// A VPN of the organisation: its gateways and users are its children, and
// it turns the backend's configuration object into the profile text.
class VpnObject final : public BaseObject
{
    Q_OBJECT
public:
    VpnObject(const QJsonObject &p_json, BaseObject *p_pParent);

    // True when the profile was available at once (and is emitted now);
    // otherwise it is fetched and vpnUserConfig follows.
    bool GetUserConfig(bool p_boForce, QString *p_pCfg = nullptr);
    void userConfigFromJson(const QJsonObject &p_cfg, bool p_boEmit);
    QString GetProfileText() const { return m_sProfile; }
    bool IsBuilt() const { return m_boBuilt; }

    void GetGateways(QList<GatewayObject *> &p_out);
    void GetSubnets(QList<SubnetObject *> &p_out);
    void GetUsers(QList<UserObject *> &p_out);
    bool IsOrgAdmin() const;
    void ResetChildrenStatus();

signals:
    void vpnUserConfig(QString p_sCfg);

public slots:
    void UpdateUserConfig();

private:
    void configReplyFinished(RestApiReply *p_pReply);

    // Made with the first fetch; replies still on their way when the VPN
    // goes are released unanswered.
    std::unique_ptr<RestReplyBook> m_pReplies;
    // The latest fetch's reply.
    QPointer<RestApiReply> m_pConfigReply;
    bool m_boBuilt = false;
    QString m_sProfile;
};
