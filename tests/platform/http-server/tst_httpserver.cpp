#include "QHttpRequest.h"
#include "QHttpResponse.h"
#include "QHttpServer.h"
#include "QuietWait.h"
#include "TestHttpClient.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace TessalHttp;

namespace {

struct Seen
{
    QByteArray method;
    QByteArray methodName;
    QString path;
    QByteArray query;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;
};

} // namespace

// The HTTP layer seen from a client: exact bytes in, parsed answers out.
class tst_HttpServer : public QObject
{
    Q_OBJECT

private:
    QHttpServer *m_pServer = nullptr;
    QList<Seen> m_seen;
    QList<QPointer<QHttpResponse>> m_held;
    quint16 port() const { return m_pServer->serverPort(); }
    // Whether the server has read every byte the client sent on its one
    // connection so far.
    bool serverHasRead(const QTcpSocket &p_client) const
    {
        const QTcpSocket *peer = m_pServer->findChild<QTcpSocket *>();
        return peer && QuietWait::linkDrained(&p_client, peer);
    }

    // A request for /slow is held back until the test ends it; everything
    // else is answered at once with the path as body.
    void onRequest(QHttpRequest *p_pRequest, QHttpResponse *p_pResponse)
    {
        m_seen.append({p_pRequest->methodString(), p_pRequest->methodName(), p_pRequest->path(),
                       p_pRequest->query(), p_pRequest->body(), p_pRequest->headers()});
        if (p_pRequest->path() == QLatin1String("/slow")) {
            m_held.append(p_pResponse);
            return;
        }
        p_pResponse->setHeader(QStringLiteral("X-Test"), QStringLiteral("yes"));
        p_pResponse->setHeader(QStringLiteral("X-Bad"), QStringLiteral("a\r\nInjected: 1"));
        p_pResponse->setHeader(QStringLiteral("Content-Length"), QStringLiteral("999"));
        p_pResponse->writeHead(200);
        p_pResponse->write("path=");
        p_pResponse->end(p_pRequest->path().toUtf8());
    }

private slots:
    void init()
    {
        m_seen.clear();
        m_held.clear();
        m_pServer = new QHttpServer(this);
        m_pServer->setMaxBodySize(64 * 1024);
        connect(m_pServer, &QHttpServer::newRequest, this, &tst_HttpServer::onRequest);
        QVERIFY(m_pServer->listen(QHostAddress::LocalHost, 0));
    }

    void cleanup()
    {
        delete m_pServer;
        m_pServer = nullptr;
    }

    void requestParts_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("methodName");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("plain GET") << QByteArray("GET /status HTTP/1.1\r\nHost: x\r\n\r\n")
                                   << QByteArray("GET") << QByteArray("HTTP_GET") << "/status"
                                   << QByteArray() << QByteArray();
        QTest::newRow("decoded path, raw query")
            << QByteArray("GET /a%20b/%C3%A9?x=%41&y=1+2 HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("GET")
            << QByteArray("HTTP_GET") << QString::fromUtf8("/a b/\xc3\xa9") << QByteArray("x=%41&y=1+2")
            << QByteArray();
        QTest::newRow("absolute-form target")
            << QByteArray("OPTIONS http://127.0.0.1:1/connect?q HTTP/1.1\r\nHost: x\r\n\r\n")
            << QByteArray("OPTIONS") << QByteArray("HTTP_OPTIONS") << "/connect" << QByteArray("q")
            << QByteArray();
        QTest::newRow("content-length body")
            << QByteArray("POST /connect HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n{\"a\":\"b c\"}")
            << QByteArray("POST") << QByteArray("HTTP_POST") << "/connect" << QByteArray()
            << QByteArray("{\"a\":\"b c\"}");
        QTest::newRow("chunked body with extension and trailer")
            << QByteArray("POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "4;ext=1\r\nWiki\r\n5\r\npedia\r\n0\r\nX-Trailer: t\r\n\r\n")
            << QByteArray("POST") << QByteArray("HTTP_POST") << "/c" << QByteArray()
            << QByteArray("Wikipedia");
        QTest::newRow("M-SEARCH keeps its enumerator name")
            << QByteArray("M-SEARCH * HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("M-SEARCH")
            << QByteArray("HTTP_MSEARCH") << "*" << QByteArray() << QByteArray();
    }

    void requestParts()
    {
        QFETCH(QByteArray, raw);
        const TestHttpExchange ex = TestHttpClient::exchange(port(), {raw});
        QCOMPARE(ex.responses.size(), 1);
        QCOMPARE(m_seen.size(), 1);
        const Seen &seen = m_seen.first();
        QTEST(seen.method, "method");
        QTEST(seen.methodName, "methodName");
        QTEST(seen.path, "path");
        QTEST(seen.query, "query");
        QTEST(seen.body, "body");
        QCOMPARE(seen.headers.value("host"), QByteArray("x"));

        const TestHttpResponse &r = ex.responses.first();
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("x-test"), QByteArray("yes"));
        QVERIFY(!r.hasHeader("x-bad"));
        QVERIFY(!r.hasHeader("injected"));
        QCOMPARE(r.header("content-length"), QByteArray::number(r.body.size()));
        QCOMPARE(r.body, "path=" + seen.path.toUtf8());
    }

    void repeatedHeadersAreJoined()
    {
        TestHttpClient::exchange(port(), {"GET / HTTP/1.1\r\nHost: a\r\nHOST: b\r\nX-A:  1 \r\n\r\n"});
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen.first().headers.value("host"), QByteArray("a, b"));
        QCOMPARE(m_seen.first().headers.value("x-a"), QByteArray("1"));
    }

    // The request is handed on only once its last byte has arrived.
    void bodySplitAcrossReads()
    {
        const QByteArray body(3000, 'z');
        const QByteArray raw = TestHttpClient::build(port(), "POST", "/p", body);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(socket.waitForConnected(2000));
        // Each piece is read before the next one is sent.
        for (int i = 0; i < raw.size() - 1; i += 700) {
            socket.write(raw.mid(i, qMin(700, raw.size() - 1 - i)));
            socket.flush();
            QTRY_VERIFY(serverHasRead(socket));
        }
        QCOMPARE(m_seen.size(), 0);
        socket.write(raw.right(1));
        QTRY_COMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen.first().body, body);
    }

    void chunkedBodyInPieces()
    {
        const QList<QByteArray> pieces = {"POST /p HTTP/1.1\r\nHost: x\r\nTransfer-", "Encoding: chunked\r\n\r\n3",
                                          "\r\nabc\r\n", "2\r\nde\r", "\n0\r\n\r\n"};
        const TestHttpExchange ex = TestHttpClient::exchange(port(), pieces, 1, 5000, 20);
        QCOMPARE(ex.responses.size(), 1);
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen.first().body, QByteArray("abcde"));
    }

    void bodyCap_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("status");
        const QByteArray atCap(64 * 1024, 'a');
        QTest::newRow("exactly the cap") << QList<QByteArray>{TestHttpClient::build(1, "POST", "/p", atCap)}
                                         << 200;
        QTest::newRow("declared length one over")
            << QList<QByteArray>{"POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 65537\r\n\r\nabc"} << 413;
        QByteArray chunked = "POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (int i = 0; i < 70; ++i)
            chunked += "400\r\n" + QByteArray(1024, 'c') + "\r\n";
        chunked += "0\r\n\r\n";
        QTest::newRow("chunked past the cap") << QList<QByteArray>{chunked} << 413;
    }

    void bodyCap()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, status);
        const TestHttpExchange ex = TestHttpClient::exchange(port(), pieces);
        QCOMPARE(ex.responses.size(), 1);
        QCOMPARE(ex.responses.first().status, status);
        if (status == 413) {
            QCOMPARE(m_seen.size(), 0);
            QVERIFY(ex.closed);
        } else {
            QCOMPARE(m_seen.size(), 1);
        }
    }

    void defaultCapIsOneMebibyte()
    {
        QHttpServer server;
        QCOMPARE(server.maxBodySize(), qint64(1024 * 1024));
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n");
        QTest::newRow("unknown method") << QByteArray("FROB / HTTP/1.1\r\nHost: x\r\n\r\n");
        QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nHost x\r\n\r\n");
        QTest::newRow("bad chunk size")
            << QByteArray("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
        QTest::newRow("two content lengths")
            << QByteArray("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab");
        QTest::newRow("space in target") << QByteArray("GET /a b HTTP/1.1\r\nHost: x\r\n\r\n");
    }

    void malformed()
    {
        QFETCH(QByteArray, raw);
        const TestHttpExchange ex = TestHttpClient::exchange(port(), {raw});
        QCOMPARE(ex.responses.size(), 1);
        QCOMPARE(ex.responses.first().status, 400);
        QVERIFY(ex.closed);
        QCOMPARE(m_seen.size(), 0);
        // The server goes on serving others.
        QCOMPARE(TestHttpClient::send(port(), "GET", "/after").status, 200);
    }

    void keepAliveAndClose_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("answers");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QByteArray>("connectionHeader");
        const QByteArray one = "GET /1 HTTP/1.1\r\nHost: x\r\n\r\n";
        QTest::newRow("HTTP/1.1 stays open, pipelined in order") << one + "GET /2 HTTP/1.1\r\nHost: x\r\n\r\n"
                                                                 << 2 << false << QByteArray();
        QTest::newRow("Connection: close")
            << QByteArray("GET /1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\nGET /2 HTTP/1.1\r\n\r\n") << 1
            << true << QByteArray("close");
        QTest::newRow("HTTP/1.0 closes") << QByteArray("GET /1 HTTP/1.0\r\n\r\n") << 1 << true
                                         << QByteArray("close");
        QTest::newRow("HTTP/1.0 keep-alive")
            << QByteArray("GET /1 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << 1 << false
            << QByteArray("keep-alive");
        QTest::newRow("upgrade is answered, then closed")
            << QByteArray("GET /1 HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\nxx")
            << 1 << true << QByteArray("close");
    }

    void keepAliveAndClose()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, answers);
        QFETCH(bool, closed);
        QFETCH(QByteArray, connectionHeader);
        const TestHttpExchange ex = TestHttpClient::exchange(port(), {raw}, answers + 1, 400);
        QCOMPARE(ex.responses.size(), answers);
        QCOMPARE(ex.closed, closed);
        for (int i = 0; i < answers; ++i)
            QCOMPARE(ex.responses.at(i).body, "path=/" + QByteArray::number(i + 1));
        QCOMPARE(ex.responses.last().header("connection"), connectionHeader);
    }

    // A later request on the same connection waits for the earlier answer.
    void heldResponseKeepsOrder()
    {
        QTimer::singleShot(150, this, [this] {
            QCOMPARE(m_seen.size(), 1);
            QCOMPARE(m_held.size(), 1);
            m_held.first()->writeHead(202);
            m_held.first()->end("late");
        });
        const TestHttpExchange ex = TestHttpClient::exchange(
            port(), {"GET /slow HTTP/1.1\r\nHost: x\r\n\r\nGET /next HTTP/1.1\r\nHost: x\r\n\r\n"}, 2);
        QCOMPARE(ex.responses.size(), 2);
        QCOMPARE(ex.responses.at(0).status, 202);
        QCOMPARE(ex.responses.at(0).body, QByteArray("late"));
        QCOMPARE(ex.responses.at(1).body, QByteArray("path=/next"));
    }

    void headHasLengthButNoBody()
    {
        const TestHttpExchange ex = TestHttpClient::exchange(
            port(), {"HEAD /abc HTTP/1.1\r\nHost: x\r\n\r\nGET /def HTTP/1.1\r\nHost: x\r\n\r\n"}, 2, 5000, 0,
            true);
        QCOMPARE(ex.responses.size(), 2);
        QCOMPARE(ex.responses.at(0).header("content-length"), QByteArray("9"));
        // Parsed as HEAD answers: a body sent after the first head would show
        // up as a broken second response.
        QCOMPARE(ex.responses.at(1).status, 200);
        QVERIFY(ex.raw.contains("\r\n\r\nHTTP/1.1 200"));
    }

    void expectContinue()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(socket.waitForConnected(2000));
        socket.write("POST /e HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
        QByteArray got;
        QTRY_VERIFY((got += socket.readAll()).contains("\r\n\r\n"));
        QVERIFY(got.startsWith("HTTP/1.1 100 Continue\r\n\r\n"));
        QCOMPARE(m_seen.size(), 0);
        socket.write("abc");
        QTRY_COMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen.first().body, QByteArray("abc"));
    }

    void refusedPeerIsClosedUnheard()
    {
        int asked = 0;
        m_pServer->setPeerFilter([&asked](const QTcpSocket *) {
            ++asked;
            return TessalHttp::QHttpServer::Peer{false, 7};
        });
        const TestHttpExchange ex = TestHttpClient::exchange(port(), {"GET / HTTP/1.1\r\nHost: x\r\n\r\n"});
        QVERIFY(ex.closed);
        QVERIFY(ex.responses.isEmpty());
        QCOMPARE(asked, 1);
        QCOMPARE(m_seen.size(), 0);
    }

    void clientLeavesMidRequest()
    {
        {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port());
            QVERIFY(socket.waitForConnected(2000));
            socket.write("POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
            socket.flush();
            QTRY_VERIFY(serverHasRead(socket));
        }
        // A held response whose client has gone away can still be ended: it
        // is ended the moment the server sees that client leave.
        bool ended = false;
        {
            QObject watch;
            connect(m_pServer, &QHttpServer::newRequest, &watch, [&](QHttpRequest *, QHttpResponse *p_pResponse) {
                const QTcpSocket *peer = p_pResponse->parent()->findChild<QTcpSocket *>();
                connect(peer, &QTcpSocket::disconnected, &watch, [&]() {
                    for (const auto &held : qAsConst(m_held))
                        if (held)
                            held->end("nobody listens");
                    ended = true;
                });
            });
            const TestHttpExchange ex =
                TestHttpClient::exchange(port(), {"GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"}, 1, 100);
            QVERIFY(ex.responses.isEmpty());
            QTRY_VERIFY(ended);
        }
        QCOMPARE(TestHttpClient::send(port(), "GET", "/after").status, 200);
        QCOMPARE(m_seen.size(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_HttpServer)
#include "tst_httpserver.moc"
