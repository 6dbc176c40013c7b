/*
 * Screens output lines for key material, then thins out repeats before they reach the sink. add()
 * tests a line, lets tick() settle what is due, and then either counts the line or passes it on,
 * with m_Seen as the shared memory. No timer runs here, so counts go out only inside a call to
 * add(), tick() or flush().
 */
#include "OutputFilter.h"

namespace OpenvpnEngine {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 16 bytes or more in hex: 32 digits in a row, or four groups of eight
// digits each after one blank (openvpn's format_hex spacing).
bool holdsHexDump(const std::string &p_sLine)
{
    constexpr size_t kRun = 32;
    constexpr size_t kGroup = 8;
    constexpr int kGroups = 4;
    size_t run = 0;
    int groups = 0;
    for (size_t i = 0; i <= p_sLine.size(); ++i) {
        // The extra blank past the end closes a group that ends the line.
        const char c = i < p_sLine.size() ? p_sLine[i] : ' ';
        if (isHexDigit(c)) {
            if (++run >= kRun)
                return true;
            continue;
        }
        // A group is exactly eight digits; the next one follows after one
        // blank.
        if (run == kGroup) {
            if (++groups >= kGroups)
                return true;
            // Any other separator breaks the chain, so the next group counts as the first again.
            if (c != ' ')
                groups = 0;
        } else {
            groups = 0;
        }
        run = 0;
    }
    return false;
}

} // namespace

OutputFilter::OutputFilter(Sink p_fnSink)
    : m_fnSink(std::move(p_fnSink))
{
}

bool OutputFilter::printsKeyMaterial(const std::string &p_sLine)
{
    for (const char *form : {": CIPHER KEY:", ": HMAC KEY:"}) {
        if (p_sLine.find(form) != std::string::npos)
            return true;
    }
    for (const char *form : {"Master Encrypt (", "Master Decrypt ("}) {
        if (p_sLine.rfind(form, 0) == 0)
            return true;
    }
    return holdsHexDump(p_sLine);
}

void OutputFilter::add(const std::string &p_sLine, Clock::time_point p_Now)
{
    if (printsKeyMaterial(p_sLine))
        return;
    // Must come before the lookup: a line back after kRepeatWindow is then already forgotten and
    // goes out as new.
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
        // A line coming at 0, 5, ... 55 s and again at 60 s gives "(repeated 11 times)" here; the
        // coming at 60 s is counted afterwards.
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
    // Needs a non-empty map; add() calls this only when it is full.
    auto oldest = m_Seen.begin();
    for (auto it = m_Seen.begin(); it != m_Seen.end(); ++it) {
        if (it->second.last < oldest->second.last)
            oldest = it;
    }
    // Reported before the erase, or the pending count would be lost.
    report(oldest->first, oldest->second);
    m_Seen.erase(oldest);
}

} // namespace OpenvpnEngine
