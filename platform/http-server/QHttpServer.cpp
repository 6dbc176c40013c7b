/*
 * Accepts TCP connections and gives each admitted one a QHttpConnection, whose newRequest signal
 * is passed on as the server's own. The body limit, time-outs and peer filter are copied into a
 * connection when it is accepted, so changing them affects later connections only.
 * m_connectionsPerPeer counts live connections by peer id to enforce the cap.
 */
#include "QHttpServer.h"

#include "QHttpConnection.h"
#include "QHttpRequest.h"
#include "QHttpResponse.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace TessalHttp {

namespace {

// How long accepting pauses after it failed (out of descriptors, say).
constexpr int kAcceptRetryMs = 100;

} // namespace

QHttpServer::QHttpServer(QObject *p_pParent)
    : QObject(p_pParent)
    , m_pTcpServer(new QTcpServer(this))
{
    connect(m_pTcpServer, &QTcpServer::newConnection, this, &QHttpServer::onNewConnection);
    // Qt stops accepting for good when accept() fails for want of
    // resources; those come back as connections close.
    connect(m_pTcpServer, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(kAcceptRetryMs, m_pTcpServer, &QTcpServer::resumeAccepting);
    });
}

QHttpServer::~QHttpServer() = default;

bool QHttpServer::listen(const QHostAddress &p_address, quint16 p_uiPort)
{
    return m_pTcpServer->listen(p_address, p_uiPort);
}

bool QHttpServer::isListening() const
{
    return m_pTcpServer->isListening();
}

quint16 QHttpServer::serverPort() const
{
    return m_pTcpServer->serverPort();
}

QString QHttpServer::errorString() const
{
    return m_pTcpServer->errorString();
}

// Stops accepting only; connections already handed to a QHttpConnection carry on.
void QHttpServer::close()
{
    m_pTcpServer->close();
}

void QHttpServer::setMaxBodySize(qint64 p_iBytes)
{
    m_iMaxBodySize = p_iBytes;
}

qint64 QHttpServer::maxBodySize() const
{
    return m_iMaxBodySize;
}

void QHttpServer::setPeerFilter(PeerFilter p_filter)
{
    m_peerFilter = std::move(p_filter);
}

void QHttpServer::setMaxConnectionsPerPeer(int p_iConnections)
{
    m_iMaxConnectionsPerPeer = p_iConnections;
}

void QHttpServer::setTimeouts(int p_iRequestMs, int p_iIdleMs)
{
    m_iRequestTimeoutMs = p_iRequestMs;
    m_iIdleTimeoutMs = p_iIdleMs;
}

void QHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_pTcpServer->nextPendingConnection()) {
        const Peer peer = m_peerFilter ? m_peerFilter(socket) : Peer{true, -1};
        // With a cap of 2, a third connection is refused while two are counted. Without a filter
        // all peers share the id -1, so the cap then applies to all connections together.
        const bool overLimit = peer.allowed && m_iMaxConnectionsPerPeer > 0
            && m_connectionsPerPeer.value(peer.id) >= m_iMaxConnectionsPerPeer;
        if (!peer.allowed || overLimit) {
            socket->abort();
            socket->deleteLater();
            if (overLimit)
                emit peerOverLimit(peer.id);
            continue;
        }
        QHttpConnection::Settings settings;
        settings.maxBodySize = m_iMaxBodySize;
        settings.requestTimeoutMs = m_iRequestTimeoutMs;
        settings.idleTimeoutMs = m_iIdleTimeoutMs;
        settings.peerFilter = m_peerFilter;
        auto *connection = new QHttpConnection(socket, settings, this);
        connect(connection, &QHttpConnection::newRequest, this, &QHttpServer::newRequest);
        ++m_connectionsPerPeer[peer.id];
        // Counts down on destruction, not on disconnect, so a connection still lingering in its
        // close keeps its place. Dropping the entry at zero keeps the table from growing with
        // peers that have left.
        connect(connection, &QObject::destroyed, this, [this, id = peer.id] {
            if (--m_connectionsPerPeer[id] <= 0)
                m_connectionsPerPeer.remove(id);
        });
    }
}

} // namespace TessalHttp
