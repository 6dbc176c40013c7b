/*
 * Answers HTTP requests through a handler, on plain or TLS sockets, driven by Qt signals. serve()
 * gathers bytes per socket, cuts out whole requests and puts each finished answer into one list of
 * held answers. flushHeld() releases those that are due, and send() and pump() feed them to the
 * socket as its buffers drain. start() sets the certificate paths before listening, because they
 * decide how a connection is set up.
 */
#include "MiniHttpServer.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace {

QByteArray reason(int p_iStatus)
{
    switch (p_iStatus) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

MiniHttpServer::MiniHttpServer(Handler p_handler, QObject *p_pParent)
    : QTcpServer(p_pParent)
    , m_handler(std::move(p_handler))
{
    m_holdTimer.setInterval(10);
    connect(&m_holdTimer, &QTimer::timeout, this, &MiniHttpServer::flushHeld);
}

void MiniHttpServer::flushHeld()
{
    QList<QTcpSocket *> l_blocked;
    for (auto l_it = m_held.begin(); l_it != m_held.end();) {
        // The QPointer is null once the socket was deleted, so the answer has no receiver left.
        if (!l_it->pSocket) {
            l_it = m_held.erase(l_it);
            continue;
        }
        // The condition is asked on every pass, even while an earlier answer on the same socket
        // still blocks this one.
        const bool l_boDue = !l_it->ready || l_it->ready() || l_it->since.elapsed() > kHoldLimitMs;
        // HTTP/1.1 answers must keep the order of their requests. With A waiting and B ready on
        // one socket, A enters the socket in the list and B stays behind it, while C on another
        // socket still goes out.
        if (l_blocked.contains(l_it->pSocket) || !l_boDue) {
            l_blocked << l_it->pSocket;
            ++l_it;
            continue;
        }
        send(l_it->pSocket, l_it->baAnswer);
        l_it = m_held.erase(l_it);
    }
    if (m_held.isEmpty())
        m_holdTimer.stop();
}

void MiniHttpServer::send(QTcpSocket *p_pSocket, const QByteArray &p_baAnswer)
{
    Outgoing &l_out = m_outgoing[p_pSocket];
    // Bytes already handed over are cut off first, so the count restarts at 0: 300 bytes with 200
    // sent, plus a new answer of 50, leave 150.
    l_out.baData = l_out.baData.mid(l_out.iSent) + p_baAnswer;
    l_out.iSent = 0;
    pump(p_pSocket);
}

void MiniHttpServer::pump(QTcpSocket *p_pSocket)
{
    // bytesWritten also arrives after the last piece, when the entry is gone; find() does not
    // create an empty one as operator[] would.
    const auto l_it = m_outgoing.find(p_pSocket);
    if (l_it == m_outgoing.end())
        return;
    auto *l_pSsl = qobject_cast<QSslSocket *>(p_pSocket);
    // On TLS, bytes leave bytesToWrite() once encrypted, so those still waiting for the network
    // are counted as well.
    auto buffered = [p_pSocket, l_pSsl]() {
        return p_pSocket->bytesToWrite() + (l_pSsl ? l_pSsl->encryptedBytesToWrite() : 0);
    };
    while (l_it->iSent < l_it->baData.size() && buffered() < kStreamPieceBytes) {
        // 600 KiB go out as pieces of 256, 256 and 88 KiB, each written only when the buffers hold
        // less than 256 KiB.
        const int l_iPiece = qMin(kStreamPieceBytes, l_it->baData.size() - l_it->iSent);
        p_pSocket->write(l_it->baData.constData() + l_it->iSent, l_iPiece);
        l_it->iSent += l_iPiece;
    }
    if (l_it->iSent >= l_it->baData.size())
        m_outgoing.erase(l_it);
}

bool MiniHttpServer::start(const QString &p_sCertFile, const QString &p_sKeyFile)
{
    m_sCertFile = p_sCertFile;
    m_sKeyFile = p_sKeyFile;
    return listen(QHostAddress::LocalHost, 0);
}

// Needs a successful start() first, since serverPort() is 0 while the server does not listen.
QString MiniHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2/api/")
        .arg(m_sCertFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
        .arg(serverPort());
}

void MiniHttpServer::incomingConnection(qintptr p_handle)
{
    QTcpSocket *l_pSocket = nullptr;
    if (m_sCertFile.isEmpty()) {
        l_pSocket = new QTcpSocket(this);
        l_pSocket->setSocketDescriptor(p_handle);
    } else {
        auto *l_pSsl = new QSslSocket(this);
        l_pSsl->setSocketDescriptor(p_handle);
        l_pSsl->setLocalCertificate(QSslCertificate::fromPath(m_sCertFile).value(0));
        QFile l_keyFile(m_sKeyFile);
        l_keyFile.open(QIODevice::ReadOnly);
        // QSslKey must be told the algorithm: EC is tried first, and a null key leads to a second
        // try as RSA, after rewinding the file that the first try read to its end.
        l_pSsl->setPrivateKey(QSslKey(l_keyFile.readAll(), QSsl::Ec, QSsl::Pem));
        if (l_pSsl->privateKey().isNull()) {
            l_keyFile.seek(0);
            l_pSsl->setPrivateKey(QSslKey(l_keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
        }
        l_pSsl->startServerEncryption();
        // The encrypted count falls only with this signal, so pump() has to run here too.
        connect(l_pSsl, &QSslSocket::encryptedBytesWritten, this, [this, l_pSsl] { pump(l_pSsl); });
        l_pSocket = l_pSsl;
    }
    connect(l_pSocket, &QTcpSocket::readyRead, this, [this, l_pSocket] { serve(l_pSocket); });
    connect(l_pSocket, &QTcpSocket::bytesWritten, this, [this, l_pSocket] { pump(l_pSocket); });
    connect(l_pSocket, &QTcpSocket::disconnected, this, [this, l_pSocket] {
        // Both maps are keyed by the raw pointer, and a later socket could get the same address.
        m_buffers.remove(l_pSocket);
        m_outgoing.remove(l_pSocket);
        l_pSocket->deleteLater();
    });
}

void MiniHttpServer::serve(QTcpSocket *p_pSocket)
{
    QByteArray &l_buffer = m_buffers[p_pSocket];
    l_buffer += p_pSocket->readAll();
    // TCP may split or join requests: an incomplete one stays in the buffer for the next
    // readyRead, and several whole ones are served in turn.
    for (;;) {
        const int l_iHeaderEnd = l_buffer.indexOf("\r\n\r\n");
        if (l_iHeaderEnd < 0)
            return;
        const QList<QByteArray> l_lines = l_buffer.left(l_iHeaderEnd).split('\n');
        MiniRequest l_request;
        const QList<QByteArray> l_first = l_lines.value(0).trimmed().split(' ');
        l_request.method = l_first.value(0);
        l_request.path = l_first.value(1);
        for (int l_i = 1; l_i < l_lines.size(); ++l_i) {
            const int l_iColon = l_lines[l_i].indexOf(':');
            if (l_iColon > 0)
                l_request.headers.insert(l_lines[l_i].left(l_iColon).trimmed().toLower(),
                                         l_lines[l_i].mid(l_iColon + 1).trimmed());
        }
        // A missing or unreadable length counts as 0, which means no body.
        const int l_iLength = l_request.headers.value("content-length", "0").toInt();
        // The 4 is the blank line's "\r\n\r\n": with the header end at 100 and a length of 20, 124
        // bytes must be there.
        if (l_buffer.size() < l_iHeaderEnd + 4 + l_iLength)
            return;
        l_request.body = l_buffer.mid(l_iHeaderEnd + 4, l_iLength);
        l_buffer.remove(0, l_iHeaderEnd + 4 + l_iLength);
        requests.append(l_request);

        const MiniResponse l_response = m_handler(l_request);
        QByteArray l_out = "HTTP/1.1 " + QByteArray::number(l_response.status) + ' '
            + reason(l_response.status) + "\r\n";
        if (l_response.status == 401)
            l_out += "WWW-Authenticate: Basic realm=\"tessal\"\r\n";
        l_out += "Content-Type: " + l_response.contentType + "\r\n";
        l_out += "Content-Length: " + QByteArray::number(l_response.body.size()) + "\r\n\r\n";
        l_out += l_response.body;
        Held l_held{p_pSocket, l_out, l_response.holdUntil, QElapsedTimer()};
        l_held.since.start();
        // Answers without a condition pass through the list too, or they could overtake a held
        // one.
        m_held.append(l_held);
        m_holdTimer.start();
        // A request may be what a held answer waits for.
        flushHeld();
    }
}
