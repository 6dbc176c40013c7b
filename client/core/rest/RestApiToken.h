#pragma once

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

// The description of the current backend token: the account type, the
// user's role in each organisation and VPN, and the organisation names.
class RestApiToken final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(RestApiToken)
public:
    enum AccountType { AccountAdmin = 0, AccountUser = 3, AccountUnknown = 4 };
    enum OrgRole { RoleAdmin = 0, RoleUser = 1, RoleNone = 2 };

    explicit RestApiToken(const QJsonObject &p_json);

    int GetAccountType() const;
    // Organisation ids are 64-bit, as every backend id.
    int GetOrgRole(qint64 p_iOrgId) const;
    QString GetOrgName(qint64 p_iOrgId) const;

    QString GetClaim(const QString &p_sKey) const { return m_claims.value(p_sKey); }
    QMap<qint64, QString> GetOrgScope() const { return m_orgScope; }
    QMap<qint64, QString> GetVpnScope() const { return m_vpnScope; }
    QMap<qint64, QString> GetOrgNames() const { return m_orgNames; }

private:
    QMap<QString, QString> m_claims;
    QMap<qint64, QString> m_orgScope;
    QMap<qint64, QString> m_vpnScope;
    QMap<qint64, QString> m_orgNames;
};
