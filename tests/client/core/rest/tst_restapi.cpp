/*
 * Drives RestApiManager against a local HTTP server and checks both what goes over the wire and
 * what the caller gets back. A request without a token first causes a login: a POST for the token,
 * a GET describing the user, then the request itself; a 401 leads through the same steps again.
 * The server records what it receives, and tests compare that record with the state, error and
 * signals of the RestApiReply. Server, backend and manager are made anew for each test, and the
 * replies belong to the tests. A few tests at the end of the file check number formatting, path
 * encoding, TLS and logging.
 */
#include "Fixtures.h"
#include "IWaitingDialog.h"
#include "JsonText.h"
#include "LogCapture.h"
#include "MiniHttpServer.h"
#include "QuietWait.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestApiToken.h"
#include "RestPath.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Counts the calls besides keeping the visible state, so a test can tell a dialog that was shown
// and closed from one that was never used.
class FakeWaitingDialog final : public IWaitingDialog
{
public:
    void showWaiting() override { ++iShown; boVisible = true; }
    void closeWaiting() override { ++iClosed; boVisible = false; }
    void setParentObject(QObject *p_pParent) override { pParent = p_pParent; }
    int iShown = 0;
    int iClosed = 0;
    bool boVisible = false;
    QObject *pParent = nullptr;
};

// A backend that knows one user and hands out numbered tokens; the test
// decides which tokens it still accepts.
struct Backend
{
    QByteArray user = "alice@example.org";
    // The colon is deliberate test data: in Basic authentication the name ends at the first colon,
    // so a password may contain more. The last letter takes two bytes in UTF-8.
    QByteArray password = "s3cret:pä";
    int iTokens = 0;
    QSet<QByteArray> accepted;
    // While true, any non-empty token will do. When false, a token has to be in the accepted set,
    // so clearing that set makes the tokens handed out so far expire.
    bool boAcceptAll = true;
    QByteArray tokenBody; // overrides the token reply when set

    // The token path is handled first because it takes a Basic header; the other paths need a
    // bearer token. Requests that pass are echoed back with their path and method, which lets a
    // test check the reply without a handler of its own.
    MiniResponse handle(const MiniRequest &p_request)
    {
        const QByteArray l_auth = p_request.headers.value("authorization");
        if (p_request.path == "/api/token") {
            if (l_auth != "Basic " + (user + ':' + password).toBase64())
                return {401, R"({"error":"bad credentials"})"};
            const QByteArray l_token = "tok" + QByteArray::number(++iTokens);
            // Counts as accepted even when tokenBody replaces the reply that would have named it.
            accepted.insert(l_token);
            if (!tokenBody.isEmpty())
                return {200, tokenBody};
            return {200, R"({"token":")" + l_token + R"("})"};
        }
        // Cuts off the seven characters of "Bearer ", so "Bearer tok1" gives "tok1". A header
        // without a token, or none at all, gives an empty one, which both checks below refuse.
        const QByteArray l_token = l_auth.startsWith("Bearer ") ? l_auth.mid(7) : QByteArray();
        if (!boAcceptAll && !accepted.contains(l_token))
            return {401, R"({"error":"token"})"};
        if (boAcceptAll && l_token.isEmpty())
            return {401, R"({"error":"no token"})"};
        // The second step of a login: organisation 3, where the user is an administrator.
        // loginOrder checks that both role and name arrive.
        if (p_request.path == "/api/dump")
            return {200, R"({"decoded":{"acc_type":"USER","org_scope":{"3":"ORG_ADMIN"}},"orgdata":[{"idorg":3,"name":"Org"}]})"};
        return {200, R"({"path":")" + p_request.path + R"(","method":")" + p_request.method + R"("})"};
    }
};

// Gives entries such as "GET /api/dump" in order of arrival, so a whole exchange can be compared
// in one step.
QList<QByteArray> paths(const MiniHttpServer &p_server)
{
    QList<QByteArray> l_paths;
    for (const MiniRequest &l_request : p_server.requests)
        l_paths << l_request.method + ' ' + l_request.path;
    return l_paths;
}

} // namespace

class tst_RestApi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loginOrder();
    void requestWithoutTokenOrDialogIsRefused();
    void twoRequestsBeforeFirstToken();
    void expiredTokenLogsInOnceAndResends();
    void rejectedAgainFinishesWithError();
    void wrongPasswordFinishesQueuedReply();
    void loginReplyWithoutToken();
    void methodsOnTheWire_data();
    void methodsOnTheWire();
    void badMethodSendsNothing();
    void replyBody_data();
    void replyBody();
    void httpErrors_data();
    void httpErrors();
    void bodyShownAsItArrives_data();
    void bodyShownAsItArrives();
    void credentialsToolPolicy();
    void tokenDescription_data();
    void tokenDescription();
    void exactNumbers_data();
    void exactNumbers();
    void pathSegments();
    void dotSegmentsAreNeverSent_data();
    void dotSegmentsAreNeverSent();
    void tlsVerifiedWithExtraCa();
    void secretsNeverLogged();

private:
    // The caller owns the result. It is set up with the current server and the backend's
    // credentials, so a test that needs other values sets them afterwards.
    RestApiManager *makeManager(const RestApiPolicy &p_policy = RestApiPolicy::desktopClient());

    Backend m_backend;
    MiniHttpServer *m_pServer = nullptr;
    RestApiManager *m_pManager = nullptr;
    FakeWaitingDialog m_dialog;
};

void tst_RestApi::init()
{
    // Token numbers start again at "tok1" for each test, which the header checks rely on.
    m_backend = Backend();
    m_dialog = FakeWaitingDialog();
    // The handler reads m_backend at each request, so a test can change the rules between two
    // requests.
    m_pServer = new MiniHttpServer([this](const MiniRequest &p_r) { return m_backend.handle(p_r); });
    QVERIFY(m_pServer->start());
    m_pManager = makeManager();
}

void tst_RestApi::cleanup()
{
    // The manager goes first, while the server it talks to still exists. The dialog it points to
    // is a member of this class and outlives both.
    delete m_pManager;
    m_pManager = nullptr;
    delete m_pServer;
    m_pServer = nullptr;
}

RestApiManager *tst_RestApi::makeManager(const RestApiPolicy &p_policy)
{
    auto *l_pManager = new RestApiManager(p_policy);
    l_pManager->setBaseUrl(m_pServer->baseUrl());
    l_pManager->setCredentials(QString::fromUtf8(m_backend.user), QString::fromUtf8(m_backend.password));
    l_pManager->setWaitingDialog(&m_dialog);
    return l_pManager;
}

void tst_RestApi::loginOrder()
{
    RestApiReply *l_pReply = m_pManager->request(0, QStringLiteral("vpn?include=gw,user"));
    QVERIFY(l_pReply);
    // request() returns at once with the reply in state 4 while the login is under way; state 5 is
    // reached when it has finished.
    QCOMPARE(l_pReply->GetState(), 4);
    QVERIFY(m_dialog.boVisible);
    // Connecting after request() is early enough, because network answers arrive only when the
    // event loop runs.
    QSignalSpy l_finished(l_pReply, &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);

    QCOMPARE(paths(*m_pServer), (QList<QByteArray>{"POST /api/token", "GET /api/dump",
                                                   "GET /api/vpn?include=gw,user"}));
    QCOMPARE(m_pServer->requests[0].headers.value("authorization"),
             "Basic " + (m_backend.user + ':' + m_backend.password).toBase64());
    QVERIFY(m_pServer->requests[0].body.isEmpty());
    // The user description is already fetched with the new token, before the waiting request is
    // sent.
    QCOMPARE(m_pServer->requests[1].headers.value("authorization"), QByteArray("Bearer tok1"));
    QCOMPARE(m_pServer->requests[2].headers.value("authorization"), QByteArray("Bearer tok1"));
    QCOMPARE(l_pReply->GetErrorCode(), 0);
    QCOMPARE(l_pReply->GetState(), 5);
    QCOMPARE(l_pReply->GetJson().value("path").toString(), QStringLiteral("/api/vpn?include=gw,user"));
    QCOMPARE(m_pManager->GetLoggedUser(), QString::fromUtf8(m_backend.user));
    QVERIFY(m_pManager->GetToken());
    QCOMPARE(m_pManager->GetToken()->GetOrgRole(3), 0);
    QCOMPARE(m_pManager->GetToken()->GetOrgName(3), QStringLiteral("Org"));
    QVERIFY(!m_dialog.boVisible);
    // Once the traffic has died down the signal is counted again, which would reveal a second
    // Finished.
    QVERIFY(QuietWait::networkIdle(m_pManager));
    QCOMPARE(l_finished.count(), 1);
    delete l_pReply;
}

void tst_RestApi::requestWithoutTokenOrDialogIsRefused()
{
    // With false as the last argument and no token yet, request() returns null: it starts no
    // login, sends nothing and leaves the dialog alone.
    QVERIFY(!m_pManager->request(0, QStringLiteral("vpn/status"), nullptr, false));
    QVERIFY(QuietWait::networkIdle(m_pManager));
    QVERIFY(m_pServer->requests.isEmpty());
    QCOMPARE(m_dialog.iShown, 0);
}

void tst_RestApi::twoRequestsBeforeFirstToken()
{
    // Each finished login resends one queued request, oldest first. The
    // requests travel over parallel connections, whose arrival order is not
    // the sending order: the backend answers a second login only once the
    // first request came back with a token, so a client that resent the
    // newer request first would show it.
    const auto l_firstResent = [this]() {
        return std::any_of(m_pServer->requests.begin(), m_pServer->requests.end(), [](const MiniRequest &p_r) {
            return p_r.path == "/api/first" && p_r.headers.value("authorization").startsWith("Bearer tok");
        });
    };
    // This counter is captured by reference, so the requests have to be over before the test
    // returns; the idle wait below sees to that.
    int l_iLogins = 0;
    m_pServer->setHandler([&](const MiniRequest &p_r) {
        MiniResponse l_response = m_backend.handle(p_r);
        // The count goes up for token requests only. The first login is answered at once (1 > 1 is
        // false), the second is held until "/api/first" has come with a token.
        if (p_r.path == "/api/token" && ++l_iLogins > 1)
            l_response.holdUntil = l_firstResent;
        return l_response;
    });
    QScopedPointer<RestApiReply> l_pFirst(m_pManager->request(0, QStringLiteral("first")));
    QScopedPointer<RestApiReply> l_pSecond(m_pManager->request(0, QStringLiteral("second")));
    QSignalSpy l_first(l_pFirst.data(), &RestApiReply::Finished);
    QSignalSpy l_second(l_pSecond.data(), &RestApiReply::Finished);
    // The 401 for the second request is dealt with inside the manager and must not reach listeners
    // as an error.
    QSignalSpy l_errors(m_pManager, &RestApiManager::RestApiReplyError);
    QTRY_COMPARE(l_first.count() + l_second.count(), 2);
    QVERIFY(QuietWait::networkIdle(m_pManager));
    QCOMPARE(l_first.count(), 1);
    QCOMPARE(l_second.count(), 1);
    QCOMPARE(l_pFirst->GetErrorCode(), 0);
    QCOMPARE(l_pSecond->GetErrorCode(), 0);
    QCOMPARE(l_errors.count(), 0);

    const QList<QByteArray> l_paths = paths(*m_pServer);
    // One login is for the first request, which had no token, and the other for the second, which
    // came back refused.
    QCOMPARE(l_paths.count("POST /api/token"), 2);
    // The second went out at once with an empty bearer and was refused.
    const auto l_emptyBearer = std::find_if(
        m_pServer->requests.begin(), m_pServer->requests.end(), [](const MiniRequest &p_r) {
            return p_r.path == "/api/second" && p_r.headers.value("authorization") == "Bearer";
        });
    QVERIFY(l_emptyBearer != m_pServer->requests.end());
    QStringList l_resent;
    for (const MiniRequest &l_request : qAsConst(m_pServer->requests)) {
        // Leaves out the user descriptions, which carry a token as well, and keeps the two resent
        // requests in their order of arrival.
        if (l_request.headers.value("authorization").startsWith("Bearer tok") && l_request.path != "/api/dump")
            l_resent << QString::fromUtf8(l_request.path);
    }
    QCOMPARE(l_resent, (QStringList{"/api/first", "/api/second"}));
    QVERIFY(!m_dialog.boVisible);
}

void tst_RestApi::expiredTokenLogsInOnceAndResends()
{
    QScopedPointer<RestApiReply> l_pLogin(m_pManager->request(0, QStringLiteral("a")));
    // Lets a first login and its request finish, so that the manager holds "tok1" before that
    // token expires.
    QTRY_COMPARE(l_pLogin->GetState(), 5);
    QTRY_VERIFY(!l_pLogin->GetJson().isEmpty());

    // From here on "tok1" is refused, while the next login puts "tok2" into the accepted set.
    m_backend.boAcceptAll = false;
    m_backend.accepted.clear(); // the token has expired
    m_pServer->requests.clear();
    QByteArray l_body("{}");
    // The body is passed by pointer and needed twice, since the refused PATCH is sent again after
    // the login with the same content.
    QScopedPointer<RestApiReply> l_pReply(m_pManager->request(4, QStringLiteral("device/1/action/2"), &l_body));
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);
    QCOMPARE(l_pReply->GetErrorCode(), 0);
    QCOMPARE(paths(*m_pServer),
             (QList<QByteArray>{"PATCH /api/device/1/action/2", "POST /api/token", "GET /api/dump",
                                "PATCH /api/device/1/action/2"}));
    QCOMPARE(m_pServer->requests.last().headers.value("authorization"), QByteArray("Bearer tok2"));
    QCOMPARE(m_pServer->requests.last().body, QByteArray("{}"));
    QVERIFY(!m_dialog.boVisible);
}

void tst_RestApi::rejectedAgainFinishesWithError()
{
    QScopedPointer<RestApiReply> l_pLogin(m_pManager->request(0, QStringLiteral("a")));
    QTRY_VERIFY(!l_pLogin->GetJson().isEmpty());

    // Every token is refused on "locked": one re-login, then the error.
    m_backend.boAcceptAll = false;
    // "locked" answers 401 whatever the token, while logins still work. Without a limit the
    // manager would log in and resend for ever.
    m_pServer->setHandler([this](const MiniRequest &p_r) {
        if (p_r.path == "/api/locked")
            return MiniResponse{401, "{}"};
        return m_backend.handle(p_r);
    });
    m_pServer->requests.clear();
    QScopedPointer<RestApiReply> l_pReply(m_pManager->request(0, QStringLiteral("locked")));
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);
    QCOMPARE(l_pReply->GetErrorCode(), int(QNetworkReply::AuthenticationRequiredError));
    QCOMPARE(paths(*m_pServer).count("POST /api/token"), 1);
    // The count is taken again when the network is quiet, so a further login that starts after
    // Finished would also be seen.
    QVERIFY(QuietWait::networkIdle(m_pManager));
    QCOMPARE(paths(*m_pServer).count("POST /api/token"), 1);
    QVERIFY(!m_dialog.boVisible);
}

void tst_RestApi::wrongPasswordFinishesQueuedReply()
{
    m_pManager->setCredentials(QString::fromUtf8(m_backend.user), QStringLiteral("wrong"));
    QSignalSpy l_errors(m_pManager, &RestApiManager::RestApiReplyError);
    QScopedPointer<RestApiReply> l_pReply(m_pManager->request(0, QStringLiteral("vpn?include=gw,user")));
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);
    QCOMPARE(l_pReply->GetErrorCode(), int(QNetworkReply::AuthenticationRequiredError));
    QVERIFY(!l_pReply->GetErrorText().isEmpty());
    // The failed login is reported once, and the queued request ends with that error instead of
    // waiting for a token that will not come.
    QCOMPARE(l_errors.count(), 1);
    // No user description and no queued request follow a refused login.
    QCOMPARE(paths(*m_pServer), QList<QByteArray>{"POST /api/token"});
    QVERIFY(m_pManager->GetLoggedUser().isEmpty());
    QVERIFY(!m_dialog.boVisible);

    // The right password on the next attempt logs in.
    m_pManager->setCredentials(QString::fromUtf8(m_backend.user), QString::fromUtf8(m_backend.password));
    QScopedPointer<RestApiReply> l_pAgain(m_pManager->request(0, QStringLiteral("x")));
    QSignalSpy l_again(l_pAgain.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_again.count(), 1);
    QCOMPARE(l_pAgain->GetErrorCode(), 0);
    QCOMPARE(m_pManager->GetLoggedUser(), QString::fromUtf8(m_backend.user));
}

void tst_RestApi::loginReplyWithoutToken()
{
    // In this raw string the JSON reader turns \r\n into real line breaks inside the token. Copied
    // into a request header they would begin a new header line, so the login has to end as a
    // protocol failure and the token must not be used at all.
    m_backend.tokenBody = R"({"token":"bad\r\nX-Injected: 1"})";
    QScopedPointer<RestApiReply> l_pReply(m_pManager->request(0, QStringLiteral("x")));
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);
    QCOMPARE(l_pReply->GetErrorCode(), int(QNetworkReply::ProtocolFailure));
    QVERIFY(QuietWait::networkIdle(m_pManager));
    QCOMPARE(paths(*m_pServer), QList<QByteArray>{"POST /api/token"});
    QVERIFY(!m_dialog.boVisible);
}

// An empty content type means that the header must be missing, as with GET and DELETE.
void tst_RestApi::methodsOnTheWire_data()
{
    QTest::addColumn<bool>("toolPolicy");
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("contentType");
    QTest::newRow("get") << false << 0 << QByteArray("GET") << QByteArray();
    QTest::newRow("post") << false << 1 << QByteArray("POST") << QByteArray("application/json");
    QTest::newRow("put") << false << 2 << QByteArray("PUT") << QByteArray("application/json");
    QTest::newRow("delete") << false << 3 << QByteArray("DELETE") << QByteArray();
    QTest::newRow("patch") << false << 4 << QByteArray("PATCH") << QByteArray("application/json");
    // The same method number 4 goes out as PATCH for the desktop client and as PUT under this
    // policy.
    QTest::newRow("tool patch is put") << true << 4 << QByteArray("PUT") << QByteArray("application/json");
}

void tst_RestApi::methodsOnTheWire()
{
    QFETCH(bool, toolPolicy);
    QFETCH(int, method);
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, contentType);
    // Each row uses its own manager, because the policy is fixed when it is created. The server is
    // the one from init().
    QScopedPointer<RestApiManager> l_pManager(
        makeManager(toolPolicy ? RestApiPolicy::credentialsTool() : RestApiPolicy::desktopClient()));
    QByteArray l_body(R"({"name":"x"})");
    QScopedPointer<RestApiReply> l_pReply(l_pManager->request(method, QStringLiteral("gw/7"), &l_body));
    QVERIFY(l_pReply);
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);
    // The login requests come first in the record, so the request under test is the last one.
    const MiniRequest l_sent = m_pServer->requests.last();
    QCOMPARE(l_sent.method, verb);
    QCOMPARE(l_sent.path, QByteArray("/api/gw/7"));
    QCOMPARE(l_sent.headers.value("content-type"), contentType);
    // GET and DELETE are given the body too, but what becomes of it is not checked for them.
    if (!contentType.isEmpty())
        QCOMPARE(l_sent.body, l_body);
}

void tst_RestApi::badMethodSendsNothing()
{
    // Methods run from 0 to 4. Beyond either end the caller gets null, and not even a login is
    // started.
    QVERIFY(!m_pManager->request(7, QStringLiteral("x")));
    QVERIFY(!m_pManager->request(-1, QStringLiteral("x")));
    QVERIFY(QuietWait::networkIdle(m_pManager));
    QVERIFY(m_pServer->requests.isEmpty());
    QVERIFY(!m_dialog.boVisible);
}

// An object is taken as it is, and an array of exactly one object counts as that object. Anything
// else gives an empty object, printed as "{}".
void tst_RestApi::replyBody_data()
{
    QTest::addColumn<bool>("toolPolicy");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("object") << false << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1})");
    QTest::newRow("array of one") << false << QByteArray(R"([{"a":1}])") << QByteArray(R"({"a":1})");
    QTest::newRow("empty array") << false << QByteArray("[]") << QByteArray("{}");
    QTest::newRow("array of two") << false << QByteArray(R"([{"a":1},{"b":2}])") << QByteArray("{}");
    QTest::newRow("invalid") << false << QByteArray("<html>") << QByteArray("{}");
    QTest::newRow("empty") << false << QByteArray() << QByteArray("{}");
    // The same body as "array of one", but this policy does not unwrap it, so there is no object
    // to return.
    QTest::newRow("tool keeps arrays") << true << QByteArray(R"([{"a":1}])") << QByteArray("{}");
}

void tst_RestApi::replyBody()
{
    QFETCH(bool, toolPolicy);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    QScopedPointer<RestApiManager> l_pManager(
        makeManager(toolPolicy ? RestApiPolicy::credentialsTool() : RestApiPolicy::desktopClient()));
    m_pServer->setHandler([this, body](const MiniRequest &p_r) {
        if (p_r.path == "/api/body")
            return MiniResponse{200, body};
        return m_backend.handle(p_r);
    });
    QSignalSpy l_errors(l_pManager.data(), &RestApiManager::RestApiReplyError);
    QScopedPointer<RestApiReply> l_pReply(l_pManager->request(0, QStringLiteral("body")));
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);
    // Text that is not JSON is no error: with status 200 the reply still ends with code 0 and just
    // has an empty object.
    QCOMPARE(l_pReply->GetErrorCode(), 0);
    QCOMPARE(l_errors.count(), 0);
    QCOMPARE(QJsonDocument(l_pReply->GetJson()).toJson(QJsonDocument::Compact), expected);
}

void tst_RestApi::bodyShownAsItArrives_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("shown");
    QTest::newRow("200") << 200 << true;
    QTest::newRow("401 answered by a login") << 401 << false;
    QTest::newRow("500") << 500 << false;
}

void tst_RestApi::bodyShownAsItArrives()
{
    QFETCH(int, status);
    QFETCH(bool, shown);
    // Sent in 256 KiB pieces as the connection takes them.
    QByteArray body = "{\"data\":\"" + QByteArray(3 * 1024 * 1024, 'x') + "\"}";
    // Matters for the 401 row only: the first request for "big" is refused with the large body and
    // the one after the login gets the short answer. The other rows send the large body each time.
    bool rejected = false;
    m_pServer->setHandler([this, status, body, &rejected](const MiniRequest &p_r) {
        if (p_r.path == "/api/big" && !(status == 401 && rejected)) {
            rejected = true;
            return MiniResponse{status, body};
        }
        if (p_r.path == "/api/big")
            return MiniResponse{200, R"({"after":"login"})"};
        return m_backend.handle(p_r);
    });
    QScopedPointer<RestApiReply> l_pReply(m_pManager->request(0, QStringLiteral("big")));
    QList<QByteArray> arrived;
    QList<qint64> lengths;
    connect(l_pReply.data(), &RestApiReply::BodyArrived, this, [&](const QByteArray &p_baSoFar, qint64 p_iLength) {
        // Copies the bytes, because the array passed in may share a buffer that changes as more of
        // the body arrives.
        arrived << QByteArray(p_baSoFar.constData(), p_baSoFar.size());
        lengths << p_iLength;
    });
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);
    if (!shown && status == 401) {
        // Only the answer after the login is shown.
        QCOMPARE(l_pReply->GetErrorCode(), 0);
        // Whatever was shown must be the start of the second answer. A single byte of the refused
        // 3 MiB body would fail here, while an empty list is fine.
        for (const QByteArray &soFar : qAsConst(arrived))
            QVERIFY(QByteArray(R"({"after":"login"})").startsWith(soFar));
        return;
    }
    QCOMPARE(l_pReply->GetErrorCode() == 0, shown);
    if (!shown) {
        // For the 500 row the body may be read, but it must not be announced as it arrives.
        QVERIFY(arrived.isEmpty());
        return;
    }
    // The body has 3,145,739 bytes, twelve full pieces and 11 bytes more, so a reply that shows
    // progress has to report at least twice.
    QVERIFY2(arrived.size() >= 2, qPrintable(QString::number(arrived.size())));
    for (int i = 0; i < arrived.size(); ++i) {
        QVERIFY(body.startsWith(arrived.at(i)));
        QCOMPARE(lengths.at(i), qint64(body.size()));
        // Each signal carries the whole body so far and not just the new part, so the sizes must
        // grow strictly. The length beside it is the final size from the first signal on.
        QVERIFY(i == 0 || arrived.at(i).size() > arrived.at(i - 1).size());
    }
    QCOMPARE(l_pReply->GetReplyBody(), body);
}

// Pairs each HTTP status with the QNetworkReply error that callers find in GetErrorCode().
void tst_RestApi::httpErrors_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("errorCode");
    QTest::newRow("400") << 400 << int(QNetworkReply::ProtocolInvalidOperationError);
    QTest::newRow("403") << 403 << int(QNetworkReply::ContentAccessDenied);
    QTest::newRow("404") << 404 << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("409") << 409 << int(QNetworkReply::ContentConflictError);
    QTest::newRow("500") << 500 << int(QNetworkReply::InternalServerError);
    QTest::newRow("503") << 503 << int(QNetworkReply::ServiceUnavailableError);
}

void tst_RestApi::httpErrors()
{
    QFETCH(int, status);
    QFETCH(int, errorCode);
    m_pServer->setHandler([this, status](const MiniRequest &p_r) {
        if (p_r.path == "/api/fail")
            return MiniResponse{status, R"({"message":"no"})"};
        return m_backend.handle(p_r);
    });
    QSignalSpy l_errors(m_pManager, &RestApiManager::RestApiReplyError);
    QScopedPointer<RestApiReply> l_pReply(m_pManager->request(3, QStringLiteral("fail")));
    QSignalSpy l_replyErrors(l_pReply.data(), &RestApiReply::RestApiReplyError);
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);
    QCOMPARE(l_pReply->GetErrorCode(), errorCode);
    // One failure is announced twice, once by the reply and once by the manager, with the same
    // text.
    QCOMPARE(l_replyErrors.count(), 1);
    QCOMPARE(l_errors.count(), 1);
    QCOMPARE(l_errors.first().first().toString(), l_pReply->GetErrorText());
    // The error body is still read.
    QCOMPARE(l_pReply->GetJson().value("message").toString(), QStringLiteral("no"));
    QVERIFY(!m_dialog.boVisible);
}

void tst_RestApi::credentialsToolPolicy()
{
    m_backend.password = "p\xe4ss"; // Latin-1 bytes of "päss"
    RestApiPolicy l_policy = RestApiPolicy::credentialsTool();
    QScopedPointer<RestApiManager> l_pManager(new RestApiManager(l_policy));
    // The manager puts the missing slash back, so both spellings of the base address end up the
    // same.
    l_pManager->setBaseUrl(m_pServer->baseUrl().chopped(1)); // without the "/"
    QCOMPARE(l_pManager->GetBaseUrl(), m_pServer->baseUrl());
    l_pManager->setCredentials(QString::fromUtf8(m_backend.user), QStringLiteral("p\u00e4ss"));
    l_pManager->setWaitingDialog(&m_dialog);
    QObject l_parent;
    l_pManager->SetParent(&l_parent);
    // This policy ignores the parent. Otherwise l_parent, destroyed first at the end of this
    // function, would delete the manager, and the scoped pointer would delete it a second time.
    QCOMPARE(l_pManager->parent(), nullptr);

    QScopedPointer<RestApiReply> l_pReply(l_pManager->request(0, QStringLiteral("account")));
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);
    // The password is sent in the encoding of the system's locale, so it matches the backend's
    // Latin-1 bytes only where the locale reads 0xE4 as "ä". In a UTF-8 locale the test asks just
    // for a finished reply.
    if (QString::fromLocal8Bit("p\xe4ss") == QStringLiteral("p\u00e4ss"))
        QCOMPARE(l_pReply->GetErrorCode(), 0);
    // A dialog was set, but under this policy it is neither shown nor closed.
    QCOMPARE(m_dialog.iShown, 0);
    QCOMPARE(m_dialog.iClosed, 0);
}

// Account types expected here are 0 for ADMIN, 3 for USER and 4 for others or none. Roles are 0
// for an organisation's administrator, 1 for a user and 2 for no known role.
void tst_RestApi::tokenDescription_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("accountType");
    QTest::addColumn<QList<int>>("orgs");
    QTest::addColumn<QList<int>>("roles");
    QTest::addColumn<QString>("name9");
    // An administrator has role 0 in whatever organisation is asked for, even 99, which the
    // description does not mention.
    QTest::newRow("admin") << QByteArray(R"({"decoded":{"acc_type":"ADMIN"}})") << 0
                           << QList<int>{1, 99} << QList<int>{0, 0} << QString();
    // Organisation names are read even when the part with the account type is missing; being
    // listed there gives no role.
    QTest::newRow("no decoded") << QByteArray(R"({"orgdata":[{"idorg":9,"name":"Nine"},{"idorg":4}]})")
                                << 4 << QList<int>{9} << QList<int>{2} << QStringLiteral("Nine");
    // The "9" entry holds a number instead of a text and "6" an unknown role, so both give 2. The
    // key "x" is no organisation number and must not disturb the entries around it.
    QTest::newRow("scope")
        << QByteArray(R"({"decoded":{"acc_type":"USER","org_scope":{"7":"USER","x":"ORG_ADMIN","9":1,"5":"ORG_ADMIN","6":"GUEST"}}})")
        << 3 << QList<int>{7, 9, 5, 6} << QList<int>{1, 2, 0, 2} << QString();
    QTest::newRow("other type") << QByteArray(R"({"decoded":{"acc_type":"ROBOT","org_scope":{"1":"ORG_ADMIN"}}})")
                                << 4 << QList<int>{1} << QList<int>{0} << QString();
}

void tst_RestApi::tokenDescription()
{
    QFETCH(QByteArray, json);
    QFETCH(int, accountType);
    QFETCH(QList<int>, orgs);
    QFETCH(QList<int>, roles);
    QFETCH(QString, name9);
    const RestApiToken l_token(QJsonDocument::fromJson(json).object());
    QCOMPARE(l_token.GetAccountType(), accountType);
    // The two lists go together by index: roles[l_i] is expected for orgs[l_i].
    for (int l_i = 0; l_i < orgs.size(); ++l_i)
        QCOMPARE(l_token.GetOrgRole(orgs[l_i]), roles[l_i]);
    QCOMPARE(l_token.GetOrgName(9), name9);
}

void tst_RestApi::exactNumbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("3.0") << 3.0 << "3";
    QTest::newRow("0.5") << 0.5 << "0.5";
    QTest::newRow("0.1234567") << 0.1234567 << "0.1234567";
    QTest::newRow("million") << 1000000.0 << "1000000";
    // 4294967296 is 2 to the power of 32, one more than a 32-bit number can hold, and must not be
    // cut short or written with an exponent.
    QTest::newRow("big id") << 4294967296.0 << "4294967296";
    QTest::newRow("negative") << -42.0 << "-42";
    QTest::newRow("tiny") << 1e-7 << "1e-07";
}

void tst_RestApi::exactNumbers()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(JsonText::numberToText(value), text);
    // The text has to read back as exactly the same double, so no digits may be lost.
    QCOMPARE(text.toDouble(), value);
}

void tst_RestApi::pathSegments()
{
    // Slash, question mark, hash and percent sign are encoded because they would end the segment
    // or change its meaning. The dots stay, but with "%2F" on both sides they are no segment of
    // their own.
    QCOMPARE(RestPath::segment(QStringLiteral("gw one/../x?y#z%")),
             QStringLiteral("gw%20one%2F..%2Fx%3Fy%23z%25"));
    QVERIFY(RestPath::isId(QStringLiteral("0")));
    QVERIFY(RestPath::isId(QStringLiteral("1234567")));
    // An id is made of digits only and has at least one, so a sign, a point, a blank or an
    // exponent rules it out even where the text is a valid number.
    for (const char *l_bad : {"", "-1", "1.5", "12a", " 1", "1e3"})
        QVERIFY2(!RestPath::isId(QString::fromLatin1(l_bad)), l_bad);

    // The encoded segment reaches the backend as one segment.
    QScopedPointer<RestApiReply> l_pReply(m_pManager->request(
        0, QStringLiteral("gw/") + RestPath::segment(QStringLiteral("a/b c")) + QStringLiteral("/keepalive")));
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);
    QCOMPARE(m_pServer->requests.last().path, QByteArray("/api/gw/a%2Fb%20c/keepalive"));
}

// Dots count in their percent-encoded form as well, in either case, and the path ends where the
// query begins. Three dots, or dots within a longer name, are ordinary text.
void tst_RestApi::dotSegmentsAreNeverSent_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("sent");
    QTest::newRow("serial ..") << QStringLiteral("gw/../keepalive") << false;
    QTest::newRow("serial .") << QStringLiteral("gw/./keepalive") << false;
    QTest::newRow("percent-encoded ..") << QStringLiteral("gw/%2e%2E/keepalive") << false;
    QTest::newRow("half encoded ..") << QStringLiteral("gw/.%2E/keepalive") << false;
    QTest::newRow(".. at the end, before a query") << QStringLiteral("gw/..?x=1") << false;
    QTest::newRow("three dots") << QStringLiteral("gw/.../keepalive") << true;
    QTest::newRow("dots inside a name") << QStringLiteral("gw/a..b/keepalive") << true;
    // Becomes "a%2F..%2Fb", which is a single segment and may be sent.
    QTest::newRow("encoded slashes around ..") << RestPath::segment(QStringLiteral("a/../b")) << true;
    QTest::newRow(".. in the query only") << QStringLiteral("vpn?x=/../dump") << true;
}

// A serial "." or ".." would take the bearer token to another API path:
// nothing is sent, not even a login, and the caller hears why.
void tst_RestApi::dotSegmentsAreNeverSent()
{
    QFETCH(QString, path);
    QFETCH(bool, sent);
    QSignalSpy l_errors(m_pManager, &RestApiManager::RestApiReplyError);
    QScopedPointer<RestApiReply> l_pReply(m_pManager->request(0, path));
    // Unlike a bad method, a bad path still gives a reply, so the caller can learn the reason from
    // it.
    QVERIFY(l_pReply);
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    // The spy is connected after request() has returned, so even this refusal has to be signalled
    // later, from the event loop.
    QTRY_COMPARE(l_finished.count(), 1);
    QVERIFY(QuietWait::networkIdle(m_pManager));
    QCOMPARE(l_finished.count(), 1);
    if (sent) {
        QCOMPARE(l_pReply->GetErrorCode(), 0);
        QCOMPARE(m_pServer->requests.last().path, QByteArray("/api/") + path.toUtf8());
        return;
    }
    // No token request either: the path is checked before a login is started.
    QVERIFY(m_pServer->requests.isEmpty());
    QCOMPARE(l_pReply->GetErrorCode(), int(QNetworkReply::ProtocolInvalidOperationError));
    QCOMPARE(l_pReply->GetErrorText(), QStringLiteral("The request path holds a \".\" or \"..\" segment; it was not sent"));
    QCOMPARE(l_errors.count(), 1);
    QCOMPARE(m_dialog.iShown, 0);
}

void tst_RestApi::tlsVerifiedWithExtraCa()
{
    QTemporaryDir l_dir;
    QVERIFY(l_dir.isValid());
    QVERIFY(Fixtures::makePki(l_dir.path()));

    // A second server of its own, started with a certificate; the one from init() stays on plain
    // HTTP and is not used here.
    MiniHttpServer l_tls([this](const MiniRequest &p_r) { return m_backend.handle(p_r); });
    QVERIFY(l_tls.start(l_dir.filePath("server.crt"), l_dir.filePath("server.key")));

    const auto l_attempt = [&](const QString &p_sExtraCa) {
        // Set before the manager is created and kept until its request is over, so each attempt
        // runs with its own setting.
        qputenv("TESSAL_EXTRA_CA_FILE", p_sExtraCa.toLocal8Bit());
        QScopedPointer<RestApiManager> l_pManager(makeManager());
        l_pManager->setBaseUrl(l_tls.baseUrl());
        QScopedPointer<RestApiReply> l_pReply(l_pManager->request(0, QStringLiteral("x")));
        QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
        // The macro leaves with a plain return when it fails, which does not fit a lambda that
        // returns a number, so it gets an inner one without a result.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(l_finished.count(), 1, 10000); }();
        qunsetenv("TESSAL_EXTRA_CA_FILE");
        return l_pReply->GetErrorCode();
    };
    // Without the extra authority the handshake fails, and the empty request list shows that no
    // login data went out.
    QCOMPARE(l_attempt(QString()), int(QNetworkReply::SslHandshakeFailedError));
    QVERIFY(l_tls.requests.isEmpty());
    QCOMPARE(l_attempt(l_dir.filePath("ca.crt")), 0);
    // The token, the user description and the request itself.
    QCOMPARE(l_tls.requests.size(), 3);
}

void tst_RestApi::secretsNeverLogged()
{
    // Turns on debug output, including Qt's own categories, so that the capture sees as much as
    // possible. Without it the check at the end would prove little.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\nqt.*=true"));
    QScopedPointer<LogCapture> l_pLog(new LogCapture);
    m_backend.boAcceptAll = false;
    QByteArray l_body("{}");
    QScopedPointer<RestApiReply> l_pReply(m_pManager->request(2, QStringLiteral("user/changepwd"), &l_body));
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);
    // The second request is refused with "tok1" and logs in again, so a renewed login and a second
    // token are covered too.
    m_backend.accepted.clear();
    QScopedPointer<RestApiReply> l_pAgain(m_pManager->request(0, QStringLiteral("again")));
    QSignalSpy l_again(l_pAgain.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_again.count(), 1);
    // Collected before the capture is released in the next step.
    const QString l_sAll = l_pLog->messages().join('\n');
    l_pLog.reset();
    QLoggingCategory::setFilterRules(QString());

    // The credentials are also looked for in their Base64 form, as the Basic header carries them,
    // and the two scheme words would give away a logged header.
    for (const QString &l_sSecret : {QStringLiteral("tok1"), QStringLiteral("tok2"),
                                     QString::fromUtf8(m_backend.password),
                                     QString::fromLatin1((m_backend.user + ':' + m_backend.password).toBase64()),
                                     QStringLiteral("Bearer"), QStringLiteral("Basic ")})
        QVERIFY2(!l_sAll.contains(l_sSecret), qPrintable(l_sSecret));
}

QTEST_GUILESS_MAIN(tst_RestApi)
#include "tst_restapi.moc"
