#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Measures how long the event loop was kept busy: a precise timer fires
// every few milliseconds and records how much later than due it came. The
// longest lateness is the longest time nothing else could run (a click, a
// repaint) within the tick.
class LoopProbe final : public QObject
{
public:
    explicit LoopProbe(int p_iIntervalMs = 5, QObject *p_pParent = nullptr);

    void start();
    void stop();
    // Forgets what was recorded, keeps running.
    void reset();
    double longestMs() const { return m_dLongestMs; }
    int ticks() const { return m_iTicks; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_iLastNs = 0;
    int m_iIntervalMs;
    double m_dLongestMs = 0;
    int m_iTicks = 0;
};

// The peak resident memory of this process in KiB (VmHWM: unlike
// getrusage's figure it is not carried over exec from a parent).
long peakResidentKiB();
