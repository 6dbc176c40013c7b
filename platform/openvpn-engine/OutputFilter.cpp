#include "OutputFilter.h"

namespace OpenvpnEngine {

OutputFilter::OutputFilter(Sink p_fnSink)
    : m_fnSink(std::move(p_fnSink))
{
}

void OutputFilter::add(const std::string &p_sLine, Clock::time_point p_Now)
{
    tick(p_Now);
    auto it = m_Seen.find(p_sLine);
    if (it != m_Seen.end()) {
        it->second.last = p_Now;
        ++it->second.count;
        return;
    }
    if (m_Seen.size() >= kMaxRemembered)
        forgetLongestUnseen();
    Seen &seen = m_Seen[p_sLine];
    seen.last = seen.reported = p_Now;
    m_fnSink(p_sLine);
}

void OutputFilter::tick(Clock::time_point p_Now)
{
    for (auto it = m_Seen.begin(); it != m_Seen.end();) {
        Seen &seen = it->second;
        if (p_Now - seen.last >= kRepeatWindow) {
            report(it->first, seen);
            it = m_Seen.erase(it);
            continue;
        }
        if (seen.count > 0 && p_Now - seen.reported >= kReportEvery) {
            report(it->first, seen);
            seen.reported = p_Now;
        }
        ++it;
    }
}

void OutputFilter::flush()
{
    for (auto &entry : m_Seen)
        report(entry.first, entry.second);
    m_Seen.clear();
}

void OutputFilter::report(const std::string &p_sLine, Seen &p_Seen)
{
    if (p_Seen.count == 0)
        return;
    m_fnSink(p_sLine + " (repeated " + std::to_string(p_Seen.count) + (p_Seen.count == 1 ? " time)" : " times)"));
    p_Seen.count = 0;
}

void OutputFilter::forgetLongestUnseen()
{
    auto oldest = m_Seen.begin();
    for (auto it = m_Seen.begin(); it != m_Seen.end(); ++it) {
        if (it->second.last < oldest->second.last)
            oldest = it;
    }
    report(oldest->first, oldest->second);
    m_Seen.erase(oldest);
}

} // namespace OpenvpnEngine
