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
    BaseObject *GetObject(int p_iType, int p_iId) const;
    bool HasObject(int p_iType, int p_iId) const;
    QMap<int, BaseObject *> GetObjects(int p_iType) const;
    QMap<int, VpnObject *> GetVpns() const;
    QMap<int, QMap<int, QString>> GetOrganisations() const;
    void LoadVpnData(const QJsonObject &p_json);
    void LoadApplications(const QJsonObject &p_json);

    UserObject *GetCurrentUser() const;
    int GetCurrentUserId() const;
    bool SetCurrentVpn(int p_iVpnId);
    VpnObject *GetCurrentVpn() const;
    int GetCurrentVpnId() const;
    int GetCurrentOrgId() const;
    bool IsUserInVpn(int p_iVpnId) const;
    void GetOrgUsers(QList<UserObject *> &p_out) const;
    // Drops a user the backend deleted from the current organisation's
    // users; the object itself stays.
    void RemoveOrgUser(UserObject *p_pUser);
    void SetConnectedVpnId(int p_iVpnId);
    int ConnectedVpnId() const;

    // Texts of the last VPN load's "client" object (key material: never log).
    QString GetClientCert() const;
    QString GetClientKey() const;
    QString GetCaCert() const;

    void RequestStatusUpdate();
    void SetUpdatesEnabled(bool p_boEnabled);
    void ResetVpnStatus(int p_iVpnId);
    void SetObjectStatus(int p_iVpnId, int p_iType, int p_iId, int p_iStatus, uint p_uiVpnIp,
                         uint p_uiPublicIp);
    static int StatusFromText(QString p_sStatus, bool p_boEnabled, bool p_boOnline);

signals:
    void StatusUpdated();

public slots:
    void UpdateApiFinished();

private:
    DataManager();

    BaseObject *build(int p_iType, const QJsonObject &p_json, BaseObject *p_pParent);
    // Takes a built object into the store's ownership.
    void adopt(BaseObject *p_pObject);
    // An object the loaders did not keep: released when nothing refers to
    // it, otherwise kept alive for the objects built under it.
    void discard(BaseObject *p_pObject);
    void addOrgUser(int p_iOrgId, UserObject *p_pUser);

    bool m_boUpdatesEnabled = false;
    int m_iCurrentVpnId = -1;
    int m_iConnectedVpnId = -1;
    QString m_sClientCert;
    QString m_sClientKey;
    QString m_sCaCert;
    QPointer<RestApiReply> m_pPendingStatus;
    UserObject *m_pCurrentUser = nullptr;
    QMap<int, QMap<int, BaseObject *>> m_store;
    VpnObject *m_pCurrentVpn = nullptr;
    QMap<int, QList<UserObject *>> m_orgUsers;
    QMap<int, VpnObject *> m_vpns;
    QMap<int, QMap<int, QString>> m_organisations;
    mutable QRecursiveMutex m_lock;

    QVector<BaseObject *> m_owned;
    // Objects named as parent object by a kept, unregistered object.
    QSet<BaseObject *> m_referencedParents;
};
