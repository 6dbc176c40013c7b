#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUrl>

namespace TessalHttp {

class QHttpConnection;

// One complete request as received: method, target, headers and the whole
// body. Made by the connection; lives until its response has been ended or
// the connection goes away.
class QHttpRequest final : public QObject
{
    Q_OBJECT
public:
    // The method as sent on the wire, e.g. "GET".
    QByteArray methodString() const { return m_baMethod; }
    // The method's enumerator name, e.g. "HTTP_GET", "HTTP_MSEARCH".
    QByteArray methodName() const { return m_baMethodName; }

    // The request target as a URL (path and query), for logging.
    QUrl url() const;
    // The target's path, percent-decoded (UTF-8).
    QString path() const { return m_sPath; }
    QByteArray rawPath() const { return m_baRawPath; }
    // The query string as sent, without the '?'.
    QByteArray query() const { return m_baQuery; }

    // "1.1" or "1.0".
    QByteArray httpVersion() const { return m_baVersion; }

    // Header names are lower-case; a repeated header's values are joined
    // with ", ". Missing headers give an empty value.
    QByteArray header(const QByteArray &p_baLowerName) const { return m_headers.value(p_baLowerName); }
    bool hasHeader(const QByteArray &p_baLowerName) const { return m_headers.contains(p_baLowerName); }
    const QHash<QByteArray, QByteArray> &headers() const { return m_headers; }

    QByteArray body() const { return m_baBody; }

    QHostAddress remoteAddress() const { return m_remoteAddress; }
    quint16 remotePort() const { return m_uiRemotePort; }
    // The server port the request came in on.
    quint16 localPort() const { return m_uiLocalPort; }
    // Who the server's peer filter found at the other end when the request
    // was handed out (-1 without a filter).
    qint64 peerId() const { return m_iPeerId; }

signals:
    // The whole request has arrived.
    void end();

private:
    friend class QHttpConnection;
    explicit QHttpRequest(QObject *p_pParent);
    Q_DISABLE_COPY(QHttpRequest)

    QByteArray m_baMethod;
    QByteArray m_baMethodName;
    QByteArray m_baRawPath;
    QByteArray m_baQuery;
    QString m_sPath;
    QByteArray m_baVersion;
    QHash<QByteArray, QByteArray> m_headers;
    QByteArray m_baBody;
    QHostAddress m_remoteAddress;
    quint16 m_uiRemotePort = 0;
    quint16 m_uiLocalPort = 0;
    qint64 m_iPeerId = -1;
};

} // namespace TessalHttp
