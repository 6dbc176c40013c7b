/*
 * Keeps a user's status for each VPN in m_vpnStatus, which the methods here touch only under
 * DataManager::StoreLock(). Status elements arrive in UpdateStatus and are written by
 * SetVpnStatus; readers get copies, so nothing they hold points into the map after the lock is
 * released.
 */
#include "UserObject.h"

#include "DataManager.h"
#include "JsonText.h"
#include "StatusElement.h"

#include <QJsonDocument>

UserObject::UserObject(const QJsonObject &p_json, BaseObject *p_pParent)
    : BaseObject(p_json, ObjectUser, p_pParent)
{
    FromJson(p_json);
}

UserObject::UserObject(QObject *p_pQtParent)
    : BaseObject(ObjectUser, p_pQtParent)
{
}

void UserObject::ToJson(QByteArray &p_out)
{
    QJsonObject l_json;
    // "vpnid" is written only if the object has it; the three keys below are always written.
    if (m_attributes.contains(QStringLiteral("vpnid")))
        l_json.insert(QStringLiteral("vpnid"), GetValue(QStringLiteral("vpnid")));
    for (const QString &l_sKey : {QStringLiteral("email"), QStringLiteral("company"),
                                  QStringLiteral("enabled")})
        l_json.insert(l_sKey, GetValue(l_sKey));
    p_out = QJsonDocument(l_json).toJson(QJsonDocument::Indented);
}

bool UserObject::UpdateStatus(const QJsonObject &p_json)
{
    const StatusElement l_element = StatusElement::read(p_json);
    const ObjectId l_iVpnId = JsonText::wholeNumber(p_json.value(QStringLiteral("vpn_id")), 0);
    // The lock is not held here, as SetVpnStatus takes it itself. A negative id writes nothing,
    // and the answer is still true.
    if (l_iVpnId >= 0)
        SetVpnStatus(l_iVpnId, l_element.iStatus, l_element.uiVpnIp, l_element.uiPublicIp);
    return true;
}

void UserObject::AddVpn(ObjectId p_iVpnId)
{
    QMutexLocker l_lock(DataManager::StoreLock());
    // A plain insert would reset the status of a VPN already recorded to zeros.
    if (!m_vpnStatus.contains(p_iVpnId))
        m_vpnStatus.insert(p_iVpnId, UserVpnStatus());
}

bool UserObject::SetVpnStatus(ObjectId p_iVpnId, int p_iStatus, uint p_uiVpnIp, uint p_uiPublicIp)
{
    if (p_iVpnId < 0)
        return false;
    QMutexLocker l_lock(DataManager::StoreLock());
    // Makes the record if it is missing, so a status may come before AddVpn, and one that comes
    // after RemoveVpn brings the record back.
    UserVpnStatus &l_record = m_vpnStatus[p_iVpnId];
    l_record.iStatus = p_iStatus;
    l_record.uiPublicIp = p_uiPublicIp;
    l_record.uiVpnIp = p_uiVpnIp;
    return true;
}

bool UserObject::GetVpnStatus(ObjectId p_iVpnId, UserVpnStatus &p_out) const
{
    QMutexLocker l_lock(DataManager::StoreLock());
    const auto l_it = m_vpnStatus.constFind(p_iVpnId);
    // p_out is left untouched when the user has no record for the VPN.
    if (l_it == m_vpnStatus.constEnd())
        return false;
    p_out = *l_it;
    return true;
}

void UserObject::GetVpnStatusMap(QMap<ObjectId, UserVpnStatus> &p_out) const
{
    QMutexLocker l_lock(DataManager::StoreLock());
    p_out = m_vpnStatus;
}

void UserObject::RemoveVpn(ObjectId p_iVpnId)
{
    QMutexLocker l_lock(DataManager::StoreLock());
    m_vpnStatus.remove(p_iVpnId);
}

bool UserObject::IsConnected() const
{
    QMutexLocker l_lock(DataManager::StoreLock());
    // One connected VPN is enough; a user without records counts as not connected.
    for (const UserVpnStatus &l_record : m_vpnStatus) {
        if (l_record.iStatus == StatusConnected)
            return true;
    }
    return false;
}
