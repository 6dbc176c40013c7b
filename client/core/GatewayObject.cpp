/*
 * Keeps a gateway's status and its two addresses under the store lock. UpdateStatus() reads them
 * from a JSON status element and, like ResetStatus(), hands them to SetStatus(). The other methods
 * answer from the gateway's place in the object tree: the subnets below it and the VPN above it.
 */
#include "GatewayObject.h"

#include "DataManager.h"
#include "StatusElement.h"
#include "SubnetObject.h"
#include "VpnObject.h"

GatewayObject::GatewayObject(const QJsonObject &p_json, BaseObject *p_pParent)
    : BaseObject(p_json, ObjectGateway, p_pParent)
{
    FromJson(p_json);
}

GatewayObject::GatewayObject(QObject *p_pQtParent)
    : BaseObject(ObjectGateway, p_pQtParent)
{
}

bool GatewayObject::UpdateStatus(const QJsonObject &p_json)
{
    const StatusElement l_element = StatusElement::read(p_json);
    SetStatus(l_element.iStatus, l_element.uiVpnIp, l_element.uiPublicIp);
    return true;
}

void GatewayObject::ResetStatus()
{
    SetStatus(StatusDisconnected, 0, 0);
}

// The three fields change under one hold of the lock, but a getter holds it for one field only: a
// caller that needs matching values must hold it around its getters.
void GatewayObject::SetStatus(int p_iStatus, uint p_uiVpnIp, uint p_uiPublicIp)
{
    QMutexLocker l_lock(DataManager::StoreLock());
    m_iStatus = p_iStatus;
    m_uiVpnIp = p_uiVpnIp;
    m_uiPublicIp = p_uiPublicIp;
}

int GatewayObject::GetStatus() const
{
    QMutexLocker l_lock(DataManager::StoreLock());
    return m_iStatus;
}

uint GatewayObject::GetPublicIp() const
{
    QMutexLocker l_lock(DataManager::StoreLock());
    return m_uiPublicIp;
}

uint GatewayObject::GetVpnIp() const
{
    QMutexLocker l_lock(DataManager::StoreLock());
    return m_uiVpnIp;
}

void GatewayObject::GetSubnets(QList<SubnetObject *> &p_out, int p_iType)
{
    QList<BaseObject *> l_children;
    GetChildren(l_children, ObjectSubnet, 0);
    // The attribute is compared as text: type 1 matches "1" but not "01".
    const QString l_sType = QString::number(p_iType);
    for (BaseObject *l_pChild : qAsConst(l_children)) {
        if (p_iType == kAnySubnetType || l_pChild->GetValue(QStringLiteral("type")) == l_sType)
            p_out.append(static_cast<SubnetObject *>(l_pChild));
    }
}

bool GatewayObject::OffersPptp()
{
    QList<SubnetObject *> l_gatewayOnly;
    GetSubnets(l_gatewayOnly, SubnetObject::RoutingGatewayOnly);
    return !l_gatewayOnly.isEmpty();
}

// Answers -1, and null through p_ppVpn, when the parent is missing or is no VPN.
ObjectId GatewayObject::GetVpnId(VpnObject **p_ppVpn)
{
    if (m_pParentObject && m_pParentObject->GetType() == ObjectVpn) {
        if (p_ppVpn)
            *p_ppVpn = static_cast<VpnObject *>(m_pParentObject);
        return m_pParentObject->GetId();
    }
    if (p_ppVpn)
        *p_ppVpn = nullptr;
    return -1;
}
