/*
 * Gives a device its live status, read and written under the store lock, and reads its discovery
 * mark from the attributes.
 */
#include "DeviceObject.h"

#include "DataManager.h"

DeviceObject::DeviceObject(const QJsonObject &p_json, BaseObject *p_pParent)
    : BaseObject(p_json, ObjectDevice, p_pParent)
{
    FromJson(p_json);
}

DeviceObject::DeviceObject(QObject *p_pQtParent)
    : BaseObject(ObjectDevice, p_pQtParent)
{
}

void DeviceObject::ResetStatus()
{
    SetStatus(StatusDisconnected);
}

int DeviceObject::GetStatus() const
{
    QMutexLocker l_lock(DataManager::StoreLock());
    return m_iStatus;
}

void DeviceObject::SetStatus(int p_iStatus)
{
    QMutexLocker l_lock(DataManager::StoreLock());
    m_iStatus = p_iStatus;
}

bool DeviceObject::IsFoundByDiscovery() const
{
    // Text that is not a number converts to 0 and so counts as not discovered.
    return GetValue(QStringLiteral("auto_discovery")).toInt() != 0;
}
