#pragma once

// The real service program in a temporary prefix (<prefix>/bin), with its
// own shared settings, runtime folder and free loopback ports, and a raw
// client of its text control protocol.
#include "Fixtures.h"
#include "OtherUser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>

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

    // A local user in the group "tessal" that exists for the service only:
    // the service runs in a mount namespace of its own whose /etc/passwd and
    // /etc/group hold the user and the group, so the machine's accounts stay
    // as they are. Call before start(); the member's uid and gid are unused
    // on the machine.
    OtherUser::Identity addMember()
    {
        auto freeId = [](bool p_boUser, uint p_uiFrom) {
            uint id = p_uiFrom;
            while (p_boUser ? ::getpwuid(id) != nullptr : ::getgrgid(id) != nullptr)
                ++id;
            return id;
        };
        OtherUser::Identity member;
        member.uid = freeId(true, 61000);
        member.gid = freeId(false, 61000);
        const gid_t existing = ::getgrnam("tessal") ? ::getgrnam("tessal")->gr_gid : gid_t(-1);
        const gid_t tessal = existing != gid_t(-1) ? existing : freeId(false, member.gid + 1);
        member.groups = {tessal};

        QByteArray passwd = fileText(QStringLiteral("/etc/passwd"));
        passwd += "tessal-member:x:" + QByteArray::number(member.uid) + ':' + QByteArray::number(member.gid)
            + "::/nonexistent:/usr/sbin/nologin\n";
        QByteArray group;
        for (const QByteArray &line : fileText(QStringLiteral("/etc/group")).split('\n')) {
            if (line.isEmpty())
                continue;
            group += line;
            if (line.startsWith("tessal:"))
                group += line.endsWith(':') ? "tessal-member" : ",tessal-member";
            group += '\n';
        }
        group += "tessal-member:x:" + QByteArray::number(member.gid) + ":\n";
        if (existing == gid_t(-1))
            group += "tessal:x:" + QByteArray::number(tessal) + ":tessal-member\n";
        writeFile(path(QStringLiteral("passwd")), passwd);
        writeFile(path(QStringLiteral("group")), group);
        m_boMember = true;
        return member;
    }
    // An environment variable for the service only.
    void setEnv(const QString &p_sName, const QString &p_sValue) { m_env.insert(p_sName, p_sValue); }
    // The service's limit of open files (as `ulimit -n`).
    void setFileLimit(int p_iFiles) { m_iFileLimit = p_iFiles; }

    bool start()
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("etc")));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home")));
        e.insert(QStringLiteral("TESSAL_RUNTIME_DIR"), path(QStringLiteral("run")));
        // The PPTP dialer's entry goes here, not into /etc/ppp/peers.
        e.insert(QStringLiteral("TESSAL_PPP_PEERS_DIR"), path(QStringLiteral("peers")));
        for (auto it = m_env.cbegin(); it != m_env.cend(); ++it)
            e.insert(it.key(), it.value());
        m_proc.setProcessEnvironment(e);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.setStandardOutputFile(path(QStringLiteral("service.out")));
        const QString exe = path(QStringLiteral("bin/tessal-client-service"));
        if (!m_boMember && m_iFileLimit <= 0) {
            m_proc.start(exe, {QStringLiteral("-e")});
        } else {
            // The shell execs the service, so the process started is the
            // service itself and is stopped by its PID.
            QString script;
            if (m_iFileLimit > 0)
                script += QStringLiteral("ulimit -n %1 && ").arg(m_iFileLimit);
            if (m_boMember)
                script += QStringLiteral("mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/group && ");
            script += QStringLiteral("exec \"$3\" -e");
            m_proc.start(QStringLiteral("/usr/bin/unshare"),
                         {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                          QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script,
                          QStringLiteral("sh"), path(QStringLiteral("passwd")), path(QStringLiteral("group")), exe});
        }
        // Up once it listens; when it is not, the warning says what it did
        // and wrote, before the test's time-out.
        const int ms = Fixtures::bound(20000);
        if (m_proc.waitForStarted(ms)
            && QTest::qWaitFor([this] { return logText().contains("TCP server start!"); }, ms))
            return true;
        qWarning().noquote() << QStringLiteral("the service did not start listening within %1 ms: %2\n%3")
                                    .arg(ms)
                                    .arg(Fixtures::describe(m_proc), QString::fromLocal8Bit(Fixtures::tail(logText())));
        return false;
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
    static QByteArray fileText(const QString &p_sPath)
    {
        QFile f(p_sPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString &p_sPath, const QByteArray &p_baText)
    {
        QFile f(p_sPath);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(p_baText);
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }

    QTemporaryDir m_dir;
    QProcess m_proc;
    QMap<QString, QString> m_env;
    bool m_boMember = false;
    int m_iFileLimit = 0;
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
