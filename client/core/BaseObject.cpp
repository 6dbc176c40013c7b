/*
 * Turns backend JSON into a tree of objects with text attributes and answers questions about it.
 * FromJson walks one JSON object: plain values become attributes, nested objects go through
 * LoadChildren and CreateChild to the object store, which builds the children. The id is an
 * ordinary attribute, found under a key that depends on the type, so InitIdKeys has to run before
 * ids are read. Children and attribute changes are guarded by the store lock, which the MQTT
 * thread shares.
 */
#include "BaseObject.h"

#include "DataManager.h"
#include "JsonText.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHash>

namespace {

// Type code to the attribute that holds the id; empty until InitIdKeys.
QMap<int, QString> g_idKeys;

// Every object of a kind carries the same few keys, and objects loaded one
// after another mostly repeat each other's values (the devices of a subnet
// carry its id and the same type, description and status words). A large
// VPN load builds a hundred thousand objects: each key is kept once, and a
// value equal to the one the object loaded before held under the same key
// shares that string instead of keeping a copy of its own. One look-up
// gives both.
void shareKeyAndValue(QString &p_sKey, QString &p_sValue)
{
    // Key (the one copy kept) -> value of the object loaded before.
    thread_local QHash<QString, QString> t_last;
    const auto l_it = t_last.find(p_sKey);
    if (l_it == t_last.end()) {
        // The table stops growing at 4096 keys; a key first seen after that is still stored with
        // the object, just not shared.
        if (t_last.size() < 4096)
            t_last.insert(p_sKey, p_sValue);
        return;
    }
    p_sKey = l_it.key();
    // For the values "a", "a", "b" under one key, the second takes the first one's string and the
    // third replaces it as the value to compare with next.
    if (*l_it == p_sValue)
        p_sValue = *l_it;
    else
        *l_it = p_sValue;
}

} // namespace

// The JSON is not read here: a virtual call in this constructor would reach only this class's
// FromJson, before the derived part exists.
BaseObject::BaseObject(const QJsonObject &, int p_iType, BaseObject *p_pParent)
    : QObject(nullptr)
    , m_pParentObject(p_pParent)
    , m_iType(p_iType)
{
}

BaseObject::BaseObject(int p_iType, QObject *p_pQtParent)
    : QObject(p_pQtParent)
    , m_iType(p_iType)
{
}

BaseObject &BaseObject::operator=(const BaseObject &p_other)
{
    QMutexLocker l_lock(DataManager::StoreLock());
    if (this != &p_other) {
        m_iType = p_other.m_iType;
        m_pParentObject = p_other.m_pParentObject;
        m_attributes = p_other.m_attributes;
        m_children = p_other.m_children;
        m_extraChildren = p_other.m_extraChildren;
    }
    return *this;
}

// Takes both shapes of nested JSON: {"data": [{...}, {...}]} gives two children, while an object
// without a data array is itself the one child. Elements that are not objects are skipped, and an
// empty array gives no child.
void BaseObject::LoadChildren(QString p_sKind, const QJsonObject &p_json)
{
    const QJsonValue l_data = p_json.value(QStringLiteral("data"));
    if (l_data.isArray()) {
        const QJsonArray l_array = l_data.toArray();
        for (const QJsonValue &l_element : l_array) {
            if (l_element.isObject())
                CreateChild(p_sKind, l_element.toObject());
        }
        return;
    }
    CreateChild(p_sKind, p_json);
}

int BaseObject::TypeOfKind(const QString &p_sKind)
{
    // Only these kinds nest in another object's JSON.
    const ObjectType l_type = objectTypeOfWord(p_sKind);
    // This range test relies on the order of the ObjectType values: a kind added between the two
    // ends becomes loadable as a child.
    return l_type >= ObjectGateway && l_type <= ObjectPermission ? l_type : -1;
}

void BaseObject::CreateChild(QString p_sKind, const QJsonObject &p_json)
{
    const int l_iType = TypeOfKind(p_sKind);
    if (l_iType < 0)
        return;
    DataManager::instance()->CreateObject(l_iType, p_json, this);
}

void BaseObject::FromJson(const QJsonObject &p_json)
{
    // QJsonObject iterates in key order, so a nested child can be built before the parent's later
    // attributes, its id among them, are set.
    for (auto l_it = p_json.begin(); l_it != p_json.end(); ++l_it) {
        const QJsonValue l_value = l_it.value();
        if (l_value.isObject())
            LoadChildren(l_it.key(), l_value.toObject());
        else if (!l_value.isArray() && !l_value.isUndefined()) {
            QString l_sKey = l_it.key();
            QString l_sValue = JsonText::scalarToText(l_value);
            shareKeyAndValue(l_sKey, l_sValue);
            SetValue(l_sKey, l_sValue);
        }
    }
}

// Answers -1 when the id attribute is missing or InitIdKeys has not run; text that is not a number
// gives 0.
ObjectId BaseObject::GetId()
{
    const QString *l_pValue = m_attributes.find(IdKey(m_iType));
    return l_pValue ? l_pValue->toLongLong() : -1;
}

// Writes the attributes alone, every value as a JSON string; children are left out.
void BaseObject::ToJson(QByteArray &p_out)
{
    QJsonObject l_json;
    const QMap<QString, QString> l_values = GetValues();
    for (auto l_it = l_values.constBegin(); l_it != l_values.constEnd(); ++l_it)
        l_json.insert(l_it.key(), l_it.value());
    p_out = QJsonDocument(l_json).toJson(QJsonDocument::Indented);
}

bool BaseObject::AddChild(BaseObject *p_pChild)
{
    if (!p_pChild)
        return false;
    // Held over both steps, so that a thread taking the lock finds the child registered and
    // entered together.
    QMutexLocker l_lock(DataManager::StoreLock());
    const ObjectId l_iId = p_pChild->GetId();
    DataManager::instance()->RegisterObject(p_pChild);
    enterChild(p_pChild, l_iId);
    return true;
}

// The first child to come with an id keeps it: of children with the ids 7, 7 and -1, the first
// goes into m_children and the other two into m_extraChildren.
void BaseObject::enterChild(BaseObject *p_pChild, ObjectId p_iId)
{
    if (p_iId < 0 || m_children.contains(p_iId))
        m_extraChildren.append(p_pChild);
    else
        m_children.insert(p_iId, p_pChild);
}

// Only children held by id can be removed, and ObjectBase matches every type. The object itself is
// not deleted, since the parent does not own it.
bool BaseObject::RemoveChild(int p_iType, ObjectId p_iId)
{
    if (p_iId < 0)
        return false;
    QMutexLocker l_lock(DataManager::StoreLock());
    BaseObject *l_pChild = m_children.value(p_iId, nullptr);
    if (!l_pChild)
        return false;
    if (p_iType != ObjectBase && l_pChild->GetType() != p_iType)
        return false;
    m_children.remove(p_iId);
    return true;
}

// Children by id come first, in ascending order, then the extra ones in order of arrival. The lock
// covers the collecting only, not the caller's later use of the pointers.
bool BaseObject::GetChildren(QList<BaseObject *> &p_out, int p_iType, int p_iWhich)
{
    const auto l_matches = [p_iType](BaseObject *p_pChild) {
        return p_pChild && (p_iType == ObjectBase || p_pChild->GetType() == p_iType);
    };
    QMutexLocker l_lock(DataManager::StoreLock());
    if (p_iWhich == 0 || p_iWhich == 2) {
        for (BaseObject *l_pChild : qAsConst(m_children)) {
            if (l_matches(l_pChild))
                p_out.append(l_pChild);
        }
    }
    if (p_iWhich == 1 || p_iWhich == 2) {
        for (BaseObject *l_pChild : qAsConst(m_extraChildren)) {
            if (l_matches(l_pChild))
                p_out.append(l_pChild);
        }
    }
    return true;
}

bool BaseObject::UpdateStatus(const QJsonObject &)
{
    return false;
}

void BaseObject::ResetStatus()
{
}

QString BaseObject::GetValue(QString p_sKey) const
{
    return m_attributes.value(p_sKey);
}

QMap<QString, QString> BaseObject::GetValues() const
{
    QMutexLocker l_lock(DataManager::StoreLock());
    return m_attributes.toMap();
}

void BaseObject::SetValue(QString p_sKey, QString p_sValue)
{
    QMutexLocker l_lock(DataManager::StoreLock());
    m_attributes.insert(p_sKey, p_sValue);
}

void BaseObject::RemoveValue(QString p_sKey)
{
    QMutexLocker l_lock(DataManager::StoreLock());
    m_attributes.remove(p_sKey);
}

ObjectId BaseObject::GetOrgId() const
{
    const QString *l_pValue = m_attributes.find(QStringLiteral("org_id"));
    return l_pValue ? l_pValue->toLongLong() : -1;
}

// Climbs from the object itself to the nearest VPN, so a VPN answers its own id; null or a chain
// without a VPN gives -1.
ObjectId BaseObject::FindVpnId(BaseObject *p_pObject)
{
    // Bounded, in case a broken chain ever loops.
    for (int l_iDepth = 0; p_pObject && l_iDepth < 64; ++l_iDepth) {
        if (p_pObject->GetType() == ObjectVpn)
            return p_pObject->GetId();
        p_pObject = p_pObject->m_pParentObject;
    }
    return -1;
}

// Gateways and users share "idacc", so an id key alone does not tell the type. Objects added to a
// parent before this has run have no readable id and land among its extra children.
void BaseObject::InitIdKeys()
{
    g_idKeys.clear();
    g_idKeys.insert(ObjectBase, QStringLiteral("id"));
    g_idKeys.insert(ObjectVpn, QStringLiteral("idvpn"));
    g_idKeys.insert(ObjectGateway, QStringLiteral("idacc"));
    g_idKeys.insert(ObjectUser, QStringLiteral("idacc"));
    g_idKeys.insert(ObjectSubnet, QStringLiteral("idsubnet"));
    g_idKeys.insert(ObjectDevice, QStringLiteral("iddevice"));
    g_idKeys.insert(ObjectPermission, QStringLiteral("idpermission"));
    g_idKeys.insert(ObjectApp, QStringLiteral("idapplication"));
    g_idKeys.insert(ObjectAction, QStringLiteral("id"));
}

QString BaseObject::IdKey(int p_iType)
{
    return g_idKeys.value(p_iType);
}

QString BaseObject::GetStatusText(int p_iStatus)
{
    switch (p_iStatus) {
    case StatusOffline:
        return tr("OFFLINE");
    case StatusOnline:
        return tr("ONLINE");
    case StatusDisconnected:
        return tr("DISCONNECTED");
    case StatusConnecting:
        return tr("CONNECTING");
    case StatusConnected:
        return tr("CONNECTED");
    case StatusDisabled:
        return tr("DISABLED");
    default:
        return tr("UNKNOWN");
    }
}

QString BaseObject::GetIpInfo(uint p_uiVpnIp, uint p_uiPublicIp)
{
    const auto l_text = [](uint p_uiIp) {
        return p_uiIp == 0 ? QStringLiteral("n/a") : QHostAddress(p_uiIp).toString();
    };
    return QStringLiteral("VPN IP:\t") + l_text(p_uiVpnIp) + QStringLiteral("\nPublic IP:\t")
        + l_text(p_uiPublicIp);
}
