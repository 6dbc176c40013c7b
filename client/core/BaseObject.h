#pragma once

#include "AttributeTable.h"
#include "ObjectType.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// A backend object as the client keeps it: text attributes named after the
// backend's JSON keys, a type code, the object it was loaded under and its
// children by id. Objects never own their children or their parent object;
// the object store owns every object it builds.
//
// The MQTT thread walks the children of stored objects and reads their ids:
// every change or read of the children, every change of the attributes and
// the assignment take the store lock (DataManager::StoreLock).
class BaseObject : public QObject
{
    Q_OBJECT
public:
    // From JSON: the kinds' constructors set up their own fields and then
    // run FromJson themselves. No Qt parent.
    BaseObject(const QJsonObject &p_json, int p_iType, BaseObject *p_pParent);
    // Empty working copy (editors).
    explicit BaseObject(int p_iType = ObjectBase, QObject *p_pQtParent = nullptr);
    ~BaseObject() override = default;

    // Copies type, parent object, attributes and both child containers;
    // the children themselves are shared, not copied.
    BaseObject &operator=(const BaseObject &p_other);

    virtual void LoadChildren(QString p_sKind, const QJsonObject &p_json);
    virtual void CreateChild(QString p_sKind, const QJsonObject &p_json);
    virtual void FromJson(const QJsonObject &p_json);
    virtual ObjectId GetId();
    virtual void ToJson(QByteArray &p_out);
    virtual bool AddChild(BaseObject *p_pChild);
    virtual bool RemoveChild(int p_iType, ObjectId p_iId);
    // p_iWhich: 0 children by id, 1 those without (or with a repeated) id,
    // 2 both; appends to the list and always answers true.
    virtual bool GetChildren(QList<BaseObject *> &p_out, int p_iType, int p_iWhich);
    virtual bool UpdateStatus(const QJsonObject &p_json);
    virtual void ResetStatus();

    QString GetValue(QString p_sKey) const;
    void SetValue(QString p_sKey, QString p_sValue);
    void RemoveValue(QString p_sKey);
    QMap<QString, QString> GetValues() const;
    ObjectId GetOrgId() const;
    int GetType() const { return m_iType; }
    BaseObject *GetParentObject() const { return m_pParentObject; }
    void SetParentObject(BaseObject *p_pParent) { m_pParentObject = p_pParent; }

    static ObjectId FindVpnId(BaseObject *p_pObject);
    static void InitIdKeys();
    // Id key of a type; empty before InitIdKeys and for unknown types.
    static QString IdKey(int p_iType);

    static QString GetStatusText(int p_iStatus);
    static QString GetIpInfo(uint p_uiVpnIp, uint p_uiPublicIp);

protected:
    // The type code named by a kind word of nested JSON, -1 for others.
    static int TypeOfKind(const QString &p_sKind);

    BaseObject *m_pParentObject = nullptr;
    AttributeTable m_attributes;
    QMap<ObjectId, BaseObject *> m_children;
    QList<BaseObject *> m_extraChildren;
    int m_iType = ObjectBase;

private:
    // The VPN dump reader fills objects it has not handed out yet, without
    // the store lock.
    friend class VpnDumpReader;
    // Enters a child under its id, or among the extra children.
    void enterChild(BaseObject *p_pChild, ObjectId p_iId);
};
