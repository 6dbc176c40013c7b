#include "VpnScope.h"

#include "DataManager.h"
#include "RestApiManager.h"
#include "RestApiToken.h"
#include "VpnObject.h"

#include <QMap>

namespace VpnScope {

QVector<ListedVpn> listedVpns(bool p_boShowAll)
{
    DataManager *l_pStore = DataManager::instance();
    VpnObject *l_pCurrent = l_pStore->GetCurrentVpn();
    if (!l_pCurrent)
        return {};
    if (!p_boShowAll)
        return {{l_pCurrent->GetId(), l_pCurrent->GetValue(QStringLiteral("name")), l_pCurrent}};
    // Keyed like the store's organisations map: "org_id" as an integer.
    const ObjectId l_iOrgId = l_pCurrent->GetValue(QStringLiteral("org_id")).toLongLong();
    const QMap<ObjectId, QString> l_names = l_pStore->GetOrganisations().value(l_iOrgId);
    const QMap<ObjectId, VpnObject *> l_vpns = l_pStore->GetVpns();
    QVector<ListedVpn> l_out;
    l_out.reserve(l_names.size());
    for (auto l_it = l_names.constBegin(); l_it != l_names.constEnd(); ++l_it)
        l_out.append({l_it.key(), l_it.value(), l_vpns.value(l_it.key(), nullptr)});
    return l_out;
}

QString organisationName(ObjectId p_iOrgId)
{
    const RestApiToken *l_pToken = RestApiManager::instance()->GetToken();
    return l_pToken ? l_pToken->GetOrgName(p_iOrgId) : QString();
}

bool hasToken()
{
    RestApiManager *l_pRest = RestApiManager::instance();
    return l_pRest->HasToken() && l_pRest->GetToken();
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
