/*
 * Logs in to a real backend with the password held by the store, then saves, loads and removes
 * that password under the account that logged in. The settings folders are redirected before the
 * store is first used, and the backend has to be running before its address, account and
 * certificate can be asked for.
 */
#include "BackendFixture.h"
#include "PasswordStore.h"
#include "RestApiManager.h"
#include "RestApiReply.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The password store together with a real backend login: the login takes
// the password from the store, and "remember me" files it under the account
// that logged in.
class tst_PasswordStoreLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storeUnderTheLoggedInAccount();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<BackendFixture> m_pBackend;
};

void tst_PasswordStoreLogin::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/home-config"));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.path() + "/etc-xdg"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + "/home-data"));
    m_pBackend = std::make_unique<BackendFixture>(m_dir.path());
    QVERIFY(m_pBackend->start());
    qputenv("TESSAL_EXTRA_CA_FILE", QFile::encodeName(m_pBackend->value("BACKEND_CA")));
}

void tst_PasswordStoreLogin::storeUnderTheLoggedInAccount()
{
    const QString user = m_pBackend->value("BACKEND_USER");
    const QString password = m_pBackend->value("BACKEND_PASSWORD");
    PasswordStore *store = PasswordStore::instance();
    RestApiManager *api = RestApiManager::instance();
    // The password is fetched through this function when a login needs it, so it can be set in the
    // store later, as happens below.
    api->setPasswordSource([store] { return store->GetPassword(); });
    api->setBaseUrl(m_pBackend->value("BACKEND_URL"));
    api->setUserName(user);

    // Nobody logged in yet: nothing can be filed.
    store->StorePassword(password);
    // The user name is already set at this point, but that is not a login, so StorePassword must
    // leave no file.
    QVERIFY(!QFile::exists(store->passwordFile(user)));

    store->SetPassword(password);
    RestApiReply *reply = api->request(0, "account", nullptr, true);
    QVERIFY(reply);
    // Created before the event loop runs again, so the signal cannot be missed.
    QSignalSpy finished(reply, &RestApiReply::Finished);
    QVERIFY(finished.wait(20000));
    QCOMPARE(reply->GetErrorCode(), 0);
    reply->deleteLater();
    QCOMPARE(api->GetLoggedUser(), user);

    store->StorePassword(password);
    QVERIFY(QFile::exists(store->passwordFile(user)));
    QString loaded;
    QVERIFY(store->LoadPassword(user, loaded));
    QCOMPARE(loaded, password);
    QVERIFY(store->RemovePassword(user));
    // After the removal the same load that worked before has to fail.
    QVERIFY(!store->LoadPassword(user, loaded));
}

QTEST_GUILESS_MAIN(tst_PasswordStoreLogin)
#include "tst_passwordstore_login.moc"
