#pragma once

#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

// The machine-wide settings file shared by the service, the desktop client
// and the credentials tool. Every program opens it for one operation and
// closes it again, so a change made by another program is seen next time.
namespace SharedSettings {

inline const QString kOrganisation = QStringLiteral("Kervale");
inline const QString kApplication = QStringLiteral("tessal_sys");

inline const QString kBackendApiUrl = QStringLiteral("backend_api_url");
inline const QString kDefaultUser = QStringLiteral("default_user");
inline const QString kHttpApiPort = QStringLiteral("http_api_port");
inline const QString kLogLevel = QStringLiteral("log_level");
inline const QString kMqttUpdate = QStringLiteral("mqtt_update");
inline const QString kTcpServerPort = QStringLiteral("tcp_server_port");
inline const QString kCaFile = QStringLiteral("ca_file");
inline const QString kCertFile = QStringLiteral("cert_file");
inline const QString kKeyFile = QStringLiteral("key_file");
// Optional: the one web origin allowed to call the HTTP JSON API. Never
// written as a default; unset means no cross-origin page is allowed.
inline const QString kHttpAllowedOrigin = QStringLiteral("http_allowed_origin");

inline constexpr int kDefaultHttpApiPort = 8081;
inline constexpr int kDefaultTcpServerPort = 9999;
inline const QString kDefaultBackendApiUrl = QStringLiteral("https://backend.tessal.example/api/");

// The six keys with defaults; a QMap, so it iterates in key order.
const QMap<QString, QVariant> &defaultTable();

// Opens the shared settings (INI, system scope). The caller uses the object
// for one operation and lets it go.
std::unique_ptr<QSettings> open();

// The folder that holds the shared settings file.
QString folder();

// The account name with every "@" replaced by "_": names the group of the
// account's certificate and key paths (and of its stored-password flag).
QString accountGroupName(const QString &p_sAccount);

// "<group>/<key>" for a per-account key.
QString accountKey(const QString &p_sAccount, const QString &p_sKey);

} // namespace SharedSettings
