/*
 * Keeps the client's objects in memory, filed by type and id, in one process-wide store guarded by
 * a recursive mutex. A bulk load empties the tables and fills them anew, after which the
 * application list is loaded on top, since its device actions look up devices that must already be
 * filed. Single changes then go through the create, apply and remove calls, which find objects by
 * type and id and reuse the parent and child helpers. Status reaches the same objects either from
 * a polled reply or by direct setters. The lookups hand out raw pointers to the stored objects, so
 * the lock covers finding an object but not its later use by the caller.
 */
#include "DataManager.h"

#include "ActionObject.h"
#include "AppObject.h"
#include "DeviceObject.h"
#include "GatewayObject.h"
#include "JsonText.h"
#include "PermissionObject.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestMethod.h"
#include "SubnetObject.h"
#include "UserObject.h"
#include "VpnDumpReader.h"
#include "VpnListLoad.h"
#include "VpnObject.h"

#include <QJsonArray>

DataManager *DataManager::instance()
{
    // Process-wide (ProcessWide.h): made on first use, never destroyed.
    static DataManager *const s_pInstance = new DataManager;
    return s_pInstance;
}

// This is the same mutex the methods here take. Because it is recursive, a thread can hold it
// across several calls and get one consistent view, while each call locks it again.
QRecursiveMutex *DataManager::StoreLock()
{
    return &instance()->m_lock;
}

DataManager::DataManager()
    : QObject(nullptr)
{
    // The current user exists from construction on, and a load replaces it only with another
    // non-null user. GetCurrentUserId and IsUserInVpn rely on this and dereference it without a
    // check.
    m_tables.pCurrentUser = new UserObject();
    // An empty table is made for each type up front, because CreateObject and RegisterObject
    // refuse a type that has no table. The loop needs the type values from ObjectVpn to
    // ObjectAction to be contiguous.
    for (int l_iType = ObjectVpn; l_iType <= ObjectAction; ++l_iType)
        m_tables.objects.insert(l_iType, QMap<ObjectId, BaseObject *>());
    m_tables.adopt(m_tables.pCurrentUser);
}

// Only constructs the object; filing and linking to the parent are left to CreateObject. Types
// without a case, ObjectApp among them, give null: applications are built in LoadApplications.
BaseObject *DataManager::build(int p_iType, const QJsonObject &p_json, BaseObject *p_pParent)
{
    switch (p_iType) {
    case ObjectVpn:
        return new VpnObject(p_json, p_pParent);
    case ObjectGateway:
        return new GatewayObject(p_json, p_pParent);
    case ObjectUser:
        return new UserObject(p_json, p_pParent);
    case ObjectSubnet:
        return new SubnetObject(p_json, p_pParent);
    case ObjectDevice:
        return new DeviceObject(p_json, p_pParent);
    case ObjectPermission:
        return new PermissionObject(p_json, p_pParent);
    case ObjectAction:
        return new ActionObject(p_json, p_pParent);
    default:
        return nullptr;
    }
}

BaseObject *DataManager::CreateObject(int p_iType, const QJsonObject &p_json,
                                      BaseObject *p_pParent)
{
    QMutexLocker l_lock(&m_lock);
    // Applications are refused even though they have a table, because they come only with the
    // whole list in LoadApplications.
    if (!m_tables.objects.contains(p_iType) || p_iType == ObjectApp || p_iType < ObjectVpn
        || p_iType > ObjectAction)
        return nullptr;

    BaseObject *l_pObject = m_tables.file(p_iType, build(p_iType, p_json, p_pParent), p_pParent,
                                          RestApiManager::instance()->GetLoggedUser());
    // The parent takes the child only after the tables have accepted it, so an object that could
    // not be filed never shows up in a child list.
    if (l_pObject && p_pParent)
        p_pParent->AddChild(l_pObject);
    return l_pObject;
}

// Files an existing object under its own type and id. A null object, a type without a table, a
// negative id or an id already in use gives false, and the first entry stays: registering a second
// object with id 5 of the same type does not replace the first.
bool DataManager::RegisterObject(BaseObject *p_pObject)
{
    QMutexLocker l_lock(&m_lock);
    if (!p_pObject)
        return false;
    auto l_it = m_tables.objects.find(p_pObject->GetType());
    if (l_it == m_tables.objects.end())
        return false;
    const ObjectId l_iId = p_pObject->GetId();
    if (l_iId < 0 || l_it->contains(l_iId))
        return false;
    l_it->insert(l_iId, p_pObject);
    return true;
}

BaseObject *DataManager::GetObject(int p_iType, ObjectId p_iId) const
{
    QMutexLocker l_lock(&m_lock);
    // An unknown type yields a temporary empty map here, so the lookup ends in null and adds no
    // table, which operator[] would do.
    return m_tables.objects.value(p_iType).value(p_iId, nullptr);
}

bool DataManager::HasObject(int p_iType, ObjectId p_iId) const
{
    QMutexLocker l_lock(&m_lock);
    const auto l_it = m_tables.objects.constFind(p_iType);
    return l_it != m_tables.objects.constEnd() && l_it->contains(p_iId);
}

// The returned map is a copy, so a caller can iterate it without the lock while the store changes.
// The objects it points to are still the stored ones.
QMap<ObjectId, BaseObject *> DataManager::GetObjects(int p_iType) const
{
    QMutexLocker l_lock(&m_lock);
    return m_tables.objects.value(p_iType);
}

// Finds VPNs in their own table and other types in the per-type tables. A negative id stands for
// "none" and gives null, which the saved-object methods below use to detect a missing object or
// parent.
BaseObject *DataManager::GetStored(int p_iType, ObjectId p_iId) const
{
    if (p_iId < 0)
        return nullptr;
    QMutexLocker l_lock(&m_lock);
    if (p_iType == ObjectVpn)
        return m_tables.vpns.value(p_iId, nullptr);
    return m_tables.objects.value(p_iType).value(p_iId, nullptr);
}

QMap<ObjectId, VpnObject *> DataManager::GetVpns() const
{
    QMutexLocker l_lock(&m_lock);
    return m_tables.vpns;
}

QMap<ObjectId, QMap<ObjectId, QString>> DataManager::GetOrganisations() const
{
    QMutexLocker l_lock(&m_lock);
    return m_tables.organisations;
}

// The caller must hold the lock. Each type's table is emptied but keeps its key, so type checks
// still pass afterwards. No object is deleted here. The selected VPN pointer is dropped because
// its table entry is gone, while m_iCurrentVpnId keeps the last selection.
void DataManager::clearVpnTables()
{
    for (auto l_it = m_tables.objects.begin(); l_it != m_tables.objects.end(); ++l_it)
        l_it->clear();
    m_tables.vpns.clear();
    m_tables.organisations.clear();
    m_tables.orgUsers.clear();
    m_pCurrentVpn = nullptr;
}

void DataManager::LoadVpnData(const QJsonObject &p_json)
{
    QMutexLocker l_lock(&m_lock);
    // The old content goes before the new is examined, so a document without a "data" array leaves
    // the tables empty.
    clearVpnTables();
    BaseObject::InitIdKeys();

    const QJsonValue l_data = p_json.value(QStringLiteral("data"));
    if (l_data.isArray()) {
        const QJsonArray l_array = l_data.toArray();
        for (const QJsonValue &l_element : l_array) {
            if (!l_element.isObject())
                continue;
            m_tables.fileVpn(new VpnObject(l_element.toObject(), nullptr));
        }
    }

    const QJsonValue l_client = p_json.value(QStringLiteral("client"));
    if (l_client.isObject()) {
        const QJsonObject l_object = l_client.toObject();
        // Each client text is replaced only if its field is present; otherwise the earlier value
        // stays. A field that is present but not a string becomes an empty text, as toString()
        // returns one.
        if (l_object.contains(QStringLiteral("crt")))
            m_sClientCert = l_object.value(QStringLiteral("crt")).toString();
        if (l_object.contains(QStringLiteral("key")))
            m_sClientKey = l_object.value(QStringLiteral("key")).toString();
        if (l_object.contains(QStringLiteral("ca")))
            m_sCaCert = l_object.value(QStringLiteral("ca")).toString();
    }
}

bool DataManager::LoadVpnData(const QByteArray &p_baJson, QString *p_psError)
{
    VpnListLoad l_load;
    return l_load.finish(p_baJson, p_psError);
}

// Does the id key setup that the direct load does before it builds its first object, for a load
// whose tables are filled elsewhere and handed over through takeVpnLoad.
void DataManager::prepareVpnLoad()
{
    QMutexLocker l_lock(&m_lock);
    BaseObject::InitIdKeys();
}

// Swaps in tables that were filled elsewhere. Clearing and filling happen under one lock, so other
// threads that lock see the old list or the new one, never a mixture. Types absent from the loaded
// tables stay empty.
void DataManager::takeVpnLoad(const StoreTables &p_loaded, const VpnDumpReader::ClientTexts &p_client)
{
    QMutexLocker l_lock(&m_lock);
    clearVpnTables();
    for (auto l_it = p_loaded.objects.constBegin(); l_it != p_loaded.objects.constEnd(); ++l_it)
        m_tables.objects[l_it.key()] = l_it.value();
    m_tables.vpns = p_loaded.vpns;
    m_tables.organisations = p_loaded.organisations;
    m_tables.orgUsers = p_loaded.orgUsers;
    if (p_loaded.pCurrentUser)
        m_tables.pCurrentUser = p_loaded.pCurrentUser;
    // These are added to, not replaced: clearing the tables deletes no objects, so the records of
    // earlier ones must survive the swap.
    m_tables.owned += p_loaded.owned;
    m_tables.referencedParents += p_loaded.referencedParents;
    if (p_client.boCert)
        m_sClientCert = p_client.sCert;
    if (p_client.boKey)
        m_sClientKey = p_client.sKey;
    if (p_client.boCa)
        m_sCaCert = p_client.sCa;
}

void DataManager::LoadApplications(const QJsonObject &p_json)
{
    QMutexLocker l_lock(&m_lock);
    m_tables.objects[ObjectApp].clear();
    QMap<ObjectId, BaseObject *> &l_actions = m_tables.objects[ObjectAction];
    // Actions are taken off their owners while the table still lists them; once it is cleared
    // there is nothing left here to find them by, and the owners would keep children of the
    // previous list.
    for (auto l_it = l_actions.begin(); l_it != l_actions.end(); ++l_it) {
        BaseObject *l_pOwner = l_it.value() ? l_it.value()->GetParentObject() : nullptr;
        if (l_pOwner)
            l_pOwner->RemoveChild(ObjectAction, l_it.key());
    }
    l_actions.clear();

    const QJsonArray l_apps = p_json.value(QStringLiteral("applications")).toArray();
    for (const QJsonValue &l_element : l_apps) {
        if (!l_element.isObject())
            continue;
        auto *l_pApp = new AppObject(l_element.toObject(), nullptr);
        const ObjectId l_iId = l_pApp->GetId();
        // The first application with a given id wins. A later one with the same id, or one with a
        // negative id, is discarded.
        if (l_iId >= 0 && !m_tables.objects[ObjectApp].contains(l_iId)) {
            m_tables.objects[ObjectApp].insert(l_iId, l_pApp);
            m_tables.adopt(l_pApp);
        } else {
            m_tables.discard(l_pApp);
        }
    }

    const QJsonArray l_devActions = p_json.value(QStringLiteral("dev_actions")).toArray();
    for (const QJsonValue &l_element : l_devActions) {
        if (!l_element.isObject())
            continue;
        auto *l_pAction = new ActionObject(l_element.toObject(), nullptr);
        bool l_boOk = false;
        // A missing or non-numeric device id leaves l_boOk false, and the action is discarded just
        // like one whose device is not in the store.
        const ObjectId l_iDeviceId = l_pAction->GetValue(QStringLiteral("device_id")).toLongLong(&l_boOk);
        BaseObject *l_pDevice = l_boOk ? m_tables.objects[ObjectDevice].value(l_iDeviceId, nullptr) : nullptr;
        if (!l_pDevice) {
            m_tables.discard(l_pAction);
            continue;
        }
        // Two links are set: the QObject parent, which deletes the action together with its
        // device, and the parent object that GetParentObject returns.
        l_pAction->setParent(l_pDevice);
        l_pAction->SetParentObject(l_pDevice);
        m_tables.adopt(l_pAction);
        l_pDevice->AddChild(l_pAction);
    }
}

bool DataManager::AddChild(BaseObject *p_pParent, BaseObject *p_pChild)
{
    if (!p_pParent || !p_pChild)
        return false;
    QMutexLocker l_lock(&m_lock);
    p_pChild->SetParentObject(p_pParent);
    // A child with a QObject parent is already owned by it, and one in the owned list has been
    // adopted before. Only a child with neither is adopted, so none gets two owners.
    if (!p_pChild->parent() && !m_tables.owned.contains(p_pChild))
        m_tables.adopt(p_pChild);
    return p_pParent->AddChild(p_pChild);
}

bool DataManager::RemoveChild(BaseObject *p_pParent, int p_iType, ObjectId p_iId)
{
    if (!p_pParent)
        return false;
    QMutexLocker l_lock(&m_lock);
    return p_pParent->RemoveChild(p_iType, p_iId);
}

// Takes the child off its old parent, then links it to the new one. A move to the parent it
// already has succeeds without touching either child list, and a null new parent is refused,
// leaving the child where it was.
bool DataManager::MoveChild(BaseObject *p_pChild, BaseObject *p_pNewParent)
{
    if (!p_pChild || !p_pNewParent)
        return false;
    QMutexLocker l_lock(&m_lock);
    BaseObject *l_pOld = p_pChild->GetParentObject();
    if (l_pOld == p_pNewParent)
        return true;
    if (l_pOld) {
        // Only the entry that is this very object: an object of another
        // kind may share the id.
        QList<BaseObject *> l_children;
        l_pOld->GetChildren(l_children, p_pChild->GetType(), 0);
        if (l_children.contains(p_pChild))
            l_pOld->RemoveChild(p_pChild->GetType(), p_pChild->GetId());
    }
    p_pChild->SetParentObject(p_pNewParent);
    return p_pNewParent->AddChild(p_pChild);
}

// Makes the stored attributes match p_values exactly. With a and b stored and b and c given, a is
// removed, then b and c are set. The first loop walks a copy, so removing values does not disturb
// it.
void DataManager::ReplaceAttributes(BaseObject *p_pStored, const QMap<QString, QString> &p_values)
{
    if (!p_pStored)
        return;
    QMutexLocker l_lock(&m_lock);
    const QMap<QString, QString> l_old = p_pStored->GetValues();
    for (auto l_it = l_old.constBegin(); l_it != l_old.constEnd(); ++l_it) {
        if (!p_values.contains(l_it.key()))
            p_pStored->RemoveValue(l_it.key());
    }
    for (auto l_it = p_values.constBegin(); l_it != p_values.constEnd(); ++l_it)
        p_pStored->SetValue(l_it.key(), l_it.value());
}

// The lock spans the parent lookup and the creation, so the parent cannot be taken out of the
// store in between by a thread that locks. Without a stored parent nothing is built.
BaseObject *DataManager::CreateSaved(int p_iType, const QJsonObject &p_json, int p_iParentType,
                                     ObjectId p_iParentId)
{
    QMutexLocker l_lock(&m_lock);
    BaseObject *l_pParent = GetStored(p_iParentType, p_iParentId);
    return l_pParent ? CreateObject(p_iType, p_json, l_pParent) : nullptr;
}

// Copies a saved state into the object already in the store instead of replacing that object, so
// pointers held elsewhere see the new values. Returns false if no object with that type and id is
// stored.
bool DataManager::ApplySaved(const BaseObject &p_saved, int p_iParentType, ObjectId p_iParentId)
{
    QMutexLocker l_lock(&m_lock);
    BaseObject *l_pStored = GetStored(p_saved.GetType(), const_cast<BaseObject &>(p_saved).GetId());
    if (!l_pStored)
        return false;
    BaseObject *l_pNewParent = GetStored(p_iParentType, p_iParentId);
    // An object without a parent, or one whose new parent is not found, stays in place; its
    // attributes are still replaced below.
    if (l_pStored->GetParentObject() && l_pNewParent)
        MoveChild(l_pStored, l_pNewParent);
    ReplaceAttributes(l_pStored, p_saved.GetValues());
    return true;
}

bool DataManager::RemoveSaved(int p_iParentType, ObjectId p_iParentId, int p_iType, ObjectId p_iId)
{
    QMutexLocker l_lock(&m_lock);
    // A parent that is not stored arrives as null, which RemoveChild answers with false.
    return RemoveChild(GetStored(p_iParentType, p_iParentId), p_iType, p_iId);
}

// Membership is kept on both sides, in the user's own VPN record and in the VPN's children, so
// both are updated. A user who is already among the children is not added again, and the call
// still returns true.
bool DataManager::AddUserToVpn(UserObject *p_pUser, VpnObject *p_pVpn)
{
    if (!p_pUser || !p_pVpn)
        return false;
    QMutexLocker l_lock(&m_lock);
    p_pUser->AddVpn(p_pVpn->GetId());
    QList<BaseObject *> l_users;
    p_pVpn->GetChildren(l_users, ObjectUser, 2);
    return l_users.contains(p_pUser) || p_pVpn->AddChild(p_pUser);
}

// Undoes both sides of AddUserToVpn. The result is true whenever both pointers are given, even if
// the user was not a member.
bool DataManager::RemoveUserFromVpn(UserObject *p_pUser, VpnObject *p_pVpn)
{
    if (!p_pUser || !p_pVpn)
        return false;
    QMutexLocker l_lock(&m_lock);
    p_pUser->RemoveVpn(p_pVpn->GetId());
    p_pVpn->RemoveChild(ObjectUser, p_pUser->GetId());
    return true;
}

UserObject *DataManager::GetCurrentUser() const
{
    QMutexLocker l_lock(&m_lock);
    return m_tables.pCurrentUser;
}

ObjectId DataManager::GetCurrentUserId() const
{
    QMutexLocker l_lock(&m_lock);
    return m_tables.pCurrentUser->GetId();
}

// An unknown id clears the selected VPN pointer but leaves m_iCurrentVpnId at the last known
// selection. After selecting 4 and then failing with 9, GetCurrentVpn returns null while
// GetCurrentVpnId still returns 4.
bool DataManager::SetCurrentVpn(ObjectId p_iVpnId)
{
    QMutexLocker l_lock(&m_lock);
    const auto l_it = m_tables.vpns.constFind(p_iVpnId);
    if (l_it == m_tables.vpns.constEnd()) {
        m_pCurrentVpn = nullptr;
        return false;
    }
    m_iCurrentVpnId = p_iVpnId;
    m_pCurrentVpn = *l_it;
    return m_pCurrentVpn != nullptr;
}

VpnObject *DataManager::GetCurrentVpn() const
{
    QMutexLocker l_lock(&m_lock);
    return m_pCurrentVpn;
}

ObjectId DataManager::GetCurrentVpnId() const
{
    QMutexLocker l_lock(&m_lock);
    return m_iCurrentVpnId;
}

ObjectId DataManager::GetCurrentOrgId() const
{
    QMutexLocker l_lock(&m_lock);
    return m_pCurrentVpn ? m_pCurrentVpn->GetOrgId() : -1;
}

bool DataManager::IsUserInVpn(ObjectId p_iVpnId) const
{
    QMutexLocker l_lock(&m_lock);
    UserVpnStatus l_record;
    return m_tables.pCurrentUser->GetVpnStatus(p_iVpnId, l_record);
}

// The output list is replaced, not appended to, and comes back empty when no VPN is selected.
void DataManager::GetOrgUsers(QList<UserObject *> &p_out) const
{
    QMutexLocker l_lock(&m_lock);
    p_out = m_pCurrentVpn ? m_tables.orgUsers.value(m_pCurrentVpn->GetOrgId()) : QList<UserObject *>();
}

// Takes the user out of the list of the selected VPN's organisation only; the object itself is not
// deleted.
void DataManager::RemoveOrgUser(UserObject *p_pUser)
{
    QMutexLocker l_lock(&m_lock);
    if (!m_pCurrentVpn)
        return;
    const auto l_it = m_tables.orgUsers.find(m_pCurrentVpn->GetOrgId());
    if (l_it != m_tables.orgUsers.end())
        l_it->removeAll(p_pUser);
}

// Kept apart from the selected VPN: setting one leaves the other as it is.
void DataManager::SetConnectedVpnId(ObjectId p_iVpnId)
{
    QMutexLocker l_lock(&m_lock);
    m_iConnectedVpnId = p_iVpnId;
}

ObjectId DataManager::ConnectedVpnId() const
{
    QMutexLocker l_lock(&m_lock);
    return m_iConnectedVpnId;
}

QString DataManager::GetClientCert() const
{
    QMutexLocker l_lock(&m_lock);
    return m_sClientCert;
}

QString DataManager::GetClientKey() const
{
    QMutexLocker l_lock(&m_lock);
    return m_sClientKey;
}

QString DataManager::GetCaCert() const
{
    QMutexLocker l_lock(&m_lock);
    return m_sCaCert;
}

void DataManager::RequestStatusUpdate()
{
    RestApiReply *l_pReply = m_replies.send(
        RestGet, QStringLiteral("vpn/status"), nullptr,
        [this](RestApiReply *p_pFinished) { statusReplyFinished(p_pFinished); }, false);
    QMutexLocker l_lock(&m_lock);
    // Recording the newest reply is what overtakes an earlier poll: when the older one finishes,
    // it no longer matches and is ignored.
    m_pPendingStatus = l_pReply;
}

void DataManager::UpdateApiFinished()
{
    // Null means "whichever reply is pending", so the caller need not know the reply.
    statusReplyFinished(nullptr);
}

void DataManager::statusReplyFinished(RestApiReply *p_pFinished)
{
    bool l_boChanged = false;
    {
        QMutexLocker l_lock(&m_lock);
        // Only the most recent poll counts; an overtaken one changes nothing.
        RestApiReply *l_pReply = m_pPendingStatus;
        if (l_pReply && (!p_pFinished || p_pFinished == l_pReply)) {
            // A failed poll leaves all statuses as they were, but is still cleared as pending
            // below, so it is not handled twice.
            if (l_pReply->GetErrorCode() == 0) {
                const QJsonArray l_data =
                    l_pReply->GetJson().value(QStringLiteral("data")).toArray();
                for (const QJsonValue &l_value : l_data) {
                    const QJsonObject l_element = l_value.toObject();
                    // An element that is not a JSON object turns into an empty one and is skipped
                    // by this same check.
                    if (!l_element.contains(QStringLiteral("type"))
                        || !l_element.contains(QStringLiteral("acc_id")))
                        continue;
                    const QString l_sType = l_element.value(QStringLiteral("type")).toString();
                    int l_iType = 0;
                    if (l_sType == QLatin1String("USER"))
                        l_iType = ObjectUser;
                    else if (l_sType == QLatin1String("GW"))
                        l_iType = ObjectGateway;
                    else if (l_sType == QLatin1String("SERVER"))
                        l_iType = ObjectVpn;
                    else
                        continue;
                    const ObjectId l_iId =
                        JsonText::wholeNumber(l_element.value(QStringLiteral("acc_id")), 0);
                    BaseObject *l_pObject = GetObject(l_iType, l_iId);
                    if (l_pObject) {
                        l_pObject->UpdateStatus(l_element);
                        l_boChanged = true;
                    }
                }
            }
            m_pPendingStatus = nullptr;
        }
    }
    // Emitted after the lock is released, so directly connected slots do not run while this method
    // holds it. One reply gives at most one signal, however many objects it updated.
    if (l_boChanged)
        emit StatusUpdated();
}

// While this is false, ResetVpnStatus and SetObjectStatus return without changing anything. The
// polled reply in statusReplyFinished does not consult it.
void DataManager::SetUpdatesEnabled(bool p_boEnabled)
{
    QMutexLocker l_lock(&m_lock);
    m_boUpdatesEnabled = p_boEnabled;
}

void DataManager::ResetVpnStatus(ObjectId p_iVpnId)
{
    QMutexLocker l_lock(&m_lock);
    if (!m_boUpdatesEnabled)
        return;
    VpnObject *l_pVpn = m_tables.vpns.value(p_iVpnId, nullptr);
    if (l_pVpn)
        l_pVpn->ResetChildrenStatus();
}

void DataManager::SetObjectStatus(ObjectId p_iVpnId, int p_iType, ObjectId p_iId, int p_iStatus,
                                  uint p_uiVpnIp, uint p_uiPublicIp)
{
    QMutexLocker l_lock(&m_lock);
    if (!m_boUpdatesEnabled)
        return;
    BaseObject *l_pObject = m_tables.objects.value(p_iType).value(p_iId, nullptr);
    if (!l_pObject)
        return;
    // The casts rely on each table holding only objects of its own type. A user's status is stored
    // per VPN, so only that case passes p_iVpnId; a device takes no addresses. Other types are
    // ignored.
    switch (p_iType) {
    case ObjectGateway:
        static_cast<GatewayObject *>(l_pObject)->SetStatus(p_iStatus, p_uiVpnIp, p_uiPublicIp);
        break;
    case ObjectUser:
        static_cast<UserObject *>(l_pObject)->SetVpnStatus(p_iVpnId, p_iStatus, p_uiVpnIp,
                                                           p_uiPublicIp);
        break;
    case ObjectDevice:
        static_cast<DeviceObject *>(l_pObject)->SetStatus(p_iStatus);
        break;
    default:
        break;
    }
}

// The order of the checks sets the priority: disabled beats offline, and both beat the text.
// "CONNECTED" with p_boEnabled false gives StatusDisabled; enabled but not online, it gives
// StatusOffline. The comparison is case-sensitive, so "connected" ends as StatusUnknown.
int DataManager::StatusFromText(QString p_sStatus, bool p_boEnabled, bool p_boOnline)
{
    if (!p_boEnabled)
        return StatusDisabled;
    if (!p_boOnline)
        return StatusOffline;
    if (p_sStatus == QLatin1String("DISCONNECTED"))
        return StatusDisconnected;
    if (p_sStatus == QLatin1String("CONNECTING"))
        return StatusConnecting;
    if (p_sStatus == QLatin1String("ESTABLISHED") || p_sStatus == QLatin1String("CONNECTED"))
        return StatusConnected;
    return StatusUnknown;
}
