#pragma once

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
// (or an HTTP/1.0 keep-alive) asks.
class QHttpServer final : public QObject
{
    Q_OBJECT
public:
    // Bodies above this are answered with 413 and the connection closed.
    static constexpr qint64 kDefaultMaxBodySize = 1024 * 1024;

    // What the peer filter says of a socket: whether its peer may talk to
    // the server, and who it is.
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

signals:
    void newRequest(TessalHttp::QHttpRequest *p_pRequest, TessalHttp::QHttpResponse *p_pResponse);

private slots:
    void onNewConnection();

private:
    Q_DISABLE_COPY(QHttpServer)
    QTcpServer *m_pTcpServer;
    qint64 m_iMaxBodySize = kDefaultMaxBodySize;
    PeerFilter m_peerFilter;
};

} // namespace TessalHttp
