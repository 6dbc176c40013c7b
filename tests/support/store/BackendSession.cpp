/*
 * Takes the process-wide REST client and object store through blocking steps: log in, fetch JSON,
 * fill the store. The steps share one client, so its base URL and credentials must be set before
 * anything is fetched, by login or by another caller.
 */
#include "BackendSession.h"

#include "DataManager.h"
#include "PasswordStore.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestMethod.h"

#include <QSignalSpy>
#include <QTest>

namespace BackendSession {

bool login(const QString &p_sBaseUrl, const QString &p_sCaFile, const QString &p_sUser,
           const QString &p_sPassword)
{
    qputenv("TESSAL_EXTRA_CA_FILE", p_sCaFile.toUtf8());
    RestApiManager *rest = RestApiManager::instance();
    rest->setBaseUrl(p_sBaseUrl);
    PasswordStore::instance()->SetPassword(p_sPassword);
    // The source reads the password store each time it is called, so a later SetPassword takes
    // effect without registering it again.
    rest->setPasswordSource([]() { return PasswordStore::instance()->GetPassword(); });
    rest->setUserName(p_sUser);
    rest->login();
    // This checks only that a token is there, not which user it belongs to.
    return QTest::qWaitFor([rest] { return rest->HasToken(); }, 10000);
}

QJsonObject get(const QString &p_sPath)
{
    RestApiReply *reply = RestApiManager::instance()->request(RestGet, p_sPath, nullptr, false);
    if (!reply)
        return QJsonObject();
    QSignalSpy finished(reply, &RestApiReply::Finished);
    if (!finished.wait(10000)) {
        reply->deleteLater();
        return QJsonObject();
    }
    // The JSON is taken out before the reply is given up. An error code yields the same empty
    // object as a timeout, so callers cannot tell them apart.
    const QJsonObject json = reply->GetErrorCode() == 0 ? reply->GetJson() : QJsonObject();
    reply->deleteLater();
    return json;
}

bool loadVpns()
{
    const QJsonObject json = get(QStringLiteral("vpn?include=gw,user"));
    if (json.isEmpty())
        return false;
    DataManager::instance()->LoadVpnData(json);
    DataManager::instance()->SetUpdatesEnabled(true);
    return !DataManager::instance()->GetVpns().isEmpty();
}

} // namespace BackendSession
