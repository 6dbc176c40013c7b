/*
 * Presents a subnet whose devices are looked up among its children and whose status is asked of
 * the parent gateway at each call, so no status is stored here.
 */
#include "SubnetObject.h"

#include "DeviceObject.h"
#include "GatewayObject.h"

SubnetObject::SubnetObject(const QJsonObject &p_json, BaseObject *p_pParent)
    : BaseObject(p_json, ObjectSubnet, p_pParent)
{
    FromJson(p_json);
}

SubnetObject::SubnetObject(QObject *p_pQtParent)
    : BaseObject(ObjectSubnet, p_pQtParent)
{
}

void SubnetObject::GetDevices(QList<DeviceObject *> &p_out)
{
    QList<BaseObject *> l_children;
    GetChildren(l_children, ObjectDevice, 0);
    for (BaseObject *l_pChild : qAsConst(l_children))
        p_out.append(static_cast<DeviceObject *>(l_pChild));
}

int SubnetObject::GetStatus()
{
    // The type is tested before the cast because the parent may be absent or of another type.
    if (m_pParentObject && m_pParentObject->GetType() == ObjectGateway)
        return static_cast<GatewayObject *>(m_pParentObject)->GetStatus();
    return StatusUnknown;
}
