#pragma once

#include "QHttpServer.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

class QTcpSocket;

namespace TessalHttp {

class QHttpRequest;
class QHttpResponse;

// One accepted socket: feeds what arrives to http_parser, hands out each
// complete request, writes the responses in order and closes gracefully
// (the response first, then the write side, then whatever the peer still
// sends is drained) so that an error answer is not lost to a reset.
class QHttpConnection final : public QObject
{
    Q_OBJECT
public:
    // p_peerFilter is asked again before each request is handed out.
    QHttpConnection(QTcpSocket *p_pSocket, qint64 p_iMaxBodySize, QHttpServer::PeerFilter p_peerFilter,
                    QObject *p_pParent);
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

    QTcpSocket *m_pSocket;
    QHttpServer::PeerFilter m_peerFilter;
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
