#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

// Test helpers shared by the client-link tests: shell KEY=VALUE files of
// the fixtures, and a client session against the backend fixture through
// the real REST client and object store.
namespace BackendSession {

// Reads a fixture's env file ("KEY=VALUE" lines).
QMap<QString, QString> readEnv(const QString &p_sFile);

// Runs a command to its end (up to p_iMs); true when it exited with 0.
bool run(const QString &p_sProgram, const QStringList &p_args, int p_iMs = 60000,
         QString *p_pOutput = nullptr);

// Logs in with the REST client (trusting p_sCaFile) and waits for the token.
bool login(const QString &p_sBaseUrl, const QString &p_sCaFile, const QString &p_sUser,
           const QString &p_sPassword);

// GET through the REST client; an empty object on failure.
QJsonObject get(const QString &p_sPath);

// Loads the VPNs with their gateways and users into the object store and
// lets it take statuses.
bool loadVpns();

} // namespace BackendSession
