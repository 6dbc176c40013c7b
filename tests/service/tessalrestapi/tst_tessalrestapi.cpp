/*
 * Sends real HTTP requests to a router on a free port, then checks both the reply and what the
 * control facade saw of the request. For each test and data row, init() writes default settings
 * into a temporary folder and builds facade, router and API anew; cleanup() takes them down. Most
 * tests rest on one trick: markFacade() plants a known error code, and since facade and server
 * share the process, the test reads the code again after the request. An unchanged code means the
 * request was turned away before the facade, a changed one that it got through. The profile text
 * rows skip HTTP and call the converter directly.
 */
#include "ControlInterface.h"
#include "LocalAccess.h"
#include "RESTServer.h"
#include "SharedSettings.h"
#include "TessalRestApi.h"
#include "TestHttpClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The port belongs to the origin: refused() sends the same host without ":8443" and expects it to
// count as foreign.
const QByteArray kOrigin = "https://portal.example:8443";

// Text that does not parse gives an empty object and no error, so a typing mistake in a row's body
// would act like "{}".
QJsonObject object(const QByteArray &p_baJson)
{
    return QJsonDocument::fromJson(p_baJson).object();
}

} // namespace

class tst_TessalRestApi : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Where the settings have to end up once the environment points into m_dir; init() compares it
    // with the file really opened.
    QString m_sSettingsFile;
    // These three are created with this object as parent but deleted by hand after each test,
    // because the parent outlives all of them.
    ControlInterface *m_pControl = nullptr;
    RESTServer *m_pRouter = nullptr;
    TessalRestApi *m_pApi = nullptr;

    // Valid only after init(), which listens on port 0 and so gets a different free port from the
    // system each time.
    quint16 port() const { return m_pRouter->serverPort(); }

    // Call it after init(), which rewrites the file with the defaults, and before the request that
    // should see the value. An empty origin removes the key instead of storing an empty text.
    void setAllowedOrigin(const QByteArray &p_baOrigin)
    {
        const auto settings = SharedSettings::open();
        if (p_baOrigin.isEmpty())
            settings->remove(SharedSettings::kHttpAllowedOrigin);
        else
            settings->setValue(SharedSettings::kHttpAllowedOrigin, QString::fromUtf8(p_baOrigin));
    }

    // Leaves a known code in the facade so that a later change shows that
    // the facade was called.
    void markFacade()
    {
        // Asking for an unknown key fails and leaves ErrInvalidSetting behind; that side effect is
        // all that is wanted here. A failed check in a helper ends only the helper: the test is
        // marked as failed, but its caller runs on.
        m_pControl->getSetting(QStringLiteral("no_such_key"));
        QCOMPARE(m_pControl->lastError(), int(ControlInterface::ErrInvalidSetting));
    }

    // Gives the text of the latest facade error, so read it right after the request, before
    // another facade call can replace it.
    QString facadeErrorText()
    {
        QString text;
        m_pControl->lastError(&text);
        return text;
    }

    // The origin header is checked in both directions: with p_bWithOrigin false, its mere presence
    // fails the test.
    static void checkJsonHeaders(const TestHttpResponse &p_response, bool p_bWithOrigin)
    {
        QCOMPARE(p_response.header("content-type"), QByteArray("application/json"));
        QCOMPARE(p_response.header("access-control-allow-methods"), QByteArray("POST, GET"));
        QCOMPARE(p_response.hasHeader("access-control-allow-origin"), p_bWithOrigin);
        if (p_bWithOrigin)
            QCOMPARE(p_response.header("access-control-allow-origin"), kOrigin);
    }

private slots:
    // Runs once, before any init(). A skip here skips every test of the class, and the environment
    // set here is in place before the settings are first opened.
    void initTestCase()
    {
        // The router admits only root and the group tessal as peers.
        if (!LocalAccess::isUidAllowed(static_cast<long>(getuid())))
            QSKIP("needs root or membership of the group tessal");
        QVERIFY(m_dir.isValid());
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.filePath("xdg")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("home")));
        // A dial the facade starts keeps its entry file in here.
        qputenv("TESSAL_PPP_PEERS_DIR", QFile::encodeName(m_dir.filePath("peers")));
        m_sSettingsFile = m_dir.filePath("xdg/Kervale/tessal_sys.ini");
    }

    // Runs before every data row too, so no row sees settings or error codes left by another one.
    void init()
    {
        QFile::remove(m_sSettingsFile);
        {
            // The inner block lets go of the settings handle before the facade is built and opens
            // the settings for itself.
            const auto settings = SharedSettings::open();
            const auto &defaults = SharedSettings::defaultTable();
            for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
                settings->setValue(it.key(), it.value());
            // Proves that the redirection worked and the tests write to the temporary folder, not
            // to the settings of the machine.
            QCOMPARE(settings->fileName(), m_sSettingsFile);
        }
        m_pControl = new ControlInterface(this);
        m_pRouter = new RESTServer(this);
        m_pApi = new TessalRestApi(m_pControl, this);
        m_pRouter->addListener(m_pApi);
        QVERIFY(m_pRouter->listen(0));
    }

    // The order matters: the router goes first so that no request can reach a deleted listener,
    // then the API, and last the facade it holds a pointer to.
    void cleanup()
    {
        delete m_pRouter;
        delete m_pApi;
        delete m_pControl;
    }

    void profileText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text"); // "!" + the problem: refused
        QTest::newRow("empty ca is a bare line") << QByteArray(R"({"ca": "", "dev": "tun"})")
                                                 << "ca\ndev tun\n";
        // A text in a file directive is wrapped in tags with a line feed added before the closing
        // tag, while the empty "client" becomes a bare line.
        QTest::newRow("ca text becomes a block")
            << QByteArray(R"({"ca": "C1\nC2", "client": ""})") << "<ca>\nC1\nC2\n</ca>\nclient\n";
        // QJsonObject keeps its members sorted by name, so the output order is cert, key, remote
        // although the body starts with key.
        QTest::newRow("cert and key blocks, key order")
            << QByteArray(R"({"key": "K", "cert": "C", "remote": "h 1194"})")
            << "<cert>\nC\n</cert>\n<key>\nK\n</key>\nremote h 1194\n";
        // Every directive that takes a file inline takes its PEM value as a block.
        QTest::newRow("tls keys and extra certificates become blocks")
            << QByteArray(R"({"extra-certs": "E", "key-direction": "1", "tls-auth": "A1\nA2",)"
                          R"( "tls-crypt": "T\r\n", "tls-crypt-v2": "V"})")
            << "<extra-certs>\nE\n</extra-certs>\nkey-direction 1\n<tls-auth>\nA1\nA2\n</tls-auth>\n"
               "<tls-crypt>\nT\r\n\n</tls-crypt>\n<tls-crypt-v2>\nV\n</tls-crypt-v2>\n";
        // Trimming serves only to decide whether a value is empty. The next row shows the other
        // half: " tun " is not blank, so it keeps its spaces, and with the separating one the line
        // is "dev", two spaces, "tun", one space.
        QTest::newRow("blank value counts as empty") << QByteArray(R"({"key": "  ", "nobind": " "})")
                                                     << "key\nnobind\n";
        QTest::newRow("values go in untrimmed") << QByteArray(R"({"dev": " tun "})") << "dev  tun \n";
        // Values of other types are dropped without an error: port 1194 as a number leaves no
        // line, and only the string "udp" comes through.
        QTest::newRow("non-strings are left out")
            << QByteArray(R"({"port": 1194, "float": true, "x": null, "a": [], "o": {}, "proto": "udp"})")
            << "proto udp\n";
        QTest::newRow("username is an ordinary member") << QByteArray(R"({"username": "bob@example"})")
                                                        << "username bob@example\n";
        // Members that would add lines of their own.
        QTest::newRow("several lines of another directive")
            << QByteArray(R"({"dev": "tun", "remote": "h 1194\nplugin /tmp/x.so"})")
            << "!member 2: a value of several lines";
        // A lone carriage return counts as a line break as well. The number in the message starts
        // at 1 and follows the sorted order, which is why "remote" after "dev" in the row above is
        // member 2.
        QTest::newRow("carriage return in a value") << QByteArray(R"({"verb": "3\rup x"})")
                                                    << "!member 1: a value of several lines";
        // Names are checked even if the value is empty; otherwise this one would put a whole block
        // into the profile.
        QTest::newRow("line break in a name")
            << QByteArray(R"({"<tls-crypt>\nT\n</tls-crypt>": ""})") << "!member 1: the name is no directive";
        // Without this rule the name and value would join into "remote h 1194", a line with more
        // arguments than the member's value shows.
        QTest::newRow("blank in a name") << QByteArray(R"({"remote h": "1194"})")
                                         << "!member 1: the name is no directive";
    }

    void profileText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QString built, problem;
        const bool ok = TessalRestApi::profileText(object(body), &built, &problem);
        // The leading "!" only marks a row as a refusal; mid(1) cuts it off to leave the expected
        // problem text.
        if (text.startsWith('!')) {
            QVERIFY(!ok);
            QCOMPARE(problem, text.mid(1));
        } else {
            QVERIFY2(ok, qPrintable(problem));
            QCOMPARE(built, text);
        }
    }

    // Here "remote" is member 2 and has two lines. The caller gets only the general "configuration
    // error", not the detailed problem that profileText() reports.
    void refusedMembersNeverReachTheFacade()
    {
        markFacade();
        const TestHttpResponse r = TestHttpClient::send(port(), "POST", "/loadcfgdata",
                                                        R"({"client": "", "remote": "h\nplugin x"})");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json(), (QJsonObject{{"result", "ERROR"}, {"error_msg", "configuration error"}}));
        QCOMPARE(m_pControl->lastError(), int(ControlInterface::ErrInvalidSetting));
    }

    // A body that names a key twice (Qt's parser loses memory on it) counts
    // as not JSON: here no name at all.
    void repeatedKeyCountsAsNoJson()
    {
        markFacade();
        const TestHttpResponse r =
            TestHttpClient::send(port(), "POST", "/pptpdisconnect", R"({"name": [1], "name": "n"})");
        QCOMPARE(r.status, 400);
        // Had the last of the two values won, the name would be "n" and the facade would have been
        // called; this message shows that neither value was used.
        QCOMPARE(r.json().value("error_msg").toString(), QStringLiteral("missing connection name"));
        QCOMPARE(m_pControl->lastError(), int(ControlInterface::ErrInvalidSetting));
    }

    // Each facade route answers 200 "none" or 400 with the facade's own
    // last error text, whatever the facade decided.
    void facadeRoutes_data()
    {
        // The bodies are odd on purpose: empty, not JSON, a number as password, a text as subnets.
        // The routes should pass such requests on and leave the decision to the facade.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("connect, empty body") << QByteArray("/connect") << QByteArray();
        QTest::newRow("connect, password a number")
            << QByteArray("/connect") << QByteArray(R"({"username": "u", "password": 5})");
        QTest::newRow("connect, not JSON") << QByteArray("/connect") << QByteArray("{oops");
        QTest::newRow("loadcfgfile") << QByteArray("/loadcfgfile")
                                     << QByteArray(R"({"filename": "/nonexistent/p.ovpn"})");
        QTest::newRow("loadcfgdata") << QByteArray("/loadcfgdata")
                                     << QByteArray(R"({"username": "nobody@x", "ca": "", "dev": "tun"})");
        QTest::newRow("pptpconnect, subnets not an array")
            << QByteArray("/pptpconnect")
            << QByteArray(R"({"name": " n ", "srv-addr": "127.0.0.1", "srv-user": "u", "srv-pwd": "p", "subnets": "x"})");
        QTest::newRow("pptpdisconnect") << QByteArray("/pptpdisconnect") << QByteArray(R"({"name": " n "})");
    }

    void facadeRoutes()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        markFacade();
        const TestHttpResponse r = TestHttpClient::send(port(), "POST", target, body);
        QVERIFY2(r.status == 200 || r.status == 400, QByteArray::number(r.status));
        const QJsonObject json = r.json();
        // keys() returns the names sorted, and comparing the full list also rules out additional
        // members.
        QCOMPARE(json.keys(), (QStringList{"error_msg", "result"}));
        QCOMPARE(json.value("result").toString(), QString(r.status == 200 ? "OK" : "ERROR"));
        QCOMPARE(json.value("error_msg").toString(), r.status == 200 ? QString("none") : facadeErrorText());
        // Without this check a route could answer 400 by itself and still pass, since the text
        // compared above would then be that of the planted error.
        if (r.status == 400)
            QVERIFY(m_pControl->lastError() != ControlInterface::ErrInvalidSetting);
        // The default settings are expected to allow no origin, hence no origin header.
        checkJsonHeaders(r, false);
    }

    // The expected values come from the facade itself where possible, so the test checks how the
    // routes pass them on and does not fix the facade's wording.
    void queryRoutes()
    {
        QString state;
        m_pControl->vpnStatus(&state, nullptr);
        const TestHttpResponse status = TestHttpClient::send(port(), "GET", "/status");
        QCOMPARE(status.status, 200);
        QCOMPARE(status.json(), (QJsonObject{{"result", "OK"}, {"error_msg", "none"}, {"status", state}}));
        checkJsonHeaders(status, false);

        // Before any dial.
        const QString pptpState = QStringLiteral("Disconnected");
        const TestHttpResponse pptp = TestHttpClient::send(port(), "GET", "/pptpstatus");
        QCOMPARE(pptp.status, 200);
        QCOMPARE(pptp.json(), (QJsonObject{{"result", "OK"},
                                           {"error_msg", "none"},
                                           {"status", QJsonObject{{"state", pptpState}}}}));

        QJsonObject view;
        // The configuration is a map of strings, so every value in "vpn_config" must be a JSON
        // string, even one that looks like a number.
        const QMap<QString, QString> config = m_pControl->getConfig();
        for (auto it = config.begin(); it != config.end(); ++it)
            view.insert(it.key(), it.value());
        const TestHttpResponse cfg = TestHttpClient::send(port(), "GET", "/config");
        QCOMPARE(cfg.status, 200);
        QCOMPARE(cfg.json(), (QJsonObject{{"result", "OK"}, {"error_msg", "none"}, {"vpn_config", view}}));

        // Nothing was connected in this test, and disconnecting still has to succeed.
        const TestHttpResponse disconnect = TestHttpClient::send(port(), "POST", "/disconnect", "{}");
        QCOMPARE(disconnect.status, 200);
        QCOMPARE(disconnect.json(), (QJsonObject{{"result", "OK"}, {"error_msg", "none"}}));
    }

    // Three ways to have no name. A name of blanks counts as missing, whereas " n " in
    // facadeRoutes() must get as far as the facade.
    void pptpDisconnectWithoutName_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("blanks") << QByteArray(R"({"name": "   "})");
        QTest::newRow("absent") << QByteArray("{}");
        QTest::newRow("not a string") << QByteArray(R"({"name": 3})");
    }

    void pptpDisconnectWithoutName()
    {
        QFETCH(QByteArray, body);
        markFacade();
        const TestHttpResponse r = TestHttpClient::send(port(), "POST", "/pptpdisconnect", body);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json(), (QJsonObject{{"result", "ERROR"}, {"error_msg", "missing connection name"}}));
        QCOMPARE(m_pControl->lastError(), int(ControlInterface::ErrInvalidSetting));
    }

    // The parameters come back sorted by name and with nothing between them: "b=2&a=1" turns into
    // "a = 1b = 2".
    void echoPage()
    {
        setAllowedOrigin(kOrigin);
        const TestHttpResponse r = TestHttpClient::send(port(), "GET", "/?b=2&a=1", "xyz");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("TESSAL Client API\n\nparams: a = 1b = 2\npost_data: xyz"));
        QCOMPARE(r.header("content-type"), QByteArray("text/plain; charset=utf-8"));
        // Together with the plain text type this keeps a browser from treating the echoed input as
        // a page.
        QCOMPARE(r.header("x-content-type-options"), QByteArray("nosniff"));
        // An allowed origin is set above, so these two checks show that the echo page leaves out
        // the cross-origin headers regardless of the setting.
        QVERIFY(!r.hasHeader("access-control-allow-origin"));
        QVERIFY(!r.hasHeader("access-control-allow-methods"));
    }

    void crossOriginHeaders_data()
    {
        QTest::addColumn<QByteArray>("allowed");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::newRow("no origin set, none sent") << QByteArray() << QList<QByteArray>();
        // This row fixes that the header follows the setting and not the request: no Origin is
        // sent, yet the allowed one is expected in the reply.
        QTest::newRow("origin set, none sent") << kOrigin << QList<QByteArray>();
        QTest::newRow("origin set and sent") << kOrigin << QList<QByteArray>{"Origin: " + kOrigin};
    }

    void crossOriginHeaders()
    {
        QFETCH(QByteArray, allowed);
        QFETCH(QList<QByteArray>, headers);
        setAllowedOrigin(allowed);
        const bool withOrigin = !allowed.isEmpty();

        const TestHttpResponse status = TestHttpClient::send(port(), "GET", "/status", {}, headers);
        QCOMPARE(status.status, 200);
        checkJsonHeaders(status, withOrigin);

        // Pre-flight is answered for any path. The status is 200 even though the body says that
        // the path was not found.
        const TestHttpResponse options = TestHttpClient::send(port(), "OPTIONS", "/anything", {}, headers);
        QCOMPARE(options.status, 200);
        QCOMPARE(options.body, QByteArray("Can not find /anything"));
        QCOMPARE(options.header("access-control-allow-methods"), QByteArray("POST, GET"));
        QCOMPARE(options.header("access-control-allow-headers"), QByteArray("authorization,cache-control,content-type"));
        QCOMPARE(options.hasHeader("access-control-allow-origin"), withOrigin);
        if (withOrigin)
            QCOMPARE(options.header("access-control-allow-origin"), kOrigin);

        // The router's own 404 carries none of them.
        const TestHttpResponse missing = TestHttpClient::send(port(), "GET", "/status/", {}, headers);
        // Paths must match exactly: "/status" is a route, but with a slash at the end it is not.
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.body, QByteArray("Can not find /status/"));
        QVERIFY(!missing.hasHeader("access-control-allow-origin"));
        QVERIFY(!missing.hasHeader("content-type"));
    }

    // DNS rebinding (a foreign Host) and cross-site pages (a foreign Origin)
    // are answered 403 before the facade is touched.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("allowed");
        // An empty host means the client's ordinary Host header, "-" means none, and "%1" is a
        // place for the port. The port can't be filled in here, because Qt Test runs the data
        // function before init() creates the router.
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<bool>("admitted");
        const QList<QByteArray> none;
        QTest::newRow("own host") << QByteArray() << QByteArray() << none << true;
        QTest::newRow("localhost, any case") << QByteArray() << QByteArray("LocalHost:%1") << none << true;
        QTest::newRow("rebound name") << QByteArray() << QByteArray("evil.example:%1") << none << false;
        // The port is part of the check, so the right address alone is not enough.
        QTest::newRow("no port") << QByteArray() << QByteArray("127.0.0.1") << none << false;
        QTest::newRow("other port") << QByteArray() << QByteArray("127.0.0.1:1") << none << false;
        QTest::newRow("no Host at all") << QByteArray() << QByteArray("-") << none << false;
        // The extra header comes on top of the client's ordinary one, so a valid Host does not
        // help if a second one is present.
        QTest::newRow("two Host headers") << QByteArray() << QByteArray()
                                          << QList<QByteArray>{"Host: 127.0.0.1:1"} << false;
        // While no origin is allowed, any Origin header is a reason to refuse, even with the value
        // that other rows accept.
        QTest::newRow("any origin while none is allowed")
            << QByteArray() << QByteArray() << QList<QByteArray>{"Origin: " + kOrigin} << false;
        QTest::newRow("foreign origin") << kOrigin << QByteArray()
                                        << QList<QByteArray>{"Origin: https://evil.example"} << false;
        // Browsers send "null" for pages without an origin of their own, such as sandboxed frames;
        // it must not pass as if no Origin were sent.
        QTest::newRow("null origin") << kOrigin << QByteArray() << QList<QByteArray>{"Origin: null"} << false;
        QTest::newRow("origin on another port")
            << kOrigin << QByteArray() << QList<QByteArray>{"Origin: https://portal.example"} << false;
        QTest::newRow("allowed origin") << kOrigin << QByteArray() << QList<QByteArray>{"Origin: " + kOrigin}
                                        << true;
    }

    void refused()
    {
        QFETCH(QByteArray, allowed);
        QFETCH(QByteArray, host);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(bool, admitted);
        setAllowedOrigin(allowed);
        // With port 40123, for example, "LocalHost:%1" becomes "LocalHost:40123".
        if (host.contains("%1"))
            host = QString::fromLatin1(host).arg(port()).toLatin1();

        markFacade();
        const QByteArray raw = TestHttpClient::build(port(), "POST", "/pptpdisconnect", R"({"name": "n"})",
                                                     headers, host);
        const TestHttpExchange ex = TestHttpClient::exchange(port(), {raw});
        // Also guards the next line, since first() must not be called on an empty list.
        QCOMPARE(ex.responses.size(), 1);
        const TestHttpResponse &r = ex.responses.first();
        // For an admitted request the exact status is open, as the facade decides about the
        // connection "n". It counts only that the answer is not 403 and the planted code is gone.
        if (admitted) {
            QVERIFY(r.status != 403);
            QVERIFY(m_pControl->lastError() != ControlInterface::ErrInvalidSetting);
            return;
        }
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json().value("result").toString(), QStringLiteral("ERROR"));
        QCOMPARE(m_pControl->lastError(), int(ControlInterface::ErrInvalidSetting));

        // The other routes refuse alike, the echo page and pre-flight too.
        for (const QByteArray &method : {QByteArray("GET /"), QByteArray("OPTIONS /connect"),
                                         QByteArray("GET /status"), QByteArray("POST /connect")}) {
            // Splits "OPTIONS /connect" into method and target at the blank.
            const QList<QByteArray> parts = method.split(' ');
            const TestHttpExchange other = TestHttpClient::exchange(
                port(), {TestHttpClient::build(port(), parts.at(0), parts.at(1), "{}", headers, host)});
            QCOMPARE(other.responses.size(), 1);
            QCOMPARE(other.responses.first().status, 403);
        }
        // The code was planted once, before the first request, so it now vouches for all five.
        QCOMPARE(m_pControl->lastError(), int(ControlInterface::ErrInvalidSetting));
    }

    void largeAndChunkedBodies()
    {
        // A profile near the body cap arrives whole, also chunked.
        QJsonObject body{{"dev", "tun"}, {"comment", QString(900 * 1024, QLatin1Char('x'))}};
        // 900 * 1024 is 921600 characters, and with the rest of the JSON the body has 921626
        // bytes, below 1 MiB (1048576).
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        QByteArray raw = "POST /loadcfgdata HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port())
            + "\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Gives 14 chunks: 13 of 70000 bytes and a last one of 11626, where mid() stops at the end
        // of the data.
        for (int i = 0; i < json.size(); i += 70000) {
            const QByteArray chunk = json.mid(i, 70000);
            // Chunk sizes are written in hexadecimal, so 70000 goes out as "11170"; the line break
            // after the data is not part of that size.
            raw += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        // The chunk of size zero ends the body; without it the server would go on waiting for
        // more.
        raw += "0\r\n\r\n";
        markFacade();
        const TestHttpExchange ex = TestHttpClient::exchange(port(), {raw}, 1, 10000);
        QCOMPARE(ex.responses.size(), 1);
        // Whether the facade accepts the profile does not matter here; the changed code below
        // proves that the body reached it.
        QVERIFY(ex.responses.first().status == 200 || ex.responses.first().status == 400);
        QVERIFY(m_pControl->lastError() != ControlInterface::ErrInvalidSetting);

        // Past the cap: 413, and the facade never hears of it.
        markFacade();
        // One byte more than 1 MiB. Blanks will do, as the size alone must decide before the
        // content is looked at.
        const QByteArray tooBig(1024 * 1024 + 1, ' ');
        const TestHttpExchange big = TestHttpClient::exchange(
            port(), {TestHttpClient::build(port(), "POST", "/loadcfgdata", tooBig)}, 1, 10000);
        QCOMPARE(big.responses.size(), 1);
        QCOMPARE(big.responses.first().status, 413);
        QCOMPARE(m_pControl->lastError(), int(ControlInterface::ErrInvalidSetting));
    }

    // The Host lacks its port, which refused() expects to be answered with 403. The 400 here shows
    // that the malformed length is noticed first.
    void malformedRequest()
    {
        markFacade();
        const TestHttpExchange ex = TestHttpClient::exchange(
            port(), {"POST /connect HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: x\r\n\r\n{}"});
        QCOMPARE(ex.responses.size(), 1);
        QCOMPARE(ex.responses.first().status, 400);
        // With an unreadable length nobody can tell where the next request would begin, so the
        // connection can't be used further.
        QVERIFY(ex.closed);
        QCOMPARE(m_pControl->lastError(), int(ControlInterface::ErrInvalidSetting));
    }
};

// Provides a QCoreApplication, which gives the sockets an event loop without needing a display.
// The moc file is included below because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(tst_TessalRestApi)
#include "tst_tessalrestapi.moc"
