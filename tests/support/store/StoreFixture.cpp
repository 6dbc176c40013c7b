/*
 * Brings the process-wide REST client and object store into a known state against a backend run by
 * the fixture. start has to succeed before load, because load logs in at the URL that start sets.
 * load then fills the store, chooses the current VPN and polls the statuses, in that order.
 * setStatus changes the backend through its control calls and polls again, so that the store
 * follows.
 */
#include "StoreFixture.h"

#include "BackendSession.h"
#include "BaseObject.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "Fixtures.h"
#include "ObjectType.h"
#include "RestApiManager.h"
#include "RestApiToken.h"

#include <QSignalSpy>
#include <QTest>

namespace {

struct Login
{
    QString sUser;
    QString sPassword;
};

Login login(StoreFixture::Account p_account)
{
    switch (p_account) {
    case StoreFixture::Account::OrgAdmin:
        return {QStringLiteral("anna.admin@kervale.test"), QStringLiteral("anna-secret-1")};
    case StoreFixture::Account::User:
        return {QStringLiteral("marco.rossi@kervale.test"), QStringLiteral("rossi-secret-1")};
    case StoreFixture::Account::Admin:
        // Admin takes the return after the switch. With no default label, a compiler can still
        // warn about an enumerator that is not handled.
        break;
    }
    return {QStringLiteral("root@tessal.test"), QStringLiteral("root-secret-1")};
}

} // namespace

StoreFixture::StoreFixture(const QString &p_sFolder)
    : m_backend(p_sFolder)
    , m_sFolder(p_sFolder)
{
}

QString StoreFixture::userName(Account p_account)
{
    return login(p_account).sUser;
}

bool StoreFixture::start(const QString &p_sSeed)
{
    const QString l_sSeed = !p_sSeed.isEmpty()
        ? p_sSeed
        : Fixtures::testsPath(QStringLiteral("support/store/store-seed.json"));
    if (!m_backend.start({QStringLiteral("--pki"), m_sFolder + QStringLiteral("/pki"), QStringLiteral("--seed"),
                          l_sSeed}))
        return false;
    // Trust the fixture's test CA besides the system's; nothing goes unverified.
    qputenv("TESSAL_EXTRA_CA_FILE", m_backend.value(QStringLiteral("BACKEND_CA")).toUtf8());
    RestApiManager::instance()->setBaseUrl(m_backend.value(QStringLiteral("BACKEND_URL")));
    return true;
}

bool StoreFixture::load(Account p_account, qint64 p_iCurrentVpnId)
{
    const Login l_login = login(p_account);
    RestApiManager *l_pRest = RestApiManager::instance();
    // Logged in once the token's description names the account.
    const auto l_loggedIn = [l_pRest, &l_login]() {
        // The REST client is shared, so a token may be left from an earlier load with another
        // account; its username claim decides.
        return l_pRest->HasToken() && l_pRest->GetToken()
            && l_pRest->GetToken()->GetClaim(QStringLiteral("username")) == l_login.sUser;
    };
    // A second load for the same account sends no login, while going from User to Admin finds the
    // old claim and logs in again.
    if (!l_loggedIn()) {
        l_pRest->setCredentials(l_login.sUser, l_login.sPassword);
        l_pRest->login();
    }
    if (!QTest::qWaitFor(l_loggedIn, 10000))
        return false;

    const QJsonObject l_vpns = BackendSession::get(QStringLiteral("vpn?include=gw,user"));
    if (l_vpns.isEmpty())
        return false;
    DataManager *l_pStore = DataManager::instance();
    l_pStore->LoadVpnData(l_vpns);
    l_pStore->LoadApplications(BackendSession::get(QStringLiteral("user/devactions")));
    // If the VPN cannot be made current, no poll is sent.
    if (!l_pStore->SetCurrentVpn(p_iCurrentVpnId) || !pollStatuses())
        return false;

    // The backend reports no device statuses (they come over MQTT): each
    // device takes the status word of its seed entry.
    const QMap<ObjectId, BaseObject *> l_devices = l_pStore->GetObjects(ObjectDevice);
    for (BaseObject *l_pObject : l_devices) {
        const QString l_sWord = l_pObject->GetValue(QStringLiteral("status"));
        // Turns the seed's word back into its number by comparing it with the text of each status
        // in the range. A word that matches none leaves the device's status alone.
        for (int l_iStatus = StatusUnknown; l_iStatus <= StatusDisabled; ++l_iStatus) {
            if (BaseObject::GetStatusText(l_iStatus) == l_sWord)
                static_cast<DeviceObject *>(l_pObject)->SetStatus(l_iStatus);
        }
    }
    return true;
}

bool StoreFixture::pollStatuses()
{
    // wait counts only signals that arrive after it starts, so this relies on the update coming in
    // through the event loop and not from within the request call.
    QSignalSpy l_updated(DataManager::instance(), &DataManager::StatusUpdated);
    DataManager::instance()->RequestStatusUpdate();
    return l_updated.wait(10000);
}

bool StoreFixture::setStatus(qint64 p_iAccountId, qint64 p_iVpnId, const QString &p_sStatus)
{
    const QJsonObject l_body{{"acc_id", p_iAccountId}, {"vpn_id", p_iVpnId}, {"status", p_sStatus}};
    // Only an answer that holds acc_id counts as accepted; otherwise the poll is left out.
    return m_backend.control("POST", QStringLiteral("status"), l_body).contains(QStringLiteral("acc_id"))
        && pollStatuses();
}

bool StoreFixture::reset()
{
    // Here an empty answer means success, and the request log is read back to confirm that it was
    // emptied. DataManager is not reloaded.
    return m_backend.control("POST", QStringLiteral("reset")).isEmpty() && m_backend.requests().isEmpty();
}
