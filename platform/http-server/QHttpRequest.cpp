/*
 * Holds one received request's data and rebuilds its target URL from the still-encoded path and
 * query.
 */
#include "QHttpRequest.h"

namespace TessalHttp {

QHttpRequest::QHttpRequest(QObject *p_pParent)
    : QObject(p_pParent)
{
}

QUrl QHttpRequest::url() const
{
    QByteArray target = m_baRawPath;
    if (!m_baQuery.isNull())
        target += '?' + m_baQuery;
    return QUrl::fromEncoded(target, QUrl::TolerantMode);
}

} // namespace TessalHttp
