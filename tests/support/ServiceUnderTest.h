#pragma once

// The real service program in a temporary prefix (<prefix>/bin), with its
// own shared settings, runtime folder and free loopback ports, and a raw
// client of its text control protocol.
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

inline const QByteArray kEnd = QByteArray("\n\r\xC2\xB0<END>\xC2\xB0");

class ServiceUnderTest
{
public:
    ServiceUnderTest()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
        QDir(m_dir.path()).mkpath(QStringLiteral("etc/Kervale"));
        QFile::copy(qEnvironmentVariable("TESSAL_SERVICE_BIN"), path("bin/tessal-client-service"));
        m_uiTcpPort = freePort();
        m_uiHttpPort = freePort();
        writeSettings(QStringLiteral("[General]\ntcp_server_port=%1\nhttp_api_port=%2\n")
                          .arg(m_uiTcpPort)
                          .arg(m_uiHttpPort)
                          .toUtf8());
    }
    ~ServiceUnderTest() { stop(); }

    static quint16 freePort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

    QString path(const QString &p_sRel) const { return m_dir.filePath(p_sRel); }
    quint16 tcpPort() const { return m_uiTcpPort; }
    quint16 httpPort() const { return m_uiHttpPort; }
    qint64 pid() const { return m_proc.processId(); }
    QString settingsFile() const { return path(QStringLiteral("etc/Kervale/tessal_sys.ini")); }

    void writeSettings(const QByteArray &p_baIni) const
    {
        QFile f(settingsFile());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(p_baIni);
    }
    // The settings file as the service wrote it.
    QVariant setting(const QString &p_sKey) const
    {
        return QSettings(settingsFile(), QSettings::IniFormat).value(p_sKey);
    }
    void setSetting(const QString &p_sKey, const QVariant &p_value) const
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        s.setValue(p_sKey, p_value);
    }

    // Puts an executable script into bin/ beside the service.
    void installTool(const QString &p_sName, const QByteArray &p_baScript) const
    {
        QFile f(path(QStringLiteral("bin/") + p_sName));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(p_baScript);
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool start()
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("etc")));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home")));
        e.insert(QStringLiteral("TESSAL_RUNTIME_DIR"), path(QStringLiteral("run")));
        // The PPTP dialer's entry goes here, not into /etc/ppp/peers.
        e.insert(QStringLiteral("TESSAL_PPP_PEERS_DIR"), path(QStringLiteral("peers")));
        m_proc.setProcessEnvironment(e);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.setStandardOutputFile(path(QStringLiteral("service.out")));
        m_proc.start(path(QStringLiteral("bin/tessal-client-service")), {QStringLiteral("-e")});
        if (!m_proc.waitForStarted(5000))
            return false;
        return QTest::qWaitFor([this] { return logText().contains("TCP server start!"); }, 10000);
    }

    void stop() { Fixtures::stop(m_proc, 5000); }
    bool running() const { return m_proc.state() == QProcess::Running; }

    // Every log file of the service, in order.
    QByteArray logFileText() const
    {
        QByteArray all;
        const QDir logs(path(QStringLiteral("logs")));
        for (const QString &f : logs.entryList(QDir::Files, QDir::Name)) {
            QFile file(logs.filePath(f));
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

    // Every log file of the service plus what it wrote to stdout/stderr.
    QByteArray logText() const
    {
        QByteArray all = logFileText();
        QFile out(path(QStringLiteral("service.out")));
        if (out.open(QIODevice::ReadOnly))
            all += out.readAll();
        return all;
    }

    // A client connection; null when it cannot connect.
    std::unique_ptr<QTcpSocket> connectClient() const
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_uiTcpPort);
        if (!socket->waitForConnected(3000))
            return nullptr;
        return socket;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    quint16 m_uiTcpPort = 0;
    quint16 m_uiHttpPort = 0;
};

// Reads until p_iMessages end markers arrived or p_iTimeoutMs passed.
inline QByteArray readMessages(QTcpSocket *p_pSocket, int p_iMessages, int p_iTimeoutMs = 5000)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (got.count(kEnd) < p_iMessages && timer.elapsed() < p_iTimeoutMs) {
        if (p_pSocket->bytesAvailable() || p_pSocket->waitForReadyRead(50))
            got += p_pSocket->readAll();
        if (p_pSocket->state() != QAbstractSocket::ConnectedState) {
            got += p_pSocket->readAll();
            break;
        }
    }
    return got;
}

// True when the server closed the connection within p_iTimeoutMs; whatever
// arrived meanwhile goes to *p_pData.
inline bool waitForClose(QTcpSocket *p_pSocket, QByteArray *p_pData, int p_iTimeoutMs = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < p_iTimeoutMs) {
        if (p_pSocket->state() == QAbstractSocket::UnconnectedState)
            break;
        if (p_pSocket->waitForReadyRead(50))
            *p_pData += p_pSocket->readAll();
    }
    *p_pData += p_pSocket->readAll();
    return p_pSocket->state() == QAbstractSocket::UnconnectedState;
}
