/*
 * Collects status, headers and body in memory until end() hands the response to the connection's
 * sendResponse. Only the first end() sends; body data given after it is dropped.
 */
#include "QHttpResponse.h"

#include "QHttpConnection.h"

#include <QDebug>

namespace TessalHttp {

QHttpResponse::QHttpResponse(QHttpConnection *p_pConnection, QObject *p_pParent)
    : QObject(p_pParent)
    , m_pConnection(p_pConnection)
{
}

void QHttpResponse::setHeader(const QString &p_sField, const QString &p_sValue)
{
    const QByteArray field = p_sField.toLatin1();
    const QByteArray value = p_sValue.toUtf8();
    if (field.isEmpty() || field.contains('\r') || field.contains('\n') || field.contains(':')
        || value.contains('\r') || value.contains('\n')) {
        qWarning() << "HTTP: refused malformed response header" << field;
        return;
    }
    const QByteArray lower = field.toLower();
    if (lower == "content-length" || lower == "connection" || lower == "transfer-encoding")
        return;
    for (auto &header : m_headers) {
        // Names compare without case: setting "content-type" after "Content-Type" replaces the
        // value and keeps the first spelling.
        if (header.first.toLower() == lower) {
            header.second = value;
            return;
        }
    }
    m_headers.append(qMakePair(field, value));
}

void QHttpResponse::writeHead(int p_iStatus)
{
    m_iStatus = p_iStatus;
}

void QHttpResponse::write(const QByteArray &p_baData)
{
    if (!m_bFinished)
        m_baBody += p_baData;
}

void QHttpResponse::end(const QByteArray &p_baData)
{
    if (m_bFinished)
        return;
    m_baBody += p_baData;
    // Set before sending and before done(), so a listener that calls write() or end() again adds
    // nothing.
    m_bFinished = true;
    if (m_pConnection)
        m_pConnection->sendResponse(this);
    emit done();
}

} // namespace TessalHttp
