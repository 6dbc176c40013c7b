#pragma once

#include "QHttpServer.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QTcpSocket;

namespace TessalHttp {

class QHttpRequest;
class QHttpResponse;

// One accepted socket: feeds what arrives to http_parser, hands out each
// complete request, writes the responses in order and closes gracefully
// (the response first, then the write side, then whatever the peer still
// sends is drained) so that an error answer is not lost to a reset. A
// request must arrive whole within the request time-out (else 408), and a
// connection that waits for its next request longer than the idle time-out
// is closed.
class QHttpConnection final : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        qint64 maxBodySize = QHttpServer::kDefaultMaxBodySize;
        int requestTimeoutMs = QHttpServer::kDefaultRequestTimeoutMs;
        int idleTimeoutMs = QHttpServer::kDefaultIdleTimeoutMs;
        // Asked again before each request is handed out.
        QHttpServer::PeerFilter peerFilter;
    };

    QHttpConnection(QTcpSocket *p_pSocket, const Settings &p_settings, QObject *p_pParent);
    ~QHttpConnection() override;

signals:
    void newRequest(TessalHttp::QHttpRequest *p_pRequest, TessalHttp::QHttpResponse *p_pResponse);

private slots:
    void onReadyRead();
    void onBytesWritten();

private:
    friend class QHttpResponse;
    Q_DISABLE_COPY(QHttpConnection)

    struct ParserState;

    void processInput();
    void dispatch();
    void sendResponse(QHttpResponse *p_pResponse);
    void fail(int p_iStatus);
    void closeGracefully();
    void shutdownWriteSide();
    // The idle time-out runs while no request has begun, the request
    // time-out from a request's first byte until it has arrived; neither
    // runs while a request is being answered.
    void waitForRequest();
    void requestBegun();
    void onTimeout();

    QTcpSocket *m_pSocket;
    Settings m_settings;
    QTimer m_timer;
    bool m_bRequestBegun = false;
    std::unique_ptr<ParserState> m_pState;
    QByteArray m_baPending;
    QPointer<QHttpRequest> m_pRequest;
    QPointer<QHttpResponse> m_pResponse;
    bool m_bKeepAlive = true;
    bool m_bHeadRequest = false;
    bool m_bProcessing = false;
    bool m_bClosing = false;
    bool m_bWriteShut = false;
};

} // namespace TessalHttp
