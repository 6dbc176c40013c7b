#include "BaseObject.h"

#include "DataManager.h"
#include "JsonText.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {

// Type code to the attribute that holds the id; empty until InitIdKeys.
QMap<int, QString> g_idKeys;

// Every object of a kind carries the same few keys: share one copy of each
// (a large VPN load builds a hundred thousand objects).
QString sharedKey(const QString &p_sKey)
{
    thread_local QSet<QString> t_keys;
    const auto l_it = t_keys.constFind(p_sKey);
    if (l_it != t_keys.constEnd())
        return *l_it;
    if (t_keys.size() < 4096)
        t_keys.insert(p_sKey);
    return p_sKey;
}

} // namespace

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
    if (this != &p_other) {
        m_iType = p_other.m_iType;
        m_pParentObject = p_other.m_pParentObject;
        m_attributes = p_other.m_attributes;
        m_children = p_other.m_children;
        m_extraChildren = p_other.m_extraChildren;
    }
    return *this;
}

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
    static const QMap<QString, int> s_kinds = {
        {QStringLiteral("gw"), ObjectGateway},
        {QStringLiteral("user"), ObjectUser},
        {QStringLiteral("subnet"), ObjectSubnet},
        {QStringLiteral("device"), ObjectDevice},
        {QStringLiteral("permission"), ObjectPermission},
    };
    return s_kinds.value(p_sKind, -1);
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
    for (auto l_it = p_json.begin(); l_it != p_json.end(); ++l_it) {
        const QJsonValue l_value = l_it.value();
        if (l_value.isObject())
            LoadChildren(l_it.key(), l_value.toObject());
        else if (!l_value.isArray() && !l_value.isUndefined())
            SetValue(sharedKey(l_it.key()), JsonText::scalarToText(l_value));
    }
}

int BaseObject::GetId()
{
    const auto l_it = m_attributes.constFind(IdKey(m_iType));
    if (l_it == m_attributes.constEnd())
        return -1;
    return l_it->toInt();
}

void BaseObject::ToJson(QByteArray &p_out)
{
    QJsonObject l_json;
    for (auto l_it = m_attributes.constBegin(); l_it != m_attributes.constEnd(); ++l_it)
        l_json.insert(l_it.key(), l_it.value());
    p_out = QJsonDocument(l_json).toJson(QJsonDocument::Indented);
}

bool BaseObject::AddChild(BaseObject *p_pChild)
{
    if (!p_pChild)
        return false;
    const int l_iId = p_pChild->GetId();
    DataManager::instance()->RegisterObject(p_pChild);
    if (l_iId < 0 || m_children.contains(l_iId))
        m_extraChildren.append(p_pChild);
    else
        m_children.insert(l_iId, p_pChild);
    return true;
}

bool BaseObject::RemoveChild(int p_iType, int p_iId)
{
    if (p_iId < 0)
        return false;
    BaseObject *l_pChild = m_children.value(p_iId, nullptr);
    if (!l_pChild)
        return false;
    if (p_iType != ObjectBase && l_pChild->GetType() != p_iType)
        return false;
    m_children.remove(p_iId);
    return true;
}

bool BaseObject::GetChildren(QList<BaseObject *> &p_out, int p_iType, int p_iWhich)
{
    const auto l_matches = [p_iType](BaseObject *p_pChild) {
        return p_pChild && (p_iType == ObjectBase || p_pChild->GetType() == p_iType);
    };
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

void BaseObject::SetValue(QString p_sKey, QString p_sValue)
{
    m_attributes.insert(p_sKey, p_sValue);
}

void BaseObject::RemoveValue(QString p_sKey)
{
    m_attributes.remove(p_sKey);
}

int BaseObject::GetOrgId() const
{
    const auto l_it = m_attributes.constFind(QStringLiteral("org_id"));
    if (l_it == m_attributes.constEnd())
        return -1;
    return l_it->toInt();
}

int BaseObject::FindVpnId(BaseObject *p_pObject)
{
    // Bounded, in case a broken chain ever loops.
    for (int l_iDepth = 0; p_pObject && l_iDepth < 64; ++l_iDepth) {
        if (p_pObject->GetType() == ObjectVpn)
            return p_pObject->GetId();
        p_pObject = p_pObject->m_pParentObject;
    }
    return -1;
}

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
