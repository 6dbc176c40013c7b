/*
 * Derives the event loop's lateness from the gaps between timer ticks, and reads the process's
 * peak memory from /proc.
 */
#include "LoopProbe.h"

#include <QFile>

LoopProbe::LoopProbe(int p_iIntervalMs, QObject *p_pParent)
    : QObject(p_pParent)
    , m_iIntervalMs(p_iIntervalMs)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(p_iIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this]() { tick(); });
}

void LoopProbe::start()
{
    reset();
    m_timer.start();
}

void LoopProbe::stop()
{
    m_timer.stop();
}

void LoopProbe::reset()
{
    // Clock and m_iLastNs restart together, so the next tick is measured from here.
    m_clock.start();
    m_iLastNs = 0;
    m_dLongestMs = 0;
    m_iTicks = 0;
}

void LoopProbe::tick()
{
    const qint64 l_iNow = m_clock.nsecsElapsed();
    // At a 5 ms interval, ticks 42 ms apart count as 37 ms late. A busy stretch is recorded only
    // once a tick follows it.
    const double l_dLateMs = (l_iNow - m_iLastNs) / 1e6 - m_iIntervalMs;
    m_iLastNs = l_iNow;
    ++m_iTicks;
    if (l_dLateMs > m_dLongestMs)
        m_dLongestMs = l_dLateMs;
}

long peakResidentKiB()
{
    QFile l_status(QStringLiteral("/proc/self/status"));
    if (!l_status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &l_line : l_status.readAll().split('\n')) {
        // "VmHWM:   2048 kB" yields 2048.
        if (l_line.startsWith("VmHWM:"))
            return l_line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}
