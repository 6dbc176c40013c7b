/*
 * Accepts clients on a loopback port, collects what they send in m_received and writes back what a
 * test passes in. Connections and bytes are only noticed while the event loop runs; waitFor() runs
 * it, whereas take() and hasClient() just look at the present state.
 */
#include "FakeService.h"

#include "ControlProtocol.h"
#include "SharedSettings.h"

#include <QHostAddress>
#include <QTest>

FakeService::FakeService(QObject *p_pParent)
    : QObject(p_pParent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *next = m_server.nextPendingConnection()) {
            // The newest connection wins; the former socket is deleted once control is back in the
            // event loop.
            if (m_pClient)
                m_pClient->deleteLater();
            m_pClient = next;
            connect(next, &QTcpSocket::readyRead, this,
                    [this, next]() { m_received += next->readAll(); });
        }
    });
}

bool FakeService::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

bool FakeService::listenAsService(const QString &p_sConfigDir)
{
    qputenv("XDG_CONFIG_DIRS", p_sConfigDir.toUtf8());
    qputenv("XDG_CONFIG_HOME", (p_sConfigDir + "/home").toUtf8());
    qputenv("XDG_DATA_HOME", (p_sConfigDir + "/data").toUtf8());
    if (!listen())
        return false;
    auto settings = SharedSettings::open();
    // The port is known only after listen(), which asked for any free one.
    settings->setValue(SharedSettings::kTcpServerPort, port());
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool FakeService::hasClient() const
{
    return m_pClient && m_pClient->state() == QAbstractSocket::ConnectedState;
}

QByteArray FakeService::take()
{
    const QByteArray out = m_received;
    m_received.clear();
    return out;
}

bool FakeService::waitFor(const QByteArray &p_expected, int p_iMs)
{
    // The bytes stay in m_received, so the same text matches again at once until take() clears it.
    return QTest::qWaitFor([&] { return m_received.contains(p_expected); }, p_iMs);
}

void FakeService::sendRaw(const QByteArray &p_bytes)
{
    if (!m_pClient)
        return;
    m_pClient->write(p_bytes);
    m_pClient->flush();
}

QByteArray FakeService::frame(const QString &p_sMessage)
{
    // The end marker is appended as raw bytes, after the UTF-8 conversion of the text.
    return (p_sMessage + ControlProtocol::kMessageEnd).toUtf8() + ControlProtocol::endMarkerBytes();
}

void FakeService::send(const QString &p_sMessage)
{
    sendRaw(frame(p_sMessage));
}

void FakeService::dropClient()
{
    if (m_pClient) {
        m_pClient->abort();
        m_pClient->deleteLater();
        m_pClient = nullptr;
    }
}

void FakeService::close()
{
    // Saved before closing, since serverPort() is 0 once the server no longer listens.
    m_closedPort = m_server.serverPort();
    dropClient();
    m_server.close();
}

bool FakeService::reopen()
{
    return m_server.listen(QHostAddress::LocalHost, m_closedPort);
}
