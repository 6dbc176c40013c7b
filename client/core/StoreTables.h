#pragma once

#include "ObjectType.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>

class BaseObject;
class UserObject;
class VpnObject;

// What the object store keeps of a VPN load: the objects by type and id,
// the VPN list, the organisations and their users, and the objects it owns.
// The store holds one; a load read from JSON text fills another first and
// the store takes it over only when the whole text was readable.
struct StoreTables
{
    QMap<int, QMap<ObjectId, BaseObject *>> objects;
    QMap<ObjectId, VpnObject *> vpns;
    QMap<ObjectId, QMap<ObjectId, QString>> organisations;
    QMap<ObjectId, QList<UserObject *>> orgUsers;
    // The user whose name is the logged-in one; a load that finds none
    // leaves it null.
    UserObject *pCurrentUser = nullptr;
    QVector<BaseObject *> owned;
    // Objects named as parent object by a kept, unregistered object.
    QSet<BaseObject *> referencedParents;

    // Takes a built object into ownership.
    void adopt(BaseObject *p_pObject);
    // An object the loaders did not keep: released when nothing refers to
    // it, otherwise kept alive for the objects built under it.
    void discard(BaseObject *p_pObject);
    // Adds a user (once) to the users of an organisation.
    void addOrgUser(ObjectId p_iOrgId, UserObject *p_pUser);
    // Files a freshly built object of p_iType loaded under p_pParent: null
    // (and the object discarded) without an id; the object already filed
    // under that type and id instead of a new one (which is discarded);
    // otherwise the new object, now filed and owned. A user under a VPN
    // joins the VPN's organisation and gets a record for the VPN, and a new
    // one named p_sLoggedUser becomes the current user. The caller adds the
    // answer to p_pParent.
    BaseObject *file(int p_iType, BaseObject *p_pBuilt, BaseObject *p_pParent, const QString &p_sLoggedUser);
    // Files a VPN built from an element of the VPN list: discarded when its
    // "idvpn" is not a whole number, otherwise listed and entered among its
    // organisation's VPNs.
    void fileVpn(VpnObject *p_pVpn);
};
