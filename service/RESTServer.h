#pragma once

#include "RefusedPeerLog.h"

#include <QList>
#include <QObject>

namespace TessalHttp {
class QHttpServer;
class QHttpRequest;
class QHttpResponse;
} // namespace TessalHttp

class RESTRequestListener;

// Routes each HTTP request to the first registered listener whose prefix
// starts the decoded path; the listener's matching slot then answers it.
// Only local processes of root or the group "tessal" may connect (checked
// again before each request), each uid with at most
// kMaxConnectionsPerUid connections at once, so that no local user can use
// up the service's descriptors.
class RESTServer final : public QObject
{
    Q_OBJECT
public:
    explicit RESTServer(QObject *p_pParent = nullptr);
    ~RESTServer() override;

    static constexpr int kMaxConnectionsPerUid = 32;
    // Shortens both time-outs of the HTTP server (milliseconds), for tests;
    // a value above the defaults is ignored.
    static constexpr const char *kTimeoutVariable = "TESSAL_HTTP_TIMEOUT_MS";

    bool addListener(RESTRequestListener *p_pListener);
    // Listens on the loopback address only.
    bool listen(quint16 p_uiPort);
    // The port actually bound (useful after listening on port 0).
    quint16 serverPort() const;

public slots:
    void newRequest(TessalHttp::QHttpRequest *p_pRequest, TessalHttp::QHttpResponse *p_pResponse);

private:
    Q_DISABLE_COPY(RESTServer)
    void logRefusal(long p_lUid, const QString &p_sWhy);

    TessalHttp::QHttpServer *m_pServer;
    QList<RESTRequestListener *> m_listeners;
    // Refused peers are logged at most once per uid and interval.
    RefusedPeerLog m_refusals;
};
