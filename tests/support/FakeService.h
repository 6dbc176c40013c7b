#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A scripted stand-in for the service's text control server on a free
// loopback port: records every byte the client sends and sends back
// whatever bytes a test gives it. It keeps one client, as the service does.
class FakeService : public QObject
{
    Q_OBJECT
public:
    explicit FakeService(QObject *p_pParent = nullptr);

    bool listen();
    // Points this process's settings at p_sConfigDir (XDG folders), listens
    // and records the port as the service's tcp_server_port there.
    bool listenAsService(const QString &p_sConfigDir);
    quint16 port() const { return m_server.serverPort(); }
    bool hasClient() const;
    // The service's end of the client's link; null without a client.
    QTcpSocket *clientSocket() const { return m_pClient; }

    // Everything received since the last take, and forgets it.
    QByteArray take();
    QByteArray received() const { return m_received; }
    // Waits until the received bytes hold p_expected, up to p_iMs.
    bool waitFor(const QByteArray &p_expected, int p_iMs = 3000);

    // Sends the text as it is.
    void sendRaw(const QByteArray &p_bytes);
    // Sends one message with the service's framing ("\n\r" + end marker).
    void send(const QString &p_sMessage);
    static QByteArray frame(const QString &p_sMessage);

    void dropClient();
    void close();
    // Listens again on the port it had before close(), so a client that
    // reads the port from the settings finds it again.
    bool reopen();

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_pClient;
    QByteArray m_received;
    quint16 m_closedPort = 0;
};
