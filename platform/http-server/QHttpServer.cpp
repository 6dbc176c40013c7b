#include "QHttpServer.h"

#include "QHttpConnection.h"
#include "QHttpRequest.h"
#include "QHttpResponse.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace TessalHttp {

QHttpServer::QHttpServer(QObject *p_pParent)
    : QObject(p_pParent)
    , m_pTcpServer(new QTcpServer(this))
{
    connect(m_pTcpServer, &QTcpServer::newConnection, this, &QHttpServer::onNewConnection);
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

void QHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_pTcpServer->nextPendingConnection()) {
        if (m_peerFilter && !m_peerFilter(socket).allowed) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new QHttpConnection(socket, m_iMaxBodySize, m_peerFilter, this);
        connect(connection, &QHttpConnection::newRequest, this, &QHttpServer::newRequest);
    }
}

} // namespace TessalHttp
