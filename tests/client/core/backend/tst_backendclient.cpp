// A client without windows against the backend fixture: logs in, loads the
// VPNs and the applications into the store, polls statuses, builds a VPN's
// profile, and survives an expired token and a wrong password, a huge reply
// and a reply that trickles in.
#include "BackendFixture.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "GatewayObject.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestApiToken.h"
#include "SubnetObject.h"
#include "UserObject.h"
#include "VpnObject.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_BackendClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void loginLoadsEveryKind();
    void applicationsAndActions();
    void statusPoll();
    void profileText();
    void expiredTokenLogsInAgain();
    void wrongPassword();
    void repliesAreCapped_data();
    void repliesAreCapped();
    void tricklingReplyTimesOut();
    void mergedKeysAreRefused_data();
    void mergedKeysAreRefused();

private:
    // Sends GET p_sPath with the process-wide manager and waits for its end.
    RestApiReply *finishedRequest(const QString &p_sPath, int p_iWaitMs);
    // The body bytes the backend wrote for its forced reply on p_sPath, once
    // it is done (-1 when it never was).
    qint64 forcedBytesSent(const QString &p_sPath);

    QJsonObject control(const QByteArray &p_method, const QString &p_sWhat,
                        const QJsonObject &p_body = QJsonObject())
    {
        return m_backend.control(p_method, p_sWhat, p_body);
    }
    QString env(const QString &p_sKey) const { return m_backend.value(p_sKey); }
    QList<QPair<QString, QString>> loggedRequests();
    QJsonObject fetch(const QString &p_sPath);

    QTemporaryDir m_dir;
    BackendFixture m_backend{m_dir.path()};
};

void tst_BackendClient::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_backend.start());
    // Trust the test CA in addition to the system's; nothing is unverified.
    qputenv("TESSAL_EXTRA_CA_FILE", env("BACKEND_CA").toLocal8Bit());

    RestApiManager *l_pRest = RestApiManager::instance();
    l_pRest->setBaseUrl(env("BACKEND_URL"));
    l_pRest->setCredentials(env("BACKEND_ADMIN_USER"), env("BACKEND_ADMIN_PASSWORD"));
}

void tst_BackendClient::init()
{
    control("DELETE", "requests");
}

QList<QPair<QString, QString>> tst_BackendClient::loggedRequests()
{
    QList<QPair<QString, QString>> l_out;
    for (const QJsonValue &l_entry : m_backend.requests()) {
        const QJsonObject l_object = l_entry.toObject();
        l_out.append({l_object.value("method").toString() + ' ' + l_object.value("path").toString(),
                      l_object.value("auth").toString()});
    }
    return l_out;
}

QJsonObject tst_BackendClient::fetch(const QString &p_sPath)
{
    QScopedPointer<RestApiReply> l_pReply(RestApiManager::instance()->request(0, p_sPath));
    if (!l_pReply)
        return QJsonObject();
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    if (!l_finished.wait(10000) && l_finished.isEmpty())
        qWarning() << "no answer to" << p_sPath;
    if (l_pReply->GetErrorCode() != 0)
        qWarning() << p_sPath << l_pReply->GetErrorText();
    return l_pReply->GetJson();
}

void tst_BackendClient::loginLoadsEveryKind()
{
    const QJsonObject l_vpns = fetch(QStringLiteral("vpn?include=gw,user"));
    using Entry = QPair<QString, QString>;
    QCOMPARE(loggedRequests(), (QList<Entry>{{"POST token", "Basic"}, {"GET dump", "Bearer"},
                                             {"GET vpn?include=gw,user", "Bearer"}}));

    RestApiToken *l_pToken = RestApiManager::instance()->GetToken();
    QVERIFY(l_pToken);
    QCOMPARE(l_pToken->GetAccountType(), 3);
    QCOMPARE(l_pToken->GetOrgRole(1), 0);
    QCOMPARE(l_pToken->GetOrgRole(2), 1);
    QCOMPARE(l_pToken->GetOrgRole(7), 2);
    QCOMPARE(l_pToken->GetOrgName(2), QStringLiteral("Nordwerk Energy"));

    DataManager *l_pStore = DataManager::instance();
    l_pStore->LoadVpnData(l_vpns);
    QCOMPARE(l_pStore->GetVpns().keys(), (QList<ObjectId>{1, 2, 3, 4}));
    QCOMPARE(l_pStore->GetOrganisations(),
             (QMap<ObjectId, QMap<ObjectId, QString>>{{1, {{1, "PLANT-NORTH"}, {2, "PLANT-SOUTH"}, {3, "SERVICE-DESK"}}},
                                            {2, {{4, "GRID-EAST"}}}}));
    QCOMPARE(l_pStore->GetObjects(2).keys(), (QList<ObjectId>{11, 12, 13, 14}));
    QCOMPARE(l_pStore->GetObjects(3).keys(), (QList<ObjectId>{21, 22, 23, 24}));
    QCOMPARE(l_pStore->GetObjects(4).keys(), (QList<ObjectId>{101, 102, 103, 104, 105, 106}));
    QCOMPARE(l_pStore->GetObjects(5).keys(),
             (QList<ObjectId>{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}));
    QCOMPARE(l_pStore->GetObjects(6).keys(), (QList<ObjectId>{1, 2, 3, 4}));

    QCOMPARE(l_pStore->GetCurrentUserId(), 21);
    QVERIFY(l_pStore->IsUserInVpn(1));
    QVERIFY(l_pStore->IsUserInVpn(4));
    QVERIFY(l_pStore->GetVpns().value(1)->IsOrgAdmin());
    QVERIFY(!l_pStore->GetVpns().value(4)->IsOrgAdmin());

    // Nesting: device -> subnet -> gateway -> VPN; subnet routing types.
    QCOMPARE(BaseObject::FindVpnId(l_pStore->GetObject(5, 1007)), 2);
    auto *l_pGateway = static_cast<GatewayObject *>(l_pStore->GetObject(2, 11));
    QList<SubnetObject *> l_subnets;
    l_pGateway->GetSubnets(l_subnets, 2);
    QCOMPARE(l_subnets.size(), 1);
    QCOMPARE(l_subnets.first()->GetValue("mapped_cidr"), QStringLiteral("10.8.1.0/24"));
    QCOMPARE(l_pStore->GetObject(5, 1003)->GetValue("auto_discovery"), QStringLiteral("1"));

    QVERIFY(l_pStore->SetCurrentVpn(1));
    QList<UserObject *> l_orgUsers;
    l_pStore->GetOrgUsers(l_orgUsers);
    QCOMPARE(l_orgUsers.size(), 3); // anna, paolo, marco in organisation 1
}

void tst_BackendClient::applicationsAndActions()
{
    DataManager *l_pStore = DataManager::instance();
    l_pStore->LoadVpnData(fetch(QStringLiteral("vpn?include=gw,user")));
    l_pStore->LoadApplications(fetch(QStringLiteral("user/devactions")));
    QCOMPARE(l_pStore->GetObjects(7).keys(), (QList<ObjectId>{1, 2, 3, 4, 5}));
    QCOMPARE(l_pStore->GetObjects(8).keys(), (QList<ObjectId>{1, 2, 3, 4}));
    QList<BaseObject *> l_actions;
    l_pStore->GetObject(5, 1001)->GetChildren(l_actions, 8, 0);
    QCOMPARE(l_actions.size(), 2);
    QCOMPARE(l_actions.first()->GetValue("name"), QStringLiteral("PLC web panel"));
}

void tst_BackendClient::statusPoll()
{
    DataManager *l_pStore = DataManager::instance();
    l_pStore->LoadVpnData(fetch(QStringLiteral("vpn?include=gw,user")));
    control("POST", "status", {{"acc_id", 12}, {"status", "CONNECTING"}});
    QSignalSpy l_updated(l_pStore, &DataManager::StatusUpdated);
    l_pStore->RequestStatusUpdate();
    QVERIFY(l_updated.wait(10000));

    const auto l_gateway = [l_pStore](int p_iId) {
        return static_cast<GatewayObject *>(l_pStore->GetObject(2, p_iId));
    };
    QCOMPARE(l_gateway(11)->GetStatus(), 5);
    QCOMPARE(l_gateway(11)->GetPublicIp(), QHostAddress("203.0.113.10").toIPv4Address());
    QCOMPARE(l_gateway(11)->GetVpnIp(), QHostAddress("10.8.0.2").toIPv4Address());
    QCOMPARE(l_gateway(12)->GetStatus(), 4);
    QCOMPARE(l_gateway(14)->GetStatus(), 6);
    UserVpnStatus l_record;
    QVERIFY(l_pStore->GetCurrentUser()->GetVpnStatus(1, l_record));
    QCOMPARE(l_record.iStatus, 5);
    QCOMPARE(l_record.uiPublicIp, QHostAddress("192.0.2.33").toIPv4Address());
    auto *l_pMarco = static_cast<UserObject *>(l_pStore->GetObject(3, 23));
    QVERIFY(l_pMarco->GetVpnStatus(1, l_record));
    QCOMPARE(l_record.iStatus, 4);
    // Devices follow the listener, not the poll: a VPN reset marks them.
    l_pStore->SetUpdatesEnabled(true);
    l_pStore->ResetVpnStatus(1);
    QCOMPARE(static_cast<DeviceObject *>(l_pStore->GetObject(5, 1001))->GetStatus(), 3);
    l_pStore->SetUpdatesEnabled(false);
}

void tst_BackendClient::profileText()
{
    DataManager *l_pStore = DataManager::instance();
    l_pStore->LoadVpnData(fetch(QStringLiteral("vpn?include=gw,user")));
    VpnObject *l_pVpn = l_pStore->GetVpns().value(1);
    QSignalSpy l_profile(l_pVpn, &VpnObject::vpnUserConfig);
    QVERIFY(!l_pVpn->GetUserConfig(false));
    QVERIFY(l_profile.wait(10000));
    // The VPN's CA comes inline; the account's certificate and key stay
    // bare lines for the service to fill.
    QFile l_ca(env("BACKEND_CA"));
    QVERIFY(l_ca.open(QIODevice::ReadOnly));
    QCOMPARE(l_profile.first().first().toString(),
             QStringLiteral("auth-user-pass\n<ca>\n") + QString::fromUtf8(l_ca.readAll().trimmed())
                 + QStringLiteral("\n</ca>\ncert\nclient\ndev tun\nkey\nnobind\nproto udp\n"
                                  "remote 127.0.0.1 1194\nremote-cert-tls server\nverb 3\n"));
}

void tst_BackendClient::expiredTokenLogsInAgain()
{
    fetch(QStringLiteral("dump")); // holds a token
    control("POST", "expire-tokens");
    control("DELETE", "requests");
    const QJsonObject l_status = fetch(QStringLiteral("vpn/status"));
    QVERIFY(!l_status.value("data").toArray().isEmpty());
    using Entry = QPair<QString, QString>;
    QCOMPARE(loggedRequests(), (QList<Entry>{{"GET vpn/status", "Bearer"}, {"POST token", "Basic"},
                                             {"GET dump", "Bearer"}, {"GET vpn/status", "Bearer"}}));
}

void tst_BackendClient::wrongPassword()
{
    RestApiManager l_manager;
    l_manager.setBaseUrl(env("BACKEND_URL"));
    l_manager.setCredentials(env("BACKEND_USER"), QStringLiteral("not-the-password"));
    QSignalSpy l_errors(&l_manager, &RestApiManager::RestApiReplyError);
    QScopedPointer<RestApiReply> l_pReply(l_manager.request(0, QStringLiteral("vpn?include=gw,user")));
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QVERIFY(l_finished.wait(10000));
    QCOMPARE(l_pReply->GetErrorCode(), int(QNetworkReply::AuthenticationRequiredError));
    QCOMPARE(l_errors.count(), 1);
    QVERIFY(l_manager.GetLoggedUser().isEmpty());
    using Entry = QPair<QString, QString>;
    QCOMPARE(loggedRequests(), (QList<Entry>{{"POST token", "Basic"}}));
}

RestApiReply *tst_BackendClient::finishedRequest(const QString &p_sPath, int p_iWaitMs)
{
    RestApiReply *l_pReply = RestApiManager::instance()->request(0, p_sPath);
    if (l_pReply) {
        QSignalSpy l_finished(l_pReply, &RestApiReply::Finished);
        l_finished.wait(p_iWaitMs);
    }
    return l_pReply;
}

qint64 tst_BackendClient::forcedBytesSent(const QString &p_sPath)
{
    qint64 l_iSent = -1;
    const bool l_boDone = QTest::qWaitFor([&] {
        for (const QJsonValue &l_entry : m_backend.requests()) {
            const QJsonObject l_object = l_entry.toObject();
            if (l_object.value("path").toString() == p_sPath && l_object.contains("sent"))
                l_iSent = qint64(l_object.value("sent").toDouble());
        }
        return l_iSent >= 0;
    }, 20000);
    return l_boDone ? l_iSent : -1;
}

void tst_BackendClient::repliesAreCapped_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("refused");
    QTest::newRow("1 GiB, length declared") << (qint64(1) << 30) << false << true;
    QTest::newRow("1 GiB, chunked without a length") << (qint64(1) << 30) << true << true;
    QTest::newRow("30 MiB, more than the largest dump") << (qint64(30) << 20) << true << false;
    QTest::newRow("30 MiB, length declared") << (qint64(30) << 20) << false << false;
}

// A reply larger than the cap (64 MiB) ends as soon as that shows, with an
// error the user can read; one well above the largest real reply is read.
void tst_BackendClient::repliesAreCapped()
{
    QFETCH(qint64, size);
    QFETCH(bool, chunked);
    QFETCH(bool, refused);
    const QString l_sPath = QStringLiteral("user/devactions");
    QVERIFY(!control("POST", "fail", {{"path", l_sPath}, {"size", size}, {"chunked", chunked}}).isEmpty());
    QSignalSpy l_errors(RestApiManager::instance(), &RestApiManager::RestApiReplyError);
    QScopedPointer<RestApiReply> l_pReply(finishedRequest(l_sPath, 60000));
    QVERIFY(l_pReply);
    const qint64 l_iSent = forcedBytesSent(l_sPath);
    if (!refused) {
        QCOMPARE(l_pReply->GetErrorCode(), 0);
        QCOMPARE(l_pReply->GetJson().value("pad").toString().size(), size - 11);
        QCOMPARE(l_iSent, size);
        return;
    }
    QCOMPARE(l_pReply->GetErrorCode(), int(QNetworkReply::UnknownContentError));
    QCOMPARE(l_pReply->GetErrorText(), QStringLiteral("The backend's answer is larger than 64 MiB"));
    QCOMPARE(l_errors.count(), 1);
    // The client stopped reading: what the backend got rid of is the cap
    // and what the sockets hold on the way, far from the whole gigabyte.
    QVERIFY2(l_iSent >= 0 && l_iSent < (qint64(96) << 20), qPrintable(QString::number(l_iSent)));
}

// A backend that trickles its answer a byte at a time does not hold a
// request for ever: it ends after the time-out (shortened here) with a text
// the user sees.
void tst_BackendClient::tricklingReplyTimesOut()
{
    const QString l_sPath = QStringLiteral("user/devactions");
    QVERIFY(!control("POST", "fail", {{"path", l_sPath}, {"trickle_ms", 200}}).isEmpty());
    qputenv("TESSAL_REST_TIMEOUT_MS", "1500");
    QScopedPointer<RestApiReply> l_pReply(finishedRequest(l_sPath, 20000));
    qunsetenv("TESSAL_REST_TIMEOUT_MS");
    QVERIFY(l_pReply);
    QCOMPARE(l_pReply->GetErrorCode(), int(QNetworkReply::TimeoutError));
    QCOMPARE(l_pReply->GetErrorText(), QStringLiteral("The backend's answer did not arrive within 1.5 seconds"));
    // The connection is gone: the backend stopped long before its 4096 bytes.
    const qint64 l_iSent = forcedBytesSent(l_sPath);
    QVERIFY2(l_iSent >= 0 && l_iSent < 100, qPrintable(QString::number(l_iSent)));
}

void tst_BackendClient::mergedKeysAreRefused_data()
{
    QTest::addColumn<QString>("body");
    QTest::newRow("a key named twice") << QStringLiteral(R"({"applications":[{"idapplication":1}],"applications":[]})");
    // Qt's parser takes keys alike up to a raw NUL byte for one key.
    QTest::newRow("keys alike up to a raw NUL byte") << QStringLiteral("{\"\u0000a\":[0],\"\u0000b\":\"\"}");
}

// A hostile backend cannot hide a second value behind a key Qt's parser
// merges (nor make it lose the first one's memory): the answer does not
// parse, and the caller gets nothing from it.
void tst_BackendClient::mergedKeysAreRefused()
{
    QFETCH(QString, body);
    const QString l_sPath = QStringLiteral("user/devactions");
    QVERIFY(!control("POST", "fail", {{"path", l_sPath}, {"body", body}}).isEmpty());
    QScopedPointer<RestApiReply> l_pReply(finishedRequest(l_sPath, 20000));
    QVERIFY(l_pReply);
    QCOMPARE(l_pReply->GetErrorCode(), 0);
    QVERIFY(l_pReply->GetParseError().error != QJsonParseError::NoError);
    QVERIFY(l_pReply->GetJson().isEmpty());
}

QTEST_GUILESS_MAIN(tst_BackendClient)
#include "tst_backendclient.moc"
