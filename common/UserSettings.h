#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The desktop client's own settings file (tessal_usr: INI, the user's scope),
// read and written by the client core, the shell and the credentials tool.
// Like the shared settings it is opened for one operation and let go, so a
// value another page or program wrote is seen next time.
namespace UserSettings {

inline const QString kApplication = QStringLiteral("tessal_usr");

// The PPTP account: the user name, and the password sealed for the current
// user (base64 of a protected blob).
inline const QString kPptpUser = QStringLiteral("pptp_user");
inline const QString kPptpPassword = QStringLiteral("pptp_password");
// Per account (SharedSettings::accountKey): a password is stored for it.
inline const QString kPasswordStored = QStringLiteral("pwd_stored");
// Optional: the MQTT broker's host, instead of the backend's.
inline const QString kMqttBrokerHost = QStringLiteral("mqtt_broker_host");
inline const QString kAutomaticUpdate = QStringLiteral("automatic_update");

// The entropy seed of the password store lives in a file of its own
// (native format), which removing the application data keeps.
inline const QString kSeedApplication = QStringLiteral("EntropySeed");
inline const QString kSeedKey = QStringLiteral("seed");

// Opens the user settings; the caller uses the object for one operation.
std::unique_ptr<QSettings> open();

// The folder that holds the user settings file.
QString folder();

// "<account group>/pwd_stored".
QString passwordStoredKey(const QString &p_sAccount);

// The key under which the program the user chose for an application (its
// "name") is kept.
QString externalAppKey(const QString &p_sAppName);

} // namespace UserSettings
