#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>

#include "ObjectType.h"
#include "RestReplyBook.h"
#include "StoreTables.h"
#include "VpnDumpReader.h"

class BaseObject;
class RestApiReply;
class UserObject;
class VpnObject;

// The client's one store of backend objects: loads the VPNs with their
// nested objects and the applications with the device actions, builds and
// registers every nested object, keeps the current user, VPN and the
// organisations, and applies object statuses from the poll and from the
// MQTT listener.
//
// Shared by the GUI thread and the MQTT thread: every operation runs under
// one recursive lock. The store owns every object it builds and never
// destroys one that a table, another object or a page may still reference:
// a reload only empties the tables.
class DataManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(DataManager)
public:
    static DataManager *instance();
    // The store lock; the status getters of the objects take it too.
    static QRecursiveMutex *StoreLock();

    BaseObject *CreateObject(int p_iType, const QJsonObject &p_json, BaseObject *p_pParent);
    bool RegisterObject(BaseObject *p_pObject);
    BaseObject *GetObject(int p_iType, ObjectId p_iId) const;
    bool HasObject(int p_iType, ObjectId p_iId) const;
    QMap<ObjectId, BaseObject *> GetObjects(int p_iType) const;
    // The object of that type and id the store holds now, VPNs from the VPN
    // list; null for an id below 0.
    BaseObject *GetStored(int p_iType, ObjectId p_iId) const;
    QMap<ObjectId, VpnObject *> GetVpns() const;
    QMap<ObjectId, QMap<ObjectId, QString>> GetOrganisations() const;
    void LoadVpnData(const QJsonObject &p_json);
    // The same load read straight from the reply's text, without a
    // QJsonDocument: a text that is not a readable JSON object (or names a
    // key twice in one object) changes nothing and answers false with the
    // reason in p_psError. VpnListLoad reads the text as it arrives.
    bool LoadVpnData(const QByteArray &p_baJson, QString *p_psError = nullptr);
    void LoadApplications(const QJsonObject &p_json);

    // Changes that pages and editors make to stored objects after the
    // backend accepted them, each under the store lock (the MQTT thread
    // walks the children meanwhile). None of them destroys an object.
    //
    // p_pChild goes under p_pParent: its parent object becomes p_pParent,
    // it is registered (when its id is not stored yet) and entered among
    // p_pParent's children. An object the caller made with new (no Qt
    // parent) passes into the store's ownership. False for a null argument.
    bool AddChild(BaseObject *p_pParent, BaseObject *p_pChild);
    // Takes the child of that type and id off p_pParent's children; the
    // object stays alive and in the store. False when p_pParent has none.
    bool RemoveChild(BaseObject *p_pParent, int p_iType, ObjectId p_iId);
    // Moves p_pChild from its parent object (when that lists it) under
    // p_pNewParent: a gateway to another VPN, a subnet to another gateway,
    // a device to another subnet. False for a null argument.
    bool MoveChild(BaseObject *p_pChild, BaseObject *p_pNewParent);
    // The stored object's attributes become exactly p_values.
    void ReplaceAttributes(BaseObject *p_pStored, const QMap<QString, QString> &p_values);
    // What an editor's save or delete does to the store once the backend
    // accepted it, each in one step under the store lock.
    //
    // A new object built from the backend's answer p_json under the object
    // of p_iParentType and p_iParentId as the store holds it now
    // (CreateObject). Null, and nothing is built, when that parent is not
    // stored.
    BaseObject *CreateSaved(int p_iType, const QJsonObject &p_json, int p_iParentType, ObjectId p_iParentId);
    // The stored object of p_saved's type and id (GetStored) takes exactly
    // p_saved's attributes and, when it has a parent object now and the
    // store holds another object of p_iParentType under p_iParentId, moves
    // under that one. Its children and its live status stay. False, and
    // nothing changes, when the store no longer holds the object.
    bool ApplySaved(const BaseObject &p_saved, int p_iParentType, ObjectId p_iParentId);
    // The object of p_iType and p_iId leaves the children of its parent,
    // the object of p_iParentType under p_iParentId as the store holds it
    // now; the object stays alive and in the store. False when that parent
    // is not stored or does not list the object.
    bool RemoveSaved(int p_iParentType, ObjectId p_iParentId, int p_iType, ObjectId p_iId);
    // The stored object becomes a copy of p_copy (attributes, parent object,
    // children, and its kind's fields: gateway status and addresses, device
    // status, user VPN records). Move it first when the parent changes.
    template <class Kind>
    void ReplaceObject(Kind *p_pStored, const Kind &p_copy)
    {
        QMutexLocker l_lock(&m_lock);
        if (p_pStored && p_pStored != &p_copy)
            *p_pStored = p_copy;
    }
    // A user joins a VPN (child of the VPN, status record for it) or leaves
    // it (both taken away). False for a null argument.
    bool AddUserToVpn(UserObject *p_pUser, VpnObject *p_pVpn);
    bool RemoveUserFromVpn(UserObject *p_pUser, VpnObject *p_pVpn);

    UserObject *GetCurrentUser() const;
    ObjectId GetCurrentUserId() const;
    bool SetCurrentVpn(ObjectId p_iVpnId);
    VpnObject *GetCurrentVpn() const;
    ObjectId GetCurrentVpnId() const;
    ObjectId GetCurrentOrgId() const;
    bool IsUserInVpn(ObjectId p_iVpnId) const;
    void GetOrgUsers(QList<UserObject *> &p_out) const;
    // Drops a user the backend deleted from the current organisation's
    // users; the object itself stays.
    void RemoveOrgUser(UserObject *p_pUser);
    void SetConnectedVpnId(ObjectId p_iVpnId);
    ObjectId ConnectedVpnId() const;

    // Texts of the last VPN load's "client" object (key material: never log).
    QString GetClientCert() const;
    QString GetClientKey() const;
    QString GetCaCert() const;

    void RequestStatusUpdate();
    void SetUpdatesEnabled(bool p_boEnabled);
    void ResetVpnStatus(ObjectId p_iVpnId);
    void SetObjectStatus(ObjectId p_iVpnId, int p_iType, ObjectId p_iId, int p_iStatus, uint p_uiVpnIp,
                         uint p_uiPublicIp);
    static int StatusFromText(QString p_sStatus, bool p_boEnabled, bool p_boOnline);

signals:
    void StatusUpdated();

public slots:
    // Applies the pending poll's reply as it is (the poll's own reply comes
    // through the reply book).
    void UpdateApiFinished();

private:
    DataManager();

    friend class VpnDumpReader;
    friend class VpnListLoad;
    // A VPN load's start and end, each under the lock; the objects are read
    // in between without it (nobody else has them until filed).
    void prepareVpnLoad();
    void takeVpnLoad(const StoreTables &p_loaded, const VpnDumpReader::ClientTexts &p_client);
    // The kind of that type built from p_json; null for other types.
    static BaseObject *build(int p_iType, const QJsonObject &p_json, BaseObject *p_pParent);
    // Empties the tables of the last VPN load (no object is destroyed).
    void clearVpnTables();
    // Applies the pending poll's reply when p_pFinished is that reply (or
    // null); an overtaken one changes nothing.
    void statusReplyFinished(RestApiReply *p_pFinished);

    bool m_boUpdatesEnabled = false;
    ObjectId m_iCurrentVpnId = -1;
    ObjectId m_iConnectedVpnId = -1;
    QString m_sClientCert;
    QString m_sClientKey;
    QString m_sCaCert;
    QPointer<RestApiReply> m_pPendingStatus;
    RestReplyBook m_replies;
    VpnObject *m_pCurrentVpn = nullptr;
    // Its current user is never null.
    StoreTables m_tables;
    mutable QRecursiveMutex m_lock;
};
