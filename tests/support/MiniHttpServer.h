#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <functional>

// A tiny scripted HTTP(S) server on 127.0.0.1 (any free port) for the REST
// client's unit tests: a handler answers each request, and every request is
// recorded as the client sent it. With a certificate and key it speaks TLS.
// A large answer goes out as the connection takes it, a piece at a time,
// the way a real server streams: not encrypted whole before its first byte.
struct MiniRequest
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

struct MiniResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    // When set, the answer waits until this turns true (checked after every
    // request and every 10 ms, at most kHoldLimitMs): a test can order what
    // the client does without relying on the arrival order over parallel
    // connections. Later answers on the same connection wait behind it.
    std::function<bool()> holdUntil = nullptr;
};

class MiniHttpServer : public QTcpServer
{
    Q_OBJECT
public:
    using Handler = std::function<MiniResponse(const MiniRequest &)>;

    explicit MiniHttpServer(Handler p_handler, QObject *p_pParent = nullptr);

    // Listens on a free loopback port; TLS when both files are given.
    bool start(const QString &p_sCertFile = QString(), const QString &p_sKeyFile = QString());
    // "http(s)://127.0.0.1:<port>/api/"
    QString baseUrl() const;

    void setHandler(Handler p_handler) { m_handler = std::move(p_handler); }
    QList<MiniRequest> requests;

    static constexpr int kHoldLimitMs = 5000;
    // How much of an answer waits in a connection's buffers at most.
    static constexpr int kStreamPieceBytes = 256 * 1024;

protected:
    void incomingConnection(qintptr p_handle) override;

private:
    void serve(QTcpSocket *p_pSocket);
    void flushHeld();
    // Queues an answer on its connection and sends what fits.
    void send(QTcpSocket *p_pSocket, const QByteArray &p_baAnswer);
    // Hands the connection the next pieces of its queued answers while its
    // buffers hold less than a piece.
    void pump(QTcpSocket *p_pSocket);

    struct Held
    {
        QPointer<QTcpSocket> pSocket;
        QByteArray baAnswer;
        std::function<bool()> ready;
        QElapsedTimer since;
    };
    QList<Held> m_held;
    QTimer m_holdTimer;

    Handler m_handler;
    QString m_sCertFile;
    QString m_sKeyFile;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    // What each connection still has to send, and how much of it went.
    struct Outgoing
    {
        QByteArray baData;
        int iSent = 0;
    };
    QMap<QTcpSocket *, Outgoing> m_outgoing;
};
