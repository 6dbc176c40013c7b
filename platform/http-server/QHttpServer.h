#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace TessalHttp {

class QHttpRequest;
class QHttpResponse;

// A small HTTP/1.1 server on the Qt event loop. Each connection is parsed
// incrementally; newRequest is emitted only once a request has arrived
// whole (head and body), followed at once by the request's end() signal.
// Responses go out in request order; a connection keeps alive as HTTP/1.1
// (or an HTTP/1.0 keep-alive) asks, until it has been idle too long. A
// request that takes too long to arrive is answered 408 and its connection
// closed.
class QHttpServer final : public QObject
{
    Q_OBJECT
public:
    // Bodies above this are answered with 413 and the connection closed.
    static constexpr qint64 kDefaultMaxBodySize = 1024 * 1024;
    // From the first byte of a request until it has arrived whole.
    static constexpr int kDefaultRequestTimeoutMs = 30 * 1000;
    // Between requests (and before the first one) on a kept-alive connection.
    static constexpr int kDefaultIdleTimeoutMs = 60 * 1000;

    // What the peer filter says of a socket: whether its peer may talk to
    // the server, and who it is (for the cap on connections per peer).
    struct Peer
    {
        bool allowed = false;
        qint64 id = -1;
    };
    // Asked when a connection is accepted, and again before each of its
    // requests is handed out: a peer that may no longer talk is closed
    // unheard.
    using PeerFilter = std::function<Peer(const QTcpSocket *)>;

    explicit QHttpServer(QObject *p_pParent = nullptr);
    ~QHttpServer() override;

    bool listen(const QHostAddress &p_address, quint16 p_uiPort);
    bool isListening() const;
    quint16 serverPort() const;
    QString errorString() const;
    void close();

    void setMaxBodySize(qint64 p_iBytes);
    qint64 maxBodySize() const;

    void setPeerFilter(PeerFilter p_filter);
    // Connections one peer (by the filter's id) may hold at once; a further
    // one is closed at once. 0: no cap.
    void setMaxConnectionsPerPeer(int p_iConnections);
    void setTimeouts(int p_iRequestMs, int p_iIdleMs);

signals:
    void newRequest(TessalHttp::QHttpRequest *p_pRequest, TessalHttp::QHttpResponse *p_pResponse);
    // A connection was closed because its peer holds the most it may.
    void peerOverLimit(qint64 p_iPeer);

private slots:
    void onNewConnection();

private:
    Q_DISABLE_COPY(QHttpServer)
    QTcpServer *m_pTcpServer;
    qint64 m_iMaxBodySize = kDefaultMaxBodySize;
    int m_iRequestTimeoutMs = kDefaultRequestTimeoutMs;
    int m_iIdleTimeoutMs = kDefaultIdleTimeoutMs;
    int m_iMaxConnectionsPerPeer = 0;
    PeerFilter m_peerFilter;
    QHash<qint64, int> m_connectionsPerPeer;
};

} // namespace TessalHttp
