/*
 * Opens the user's settings file and builds its keys, taking the organisation and the account
 * group naming from SharedSettings so that one account has the same group name in both files.
 */
#include "UserSettings.h"

#include "SharedSettings.h"

#include <QFileInfo>

namespace UserSettings {

std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       SharedSettings::kOrganisation, kApplication);
}

QString folder()
{
    return QFileInfo(open()->fileName()).absolutePath();
}

QString passwordStoredKey(const QString &p_sAccount)
{
    return SharedSettings::accountKey(p_sAccount, kPasswordStored);
}

QString externalAppKey(const QString &p_sAppName)
{
    return QStringLiteral("ExternalApp/") + p_sAppName;
}

} // namespace UserSettings
