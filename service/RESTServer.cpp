/*
 * Puts a peer check and a router around the HTTP server. The constructor installs the filter, the
 * connection limit and the time-outs before anyone can call listen(). Refused peers and peers over
 * the limit go to logRefusal; requests of accepted ones arrive in newRequest, which picks a
 * listener by prefix and leaves the answer to a new RESTRequest.
 */
#include "RESTServer.h"

#include "LocalAccess.h"
#include "QHttpRequest.h"
#include "QHttpResponse.h"
#include "QHttpServer.h"
#include "RESTRequest.h"
#include "RESTRequestListener.h"

#include <QDebug>
#include <QTcpSocket>

RESTServer::RESTServer(QObject *p_pParent)
    : QObject(p_pParent)
    , m_pServer(new TessalHttp::QHttpServer(nullptr))
{
    using TessalHttp::QHttpServer;
    m_pServer->setPeerFilter([this](const QTcpSocket *p_pSocket) {
        const long uid = LocalAccess::peerUid(p_pSocket);
        const bool allowed = LocalAccess::isUidAllowed(uid);
        if (!allowed)
            logRefusal(uid, QString());
        return QHttpServer::Peer{allowed, uid};
    });
    m_pServer->setMaxConnectionsPerPeer(kMaxConnectionsPerUid);
    connect(m_pServer, &QHttpServer::peerOverLimit, this, [this](qint64 p_iUid) {
        logRefusal(static_cast<long>(p_iUid), QStringLiteral(", it holds %1 connections").arg(kMaxConnectionsPerUid));
    });
    // An unset variable, or one that is no number, leaves ok false, and the server keeps its
    // default time-outs.
    bool ok = false;
    const int shorter = qEnvironmentVariableIntValue(kTimeoutVariable, &ok);
    if (ok && shorter > 0)
        m_pServer->setTimeouts(qMin(shorter, QHttpServer::kDefaultRequestTimeoutMs),
                               qMin(shorter, QHttpServer::kDefaultIdleTimeoutMs));
    connect(m_pServer, &QHttpServer::newRequest, this, &RESTServer::newRequest);
}

void RESTServer::logRefusal(long p_lUid, const QString &p_sWhy)
{
    // A local user may try again and again: one line per interval.
    int suppressed = 0;
    if (m_refusals.shouldLog(p_lUid, &suppressed))
        qWarning().noquote() << QStringLiteral("HTTP API: refused connection from uid %1%2 (%3 more refused before)")
                                    .arg(p_lUid)
                                    .arg(p_sWhy)
                                    .arg(suppressed);
}

RESTServer::~RESTServer()
{
    // The server has no parent. It is deleted here, while the members still exist, because its
    // peer filter uses m_refusals.
    delete m_pServer;
}

bool RESTServer::addListener(RESTRequestListener *p_pListener)
{
    // Only the pointer is stored: the caller keeps ownership, and the listener must stay alive
    // while requests can arrive.
    m_listeners.append(p_pListener);
    return true;
}

bool RESTServer::listen(quint16 p_uiPort)
{
    return m_pServer->listen(QHostAddress::LocalHost, p_uiPort);
}

quint16 RESTServer::serverPort() const
{
    return m_pServer->serverPort();
}

void RESTServer::newRequest(TessalHttp::QHttpRequest *p_pRequest, TessalHttp::QHttpResponse *p_pResponse)
{
    const QString path = p_pRequest->path();
    for (RESTRequestListener *listener : qAsConst(m_listeners)) {
        // A plain text comparison: "/api" also claims "/apix", and a listener for "/" hides those
        // added after it.
        if (path.startsWith(listener->prefix(), Qt::CaseSensitive)) {
            // No pointer is kept: the object is a child of this server and deletes itself once it
            // has answered.
            new RESTRequest(p_pRequest, p_pResponse, listener, this);
            return;
        }
    }
    p_pResponse->writeHead(404);
    p_pResponse->end(QByteArrayLiteral("Service not avalible!"));
}
