#pragma once

// Test helper around tests/fixtures/openvpn-server.sh: starts the openvpn
// server in a namespace of its own and stops it again when it goes out of
// scope. Needs TESSAL_SOURCE_DIR (set by CTest).
//
//   OpenvpnServerFixture server;
//   if (!OpenvpnServerFixture::canRun(&why)) QSKIP(qPrintable(why));
//   QVERIFY2(server.start(stateDir), qPrintable(server.error()));
//   server.value("OVPN_REMOTE"); server.clientProfile();

#include "EnvFile.h"
#include "Fixtures.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>

#include <unistd.h>

class OpenvpnServerFixture
{
public:
    OpenvpnServerFixture() = default;
    ~OpenvpnServerFixture() { stop(); }
    OpenvpnServerFixture(const OpenvpnServerFixture &) = delete;
    OpenvpnServerFixture &operator=(const OpenvpnServerFixture &) = delete;

    // Root, openvpn and the fixture script are needed; p_psWhy says what is missing.
    static bool canRun(QString *p_psWhy)
    {
        QString why;
        if (::geteuid() != 0)
            why = QStringLiteral("needs root for network namespaces and tun devices");
        else if (!QFile::exists(QStringLiteral("/usr/sbin/openvpn")))
            why = QStringLiteral("openvpn is not installed");
        else if (!QFile::exists(QStringLiteral("/dev/net/tun")))
            why = QStringLiteral("no /dev/net/tun");
        else if (script().isEmpty())
            why = QStringLiteral("TESSAL_SOURCE_DIR is not set");
        if (p_psWhy)
            *p_psWhy = why;
        return why.isEmpty();
    }

    static QString script() { return Fixtures::path(QStringLiteral("openvpn-server.sh")); }

    bool start(const QString &p_sStateDir)
    {
        m_sStateDir = p_sStateDir;
        QProcess p;
        p.start(QStringLiteral("bash"), {script(), QStringLiteral("start"), p_sStateDir});
        const int ms = Fixtures::bound(60000);
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished(5000);
            m_sError = QStringLiteral("the openvpn server did not start within %1 ms: %2").arg(ms).arg(Fixtures::describe(p));
            return false;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_sError = QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
        m_Env = EnvFile::parse(p.readAllStandardOutput());
        m_boRunning = true;
        return m_Env.contains(QStringLiteral("OVPN_REMOTE"));
    }

    bool stop()
    {
        if (!m_boRunning)
            return true;
        m_boRunning = false;
        return Fixtures::run(QStringLiteral("bash"), {script(), QStringLiteral("stop"), m_sStateDir}, 30000);
    }

    QString value(const QString &p_sKey) const { return m_Env.value(p_sKey); }
    const QMap<QString, QString> &env() const { return m_Env; }
    QString error() const { return m_sError; }

    // A client profile with inline certificates of p_sClient (made on demand).
    QString clientProfile(const QString &p_sClient = QStringLiteral("client")) const
    {
        QProcess p;
        p.start(QStringLiteral("bash"),
                {Fixtures::path(QStringLiteral("openvpn/client-profile.sh")), m_sStateDir, p_sClient});
        if (!p.waitForFinished(Fixtures::bound(30000))) {
            p.kill();
            p.waitForFinished(5000);
            qWarning().noquote() << "no client profile:" << Fixtures::describe(p);
            return QString();
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Key material a client could have learnt from p_baText: an 8-byte
    // piece of the server's tls-crypt key in hex, however grouped, or a line
    // in which openvpn prints a session key. Empty when there is none.
    QByteArray keyMaterialIn(const QByteArray &p_baText) const
    {
        QFile keyFile(value(QStringLiteral("OVPN_PKI")) + QStringLiteral("/tls-crypt.key"));
        if (!keyFile.open(QIODevice::ReadOnly))
            return "no tls-crypt key";
        QByteArray key;
        const QRegularExpression keyLine(QStringLiteral("^[0-9a-f]{32}$"));
        for (const QByteArray &line : keyFile.readAll().split('\n')) {
            if (keyLine.match(QString::fromLatin1(line)).hasMatch())
                key += line;
        }
        if (key.size() != 512)
            return "tls-crypt key not read";
        QByteArray hex;
        for (const char c : p_baText) {
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
                hex += c;
        }
        for (int at = 0; at + 16 <= key.size(); at += 8) {
            if (hex.contains(key.mid(at, 16)))
                return "tls-crypt key bytes " + key.mid(at, 16);
        }
        for (const char *form : {"CIPHER KEY:", "HMAC KEY:", "Master Encrypt (", "Master Decrypt ("}) {
            if (p_baText.contains(form))
                return form;
        }
        return QByteArray();
    }

    // Adds a "user:password" line to the server's user list (read per login).
    bool addUser(const QString &p_sUser, const QString &p_sPassword) const
    {
        QFile f(m_sStateDir + QStringLiteral("/users"));
        if (!f.open(QIODevice::Append))
            return false;
        return f.write((p_sUser + QLatin1Char(':') + p_sPassword + QLatin1Char('\n')).toUtf8()) > 0;
    }

    // The device of the route to an address ("ip -o route get"), empty if none.
    static QString routeDevice(const QString &p_sAddress)
    {
        QProcess ip;
        ip.start(QStringLiteral("ip"), {QStringLiteral("-o"), QStringLiteral("route"), QStringLiteral("get"), p_sAddress});
        if (!ip.waitForFinished(5000) || ip.exitCode() != 0)
            return QString();
        const QStringList words = QString::fromUtf8(ip.readAllStandardOutput()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const int at = words.indexOf(QStringLiteral("dev"));
        return at >= 0 ? words.value(at + 1) : QString();
    }

    // One ping to an address behind the tunnel (default: the pushed target),
    // sent only while the route to it leads into a tun device: without the
    // tunnel that address would be looked for on the machine's real network.
    bool pingThroughTunnel(const QString &p_sAddress = QString()) const
    {
        const QString target = p_sAddress.isEmpty() ? value(QStringLiteral("OVPN_PUSHED_TARGET")) : p_sAddress;
        const QString device = routeDevice(target);
        if (!device.startsWith(QLatin1String("tun")))
            return false;
        return QProcess::execute(QStringLiteral("ping"),
                                 {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("2"),
                                  QStringLiteral("-I"), device, target})
            == 0;
    }

    // The pushed route left with the tunnel (nothing is sent to find out).
    bool tunnelRouteGone() const
    {
        return !routeDevice(value(QStringLiteral("OVPN_PUSHED_TARGET"))).startsWith(QLatin1String("tun"));
    }

private:
    QString m_sStateDir;
    QMap<QString, QString> m_Env;
    QString m_sError;
    bool m_boRunning = false;
};
