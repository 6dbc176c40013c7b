/*
 * Supplies the shared settings file, its default values and the key names for one account, without
 * writing anything itself. folder() asks open() for the path, so both follow the same location.
 */
#include "SharedSettings.h"

#include <QFileInfo>

namespace SharedSettings {

const QMap<QString, QVariant> &defaultTable()
{
    static const QMap<QString, QVariant> table = {
        {kBackendApiUrl, kDefaultBackendApiUrl},
        {kDefaultUser, QString()},
        {kHttpApiPort, kDefaultHttpApiPort},
        {kLogLevel, QStringLiteral("Debug")},
        {kMqttUpdate, true},
        {kTcpServerPort, kDefaultTcpServerPort},
    };
    return table;
}

std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::SystemScope,
                                       kOrganisation, kApplication);
}

QString folder()
{
    return QFileInfo(open()->fileName()).absolutePath();
}

QString accountGroupName(const QString &p_sAccount)
{
    QString name = p_sAccount;
    return name.replace(QLatin1Char('@'), QLatin1Char('_'));
}

QString accountKey(const QString &p_sAccount, const QString &p_sKey)
{
    // The slash makes a QSettings group: account "user@host" with key "ca_file" gives
    // "user_host/ca_file".
    return accountGroupName(p_sAccount) + QLatin1Char('/') + p_sKey;
}

} // namespace SharedSettings
