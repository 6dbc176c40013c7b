#include "PppPeersFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>

namespace {
const QString kEntryLinePrefix = QStringLiteral("# entry:");
}

Ras::Entry PppPeersFile::defaultEntry()
{
    Ras::Entry entry;
    entry.type = Ras::EntryTypeVpn;
    entry.vpnStrategy = Ras::VpnStrategyDefault;
    entry.netProtocols = Ras::NetProtocolIp | Ras::NetProtocolIpv6;
    entry.encryptionType = Ras::EncryptionRequire;
    entry.deviceType = QStringLiteral("vpn");
    entry.options = Ras::OptionRemoteDefaultGateway;
    entry.redialCount = 0;
    entry.redialPause = 60;
    return entry;
}

bool PppPeersFile::isValidEntryName(const QString &p_sName)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    return p_sName.size() <= 64 && pattern.match(p_sName).hasMatch();
}

QString PppPeersFile::text(const Ras::Entry &p_entry)
{
    QStringList lines;
    lines << QStringLiteral("# TESSAL PPTP connection entry, written by tessal-client-service.")
          << QStringLiteral("# Each dial adds the server (pty), the user name and the password (passwordfd).")
          << QStringLiteral("%1 type=%2 strategy=%3 protocols=%4 encryption=%5 device=%6 options=%7 "
                            "redial=%8 pause=%9")
                 .arg(kEntryLinePrefix)
                 .arg(p_entry.type)
                 .arg(p_entry.vpnStrategy)
                 .arg(p_entry.netProtocols)
                 .arg(p_entry.encryptionType)
                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(p_entry.deviceType)))
                 .arg(p_entry.options)
                 .arg(p_entry.redialCount)
                 .arg(p_entry.redialPause);
    // /etc/ppp/options asks the peer to authenticate; a PPTP server does not.
    lines << QStringLiteral("noauth") << QStringLiteral("refuse-eap") << QStringLiteral("nobsdcomp")
          << QStringLiteral("nodeflate");
    lines << ((p_entry.options & Ras::OptionRemoteDefaultGateway) ? QStringLiteral("defaultroute")
                                                                  : QStringLiteral("nodefaultroute"));
    if (!(p_entry.netProtocols & Ras::NetProtocolIp))
        lines << QStringLiteral("noip");
    lines << ((p_entry.netProtocols & Ras::NetProtocolIpv6) ? QStringLiteral("+ipv6") : QStringLiteral("noipv6"));
    if (p_entry.encryptionType == Ras::EncryptionNone)
        lines << QStringLiteral("nomppe");
    else if (p_entry.encryptionType != Ras::EncryptionOptional)
        lines << QStringLiteral("require-mppe-128");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool PppPeersFile::parse(const QString &p_sText, Ras::Entry *p_pEntry)
{
    for (const QString &line : p_sText.split(QLatin1Char('\n'))) {
        if (!line.startsWith(kEntryLinePrefix))
            continue;
        Ras::Entry entry;
        for (const QString &field : line.mid(kEntryLinePrefix.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString key = field.section(QLatin1Char('='), 0, 0);
            const QString value = field.section(QLatin1Char('='), 1);
            const quint32 number = value.toUInt();
            if (key == QLatin1String("type"))
                entry.type = number;
            else if (key == QLatin1String("strategy"))
                entry.vpnStrategy = number;
            else if (key == QLatin1String("protocols"))
                entry.netProtocols = number;
            else if (key == QLatin1String("encryption"))
                entry.encryptionType = number;
            else if (key == QLatin1String("device"))
                entry.deviceType = QUrl::fromPercentEncoding(value.toLatin1());
            else if (key == QLatin1String("options"))
                entry.options = number;
            else if (key == QLatin1String("redial"))
                entry.redialCount = number;
            else if (key == QLatin1String("pause"))
                entry.redialPause = number;
        }
        if (p_pEntry)
            *p_pEntry = entry;
        return true;
    }
    return false;
}

bool PppPeersFile::write(const QString &p_sPath, const Ras::Entry &p_entry)
{
    QSaveFile file(p_sPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text(p_entry).toUtf8());
    // Holds no secret, but only root's pppd needs to read it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    return file.commit();
}

bool PppPeersFile::read(const QString &p_sPath, Ras::Entry *p_pEntry)
{
    QFile file(p_sPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return parse(QString::fromUtf8(file.read(64 * 1024)), p_pEntry);
}
