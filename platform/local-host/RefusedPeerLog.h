#pragma once

#include <QElapsedTimer>
#include <QHash>

// Decides whether a refused connection is worth a log line. A local user who
// is not allowed to drive the service could otherwise write two lines per
// connection attempt and rotate every earlier log file away in minutes: each
// uid is logged at most once per interval, and how many attempts were not
// logged is told with the next line.
class RefusedPeerLog final
{
public:
    explicit RefusedPeerLog(qint64 p_iIntervalMs = kDefaultIntervalMs);

    // True when a refusal of p_lUid should be logged now; p_piSuppressed (when
    // given) receives the number of refusals of that uid not logged since the
    // last logged one.
    bool shouldLog(long p_lUid, int *p_piSuppressed = nullptr);

    static constexpr qint64 kDefaultIntervalMs = 60 * 1000;
    // uids remembered at most; beyond that the oldest knowledge is dropped.
    static constexpr int kMaxUids = 1024;

private:
    struct Entry
    {
        qint64 loggedAtMs = 0;
        int suppressed = 0;
    };

    qint64 m_iIntervalMs;
    QElapsedTimer m_clock;
    QHash<long, Entry> m_entries;
};
