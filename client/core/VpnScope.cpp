/*
 * Answers from the object store and the backend token which VPNs are in scope and whether a user
 * administers an organisation. Nothing is kept between calls, so an answer holds for the moment it
 * is given.
 */
#include "VpnScope.h"

#include "DataManager.h"
#include "RestApiManager.h"
#include "RestApiToken.h"
#include "VpnObject.h"

#include <QMap>

namespace VpnScope {

QVector<ListedVpn> listedVpns(bool p_boShowAll)
{
    DataManager *store = DataManager::instance();
    VpnObject *current = store->GetCurrentVpn();
    if (!current)
        return {};
    if (!p_boShowAll)
        return {{current->GetId(), current->GetValue(QStringLiteral("name")), current}};
    // Keyed like the store's organisations map: "org_id" as an integer.
    const ObjectId orgId = current->GetValue(QStringLiteral("org_id")).toLongLong();
    // An organisation the store does not know gives an empty map, and so an empty list even with a
    // current VPN.
    const QMap<ObjectId, QString> names = store->GetOrganisations().value(orgId);
    const QMap<ObjectId, VpnObject *> vpns = store->GetVpns();
    QVector<ListedVpn> listed;
    listed.reserve(names.size());
    // QMap runs through its keys in ascending order, which gives the list its order by VPN id.
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        listed.append({it.key(), it.value(), vpns.value(it.key(), nullptr)});
    return listed;
}

QString organisationName(ObjectId p_iOrgId)
{
    const RestApiToken *token = RestApiManager::instance()->GetToken();
    return token ? token->GetOrgName(p_iOrgId) : QString();
}

bool hasToken()
{
    RestApiManager *rest = RestApiManager::instance();
    // Both are asked for, so the pointer is usable after a true answer.
    return rest->HasToken() && rest->GetToken();
}

bool isAdministrator(const RestApiToken *p_pToken, ObjectId p_iOrgId)
{
    return p_pToken && p_pToken->GetOrgRole(p_iOrgId) == RestApiToken::RoleAdmin;
}

bool isAdministrator(ObjectId p_iOrgId)
{
    return hasToken() && isAdministrator(RestApiManager::instance()->GetToken(), p_iOrgId);
}

} // namespace VpnScope
