/*
 * Collects a worker's events and log lines in one list for tests, and finds openvpn child
 * processes through /proc. Both signal handlers append to the same list, so the order of arrival
 * across the two kinds is kept. The query methods filter that list afresh on each call and cut off
 * the two-character prefix. The process search does not depend on the recorder.
 */
#pragma once

#include "VpnClientThread.h"

#include <QDir>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>

#include <unistd.h>

// Records the worker's signals on the test's thread (queued, as the facade
// receives them): events as "E:<text>", log lines as "L:<text>".
class WorkerRecorder : public QObject
{
    Q_OBJECT
public:
    explicit WorkerRecorder(VpnClientThread *p_pWorker)
    {
        // With this as the context object, the connection ends when the recorder is destroyed, so
        // the lambda cannot append to a dead list.
        connect(p_pWorker, &VpnClientThread::OpenvpnEvent, this,
                [this](const QString &p_sText) { entries << QStringLiteral("E:") + p_sText; });
        connect(p_pWorker, &VpnClientThread::OpenvpnLog, this,
                [this](const QString &p_sText) { entries << QStringLiteral("L:") + p_sText; });
    }

    QStringList events() const
    {
        QStringList out;
        for (const QString &e : entries) {
            if (e.startsWith(QLatin1String("E:")))
                out << e.mid(2);
        }
        return out;
    }

    QStringList logs() const
    {
        QStringList out;
        for (const QString &e : entries) {
            if (e.startsWith(QLatin1String("L:")))
                out << e.mid(2);
        }
        return out;
    }

    bool hasEvent(const QString &p_sEvent) const { return entries.contains(QStringLiteral("E:") + p_sEvent); }

    // The tun device openvpn opened, from its log.
    QString tunDevice() const
    {
        // A line with "TUN/TAP device tun0 opened" yields tun0. The first match wins, so a device
        // opened later in the same recording is not the one returned.
        static const QRegularExpression re(QStringLiteral("TUN/TAP device (\\S+) opened"));
        for (const QString &line : logs()) {
            const auto m = re.match(line);
            if (m.hasMatch())
                return m.captured(1);
        }
        return QString();
    }

    QStringList entries;
};

// openvpn children of p_iParent (default: this process).
inline QList<int> openvpnChildren(int p_iParent = ::getpid())
{
    QList<int> out;
    const QString self = QString::number(p_iParent);
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        // A process may end between the listing and this open, and some /proc folders have no stat
        // file; such entries are skipped.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString stat = QString::fromLatin1(f.readAll());
        // pid (comm) state ppid ...
        const int close = stat.lastIndexOf(QLatin1Char(')'));
        // The name may itself hold parentheses or spaces, so the last closing one ends it. "812
        // (openvpn) S 640" gives the name openvpn and the rest S, 640, which puts the parent at
        // index 1.
        const QString comm = stat.mid(stat.indexOf(QLatin1Char('(')) + 1, close - stat.indexOf(QLatin1Char('(')) - 1);
        const QStringList rest = stat.mid(close + 2).split(QLatin1Char(' '));
        if (comm == QLatin1String("openvpn") && rest.size() > 1 && rest.at(1) == self)
            out << pid.toInt();
    }
    return out;
}
