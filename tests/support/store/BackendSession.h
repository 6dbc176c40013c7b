#pragma once

#include <QJsonObject>
#include <QString>

// A client session against the backend fixture through the real REST
// client and object store, for the client-link tests.
namespace BackendSession {

// Logs in with the REST client (trusting p_sCaFile) and waits for the token.
bool login(const QString &p_sBaseUrl, const QString &p_sCaFile, const QString &p_sUser,
           const QString &p_sPassword);

// GET through the REST client; an empty object on failure.
QJsonObject get(const QString &p_sPath);

// Loads the VPNs with their gateways and users into the object store and
// lets it take statuses.
bool loadVpns();

} // namespace BackendSession
