#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

namespace TessalHttp {

class QHttpConnection;

// The answer to one request. Headers, status and body are collected and go
// out together on end(), with a Content-Length (and Connection) header of the
// server's own; a response that is never ended holds back later requests of
// the same connection.
class QHttpResponse final : public QObject
{
    Q_OBJECT
public:
    // Sets (or replaces) a header. Values holding CR or LF are refused, so a
    // header can never split the response. Content-Length, Connection and
    // Transfer-Encoding belong to the server and are ignored.
    void setHeader(const QString &p_sField, const QString &p_sValue);
    void writeHead(int p_iStatus);
    void write(const QByteArray &p_baData);
    void end(const QByteArray &p_baData = QByteArray());

    bool isFinished() const { return m_bFinished; }
    int status() const { return m_iStatus; }

signals:
    void done();

private:
    friend class QHttpConnection;
    QHttpResponse(QHttpConnection *p_pConnection, QObject *p_pParent);
    Q_DISABLE_COPY(QHttpResponse)

    QPointer<QHttpConnection> m_pConnection;
    int m_iStatus = 200;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_baBody;
    bool m_bFinished = false;
};

} // namespace TessalHttp
