#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

namespace TessalHttp {
class QHttpRequest;
class QHttpResponse;
} // namespace TessalHttp

class RESTRequestListener;
class RESTResult;

// One HTTP exchange handed to a listener. When the request has arrived
// whole, the first slot of the listener's own class whose name matches the
// request's built name ("http_get_status" for GET /status) is called with
// this object; the status and body it leaves in result() are then written.
class RESTRequest final : public QObject
{
    Q_OBJECT
public:
    RESTRequest(TessalHttp::QHttpRequest *p_pRequest, TessalHttp::QHttpResponse *p_pResponse,
                RESTRequestListener *p_pListener, QObject *p_pParent);

    TessalHttp::QHttpRequest *request() const { return m_pRequest; }
    TessalHttp::QHttpResponse *response() const { return m_pResponse; }
    RESTResult *result() const { return m_pResult; }
    RESTRequestListener *listener() const { return m_pListener; }

    // The decoded path of the request.
    QString path() const;
    // Query items, key and value percent-decoded; a repeated key keeps its
    // last value.
    QMap<QString, QString> params() const;
    QByteArray body() const;

    // Method key + path key: "http_get" + "/a.b/C" -> "http_get_a_b_c".
    static QString builtName(const QByteArray &p_baMethodName, const QString &p_sPath);
    // A slot name matches a built name exactly, case-sensitively, with each
    // "STAR" in the slot name standing for any run of characters.
    static bool matchesRoute(const QByteArray &p_baSlotName, const QString &p_sBuiltName);

private slots:
    void finished();

private:
    Q_DISABLE_COPY(RESTRequest)
    TessalHttp::QHttpRequest *m_pRequest;
    TessalHttp::QHttpResponse *m_pResponse;
    RESTResult *m_pResult;
    RESTRequestListener *m_pListener;
};
