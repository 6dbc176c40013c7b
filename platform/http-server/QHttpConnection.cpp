/*
 * Turns the bytes of one socket into requests and writes the answers back, one exchange at a time.
 * processInput moves data through m_baPending into http_parser, whose callbacks fill ParserState;
 * a complete message pauses the parser, and dispatch emits it as a request and response pair.
 * Ending the response leads to sendResponse, which resumes the parser and the idle timer, or
 * closes. While m_pResponse is set nothing is parsed, which keeps answers in request order. Once
 * m_bClosing is set, input is at most drained.
 */
#include "QHttpConnection.h"

#include "QHttpRequest.h"
#include "QHttpResponse.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

#include <http_parser.h>
#include <climits>
#include <sys/socket.h>

namespace TessalHttp {

namespace {

// Bytes taken from the socket at a time; while a response is outstanding
// nothing is read, so a client that pipelines a lot is held back by TCP.
constexpr qint64 kReadBufferSize = 64 * 1024;
// How long a closing connection may keep sending before it is cut.
constexpr int kLingerMs = 2000;

QByteArray methodEnumName(unsigned int p_uiMethod)
{
    switch (p_uiMethod) {
// http_parser's method map expands this into one case per method. The name is used, not the wire
// string: M-SEARCH gives "HTTP_MSEARCH".
#define TESSAL_HTTP_METHOD_NAME(num, name, string) \
    case num:                                      \
        return QByteArrayLiteral("HTTP_" #name);
        HTTP_METHOD_MAP(TESSAL_HTTP_METHOD_NAME)
#undef TESSAL_HTTP_METHOD_NAME
    }
    return QByteArrayLiteral("HTTP_UNKNOWN");
}

QByteArray reasonPhrase(int p_iStatus)
{
    const char *text = http_status_str(static_cast<enum http_status>(p_iStatus));
    // http_parser answers "<unknown>" for a code it does not list, hence the test for '<'.
    if (!text || text[0] == '<')
        return QByteArrayLiteral("Unknown");
    return QByteArray(text);
}

} // namespace

// The parser and the request being assembled. The callbacks only collect;
// the connection acts on the outcome once http_parser_execute returns.
struct QHttpConnection::ParserState
{
    // A callback that returns non-zero leaves only a general parser error, so the outcome is what
    // tells a 413 from a 400.
    enum class Outcome { None, Complete, TooLarge, BadTarget };

    http_parser parser;
    qint64 maxBodySize = 0;
    QTcpSocket *socket = nullptr;

    QByteArray url;
    QByteArray field;
    QByteArray value;
    bool valueSeen = false;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    QByteArray rawPath;
    QByteArray query;
    bool hasQuery = false;
    bool keepAlive = true;
    Outcome outcome = Outcome::None;

    static http_parser_settings settings;

    // Files the collected field and value under the lower-case name. "Accept: a" followed by
    // "accept: b" ends as one entry "accept" holding "a, b".
    void commitHeader()
    {
        if (field.isEmpty())
            return;
        const QByteArray name = field.toLower();
        const QByteArray trimmed = value.trimmed();
        auto it = headers.find(name);
        if (it == headers.end())
            headers.insert(name, trimmed);
        else
            it.value() += ", " + trimmed;
        field.clear();
        value.clear();
        valueSeen = false;
    }

    static ParserState *of(http_parser *p_pParser) { return static_cast<ParserState *>(p_pParser->data); }

    static int onMessageBegin(http_parser *p_pParser)
    {
        ParserState *s = of(p_pParser);
        s->url.clear();
        s->field.clear();
        s->value.clear();
        s->valueSeen = false;
        s->headers.clear();
        s->body.clear();
        s->rawPath.clear();
        s->query.clear();
        s->hasQuery = false;
        s->outcome = Outcome::None;
        return 0;
    }

    static int onUrl(http_parser *p_pParser, const char *p_pData, size_t p_uiLength)
    {
        of(p_pParser)->url.append(p_pData, static_cast<int>(p_uiLength));
        return 0;
    }

    static int onHeaderField(http_parser *p_pParser, const char *p_pData, size_t p_uiLength)
    {
        ParserState *s = of(p_pParser);
        // Names and values may arrive in pieces. A name piece that follows a value starts the next
        // header, so the previous one is filed first; valueSeen marks this even when the value was
        // empty.
        if (s->valueSeen)
            s->commitHeader();
        s->field.append(p_pData, static_cast<int>(p_uiLength));
        return 0;
    }

    static int onHeaderValue(http_parser *p_pParser, const char *p_pData, size_t p_uiLength)
    {
        ParserState *s = of(p_pParser);
        s->value.append(p_pData, static_cast<int>(p_uiLength));
        s->valueSeen = true;
        return 0;
    }

    static int onHeadersComplete(http_parser *p_pParser)
    {
        ParserState *s = of(p_pParser);
        // No further name follows the last header, so it has to be filed here.
        s->commitHeader();

        http_parser_url parts;
        http_parser_url_init(&parts);
        // A CONNECT target is host:port without a path, which the URL parser must be told. For
        // "/a?b=1" the path becomes "/a" and the query "b=1".
        if (http_parser_parse_url(s->url.constData(), static_cast<size_t>(s->url.size()),
                                  p_pParser->method == HTTP_CONNECT, &parts)
            != 0) {
            s->outcome = Outcome::BadTarget;
            return -1;
        }
        if (parts.field_set & (1 << UF_PATH))
            s->rawPath = s->url.mid(parts.field_data[UF_PATH].off, parts.field_data[UF_PATH].len);
        if (parts.field_set & (1 << UF_QUERY)) {
            s->query = s->url.mid(parts.field_data[UF_QUERY].off, parts.field_data[UF_QUERY].len);
            s->hasQuery = true;
        }

        // content_length is all ones when the request did not give one.
        if (p_pParser->content_length != ULLONG_MAX
            && p_pParser->content_length > static_cast<quint64>(s->maxBodySize)) {
            // Refused on the declared length, before any of the body is stored; a length equal to
            // the limit passes.
            s->outcome = Outcome::TooLarge;
            return -1;
        }
        // Comes after the size check, so a client whose declared body is too large gets the 413
        // instead of an invitation to send it.
        if (s->headers.value("expect").toLower() == "100-continue" && p_pParser->http_minor >= 1)
            s->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        return 0;
    }

    static int onBody(http_parser *p_pParser, const char *p_pData, size_t p_uiLength)
    {
        ParserState *s = of(p_pParser);
        // A chunked body declares no length up front, so the running total is checked too. With a
        // limit of 1000 and 900 stored, a piece of 100 is taken and one of 101 refused.
        if (static_cast<quint64>(s->body.size()) + p_uiLength > static_cast<quint64>(s->maxBodySize)) {
            s->outcome = Outcome::TooLarge;
            return -1;
        }
        s->body.append(p_pData, static_cast<int>(p_uiLength));
        return 0;
    }

    static int onMessageComplete(http_parser *p_pParser)
    {
        ParserState *s = of(p_pParser);
        s->outcome = Outcome::Complete;
        s->keepAlive = http_should_keep_alive(p_pParser) != 0;
        // Nothing more is parsed until this request has been answered.
        http_parser_pause(p_pParser, 1);
        return 0;
    }
};

// One callback table serves all connections, because each callback finds its own state through
// parser.data.
http_parser_settings QHttpConnection::ParserState::settings = [] {
    http_parser_settings s;
    http_parser_settings_init(&s);
    s.on_message_begin = &ParserState::onMessageBegin;
    s.on_url = &ParserState::onUrl;
    s.on_header_field = &ParserState::onHeaderField;
    s.on_header_value = &ParserState::onHeaderValue;
    s.on_headers_complete = &ParserState::onHeadersComplete;
    s.on_body = &ParserState::onBody;
    s.on_message_complete = &ParserState::onMessageComplete;
    return s;
}();

// Makes the socket a child, so it is destroyed with the connection. A disconnect schedules that
// destruction, which also takes a request and response still being answered, as they are children
// too.
QHttpConnection::QHttpConnection(QTcpSocket *p_pSocket, const Settings &p_settings, QObject *p_pParent)
    : QObject(p_pParent)
    , m_pSocket(p_pSocket)
    , m_settings(p_settings)
    , m_pState(std::make_unique<ParserState>())
{
    m_pSocket->setParent(this);
    m_pSocket->setReadBufferSize(kReadBufferSize);
    http_parser_init(&m_pState->parser, HTTP_REQUEST);
    m_pState->parser.data = m_pState.get();
    m_pState->maxBodySize = m_settings.maxBodySize;
    m_pState->socket = m_pSocket;

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QHttpConnection::onTimeout);
    connect(m_pSocket, &QTcpSocket::readyRead, this, &QHttpConnection::onReadyRead);
    connect(m_pSocket, &QTcpSocket::bytesWritten, this, &QHttpConnection::onBytesWritten);
    connect(m_pSocket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    waitForRequest();
    // Data may already be waiting when the connection is taken over.
    QTimer::singleShot(0, this, &QHttpConnection::onReadyRead);
}

QHttpConnection::~QHttpConnection() = default;

void QHttpConnection::onReadyRead()
{
    if (m_bClosing) {
        // Drain what the peer still sends so that closing does not reset the
        // connection before it has read our answer.
        m_pSocket->readAll();
        return;
    }
    processInput();
}

void QHttpConnection::processInput()
{
    // A handler called from dispatch may run an event loop that leads back here. The outer loop
    // carries on afterwards, and the parser is not entered a second time.
    if (m_bProcessing)
        return;
    QPointer<QHttpConnection> guard(this);
    m_bProcessing = true;
    // If one read brings two requests, the first pass consumes only the first; the second stays in
    // m_baPending until the first has been answered.
    while (!m_bClosing && !m_pResponse) {
        if (m_baPending.isEmpty()) {
            m_baPending = m_pSocket->readAll();
            if (m_baPending.isEmpty())
                break;
        }
        requestBegun();
        const size_t parsed = http_parser_execute(&m_pState->parser, &ParserState::settings,
                                                  m_baPending.constData(),
                                                  static_cast<size_t>(m_baPending.size()));
        m_baPending.remove(0, static_cast<int>(parsed));
        const auto error = HTTP_PARSER_ERRNO(&m_pState->parser);

        // Tested before the general error branch, since the parser reports an error here as well
        // and the answer would become 400.
        if (m_pState->outcome == ParserState::Outcome::TooLarge) {
            fail(413);
            break;
        }
        if (error == HPE_PAUSED && m_pState->outcome == ParserState::Outcome::Complete) {
            dispatch();
            // A handler may have deleted the connection, after which no member may be touched.
            if (!guard)
                return;
            continue;
        }
        // A target that could not be parsed ends here too, as its callback stopped the parser.
        if (error != HPE_OK) {
            qDebug() << "HTTP: malformed request from" << m_pSocket->peerAddress().toString()
                     << http_errno_name(error);
            fail(400);
            break;
        }
    }
    m_bProcessing = false;
}

void QHttpConnection::dispatch()
{
    ParserState &s = *m_pState;
    s.outcome = ParserState::Outcome::None;
    m_timer.stop();
    m_bRequestBegun = false;
    // The peer may have gone (or lost its right to talk) since it was
    // accepted: its request is then not carried out.
    const QHttpServer::Peer peer =
        m_settings.peerFilter ? m_settings.peerFilter(m_pSocket) : QHttpServer::Peer{true, -1};
    if (!peer.allowed) {
        // Setting the flag ends the loop in processInput, and deleteLater keeps the object alive
        // until that loop has returned.
        m_bClosing = true;
        m_pSocket->abort();
        deleteLater();
        return;
    }
    // An upgrade (or CONNECT) is answered like any request, then the
    // connection ends: this server speaks no other protocol.
    m_bKeepAlive = s.keepAlive && !s.parser.upgrade;

    auto *request = new QHttpRequest(this);
    request->m_baMethod = http_method_str(static_cast<enum http_method>(s.parser.method));
    request->m_baMethodName = methodEnumName(s.parser.method);
    request->m_baRawPath = s.rawPath;
    request->m_sPath = QUrl::fromPercentEncoding(s.rawPath);
    // A null query means there was none; QHttpRequest::url() relies on this to leave out the '?'.
    request->m_baQuery = s.hasQuery ? s.query : QByteArray();
    request->m_baVersion = QByteArray::number(s.parser.http_major) + '.' + QByteArray::number(s.parser.http_minor);
    request->m_headers = std::move(s.headers);
    request->m_baBody = std::move(s.body);
    request->m_remoteAddress = m_pSocket->peerAddress();
    request->m_uiRemotePort = m_pSocket->peerPort();
    request->m_uiLocalPort = m_pSocket->localPort();
    request->m_iPeerId = peer.id;
    // Moved-from containers have unspecified contents, so they are emptied explicitly.
    s.headers.clear();
    s.body.clear();

    auto *response = new QHttpResponse(this, this);
    // Both must be set before newRequest is emitted: the handler may answer during the emit, and
    // sendResponse ignores a response that is not the current one.
    m_pRequest = request;
    m_pResponse = response;
    m_bHeadRequest = s.parser.method == HTTP_HEAD;

    // An answer given during newRequest only schedules the request's deletion, so end() is
    // normally still emitted. The guard covers a request destroyed in the meantime.
    QPointer<QHttpRequest> requestGuard(request);
    emit newRequest(request, response);
    if (requestGuard)
        emit request->end();
}

void QHttpConnection::sendResponse(QHttpResponse *p_pResponse)
{
    if (p_pResponse != m_pResponse || m_bClosing)
        return;
    const int status = p_pResponse->m_iStatus;
    // HEAD, 1xx, 204 and 304 answers carry no body. A HEAD answer with a 5-byte body still states
    // Content-Length: 5 but sends none of it.
    const bool bodyAllowed = !m_bHeadRequest && status >= 200 && status != 204 && status != 304;

    QByteArray out;
    out.reserve(256 + p_pResponse->m_baBody.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &header : qAsConst(p_pResponse->m_headers))
        out += header.first + ": " + header.second + "\r\n";
    if (status >= 200 && status != 204)
        out += "Content-Length: " + QByteArray::number(p_pResponse->m_baBody.size()) + "\r\n";
    // HTTP/1.1 connections persist by default, while a 1.0 client has to be told that its
    // connection stays open.
    if (!m_bKeepAlive)
        out += "Connection: close\r\n";
    else if (m_pRequest && m_pRequest->m_baVersion == "1.0")
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (bodyAllowed)
        out += p_pResponse->m_baBody;
    m_pSocket->write(out);

    // Deletion is deferred because this runs inside QHttpResponse::end(), which still emits done()
    // afterwards.
    if (m_pRequest)
        m_pRequest->deleteLater();
    p_pResponse->deleteLater();
    m_pRequest = nullptr;
    m_pResponse = nullptr;

    if (!m_bKeepAlive) {
        closeGracefully();
        return;
    }
    // A paused parser consumes nothing, so it must be resumed before processInput runs it again.
    http_parser_pause(&m_pState->parser, 0);
    waitForRequest();
    // Requests that arrived meanwhile are taken up on the next turn of the
    // event loop (or by the loop that is dispatching right now).
    if (!m_bProcessing)
        QTimer::singleShot(0, this, &QHttpConnection::processInput);
}

// Writes its answer directly, as no response object exists when parsing fails or times out. For
// 400, "Bad Request" is 11 bytes and the newline makes the Content-Length 12.
void QHttpConnection::fail(int p_iStatus)
{
    const QByteArray text = reasonPhrase(p_iStatus);
    m_pSocket->write("HTTP/1.1 " + QByteArray::number(p_iStatus) + ' ' + text
                     + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(text.size() + 1)
                     + "\r\nConnection: close\r\n\r\n" + text + '\n');
    closeGracefully();
}

void QHttpConnection::waitForRequest()
{
    m_bRequestBegun = false;
    m_timer.start(m_settings.idleTimeoutMs);
}

// Called for each piece of input, but only the first starts the timer, so a request trickling in
// byte by byte cannot extend its deadline.
void QHttpConnection::requestBegun()
{
    if (m_bRequestBegun)
        return;
    m_bRequestBegun = true;
    m_timer.start(m_settings.requestTimeoutMs);
}

void QHttpConnection::onTimeout()
{
    // The event loop may have been held up: take what has arrived first.
    // A request that began or was answered meanwhile has set the timer
    // anew.
    processInput();
    // The timer is single-shot, so it is active here only if processInput restarted it. More bytes
    // of a request already begun do not, and that request gets the 408.
    if (m_bClosing || m_pResponse || m_timer.isActive())
        return;
    if (m_bRequestBegun) {
        fail(408);
        return;
    }
    closeGracefully();
}

void QHttpConnection::closeGracefully()
{
    if (m_bClosing)
        return;
    m_bClosing = true;
    m_timer.stop();
    m_baPending.clear();
    // Zero lifts the read limit, so the drain is not held back.
    m_pSocket->setReadBufferSize(0);
    m_pSocket->flush();
    // If output is still queued, onBytesWritten shuts the write side once it has gone out.
    if (m_pSocket->bytesToWrite() == 0)
        shutdownWriteSide();
    QTimer::singleShot(kLingerMs, this, [this] {
        m_pSocket->abort();
        deleteLater();
    });
    // Data already buffered may bring no further readyRead, so it is drained now.
    onReadyRead();
}

void QHttpConnection::onBytesWritten()
{
    if (m_bClosing && !m_bWriteShut && m_pSocket->bytesToWrite() == 0)
        shutdownWriteSide();
}

// Half-closes through the native descriptor, as QTcpSocket has no call for it: the peer sees the
// end of the answer while its own data can still be read. If that fails, the ordinary disconnect
// is used.
void QHttpConnection::shutdownWriteSide()
{
    m_bWriteShut = true;
    const qintptr fd = m_pSocket->socketDescriptor();
    if (fd < 0 || ::shutdown(static_cast<int>(fd), SHUT_WR) != 0)
        m_pSocket->disconnectFromHost();
}

} // namespace TessalHttp
