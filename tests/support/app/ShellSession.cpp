/*
 * Builds up a client session step by step and then drives the client's singletons through it.
 * start() has to succeed first, because url() and loginAs() need the backend it creates; then
 * waitForLink() waits for the service link and settle() answers the client's status questions.
 * Settings, singletons and the environment variable are shared by the whole process, so what is
 * set here outlasts the object.
 */
#include "ShellSession.h"

#include "BackendSession.h"
#include "ControlProtocol.h"
#include "DataManager.h"
#include "PasswordStore.h"
#include "RestApiManager.h"
#include "SharedSettings.h"
#include "VpnTcpClient.h"

#include <QTest>

bool ShellSession::start(QString *p_pWhy)
{
    if (!m_dir.isValid()) {
        *p_pWhy = QStringLiteral("no temporary folder");
        return false;
    }
    if (!m_service.listenAsService(m_dir.filePath(QStringLiteral("etc")))) {
        *p_pWhy = QStringLiteral("the fake service could not listen");
        return false;
    }
    {
        auto settings = SharedSettings::open();
        settings->setValue(SharedSettings::kMqttUpdate, false);
    }
    m_pBackend = std::make_unique<BackendFixture>(m_dir.filePath(QStringLiteral("backend")));
    if (!m_pBackend->start()) {
        *p_pWhy = QStringLiteral("the backend fixture did not start");
        return false;
    }
    // The certificate path and the URL are values of the running backend, so both can be set only
    // after its start.
    qputenv("TESSAL_EXTRA_CA_FILE", m_pBackend->value(QStringLiteral("BACKEND_CA")).toUtf8());
    {
        auto settings = SharedSettings::open();
        settings->setValue(SharedSettings::kBackendApiUrl, url());
    }
    // The password is looked up at each call, so one that loginAs() stores later is found too.
    RestApiManager::instance()->setPasswordSource([]() { return PasswordStore::instance()->GetPassword(); });
    VpnTcpClient::instance(); // starts looking for the service now
    return true;
}

bool ShellSession::waitForLink()
{
    return QTest::qWaitFor(
        [this] { return m_service.hasClient() && VpnTcpClient::instance()->GetVpnState() != -1; }, 10000);
}

bool ShellSession::answer(const QByteArray &p_command, const QString &p_sReply)
{
    if (!m_service.waitFor(p_command + ControlProtocol::kCommandEnd.toUtf8()))
        return false;
    // Taken before the reply goes out, so a command that the client sends in response can't be
    // taken along with this one.
    m_service.take();
    m_service.send(p_sReply);
    return true;
}

bool ShellSession::settle(const QString &p_sVpnState, const QString &p_sVpnName)
{
    if (!answer("status", QStringLiteral("OK, %1, %2").arg(p_sVpnState, p_sVpnName)))
        return false;
    // Only a connected VPN has the PPTP question answered as well.
    if (p_sVpnState == QLatin1String("CONNECTED"))
        return answer("pptpstatus", QStringLiteral("OK, Disconnected, "));
    return true;
}

bool ShellSession::loginAs(const QString &p_sUser, const QString &p_sPassword)
{
    RestApiManager *rest = RestApiManager::instance();
    rest->setBaseUrl(url());
    rest->setUserName(p_sUser);
    PasswordStore::instance()->SetPassword(p_sPassword);
    const RestApiToken *before = rest->GetToken();
    rest->login();
    // An earlier login may have left a token, so HasToken() alone could be true at once; the
    // pointer has to change too.
    if (!QTest::qWaitFor([rest, before] { return rest->GetToken() != before && rest->HasToken(); }, 10000))
        return false;
    const QJsonObject vpns = BackendSession::get(QStringLiteral("vpn?include=gw,user"));
    if (vpns.isEmpty())
        return false;
    DataManager::instance()->LoadVpnData(vpns);
    return true;
}
