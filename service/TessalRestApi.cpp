/*
 * Serves the HTTP API by turning requests into calls on the ControlInterface and its answers into
 * JSON replies; "GET /" and OPTIONS are answered without it. RESTRequest calls the slots by name.
 * Each slot runs admit() before it acts; on refusal that has already stored a 403, so the slot
 * must return at once. A reply is only stored, in the RESTResult and the response headers, and
 * RESTRequest sends it after the slot returns. When a control call fails, sendFacadeReply fetches
 * the reason for the client.
 */
#include "TessalRestApi.h"

#include "ControlInterface.h"
#include "JsonGuard.h"
#include "ProfileDirectives.h"
#include "QHttpRequest.h"
#include "QHttpResponse.h"
#include "RESTRequest.h"
#include "RESTResult.h"
#include "SharedSettings.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>
#include <algorithm>

namespace {

const QString kResultOk = QStringLiteral("OK");
const QString kResultError = QStringLiteral("ERROR");
// The error_msg of a successful reply is this word, not an empty string.
const QString kNone = QStringLiteral("none");

// A missing key and a value of another type both give a null string, so {"connname": 5} is handled
// as if connname had not been sent.
QString stringMember(const QJsonObject &p_body, const QString &p_sKey)
{
    const QJsonValue value = p_body.value(p_sKey);
    return value.isString() ? value.toString() : QString();
}

} // namespace

// The prefix "/" makes this listener claim each path that starts with a slash. The port is read
// for the log line only; RESTServer does the listening.
TessalRestApi::TessalRestApi(ControlInterface *p_pControl, QObject *p_pParent)
    : RESTRequestListener(QStringLiteral("/"), p_pParent)
    , m_pControl(p_pControl)
{
    const auto settings = SharedSettings::open();
    qInfo().noquote() << "start Restful API server (listen port "
                             + settings->value(SharedSettings::kHttpApiPort).toString() + ")";
}

// Builds the profile one member at a time, in the key order of QJsonObject rather than the order
// sent: {"remote": "h 1194", "nobind": ""} becomes "nobind" and then "remote h 1194", a line each.
// Members that are not strings are skipped but still counted in the position. On failure only
// *p_psProblem is set and *p_psText stays as it was.
bool TessalRestApi::profileText(const QJsonObject &p_body, QString *p_psText, QString *p_psProblem)
{
    QString text;
    int position = 0;
    for (auto it = p_body.constBegin(); it != p_body.constEnd(); ++it) {
        ++position;
        if (!it.value().isString())
            continue;
        const QString key = it.key();
        const QString value = it.value().toString();
        // A member's key is one directive's name; anything else would add
        // lines nobody asked for. The problem names the member's place, not
        // its text, which may hold a key.
        if (key.isEmpty() || std::any_of(key.cbegin(), key.cend(), [](QChar c) { return c.isSpace(); })) {
            *p_psProblem = QStringLiteral("member %1: the name is no directive").arg(position);
            return false;
        }
        // The value goes in as sent; trimming only decides whether it is empty.
        const bool empty = value.trimmed().isEmpty();
        // Blank text counts as empty too: two spaces under "nobind" give the bare line "nobind".
        if (empty) {
            text += key + QLatin1Char('\n');
        } else if (ProfileDirectives::isInlineCapable(key)) {
            // The value may be the file itself; the profile check then wants
            // PEM there.
            text += QStringLiteral("<%1>\n%2\n</%1>\n").arg(key, value);
        } else if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
            *p_psProblem = QStringLiteral("member %1: a value of several lines").arg(position);
            // In a plain directive a line break would start another one: "tun", a break and
            // "nobind" under "dev" would come out as two directives.
            return false;
        } else {
            text += key + QLatin1Char(' ') + value + QLatin1Char('\n');
        }
    }
    *p_psText = text;
    return true;
}

QString TessalRestApi::allowedOrigin()
{
    // Every request asks for it, and opening the settings costs more than the
    // rest of a request. It is read again whenever the settings file is not
    // the one read last (settings are written by replacing the file, so its
    // inode changes; size and times catch an edit in place): a change made by
    // another program is seen by the next request, as before.
    static QString s_sFile;
    static QString s_sOrigin;
    static struct stat s_last;
    // Needed because s_last starts zeroed, just like the stamp used below when stat fails: without
    // this flag a file missing at the first call would pass for one already read.
    static bool s_boRead = false;
    if (s_sFile.isEmpty())
        s_sFile = SharedSettings::open()->fileName();
    struct stat now;
    // When stat fails the stamp is all zeros. It equals itself on later calls, so the settings are
    // read once for a missing file and again when it appears.
    if (::stat(QFile::encodeName(s_sFile).constData(), &now) != 0)
        now = {};
    const bool same = s_boRead && now.st_dev == s_last.st_dev && now.st_ino == s_last.st_ino
        && now.st_size == s_last.st_size && now.st_mtim.tv_sec == s_last.st_mtim.tv_sec
        && now.st_mtim.tv_nsec == s_last.st_mtim.tv_nsec && now.st_ctim.tv_sec == s_last.st_ctim.tv_sec
        && now.st_ctim.tv_nsec == s_last.st_ctim.tv_nsec;
    if (!same) {
        s_sOrigin = SharedSettings::open()->value(SharedSettings::kHttpAllowedOrigin).toString().trimmed();
        // This stamp was taken before the settings were read, so a change made in between differs
        // from it and the next call reads again.
        s_last = now;
        s_boRead = true;
    }
    return s_sOrigin;
}

// Malformed input comes out as an empty object, so a slot sees it as a body with its members
// missing and needs no error path of its own.
QJsonObject TessalRestApi::bodyObject(RESTRequest *p_pRequest)
{
    // A body that names a key twice would make Qt's parser lose memory; it
    // counts as not JSON, like any other malformed body.
    return JsonGuard::parse(p_pRequest->body()).object();
}

// Returns false after storing a 403 reply. The peer filter knows only the uid, and a browser of an
// allowed user may run pages of other sites; the Host and Origin checks sort out those requests.
bool TessalRestApi::admit(RESTRequest *p_pRequest)
{
    const TessalHttp::QHttpRequest *request = p_pRequest->request();
    const QByteArray port = QByteArray::number(request->localPort());
    const QByteArray host = request->header("host").toLower();
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
        qWarning() << "Restapi: refused request for host" << host;
        sendRestReply(p_pRequest, 403, QStringLiteral("forbidden host"));
        return false;
    }
    // Browsers add Origin to cross-site requests; a program that sends none passes. Presence is
    // tested, not content, so an empty Origin header is refused as well. The comparison is exact,
    // including case.
    if (request->hasHeader("origin")) {
        const QString origin = QString::fromUtf8(request->header("origin"));
        const QString allowed = allowedOrigin();
        if (allowed.isEmpty() || origin != allowed) {
            qWarning() << "Restapi: refused request from origin" << origin;
            sendRestReply(p_pRequest, 403, QStringLiteral("forbidden origin"));
            return false;
        }
    }
    return true;
}

// Must be called before the slot returns, since RESTRequest writes the headers right after that.
void TessalRestApi::setCorsHeaders(RESTRequest *p_pRequest)
{
    // No origin configured: no page may read the answers, so none is named
    // (and never "*").
    const QString origin = allowedOrigin();
    if (!origin.isEmpty())
        p_pRequest->response()->setHeader(QStringLiteral("Access-Control-Allow-Origin"), origin);
    p_pRequest->response()->setHeader(QStringLiteral("Access-Control-Allow-Methods"), QStringLiteral("POST, GET"));
}

// Only status 200 is reported as "OK"; every other one gives "ERROR". The extra member is left out
// when its key is empty. A success for /status reads result "OK", error_msg "none" and status with
// the state.
void TessalRestApi::sendRestReply(RESTRequest *p_pRequest, int p_iStatus, const QString &p_sErrorText,
                                  const QString &p_sExtraKey, const QJsonValue &p_extraValue)
{
    const QString result = p_iStatus == 200 ? kResultOk : kResultError;
    QJsonObject reply{{QStringLiteral("result"), result}, {QStringLiteral("error_msg"), p_sErrorText}};
    if (!p_sExtraKey.isEmpty())
        reply.insert(p_sExtraKey, p_extraValue);

    p_pRequest->result()->setStatusCode(p_iStatus);
    setCorsHeaders(p_pRequest);
    p_pRequest->response()->setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    p_pRequest->result()->setBody(QJsonDocument(reply).toJson());
    // The extra value is not part of this line, only the status, the result and the error text.
    qDebug().noquote() << "Restapi Response: " + QString::number(p_iStatus) + " - " + result + " ("
                              + p_sErrorText + ")";
}

// For control calls that return success as a bool. The error text is fetched from the control only
// on failure, so call this straight after the operation it reports on.
void TessalRestApi::sendFacadeReply(RESTRequest *p_pRequest, bool p_bOk)
{
    if (p_bOk) {
        sendRestReply(p_pRequest, 200, kNone);
        return;
    }
    QString text;
    m_pControl->lastError(&text);
    sendRestReply(p_pRequest, 400, text);
}

// Logs the URL and not the body, which can hold passwords. The slots call it before admit(), so
// refused requests show up as well; only http_get_ does without it.
void TessalRestApi::logRestRequest(RESTRequest *p_pRequest)
{
    qDebug().noquote() << p_pRequest->request()->url().toString();
}

// The name ends in an underscore because the path "/" turns into "_": "http_get" + "_" matches
// this slot and no longer path.
void TessalRestApi::http_get_(RESTRequest *p_pRequest)
{
    if (!admit(p_pRequest))
        return;
    QString page = QStringLiteral("TESSAL Client API\n\nparams: ");
    const QMap<QString, QString> params = p_pRequest->params();
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        page += it.key() + QStringLiteral(" = ") + it.value();
    page += QStringLiteral("\npost_data: ") + QString::fromUtf8(p_pRequest->body());
    p_pRequest->result()->setStatusCode(200);
    p_pRequest->result()->setBody(page.toUtf8());
    // The page echoes what it was sent: a browser must never take it for HTML.
    p_pRequest->response()->setHeader(QStringLiteral("Content-Type"), QStringLiteral("text/plain; charset=utf-8"));
    // Keeps browsers from guessing another type from the echoed content.
    p_pRequest->response()->setHeader(QStringLiteral("X-Content-Type-Options"), QStringLiteral("nosniff"));
}

// STAR stands for any run of characters, so one slot answers OPTIONS for each path, for example
// "http_options_connect". Browsers send such a preflight before a cross-origin POST with a JSON
// body.
void TessalRestApi::http_optionsSTAR(RESTRequest *p_pRequest)
{
    logRestRequest(p_pRequest);
    if (!admit(p_pRequest))
        return;
    p_pRequest->result()->setStatusCode(200);
    setCorsHeaders(p_pRequest);
    // Without content-type in this list a browser would not go on to send a JSON body.
    p_pRequest->response()->setHeader(QStringLiteral("Access-Control-Allow-Headers"),
                                      QStringLiteral("authorization,cache-control,content-type"));
}

void TessalRestApi::http_get_status(RESTRequest *p_pRequest)
{
    logRestRequest(p_pRequest);
    if (!admit(p_pRequest))
        return;
    QString state;
    m_pControl->vpnStatus(&state, nullptr);
    sendRestReply(p_pRequest, 200, kNone, QStringLiteral("status"), state);
}

void TessalRestApi::http_post_connect(RESTRequest *p_pRequest)
{
    logRestRequest(p_pRequest);
    if (!admit(p_pRequest))
        return;
    const QJsonObject body = bodyObject(p_pRequest);
    QString user;
    QString password;
    // Both or neither: if one of the two is missing or no string, both stay empty, so a user name
    // is never passed on without the password that was sent with it.
    if (body.value(QStringLiteral("username")).isString() && body.value(QStringLiteral("password")).isString()) {
        user = body.value(QStringLiteral("username")).toString();
        password = body.value(QStringLiteral("password")).toString();
    }
    const QString connName = stringMember(body, QStringLiteral("connname"));
    sendFacadeReply(p_pRequest, m_pControl->connectVpn(user, password, connName));
}

void TessalRestApi::http_post_disconnect(RESTRequest *p_pRequest)
{
    logRestRequest(p_pRequest);
    if (!admit(p_pRequest))
        return;
    // No outcome is checked here: an admitted request is answered with 200.
    m_pControl->disconnectVpn();
    sendRestReply(p_pRequest, 200, kNone);
}

void TessalRestApi::http_post_loadcfgfile(RESTRequest *p_pRequest)
{
    logRestRequest(p_pRequest);
    if (!admit(p_pRequest))
        return;
    // A missing or non-string filename is passed on as an empty path, and the control decides on
    // the answer.
    const QString path = stringMember(bodyObject(p_pRequest), QStringLiteral("filename"));
    // The router's peer filter names the caller by its uid.
    const long callerUid = static_cast<long>(p_pRequest->request()->peerId());
    sendFacadeReply(p_pRequest, m_pControl->loadConfigFile(path, callerUid));
}

void TessalRestApi::http_post_loadcfgdata(RESTRequest *p_pRequest)
{
    logRestRequest(p_pRequest);
    if (!admit(p_pRequest))
        return;
    QString profile;
    QString problem;
    if (!profileText(bodyObject(p_pRequest), &profile, &problem)) {
        // Answered like any other refused profile; the detail goes to the log.
        qDebug() << "profile refused:" << problem;
        sendRestReply(p_pRequest, 400, ControlInterface::errorText(ControlInterface::ErrConfiguration));
        return;
    }
    // The uid goes along with the text, as it does for a file, so the control knows on whose
    // behalf it loads the profile.
    const long callerUid = static_cast<long>(p_pRequest->request()->peerId());
    sendFacadeReply(p_pRequest, m_pControl->loadConfigData(profile, callerUid));
}

void TessalRestApi::http_get_config(RESTRequest *p_pRequest)
{
    logRestRequest(p_pRequest);
    if (!admit(p_pRequest))
        return;
    QJsonObject config;
    // getConfig hands out a reference, so the entries are copied into the reply before anything
    // else is asked of the control.
    const QMap<QString, QString> &view = m_pControl->getConfig();
    for (auto it = view.constBegin(); it != view.constEnd(); ++it)
        config.insert(it.key(), it.value());
    sendRestReply(p_pRequest, 200, kNone, QStringLiteral("vpn_config"), config);
}

void TessalRestApi::http_post_pptpconnect(RESTRequest *p_pRequest)
{
    logRestRequest(p_pRequest);
    if (!admit(p_pRequest))
        return;
    const QJsonObject body = bodyObject(p_pRequest);
    QStringList subnets;
    const QJsonValue subnetValue = body.value(QStringLiteral("subnets"));
    if (subnetValue.isArray()) {
        const QJsonArray array = subnetValue.toArray();
        // An entry that is no string becomes an empty string and keeps its place in the list; it
        // is not dropped. Without an array the list stays empty.
        for (const QJsonValue &subnet : array)
            subnets << subnet.toString();
    }
    // All four strings are trimmed, the password included, whereas http_post_connect passes its
    // credentials as sent.
    const bool ok = m_pControl->pptpConnect(stringMember(body, QStringLiteral("name")).trimmed(),
                                            stringMember(body, QStringLiteral("srv-addr")).trimmed(),
                                            stringMember(body, QStringLiteral("srv-user")).trimmed(),
                                            stringMember(body, QStringLiteral("srv-pwd")).trimmed(), subnets);
    sendFacadeReply(p_pRequest, ok);
}

void TessalRestApi::http_post_pptpdisconnect(RESTRequest *p_pRequest)
{
    logRestRequest(p_pRequest);
    if (!admit(p_pRequest))
        return;
    const QString name = stringMember(bodyObject(p_pRequest), QStringLiteral("name")).trimmed();
    // Answered here because the control has not been called, so its last error could not describe
    // this request. A name of blanks only counts as missing.
    if (name.isEmpty()) {
        sendRestReply(p_pRequest, 400, QStringLiteral("missing connection name"));
        return;
    }
    sendFacadeReply(p_pRequest, m_pControl->pptpDisconnect(name));
}

void TessalRestApi::http_get_pptpstatus(RESTRequest *p_pRequest)
{
    logRestRequest(p_pRequest);
    if (!admit(p_pRequest))
        return;
    QString state;
    m_pControl->pptpStatus(&state, nullptr);
    // The state sits one level deeper than in http_get_status: there status is a string, here it
    // is an object with the member state.
    sendRestReply(p_pRequest, 200, kNone, QStringLiteral("status"), QJsonObject{{QStringLiteral("state"), state}});
}
