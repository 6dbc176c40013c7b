/*
 * Turns one HTTP exchange into a slot call on a listener. The constructor only wires signals; the
 * work starts when the request emits end. finished() then stores a 404, builds a name from method
 * and path, calls the first matching slot, which may overwrite the result, and writes out what is
 * there. The object frees itself afterwards, or earlier if the request is destroyed first.
 */
#include "RESTRequest.h"

#include "QHttpRequest.h"
#include "QHttpResponse.h"
#include "RESTRequestListener.h"
#include "RESTResult.h"

#include <QMetaMethod>
#include <QUrl>

namespace {

// Glob match where '*' is the only special character.
bool wildcardMatch(const QString &p_sPattern, const QString &p_sText)
{
    // Greedy scan that backtracks to the latest star only: star is its index, -1 before any, and
    // resume is where the text it covers ends. With "http_options*" and "http_options_status",
    // star becomes 12 and resume moves from 12 to 19, the end of the text.
    int p = 0;
    int t = 0;
    int star = -1;
    int resume = 0;
    while (t < p_sText.size()) {
        if (p < p_sPattern.size() && p_sPattern.at(p) != QLatin1Char('*')
            && p_sPattern.at(p) == p_sText.at(t)) {
            ++p;
            ++t;
        } else if (p < p_sPattern.size() && p_sPattern.at(p) == QLatin1Char('*')) {
            star = p++;
            resume = t;
        } else if (star >= 0) {
            // Mismatch after a star: the star takes one more character and the rest of the pattern
            // is tried again.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < p_sPattern.size() && p_sPattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == p_sPattern.size();
}

} // namespace

RESTRequest::RESTRequest(TessalHttp::QHttpRequest *p_pRequest, TessalHttp::QHttpResponse *p_pResponse,
                         RESTRequestListener *p_pListener, QObject *p_pParent)
    : QObject(p_pParent)
    , m_pRequest(p_pRequest)
    , m_pResponse(p_pResponse)
    , m_pResult(new RESTResult(this))
    , m_pListener(p_pListener)
{
    connect(m_pRequest, &TessalHttp::QHttpRequest::end, this, &RESTRequest::finished);
    // deleteLater can be requested twice, here and at the end of finished(); Qt still deletes the
    // object once.
    connect(m_pRequest, &QObject::destroyed, this, &QObject::deleteLater);
}

QString RESTRequest::path() const
{
    return m_pRequest->path();
}

QMap<QString, QString> RESTRequest::params() const
{
    QMap<QString, QString> items;
    const QList<QByteArray> pairs = m_pRequest->query().split('&');
    for (const QByteArray &pair : pairs) {
        if (pair.isEmpty())
            continue;
        // Only the first '=' splits: "a=b=c" gives a and "b=c", and a bare "a" gets an empty
        // value.
        const int eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        items.insert(QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value));
    }
    return items;
}

QByteArray RESTRequest::body() const
{
    return m_pRequest->body();
}

QString RESTRequest::builtName(const QByteArray &p_baMethodName, const QString &p_sPath)
{
    QString pathKey = p_sPath;
    // Slashes and dots fold together, so "/a.b" and "/a/b" reach the same slot.
    pathKey.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QString::fromLatin1(p_baMethodName).toLower() + pathKey.toLower();
}

bool RESTRequest::matchesRoute(const QByteArray &p_baSlotName, const QString &p_sBuiltName)
{
    QString pattern = QString::fromLatin1(p_baSlotName);
    pattern.replace(QStringLiteral("STAR"), QStringLiteral("*"));
    return wildcardMatch(pattern, p_sBuiltName);
}

void RESTRequest::finished()
{
    const QString path = m_pRequest->path();
    m_pResult->setStatusCode(404);
    m_pResult->setBody("Can not find " + path.toLatin1());

    const QString name = builtName(m_pRequest->methodName(), path);
    const QMetaObject *meta = m_pListener->metaObject();
    // Only the listener's own class declares routes; declaration order wins.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (!method.methodSignature().endsWith("(RESTRequest*)"))
            continue;
        if (!matchesRoute(method.name(), name))
            continue;
        // The direct call runs the slot to its end here, so its status, body and headers are in
        // place before writeHead below.
        method.invoke(m_pListener, Qt::DirectConnection, Q_ARG(RESTRequest *, this));
        break;
    }

    m_pResponse->writeHead(m_pResult->statusCode());
    m_pResponse->end(m_pResult->body());
    deleteLater();
}
