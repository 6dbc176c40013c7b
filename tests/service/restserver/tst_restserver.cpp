/*
 * Sends HTTP requests to a running RESTServer and checks which listener slot answers, next to
 * direct checks of how a slot name is built and matched. A request is first given to a listener by
 * path prefix, then to a slot whose name fits the method and path. Most probe slots answer with
 * their own name, so the response body tells which one ran. init() and cleanup() build and remove
 * router and listeners around each test and data row, so no call count carries over.
 */
#include "RESTRequest.h"
#include "RESTRequestListener.h"
#include "RESTResult.h"
#include "LocalAccess.h"
#include "RESTServer.h"
#include "TestHttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <unistd.h>

namespace {

void answer(RESTRequest *p_pRequest, const char *p_pName)
{
    p_pRequest->result()->setStatusCode(200);
    p_pRequest->result()->setBody(p_pName);
}

} // namespace

// Routes declared by a base class are not the listener's own.
class BaseProbe : public RESTRequestListener
{
    Q_OBJECT
public:
    using RESTRequestListener::RESTRequestListener;
    // Counts the slots that ran, including those that leave no answer.
    // peerOutsideTheGroupIsRefused() uses it to show that no slot was reached.
    int calls = 0;
public slots:
    // It has the right name and argument for GET /base, so the 404 expected there can only come
    // from where it is declared.
    void http_get_base(RESTRequest *r) { ++calls; answer(r, "http_get_base"); }
};

// The slot names are the routes, and their order of declaration is part of the test:
// http_get_hiddenSTAR must stay ahead of http_get_hidden_specific, since the first match wins.
class Probe final : public BaseProbe
{
    Q_OBJECT
public:
    using BaseProbe::BaseProbe;
public slots:
    void http_get_(RESTRequest *r) { ++calls; answer(r, "http_get_"); }
    void http_optionsSTAR(RESTRequest *r) { ++calls; answer(r, "http_optionsSTAR"); }
    void http_get_status(RESTRequest *r) { ++calls; answer(r, "http_get_status"); }
    void http_post_connect(RESTRequest *r) { ++calls; answer(r, "http_post_connect"); }
    // GET /a.b builds exactly this name, but the slot takes an int instead of a request and so is
    // no route. The path must give 404.
    void http_get_a_b(int) { ++calls; }
    // Leaves the result untouched, which the router turns into the same 404 as a path without a
    // slot.
    void http_get_noop(RESTRequest *) { ++calls; }
    void http_get_hiddenSTAR(RESTRequest *r) { ++calls; answer(r, "http_get_hiddenSTAR"); }
    void http_get_hidden_specific(RESTRequest *r) { ++calls; answer(r, "http_get_hidden_specific"); }
    // STAR stands in the place of the method here, so /echo is served whatever the method is. The
    // slot sends back what it received as JSON, with 201 to set it apart from the 200 of answer().
    void http_STAR_echo(RESTRequest *r)
    {
        ++calls;
        QJsonObject params;
        const QMap<QString, QString> items = r->params();
        for (auto it = items.begin(); it != items.end(); ++it)
            params.insert(it.key(), it.value());
        r->result()->setStatusCode(201);
        r->result()->setBody(QJsonDocument(QJsonObject{{"params", params},
                                                       {"body", QString::fromUtf8(r->body())},
                                                       {"path", r->path()}})
                                 .toJson());
    }
};

class ApiProbe final : public RESTRequestListener
{
    Q_OBJECT
public:
    using RESTRequestListener::RESTRequestListener;
public slots:
    // STAR may also match nothing, so this serves /api itself as well as /api/x, whose name is
    // http_get_api_x.
    void http_get_apiSTAR(RESTRequest *r) { answer(r, "api"); }
};

// The router seen through real HTTP: which slot serves which request.
class tst_RestServer : public QObject
{
    Q_OBJECT

private:
    RESTServer *m_pRouter = nullptr;
    ApiProbe *m_pApi = nullptr;
    Probe *m_pProbe = nullptr;
    // The port is picked by the system in init(), so it differs between tests and must be asked
    // for each time.
    quint16 port() const { return m_pRouter->serverPort(); }

private slots:
    void initTestCase()
    {
        // The router admits only root and the group tessal as peers.
        if (!LocalAccess::isUidAllowed(static_cast<long>(getuid())))
            QSKIP("needs root or membership of the group tessal");
    }

    void init()
    {
        m_pRouter = new RESTServer(this);
        m_pApi = new ApiProbe(QStringLiteral("/api"), this);
        m_pProbe = new Probe(QStringLiteral("/"), this);
        // The prefixes overlap, because "/" begins every path. With /api added first, GET /api/x
        // goes to ApiProbe.
        QVERIFY(m_pRouter->addListener(m_pApi));
        QVERIFY(m_pRouter->addListener(m_pProbe));
        // Port 0 lets the system choose a free port, so a port already in use cannot fail the
        // test.
        QVERIFY(m_pRouter->listen(0));
    }

    void cleanup()
    {
        // The router goes first, while the listeners it was given still exist. Deleting a child
        // also takes it off its parent's list, so nothing is deleted twice.
        delete m_pRouter;
        delete m_pApi;
        delete m_pProbe;
    }

    void names_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("built");
        QTest::newRow("root") << QByteArray("HTTP_GET") << "/" << "http_get_";
        QTest::newRow("lower-cased") << QByteArray("HTTP_GET") << "/Status" << "http_get_status";
        // Each slash and dot becomes an underscore and letters become lower case: "/a.b/C" gives
        // "_a_b_c" after "http_options".
        QTest::newRow("dots and slashes") << QByteArray("HTTP_OPTIONS") << "/a.b/C" << "http_options_a_b_c";
        QTest::newRow("trailing slash") << QByteArray("HTTP_GET") << "/status/" << "http_get_status_";
    }

    void names()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // QTEST compares the result with the column of that name in the current row.
        QTEST(RESTRequest::builtName(method, path), "built");
    }

    void wildcard_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("exact") << QByteArray("http_get_status") << "http_get_status" << true;
        QTest::newRow("whole name only") << QByteArray("http_get_status") << "http_get_status_" << false;
        QTest::newRow("prefix is not enough") << QByteArray("http_get_") << "http_get_x" << false;
        QTest::newRow("case-sensitive") << QByteArray("http_get_Status") << "http_get_status" << false;
        QTest::newRow("STAR at end") << QByteArray("http_optionsSTAR") << "http_options_connect" << true;
        QTest::newRow("STAR matches nothing") << QByteArray("http_optionsSTAR") << "http_options" << true;
        QTest::newRow("STAR at start") << QByteArray("STARstatus") << "http_post_status" << true;
        QTest::newRow("two STARs") << QByteArray("http_STAR_STAR") << "http_get_a" << true;
        // STAR must not settle for the first x: stopping there leaves "yx" unmatched. It has to
        // grow to "get_xy" so that the last x ends the name.
        QTest::newRow("backtracking") << QByteArray("http_STARx") << "http_get_xyx" << true;
        // "xy" does occur in the name, but an x follows it, and a match must reach the end.
        QTest::newRow("backtracking fails") << QByteArray("http_STARxy") << "http_get_xyx" << false;
        QTest::newRow("other method") << QByteArray("http_optionsSTAR") << "http_get_options" << false;
    }

    void wildcard()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QString, name);
        QTEST(RESTRequest::matchesRoute(slot, name), "matches");
    }

    void routing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        auto row = [](const char *name, const char *method, const char *target, int status, const QByteArray &body) {
            QTest::newRow(name) << QByteArray(method) << QByteArray(target) << status << body;
        };
        row("GET /", "GET", "/", 200, "http_get_");
        row("GET /status", "GET", "/status", 200, "http_get_status");
        row("letter case", "GET", "/Status", 200, "http_get_status");
        row("query takes no part", "GET", "/STATUS?x=1&y", 200, "http_get_status");
        row("POST /connect", "POST", "/connect", 200, "http_post_connect");
        row("OPTIONS /connect", "OPTIONS", "/connect", 200, "http_optionsSTAR");
        row("OPTIONS any path", "OPTIONS", "/any/where.x", 200, "http_optionsSTAR");
        row("trailing slash", "GET", "/status/", 404, "Can not find /status/");
        row("extra segment", "GET", "/status/more", 404, "Can not find /status/more");
        row("dot", "GET", "/a.b", 404, "Can not find /a.b");
        // %2E is decoded to a dot before the name is built, and the message shows the decoded
        // path.
        row("decoded before matching", "GET", "/a%2Eb", 404, "Can not find /a.b");
        row("other method", "DELETE", "/status", 404, "Can not find /status");
        row("PUT without slot", "PUT", "/connect", 404, "Can not find /connect");
        row("base class slot", "GET", "/base", 404, "Can not find /base");
        row("route sets nothing", "GET", "/noop", 404, "Can not find /noop");
        row("wildcard declared first wins", "GET", "/hidden_specific", 200, "http_get_hiddenSTAR");
        // Both /hidden/specific and /hidden_specific build http_get_hidden_specific, so a slot
        // cannot tell them apart.
        row("slashes become underscores", "GET", "/hidden/specific", 200, "http_get_hiddenSTAR");
        // The two UTF-8 bytes C3 A9 are decoded to one character, which the answer's body carries
        // as the single Latin-1 byte E9.
        row("Latin-1 path text", "GET", "/caf%C3%A9", 404, "Can not find /caf\xe9");
        row("first listener by prefix", "GET", "/api/x", 200, "api");
        row("prefix is case-sensitive", "GET", "/API/x", 404, "Can not find /API/x");
    }

    void routing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        const TestHttpResponse r = TestHttpClient::send(port(), method, target);
        QTEST(r.status, "status");
        QTEST(r.body, "body");
        if (r.status == 404) {
            // The router's own answers carry no extra headers.
            QVERIFY(!r.hasHeader("content-type"));
            QVERIFY(!r.hasHeader("access-control-allow-origin"));
        }
    }

    void noListenerClaimsThePath()
    {
        // This router has no listener for "/", so /status matches no prefix. That gives a
        // different text from a listener that was found but has no fitting slot.
        RESTServer router;
        ApiProbe api(QStringLiteral("/api"));
        router.addListener(&api);
        QVERIFY(router.listen(0));
        const TestHttpResponse r = TestHttpClient::send(router.serverPort(), "GET", "/status");
        QCOMPARE(r.status, 404);
        QCOMPARE(r.body, QByteArray("Service not avalible!"));
        QCOMPARE(TestHttpClient::send(router.serverPort(), "GET", "/api").body, QByteArray("api"));
    }

    void paramsAndBody()
    {
        const QByteArray body = "{\"k\": \"" + QByteArray(5000, 'v') + "\"}";
        const QByteArray raw = TestHttpClient::build(port(), "POST", "/echo?a=1&a=2&x=%41&flag&%C3%A9=%20", body);
        QList<QByteArray> pieces;
        // The body alone is over 5000 bytes, so pieces of 1500 split the request into at least
        // four. The slot must still see it whole.
        for (int i = 0; i < raw.size(); i += 1500)
            pieces << raw.mid(i, 1500);
        const TestHttpExchange ex = TestHttpClient::exchange(port(), pieces, 1, 5000, 10);
        QCOMPARE(ex.responses.size(), 1);
        QCOMPARE(ex.responses.first().status, 201);
        const QJsonObject got = ex.responses.first().json();
        // A repeated parameter keeps its last value, one without "=" gets an empty value, and
        // names are percent-decoded just like values.
        const QJsonObject params{{"a", "2"}, {"x", "A"}, {"flag", ""}, {QString::fromUtf8("\xc3\xa9"), " "}};
        QCOMPARE(got.value("params").toObject(), params);
        QCOMPARE(got.value("body").toString().toUtf8(), body);
        QCOMPARE(got.value("path").toString(), QStringLiteral("/echo"));
    }

    void peerOutsideTheGroupIsRefused()
    {
        if (geteuid() != 0)
            QSKIP("needs root to run a client as another user");
        if (!QFile::exists(QStringLiteral("/usr/bin/setpriv")) || !QFile::exists(QStringLiteral("/usr/bin/curl")))
            QSKIP("needs setpriv and curl");
        const int before = m_pProbe->calls;
        QProcess curl;
        // Dropping the supplementary groups matters: otherwise curl would keep those of root, and
        // membership of tessal among them could let it in.
        curl.start(QStringLiteral("/usr/bin/setpriv"),
                   {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/curl", "-s", "-o", "/dev/null",
                    "-w", "%{http_code}", QStringLiteral("http://127.0.0.1:%1/status").arg(port())});
        // Waiting this way keeps the event loop of this thread running, which a blocking
        // waitForFinished() would not do.
        QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 10000);
        // curl prints 000 as the code when it received no HTTP response at all, so the peer gets
        // no error page either.
        QCOMPARE(curl.readAllStandardOutput(), QByteArray("000"));
        QCOMPARE(m_pProbe->calls, before);
        // Root itself still gets through.
        QCOMPARE(TestHttpClient::send(port(), "GET", "/status").status, 200);
    }
};

QTEST_GUILESS_MAIN(tst_RestServer)
#include "tst_restserver.moc"
