#pragma once

#include "RESTRequestListener.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class ControlInterface;
class RESTRequest;

// The service's HTTP JSON API for a web page on the same machine: each slot
// below is one route (method and path in its name, tried in this order) that
// calls the control facade and answers a JSON object with "result" and
// "error_msg". Requests whose Host is not this loopback server, or whose
// Origin is not the one allowed origin, are refused with 403 before anything
// is done.
class TessalRestApi final : public RESTRequestListener
{
    Q_OBJECT
public:
    explicit TessalRestApi(ControlInterface *p_pControl, QObject *p_pParent = nullptr);

    // The profile text POST /loadcfgdata hands to the facade: one line per
    // string member in key order; a value of ca, cert, key, extra-certs,
    // tls-auth, tls-crypt or tls-crypt-v2 becomes an inline block. False
    // (with p_psProblem naming the member's place) for a member name that
    // holds a blank or line break, and for a value of several lines of any
    // other directive: either would add lines of its own.
    static bool profileText(const QJsonObject &p_body, QString *p_psText, QString *p_psProblem);

public slots:
    void http_get_(RESTRequest *p_pRequest);
    void http_optionsSTAR(RESTRequest *p_pRequest);
    void http_get_status(RESTRequest *p_pRequest);
    void http_post_connect(RESTRequest *p_pRequest);
    void http_post_disconnect(RESTRequest *p_pRequest);
    void http_post_loadcfgfile(RESTRequest *p_pRequest);
    void http_post_loadcfgdata(RESTRequest *p_pRequest);
    void http_get_config(RESTRequest *p_pRequest);
    void http_post_pptpconnect(RESTRequest *p_pRequest);
    void http_post_pptpdisconnect(RESTRequest *p_pRequest);
    void http_get_pptpstatus(RESTRequest *p_pRequest);

private:
    Q_DISABLE_COPY(TessalRestApi)

    void sendRestReply(RESTRequest *p_pRequest, int p_iStatus, const QString &p_sErrorText,
                       const QString &p_sExtraKey = QString(),
                       const QJsonValue &p_extraValue = QJsonValue(QString()));
    // Answers with the facade's last error text unless p_bOk.
    void sendFacadeReply(RESTRequest *p_pRequest, bool p_bOk);
    void logRestRequest(RESTRequest *p_pRequest);
    // Host and Origin checks against DNS rebinding and cross-site pages;
    // false after answering 403.
    bool admit(RESTRequest *p_pRequest);
    void setCorsHeaders(RESTRequest *p_pRequest);

    static QJsonObject bodyObject(RESTRequest *p_pRequest);
    // The optional allowed web origin (empty: none).
    static QString allowedOrigin();

    ControlInterface *m_pControl;
};
