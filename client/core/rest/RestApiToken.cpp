/*
 * Turns the backend's token description into lookup tables once, in the constructor, and answers
 * from them afterwards. Members of "decoded" become text claims and two maps from id to role word,
 * and "orgdata" supplies the organisation names. The account type comes from the claims and is
 * asked before the organisation scope when a role is wanted. Missing parts leave their table
 * empty, so lookups end in unknown, none or an empty string.
 */
#include "RestApiToken.h"

#include "JsonText.h"

#include <QJsonArray>

namespace {

// Id (decimal key) to role word; non-integer keys and non-string roles are
// skipped.
QMap<qint64, QString> readScope(const QJsonObject &p_scope)
{
    QMap<qint64, QString> l_map;
    for (auto l_it = p_scope.begin(); l_it != p_scope.end(); ++l_it) {
        bool l_boOk = false;
        const qint64 l_iId = l_it.key().toLongLong(&l_boOk);
        // For example, {"12":"USER","x":"USER","7":3} yields the single entry 12 to USER.
        if (l_boOk && l_it.value().isString())
            l_map.insert(l_iId, l_it.value().toString());
    }
    return l_map;
}

} // namespace

RestApiToken::RestApiToken(const QJsonObject &p_json)
    : QObject(nullptr)
{
    const QJsonObject l_decoded = p_json.value(QStringLiteral("decoded")).toObject();
    for (auto l_it = l_decoded.begin(); l_it != l_decoded.end(); ++l_it) {
        if (!l_it.value().isArray() && !l_it.value().isObject())
            m_claims.insert(l_it.key(), JsonText::scalarToText(l_it.value()));
    }
    m_orgScope = readScope(l_decoded.value(QStringLiteral("org_scope")).toObject());
    m_vpnScope = readScope(l_decoded.value(QStringLiteral("vpn_scope")).toObject());

    const QJsonArray l_orgs = p_json.value(QStringLiteral("orgdata")).toArray();
    for (const QJsonValue &l_value : l_orgs) {
        const QJsonObject l_org = l_value.toObject();
        // An entry without an id or a name is skipped; when an id is repeated, the last name
        // stays.
        if (l_org.contains(QStringLiteral("idorg")) && l_org.contains(QStringLiteral("name")))
            m_orgNames.insert(JsonText::wholeNumber(l_org.value(QStringLiteral("idorg")), 0),
                              l_org.value(QStringLiteral("name")).toString());
    }
}

// The comparison is case-sensitive, so "admin" counts as unknown.
int RestApiToken::GetAccountType() const
{
    const auto l_it = m_claims.constFind(QStringLiteral("acc_type"));
    if (l_it == m_claims.constEnd())
        return AccountUnknown;
    if (*l_it == QLatin1String("ADMIN"))
        return AccountAdmin;
    if (*l_it == QLatin1String("USER"))
        return AccountUser;
    return AccountUnknown;
}

int RestApiToken::GetOrgRole(qint64 p_iOrgId) const
{
    // An ADMIN account administers every organisation.
    if (GetAccountType() == AccountAdmin)
        return RoleAdmin;
    const auto l_it = m_orgScope.constFind(p_iOrgId);
    if (l_it == m_orgScope.constEnd())
        return RoleNone;
    // A role word other than these two gives RoleNone, just like an organisation missing from the
    // scope.
    if (*l_it == QLatin1String("USER"))
        return RoleUser;
    if (*l_it == QLatin1String("ORG_ADMIN"))
        return RoleAdmin;
    return RoleNone;
}

QString RestApiToken::GetOrgName(qint64 p_iOrgId) const
{
    return m_orgNames.value(p_iOrgId);
}
