/*
 * Thins out log lines per uid: a refusal within the interval is only counted, and the next one
 * after it is logged and carries that count.
 */
#include "RefusedPeerLog.h"

RefusedPeerLog::RefusedPeerLog(qint64 p_iIntervalMs)
    : m_iIntervalMs(p_iIntervalMs)
{
    m_clock.start();
}

bool RefusedPeerLog::shouldLog(long p_lUid, int *p_piSuppressed)
{
    const qint64 now = m_clock.elapsed();
    auto it = m_entries.find(p_lUid);
    // With 60000 ms, refusals at 0, 10, 20 and 60 s give true, false, false, then true with a
    // count of 2.
    if (it != m_entries.end() && now - it->loggedAtMs < m_iIntervalMs) {
        ++it->suppressed;
        return false;
    }
    if (it == m_entries.end()) {
        // Many uids (or a forged table) must not grow the memory either.
        if (m_entries.size() >= kMaxUids)
            m_entries.clear();
        it = m_entries.insert(p_lUid, Entry());
    }
    if (p_piSuppressed)
        *p_piSuppressed = it->suppressed;
    it->loggedAtMs = now;
    it->suppressed = 0;
    return true;
}
