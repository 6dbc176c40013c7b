/*
 * Files built objects by type and id so that one object stands for each pair, and records in
 * "owned" what has to be deleted later. A built object goes through file() or fileVpn(), which end
 * in adopt() or discard(). Objects nested in another must be filed before it, since discard()
 * decides by what already hangs below the object.
 */
#include "StoreTables.h"

#include "BaseObject.h"
#include "UserObject.h"
#include "VpnObject.h"

void StoreTables::adopt(BaseObject *p_pObject)
{
    owned.append(p_pObject);
}

void StoreTables::discard(BaseObject *p_pObject)
{
    QList<BaseObject *> l_children;
    p_pObject->GetChildren(l_children, ObjectBase, 2);
    if (l_children.isEmpty() && !referencedParents.contains(p_pObject)) {
        delete p_pObject;
        return;
    }
    // Objects built from its nested members name it as their parent.
    owned.append(p_pObject);
    // Marks the parent too, so that it is kept in its turn if it is discarded after this object.
    if (p_pObject->GetParentObject())
        referencedParents.insert(p_pObject->GetParentObject());
}

void StoreTables::addOrgUser(ObjectId p_iOrgId, UserObject *p_pUser)
{
    QList<UserObject *> &l_users = orgUsers[p_iOrgId];
    if (!l_users.contains(p_pUser))
        l_users.append(p_pUser);
}

BaseObject *StoreTables::file(int p_iType, BaseObject *p_pBuilt, BaseObject *p_pParent,
                              const QString &p_sLoggedUser)
{
    const ObjectId l_iId = p_pBuilt->GetId();
    if (l_iId < 0) {
        discard(p_pBuilt);
        return nullptr;
    }
    BaseObject *l_pObject = objects[p_iType].value(l_iId, nullptr);
    const bool l_boNew = !l_pObject;
    if (l_boNew) {
        l_pObject = p_pBuilt;
        objects[p_iType].insert(l_iId, l_pObject);
        adopt(l_pObject);
    } else {
        discard(p_pBuilt);
    }
    if (p_iType == ObjectUser && p_pParent && p_pParent->GetType() == ObjectVpn) {
        auto *l_pUser = static_cast<UserObject *>(l_pObject);
        addOrgUser(p_pParent->GetOrgId(), l_pUser);
        // Done for a known user as well: that is how a user listed under two VPNs gets a record
        // for each.
        l_pUser->AddVpn(p_pParent->GetId());
        // The earlier current user stays alive: rows and VPNs of the
        // previous load may still point at it.
        if (l_boNew && !p_sLoggedUser.isEmpty()
            && l_pUser->GetValue(QStringLiteral("username")) == p_sLoggedUser)
            pCurrentUser = l_pUser;
    }
    return l_pObject;
}

void StoreTables::fileVpn(VpnObject *p_pVpn)
{
    bool l_boOk = false;
    const ObjectId l_iId = p_pVpn->GetValue(QStringLiteral("idvpn")).toLongLong(&l_boOk);
    if (!l_boOk) {
        discard(p_pVpn);
        return;
    }
    adopt(p_pVpn);
    // A later VPN with the same id takes the entry; the earlier one stays alive through "owned".
    vpns.insert(l_iId, p_pVpn);
    // An org_id that is no whole number reads as 0, so the VPN is entered under organisation 0.
    organisations[p_pVpn->GetValue(QStringLiteral("org_id")).toLongLong()][l_iId] =
        p_pVpn->GetValue(QStringLiteral("name"));
}
