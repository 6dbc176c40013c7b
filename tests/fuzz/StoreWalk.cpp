/*
 * Calls the store's accessors and discards what they return, so the walk itself asserts nothing; a
 * bad pointer shows when it is followed. It goes from each VPN to its gateways, subnets and
 * devices, then through users, organisations and the objects of each type.
 */
#include "StoreWalk.h"

#include "BaseObject.h"
#include "DataManager.h"
#include "GatewayObject.h"
#include "SubnetObject.h"
#include "UserObject.h"
#include "VpnObject.h"

void walkStore()
{
    DataManager *store = DataManager::instance();
    // Held by value, so the iterators stay valid even if SetCurrentVpn() alters the store's own
    // map.
    const QMap<ObjectId, VpnObject *> vpns = store->GetVpns();
    for (auto it = vpns.cbegin(); it != vpns.cend(); ++it) {
        store->SetCurrentVpn(it.key());
        store->IsUserInVpn(it.key());
        QList<GatewayObject *> gateways;
        it.value()->GetGateways(gateways);
        for (GatewayObject *gateway : qAsConst(gateways)) {
            BaseObject::GetStatusText(gateway->GetStatus());
            BaseObject::GetIpInfo(gateway->GetVpnIp(), gateway->GetPublicIp());
            BaseObject::FindVpnId(gateway);
        }
        QList<SubnetObject *> subnets;
        it.value()->GetSubnets(subnets);
        for (SubnetObject *subnet : qAsConst(subnets)) {
            QList<BaseObject *> devices;
            subnet->GetChildren(devices, ObjectDevice, 0);
            for (BaseObject *device : qAsConst(devices))
                BaseObject::FindVpnId(device);
        }
    }
    QList<UserObject *> users;
    store->GetOrgUsers(users);
    store->GetOrganisations();
    // Steps by one through the type values, both ends included, so VPNs are visited a second time
    // here.
    for (int type = ObjectVpn; type <= ObjectAction; ++type) {
        const QMap<ObjectId, BaseObject *> objects = store->GetObjects(type);
        for (BaseObject *object : objects) {
            object->GetId();
            object->GetOrgId();
        }
    }
}
