/*
 * Sends REST requests with a bearer token and logs in by itself when there is none or the backend
 * refuses it. request() pairs a RestApiReply with a network reply by sequence number; watch()
 * gathers the body under a size cap and a time limit, and requestFinished() hands the outcome
 * back. Without a token, or after a first 401, the reply waits in m_reloginQueue while login()
 * fetches one. The new token is then used for a "dump" request, whose answer takes tokenInfo() to
 * the resending of a queued reply. Transfers ended here carry their reason as properties, which
 * finish() prefers to Qt's own error.
 */
#include "RestApiManager.h"

#include "IWaitingDialog.h"
#include "JsonGuard.h"
#include "RestApiReply.h"
#include "RestApiToken.h"
#include "RestMethod.h"
#include "RestPath.h"
#include "SharedSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

namespace {

// Holds the sequence number of the RestApiReply being served. The token request goes without it,
// which is how requestFinished() tells the two apart.
const char *const kReplyProperty = "RestApiReply";
// Set on a network reply that we ended: why, as error code and text.
const char *const kEndCodeProperty = "RestApiEndCode";
const char *const kEndTextProperty = "RestApiEndText";
const QString kExtraCaVariable = QStringLiteral("TESSAL_EXTRA_CA_FILE");
const char *const kTimeoutVariable = "TESSAL_REST_TIMEOUT_MS";
// How much of a body Qt may hold before we read it: the size cap is
// checked at least this often.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

RestApiManager *g_pInstance = nullptr;
// Read when instance() builds a manager, so a change after that reaches only a later one.
RestApiPolicy g_instancePolicy = RestApiPolicy::desktopClient();

// Reads what has arrived of a reply's body straight onto the end of
// p_body: no piece of its own, no joining of pieces at the end.
void readArrived(QNetworkReply *p_pReply, QByteArray &p_body)
{
    const qint64 l_iArrived = p_pReply->bytesAvailable();
    if (l_iArrived <= 0)
        return;
    // The array grows by what is available, then shrinks to what was really read. With 300 bytes
    // held, 200 available and 150 read it ends at 450; a failed read (-1) counts as 0 and leaves
    // the 300.
    const int l_iHad = p_body.size();
    p_body.resize(l_iHad + int(l_iArrived));
    const qint64 l_iRead = p_pReply->read(p_body.data() + l_iHad, l_iArrived);
    p_body.resize(l_iHad + int(qMax<qint64>(0, l_iRead)));
}

QString defaultBaseUrl()
{
    const auto l_settings = SharedSettings::open();
    return l_settings->value(SharedSettings::kBackendApiUrl, SharedSettings::kDefaultBackendApiUrl)
        .toString();
}

// A token goes into a header line: it must be printable ASCII.
bool isUsableToken(const QString &p_sToken)
{
    if (p_sToken.isEmpty())
        return false;
    // Accepts 0x21 to 0x7e only. Spaces and line breaks are refused too, as a line break would end
    // the Authorization header early.
    for (const QChar l_c : p_sToken) {
        if (l_c.unicode() <= 0x20 || l_c.unicode() >= 0x7f)
            return false;
    }
    return true;
}

// Overwrites the buffer before releasing it. This works only for the sole owner of the data:
// fill() detaches a shared array first, and the other copy would keep its content.
void wipe(QByteArray &p_bytes)
{
    p_bytes.fill('\0');
    p_bytes.clear();
}

} // namespace

RestApiManager::RestApiManager(const RestApiPolicy &p_policy, QObject *p_pParent)
    : QObject(p_pParent)
    , m_policy(p_policy)
    , m_factory(this)
    , m_pNetworkManager(new QNetworkAccessManager(this))
{
    m_sBaseUrl = defaultBaseUrl();
    // Paths are appended to the base URL as they are, so without the slash "host/api" and "token"
    // would become "host/apitoken".
    if (m_policy.boSlashBaseUrl && !m_sBaseUrl.endsWith(QLatin1Char('/')))
        m_sBaseUrl += QLatin1Char('/');

    QNetworkProxy l_proxy = m_pNetworkManager->proxy();
    l_proxy.setHostName(QStringLiteral(" "));
    m_pNetworkManager->setProxy(l_proxy);

    connect(m_pNetworkManager, &QNetworkAccessManager::finished, this,
            &RestApiManager::requestFinished);
    // String form: the signal is deprecated in Qt 5.15 but still emitted.
    connect(m_pNetworkManager, SIGNAL(networkSessionConnected()), this, SLOT(sessionStart()));
    connect(&m_factory, &RestApiFactory::RestApiReplyError, this,
            &RestApiManager::OnRestApiReplyError);
}

RestApiManager::~RestApiManager()
{
    // A manager built directly, not through instance(), must leave the shared pointer alone.
    if (g_pInstance == this)
        g_pInstance = nullptr;
    delete m_pToken;
}

RestApiManager *RestApiManager::instance()
{
    // Process-wide (client/core/ProcessWide.h), with the one exception: it
    // may go with the parent SetParent gave it, and is then made anew.
    if (!g_pInstance)
        g_pInstance = new RestApiManager(g_instancePolicy);
    return g_pInstance;
}

// Works only while no shared instance exists, so call it before the first instance(). False means
// the policy was not taken.
bool RestApiManager::setInstancePolicy(const RestApiPolicy &p_policy)
{
    if (g_pInstance)
        return false;
    g_instancePolicy = p_policy;
    return true;
}

QSslConfiguration RestApiManager::sslConfiguration()
{
    // Rebuilt only when the extra CA file setting changes.
    static QString s_sCachedFile;
    static QSslConfiguration s_cached;
    // Needed beside the file name: with no extra file set, the name is empty, just as
    // s_sCachedFile is before the first build.
    static bool s_boBuilt = false;

    const QString l_sFile = qEnvironmentVariable(qPrintable(kExtraCaVariable));
    if (s_boBuilt && l_sFile == s_sCachedFile)
        return s_cached;

    QSslConfiguration l_config = QSslConfiguration::defaultConfiguration();
    l_config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The extra certificates are added to the default ones and do not replace them. A file that
    // yields none leaves the defaults in force, and since that result is cached as well, the
    // warning comes once per change of the setting.
    if (!l_sFile.isEmpty()) {
        const QList<QSslCertificate> l_extra = QSslCertificate::fromPath(l_sFile, QSsl::Pem);
        if (l_extra.isEmpty())
            qWarning() << "no CA certificate in" << l_sFile;
        else
            l_config.setCaCertificates(l_config.caCertificates() + l_extra);
    }
    s_sCachedFile = l_sFile;
    s_cached = l_config;
    s_boBuilt = true;
    return l_config;
}

// Null means that nothing was sent and no answer will come: a bad method code, no token for a
// request without the spinner, or a failed send. Otherwise the outcome arrives through the
// returned reply, even when it first has to wait for a login. The body is taken over here, so
// p_pBody may be null and need not outlive the call.
RestApiReply *RestApiManager::request(int p_iMethod, const QString &p_sPath, QByteArray *p_pBody,
                                      bool p_boShowWaiting)
{
    // A bad method code sends nothing at all, not even a login.
    if (!isValidRestMethod(p_iMethod))
        return nullptr;

    auto *l_pReply = new RestApiReply(p_iMethod, m_sBaseUrl + p_sPath,
                                      p_pBody ? *p_pBody : QByteArray(), m_uiSequence++,
                                      m_policy.boStripArrayBrackets);
    connect(l_pReply, &RestApiReply::RestApiReplyError, &m_factory,
            &RestApiFactory::OnRestApiReplyError);

    // A "." or ".." segment (a gateway serial, say) would take the request,
    // bearer token and all, to another resource: it is never sent. The
    // caller connects to the reply first, so it finishes a turn later.
    if (RestPath::hasDotSegment(p_sPath)) {
        const QString l_sError = tr("The request path holds a \".\" or \"..\" segment; it was not sent");
        // The reply is also the context object of the queued call, so the call is dropped if the
        // caller deletes the reply before then.
        QMetaObject::invokeMethod(
            l_pReply, [l_pReply, l_sError] { l_pReply->SetError(QNetworkReply::ProtocolInvalidOperationError, l_sError); },
            Qt::QueuedConnection);
        return l_pReply;
    }
    if (p_boShowWaiting)
        showWaiting();

    // With the spinner the reply is queued and a login begins; a request without it gives up here
    // with null. A token that is held but refused with 401 starts a login for either kind, in
    // requestFinished().
    if (m_sToken.isEmpty() && !m_boLoginRunning) {
        if (p_boShowWaiting) {
            m_reloginQueue.append(l_pReply);
            login();
            return l_pReply;
        }
        delete l_pReply;
        return nullptr;
    }
    if (!send(l_pReply)) {
        delete l_pReply;
        if (p_boShowWaiting)
            closeWaiting();
        return nullptr;
    }
    return l_pReply;
}

// Used for first sends and repeats alike: method, URL and body stay in the RestApiReply, and the
// token is read at this moment, so a repeat carries the new one. On false nothing was registered,
// and the caller must dispose of the reply or report the failure.
bool RestApiManager::send(RestApiReply *p_pReply)
{
    QNetworkRequest l_request(QUrl(p_pReply->m_sUrl));
    l_request.setRawHeader("Authorization", "Bearer " + m_sToken.toUtf8());
    l_request.setSslConfiguration(sslConfiguration());
    const QVariant l_json(QStringLiteral("application/json"));

    QNetworkReply *l_pNetReply = nullptr;
    switch (p_pReply->m_iMethod) {
    case RestGet:
        l_pNetReply = m_pNetworkManager->get(l_request);
        break;
    case RestPost:
        l_request.setHeader(QNetworkRequest::ContentTypeHeader, l_json);
        l_pNetReply = m_pNetworkManager->post(l_request, p_pReply->m_body);
        break;
    case RestPut:
        l_request.setHeader(QNetworkRequest::ContentTypeHeader, l_json);
        l_pNetReply = m_pNetworkManager->put(l_request, p_pReply->m_body);
        break;
    case RestDelete:
        l_pNetReply = m_pNetworkManager->deleteResource(l_request);
        break;
    case RestPatch:
        l_request.setHeader(QNetworkRequest::ContentTypeHeader, l_json);
        // With this policy the backend sees an ordinary PUT with the same body, and only m_iMethod
        // still says PATCH.
        if (m_policy.boPatchAsPut)
            l_pNetReply = m_pNetworkManager->put(l_request, p_pReply->m_body);
        else
            l_pNetReply = m_pNetworkManager->sendCustomRequest(l_request, "PATCH",
                                                               p_pReply->m_body);
        break;
    default:
        break;
    }
    if (!l_pNetReply)
        return false;
    watch(l_pNetReply);

    p_pReply->m_iState = RestApiReply::StateSent;
    // Sequence number and table entry belong together: the readyRead handler and requestFinished()
    // find the RestApiReply by looking up this property in m_pendingReplies.
    l_pNetReply->setProperty(kReplyProperty, p_pReply->m_uiSequenceId);
    m_pendingReplies.insert(p_pReply->m_uiSequenceId, p_pReply);
    return true;
}

// Unlike request(), this never deletes the reply, because the caller of request() already holds
// it. A failure to send is therefore reported through the reply itself.
RestApiReply *RestApiManager::resend(RestApiReply *p_pReply)
{
    if (!p_pReply)
        return nullptr;
    showWaiting();
    if (m_sToken.isEmpty() && !m_boLoginRunning) {
        m_reloginQueue.append(p_pReply);
        login();
        return p_pReply;
    }
    if (!send(p_pReply)) {
        // Nobody would ever answer it otherwise.
        closeWaiting();
        p_pReply->SetError(QNetworkReply::ProtocolUnknownError,
                           tr("The request could not be sent"));
    }
    return p_pReply;
}

// A password source, once set, wins over the stored password and is asked anew at each login.
QString RestApiManager::loginPassword() const
{
    return m_passwordSource ? m_passwordSource() : m_sPassword;
}

void RestApiManager::login()
{
    QNetworkRequest l_request(QUrl(m_sBaseUrl + QStringLiteral("token")));
    // Both values go in with one arg() call, so a "%2" inside the user name stays as typed; two
    // chained calls would replace it with the password.
    QString l_sCredentials = QStringLiteral("%1:%2").arg(m_sUserName, loginPassword());
    // The two encodings differ only outside ASCII: "é" is the bytes C3 A9 in UTF-8 but the single
    // byte E9 in a Windows-1252 locale.
    QByteArray l_raw = m_policy.boLocal8BitCredentials ? l_sCredentials.toLocal8Bit()
                                                       : l_sCredentials.toUtf8();
    l_request.setRawHeader("Authorization", "Basic " + l_raw.toBase64());
    // Keeps Qt from sending credentials it has cached for this URL, so the backend judges the
    // header set above.
    l_request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute,
                           QNetworkRequest::Manual);
    l_request.setSslConfiguration(sslConfiguration());
    // Leave as few clear copies of the password in memory as we can.
    l_sCredentials.fill(QLatin1Char('\0'));
    wipe(l_raw);

    m_pTokenRequest = m_pNetworkManager->post(l_request, QByteArray());
    watch(m_pTokenRequest);
    // While this is set, request() and resend() start no second login. tokenInfo() clears it.
    m_boLoginRunning = true;
}

QString RestApiManager::tooLargeText() const
{
    // Whole MiB by integer division: a cap of 10485760 bytes reads as 10.
    return tr("The backend's answer is larger than %1 MiB").arg(m_policy.iMaxReplyBytes / (1024 * 1024));
}

int RestApiManager::timeoutMs() const
{
    bool l_boOk = false;
    const int l_iMs = qEnvironmentVariableIntValue(kTimeoutVariable, &l_boOk);
    // The environment wins only with a positive integer. Unset, "abc", "0" and "-5" all fall back
    // to the policy's value, and watch() starts no timer if that is 0 or less.
    return l_boOk && l_iMs > 0 ? l_iMs : m_policy.iTimeoutMs;
}

// Call this right after the network reply is made, before the event loop can deliver its signals.
// It opens the reply's entry in m_replyBodies, which the handlers fill and takeBody() removes.
void RestApiManager::watch(QNetworkReply *p_pNetReply)
{
    const qint64 l_iCap = m_policy.iMaxReplyBytes;
    const QString l_sTooLarge = tooLargeText();
    m_replyBodies.insert(p_pNetReply, QByteArray());
    p_pNetReply->setReadBufferSize(kReadBufferBytes);
    connect(p_pNetReply, &QNetworkReply::metaDataChanged, this, [this, p_pNetReply, l_iCap, l_sTooLarge] {
        const QVariant l_length = p_pNetReply->header(QNetworkRequest::ContentLengthHeader);
        if (!l_length.isValid())
            return;
        // An announced length over the cap ends the transfer at once instead of after downloading
        // up to the cap.
        if (l_length.toLongLong() > l_iCap) {
            endTransfer(p_pNetReply, QNetworkReply::UnknownContentError, l_sTooLarge);
            return;
        }
        // The body's room at once, for a length the cap allows: it then
        // grows in place as it arrives.
        const auto l_it = m_replyBodies.find(p_pNetReply);
        // The signal can come more than once for a reply, so room is reserved only if the array
        // does not have it yet.
        if (l_it != m_replyBodies.end() && l_length.toLongLong() > l_it->capacity())
            l_it->reserve(int(l_length.toLongLong()));
        // No more than that length can come: Qt may read ahead of us, so
        // the transfer goes on while a reader works on what has arrived.
        p_pNetReply->setReadBufferSize(0);
    });
    connect(p_pNetReply, &QNetworkReply::readyRead, this, [this, p_pNetReply, l_iCap, l_sTooLarge] {
        const auto l_it = m_replyBodies.find(p_pNetReply);
        if (l_it == m_replyBodies.end())
            return;
        readArrived(p_pNetReply, *l_it);
        // Last: ending the transfer finishes the reply and drops the body.
        if (l_it->size() > l_iCap) {
            endTransfer(p_pNetReply, QNetworkReply::UnknownContentError, l_sTooLarge);
            return;
        }
        // A successful answer's body is shown to its reader as it comes.
        const int l_iStatus = p_pNetReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant l_sequence = p_pNetReply->property(kReplyProperty);
        // Only 2xx bodies are shown early, so an error page never reaches a reader as data. The
        // token request has no sequence number and is left out as well.
        if (l_iStatus >= 200 && l_iStatus < 300 && l_sequence.isValid()) {
            const QPointer<RestApiReply> l_pReply = m_pendingReplies.value(l_sequence.toUInt());
            // Shared, not copied, and only during the call: the reader may
            // start other requests, which moves the bodies' table.
            const QByteArray l_soFar = *l_it;
            // A length of -1 tells the reader that the backend announced none. The last bytes may
            // be read only in takeBody(), so the complete body is the one passed to SetResult().
            const QVariant l_length = p_pNetReply->header(QNetworkRequest::ContentLengthHeader);
            if (l_pReply)
                emit l_pReply->BodyArrived(l_soFar, l_length.isValid() ? l_length.toLongLong() : -1);
        }
    });
    const int l_iMs = timeoutMs();
    if (l_iMs > 0) {
        const QString l_sLate = tr("The backend's answer did not arrive within %1 seconds")
                                    .arg(QString::number(l_iMs / 1000.0));
        // The time runs from the start of the request, not from the last byte, so a slow but
        // steady download is ended too. With the network reply as context, the timer's call is
        // dropped once that reply is deleted.
        QTimer::singleShot(l_iMs, p_pNetReply, [this, p_pNetReply, l_sLate] {
            endTransfer(p_pNetReply, QNetworkReply::TimeoutError, l_sLate);
        });
    }
}

// The first reason given stays. It must be stored before abort(), which emits finished and so
// brings requestFinished() to read these properties before abort() returns. A transfer that has
// already finished is only marked.
void RestApiManager::endTransfer(QNetworkReply *p_pNetReply, int p_iErrorCode, const QString &p_sErrorText)
{
    if (p_pNetReply->property(kEndCodeProperty).isValid())
        return;
    p_pNetReply->setProperty(kEndCodeProperty, p_iErrorCode);
    p_pNetReply->setProperty(kEndTextProperty, p_sErrorText);
    if (!p_pNetReply->isFinished())
        p_pNetReply->abort();
}

// Removes the body from the table and adds what no readyRead had fetched yet. The cap is checked
// again because that last piece may exceed it; the reply is then marked as ended and an empty body
// returned.
QByteArray RestApiManager::takeBody(QNetworkReply *p_pNetReply)
{
    QByteArray l_body = m_replyBodies.take(p_pNetReply);
    // An ended transfer is closed: nothing more to read.
    if (p_pNetReply->isOpen())
        readArrived(p_pNetReply, l_body);
    if (l_body.size() > m_policy.iMaxReplyBytes) {
        endTransfer(p_pNetReply, QNetworkReply::UnknownContentError, tooLargeText());
        return QByteArray();
    }
    return l_body;
}

void RestApiManager::finish(RestApiReply *p_pReply, QNetworkReply *p_pNetReply, const QByteArray &p_baBody)
{
    // Looked at before Qt's own error, since an aborted reply would otherwise report just a
    // cancelled operation and not the size or time limit.
    const QVariant l_endCode = p_pNetReply->property(kEndCodeProperty);
    if (l_endCode.isValid())
        p_pReply->SetError(l_endCode.toInt(), p_pNetReply->property(kEndTextProperty).toString());
    else
        p_pReply->SetResult(p_pNetReply, p_baBody);
}

void RestApiManager::requestFinished(QNetworkReply *p_pReply)
{
    if (!p_pReply)
        return;
    // Deferred, because this runs inside a signal of the network reply and its properties are
    // still read below.
    p_pReply->deleteLater();
    const QByteArray l_body = takeBody(p_pReply);
    // Read after takeBody(), which may itself mark the reply as too large.
    const bool l_boEnded = p_pReply->property(kEndCodeProperty).isValid();

    const QVariant l_sequence = p_pReply->property(kReplyProperty);
    if (!l_sequence.isValid()) {
        // The token request.
        if (l_boEnded || p_pReply->error() != QNetworkReply::NoError) {
            m_sToken.clear();
            if (!m_reloginQueue.isEmpty()) {
                // The waiting request gets the login's own error, as its caller knows nothing of
                // the login.
                const QPointer<RestApiReply> l_pReply = m_reloginQueue.takeFirst();
                if (l_pReply)
                    finish(l_pReply, p_pReply, l_body);
            }
            // Nothing else will close it on this path.
            closeWaiting();
            return;
        }
        // A body that is no JSON object, or whose "token" is not a string, gives an empty text
        // here, which isUsableToken() refuses.
        const QString l_sToken =
            JsonGuard::parse(l_body).object().value(QStringLiteral("token")).toString();
        if (!isUsableToken(l_sToken)) {
            // Going on without a token would only loop through logins.
            m_sToken.clear();
            if (!m_reloginQueue.isEmpty()) {
                const QPointer<RestApiReply> l_pReply = m_reloginQueue.takeFirst();
                if (l_pReply)
                    l_pReply->SetError(QNetworkReply::ProtocolFailure,
                                       tr("The backend's login reply holds no token"));
            }
            closeWaiting();
            return;
        }
        m_sToken = l_sToken;
        RestApiReply *l_pDump = request(RestGet, QStringLiteral("dump"), nullptr, true);
        if (l_pDump) {
            // A freshly issued token that is refused again is not retried.
            l_pDump->m_iRelogins = 1;
            connect(l_pDump, &RestApiReply::Finished, this, &RestApiManager::tokenInfo);
        }
        // The spinner is left open here; the dump reply closes it when it passes through this
        // method.
        return;
    }

    const auto l_it = m_pendingReplies.find(l_sequence.toUInt());
    if (l_it != m_pendingReplies.end()) {
        // Copied out and erased before finish(), whose receivers may start new requests and so
        // change the table while the iterator is still in use.
        const QPointer<RestApiReply> l_pReply = l_it.value();
        m_pendingReplies.erase(l_it);
        if (l_pReply) {
            // On the first 401 the counter goes from 0 to 1 and the reply is queued for a new
            // login. A second 401 finds 1 and is delivered as an error, so a reply cannot loop
            // through logins.
            if (!l_boEnded && p_pReply->error() == QNetworkReply::AuthenticationRequiredError
                && l_pReply->m_iRelogins == 0) {
                ++l_pReply->m_iRelogins;
                m_reloginQueue.append(l_pReply);
                login();
            } else {
                finish(l_pReply, p_pReply, l_body);
            }
        }
    }
    closeWaiting();
}

// Has to run as a slot of the dump reply's Finished signal, since sender() is how it gets that
// reply.
void RestApiManager::tokenInfo()
{
    auto *l_pReply = qobject_cast<RestApiReply *>(sender());
    if (l_pReply) {
        // If the dump failed, the previous token object stays in place.
        if (l_pReply->GetErrorCode() == 0) {
            RestApiToken *l_pOld = m_pToken;
            m_pToken = new RestApiToken(l_pReply->GetJson());
            // Callers may still be reading the old one in this turn.
            if (l_pOld)
                l_pOld->deleteLater();
        }
        // The dump request was started internally, so its reply is disposed of here.
        l_pReply->deleteLater();
    }
    m_boLoginRunning = false;
    // A queued reply is repeated only with a token in hand; without one resend() would start
    // another login.
    if (!m_reloginQueue.isEmpty() && !m_sToken.isEmpty()) {
        const QPointer<RestApiReply> l_pNext = m_reloginQueue.takeFirst();
        if (l_pNext)
            resend(l_pNext);
    }
}

// Without the policy's slash rule the caller must supply the trailing slash, as request() and
// login() join the path directly.
void RestApiManager::setBaseUrl(QString p_sUrl)
{
    if (m_policy.boSlashBaseUrl && !p_sUrl.endsWith(QLatin1Char('/')))
        p_sUrl += QLatin1Char('/');
    m_sBaseUrl = p_sUrl;
}

void RestApiManager::setUserName(QString p_sUserName)
{
    m_sUserName = p_sUserName;
}

void RestApiManager::setCredentials(QString p_sUserName, QString p_sPassword)
{
    m_sUserName = p_sUserName;
    m_sPassword = p_sPassword;
}

// The function is only stored here and called at login time. An empty one brings the password from
// setCredentials() back into use.
void RestApiManager::setPasswordSource(std::function<QString()> p_source)
{
    m_passwordSource = std::move(p_source);
}

// Holding a token counts as logged in, even before the dump reply has come. A failed login clears
// the token, and the name is then empty.
QString RestApiManager::GetLoggedUser() const
{
    return m_sToken.isEmpty() ? QString() : m_sUserName;
}

// Has an effect only under a policy with a waiting dialog. The parent then owns the manager:
// deleting it deletes the manager, and the destructor resets the shared pointer.
void RestApiManager::SetParent(QObject *p_pParent)
{
    if (!m_policy.boWaitingDialog)
        return;
    setParent(p_pParent);
    if (m_pWaitingDialog)
        m_pWaitingDialog->setParentObject(p_pParent);
}

void RestApiManager::OnRestApiReplyError(QString p_sError)
{
    emit RestApiReplyError(p_sError);
}

// Connected by its name as text, so it must stay a slot with this exact name; the compiler would
// not notice a rename.
void RestApiManager::sessionStart()
{
    emit requestUpdate(1, tr("Connected to remote server"));
}

// Does nothing without a dialog, so callers need not check for one.
void RestApiManager::showWaiting()
{
    if (m_policy.boWaitingDialog && m_pWaitingDialog)
        m_pWaitingDialog->showWaiting();
}

void RestApiManager::closeWaiting()
{
    if (m_policy.boWaitingDialog && m_pWaitingDialog)
        m_pWaitingDialog->closeWaiting();
}
