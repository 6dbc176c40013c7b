#include "VpnObject.h"

#include "DataManager.h"
#include "DeviceObject.h"
#include "GatewayObject.h"
#include "ProfileDirectives.h"
#include "RestApiReply.h"
#include "RestMethod.h"
#include "RestPath.h"
#include "SubnetObject.h"
#include "UserObject.h"

#include <QDebug>
#include <QRegularExpression>

namespace {

// A profile line must stay one line with one directive: keys with blanks
// or line breaks, and values with line breaks, would smuggle in others.
bool isSafeKey(const QString &p_sKey)
{
    if (p_sKey.isEmpty())
        return false;
    for (const QChar l_c : p_sKey) {
        if (l_c.isSpace() || l_c.unicode() < 0x20)
            return false;
    }
    return true;
}

bool isSafeValue(const QString &p_sValue)
{
    return !p_sValue.contains(QLatin1Char('\r')) && !p_sValue.contains(QLatin1Char('\n'));
}

// The PEM objects of a value written canonically: each armour line and each
// base64 (or hex) line on its own, nothing else. Text around the objects
// (comments of an openvpn key file) is dropped. False when the value holds
// anything a PEM object cannot hold, or no object at all: such a value would
// give a block whose end openvpn and our checks read apart.
bool canonicalPem(const QString &p_sValue, QString &p_sOut)
{
    static const QRegularExpression s_begin(QStringLiteral("^-----BEGIN ([A-Za-z0-9]([A-Za-z0-9 -]*[A-Za-z0-9])?)-----$"));
    static const QRegularExpression s_body(QStringLiteral("^[A-Za-z0-9+/=]+$"));
    p_sOut.clear();
    QString l_sLabel;
    QString l_sObject;
    bool l_boInside = false;
    int l_iObjects = 0;
    const QStringList l_lines = QString(p_sValue).replace(QLatin1Char('\r'), QLatin1Char('\n'))
                                    .split(QLatin1Char('\n'));
    for (const QString &l_sRaw : l_lines) {
        const QString l_sLine = l_sRaw.trimmed();
        if (!l_boInside) {
            const QRegularExpressionMatch l_match = s_begin.match(l_sLine);
            if (l_match.hasMatch()) {
                l_boInside = true;
                l_sLabel = l_match.captured(1);
                l_sObject = l_sLine + QLatin1Char('\n');
            } else if (!l_sLine.isEmpty() && !l_sLine.startsWith(QLatin1Char('#'))) {
                return false;
            }
            continue;
        }
        if (l_sLine.isEmpty())
            continue;
        if (l_sLine == QStringLiteral("-----END %1-----").arg(l_sLabel)) {
            p_sOut += l_sObject + l_sLine + QLatin1Char('\n');
            l_boInside = false;
            ++l_iObjects;
        } else if (s_body.match(l_sLine).hasMatch()) {
            l_sObject += l_sLine + QLatin1Char('\n');
        } else {
            return false;
        }
    }
    return !l_boInside && l_iObjects > 0;
}

} // namespace

VpnObject::VpnObject(const QJsonObject &p_json, BaseObject *p_pParent)
    : BaseObject(p_json, ObjectVpn, p_pParent)
{
    FromJson(p_json);
}

bool VpnObject::GetUserConfig(bool p_boForce, QString *p_pCfg)
{
    bool l_boResult = false;
    if (!m_boBuilt || p_boForce) {
        const QString l_sId = GetValue(QStringLiteral("idvpn"));
        if (RestPath::isId(l_sId)) {
            if (!m_pReplies)
                m_pReplies = std::make_unique<RestReplyBook>();
            m_pConfigReply = m_pReplies->send(RestGet, QStringLiteral("vpn/") + l_sId + QStringLiteral("/config"),
                                              nullptr, [this](RestApiReply *p_pReply) { configReplyFinished(p_pReply); });
        } else {
            qWarning() << "VPN without a usable id, no configuration requested";
        }
    } else {
        if (p_pCfg)
            *p_pCfg = m_sProfile;
        qDebug() << "build User Config";
        emit vpnUserConfig(m_sProfile);
        l_boResult = true;
    }
    qInfo() << "GetUserConfig" << l_boResult;
    return l_boResult;
}

void VpnObject::UpdateUserConfig()
{
    // Called directly, it takes the reply of the latest fetch as it is.
    if (RestApiReply *l_pReply = m_pConfigReply) {
        configReplyFinished(l_pReply);
        l_pReply->deleteLater();
    }
}

void VpnObject::configReplyFinished(RestApiReply *p_pReply)
{
    // An older reply overtaken by a forced fetch is only released.
    if (p_pReply != m_pConfigReply)
        return;
    if (p_pReply->GetErrorCode() == 0)
        userConfigFromJson(p_pReply->GetJson(), true);
    m_pConfigReply = nullptr;
}

void VpnObject::userConfigFromJson(const QJsonObject &p_cfg, bool p_boEmit)
{
    m_sProfile.clear();
    for (auto l_it = p_cfg.begin(); l_it != p_cfg.end(); ++l_it) {
        const QJsonValue l_value = l_it.value();
        if (l_value.isArray() || l_value.isObject() || l_value.isUndefined())
            continue;
        const QString &l_sKey = l_it.key();
        QString l_sValue = l_value.toString().trimmed();
        // A certificate or key given as PEM goes inline; a tls-crypt key of
        // the VPN server comes this way.
        if (ProfileDirectives::isInlineCapable(l_sKey) && l_sValue.contains(QLatin1String("-----BEGIN"))) {
            QString l_sPem;
            if (!canonicalPem(l_sValue, l_sPem)) {
                qWarning() << "configuration member" << l_sKey << "skipped, its value is not PEM";
                continue;
            }
            m_sProfile += QStringLiteral("<%1>\n%2</%1>\n").arg(l_sKey, l_sPem);
            continue;
        }
        // Otherwise the service embeds the account's own PEM blocks for these.
        if (l_sKey == QLatin1String("ca") || l_sKey == QLatin1String("cert")
            || l_sKey == QLatin1String("key"))
            l_sValue.clear();
        if (!isSafeKey(l_sKey) || !isSafeValue(l_sValue)) {
            qWarning() << "configuration member skipped, it would break the profile's lines";
            continue;
        }
        if (l_sValue.isEmpty())
            m_sProfile += QStringLiteral("%1\n").arg(l_sKey);
        else
            m_sProfile += QStringLiteral("%1 %2\n").arg(l_sKey, l_sValue);
    }
    m_boBuilt = true;
    if (p_boEmit) {
        qDebug() << "userConfigFromJson";
        emit vpnUserConfig(m_sProfile);
    }
}

void VpnObject::GetGateways(QList<GatewayObject *> &p_out)
{
    p_out.clear();
    QList<BaseObject *> l_children;
    GetChildren(l_children, ObjectGateway, 0);
    for (BaseObject *l_pChild : qAsConst(l_children))
        p_out.append(static_cast<GatewayObject *>(l_pChild));
}

void VpnObject::GetSubnets(QList<SubnetObject *> &p_out)
{
    p_out.clear();
    QList<GatewayObject *> l_gateways;
    GetGateways(l_gateways);
    for (GatewayObject *l_pGateway : qAsConst(l_gateways))
        l_pGateway->GetSubnets(p_out, GatewayObject::kAnySubnetType);
}

void VpnObject::GetUsers(QList<UserObject *> &p_out)
{
    QList<BaseObject *> l_children;
    GetChildren(l_children, ObjectUser, 0);
    for (BaseObject *l_pChild : qAsConst(l_children))
        p_out.append(static_cast<UserObject *>(l_pChild));
}

bool VpnObject::IsOrgAdmin() const
{
    return GetValue(QStringLiteral("role")) == QLatin1String("ORG_ADMIN");
}

void VpnObject::ResetChildrenStatus()
{
    QMutexLocker l_lock(DataManager::StoreLock());
    const ObjectId l_iVpnId = GetId();
    for (BaseObject *l_pChild : qAsConst(m_children)) {
        if (!l_pChild)
            continue;
        if (l_pChild->GetType() == ObjectGateway) {
            auto *l_pGateway = static_cast<GatewayObject *>(l_pChild);
            l_pGateway->ResetStatus();
            QList<SubnetObject *> l_subnets;
            l_pGateway->GetSubnets(l_subnets, GatewayObject::kAnySubnetType);
            for (SubnetObject *l_pSubnet : qAsConst(l_subnets)) {
                QList<DeviceObject *> l_devices;
                l_pSubnet->GetDevices(l_devices);
                for (DeviceObject *l_pDevice : qAsConst(l_devices))
                    l_pDevice->ResetStatus();
            }
        } else if (l_pChild->GetType() == ObjectUser) {
            static_cast<UserObject *>(l_pChild)->SetVpnStatus(l_iVpnId, StatusDisconnected, 0, 0);
        }
    }
}
