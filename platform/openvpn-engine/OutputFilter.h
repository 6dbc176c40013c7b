#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace OpenvpnEngine {

// What of openvpn's output a connection passes on. A line that prints key
// material is dropped, whatever the verb (printsKeyMaterial). A line that comes again
// within kRepeatWindow of its last coming is counted instead of passed on;
// the count goes out as one line "<line> (repeated N times)" once the line
// has kept away for kRepeatWindow, every kReportEvery while it goes on
// coming, and at the end. So an openvpn that fails over and over writes
// each of its lines about once, not a thousand times a second.
class OutputFilter final
{
public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(const std::string &)>;

    static constexpr std::chrono::seconds kRepeatWindow{10};
    static constexpr std::chrono::seconds kReportEvery{60};
    // Distinct lines remembered; the longest unseen one is let go first.
    static constexpr size_t kMaxRemembered = 256;

    explicit OutputFilter(Sink p_fnSink);

    void add(const std::string &p_sLine, Clock::time_point p_Now);
    // Passes on the counts that are due at p_Now and forgets lines that
    // have kept away.
    void tick(Clock::time_point p_Now);
    // Passes on every count left; for the end of a connection.
    void flush();

    // True for a line in which openvpn 2.6 prints key material: the keys of
    // a cipher or HMAC context ("<context>: CIPHER KEY: <hex>", "HMAC KEY:"),
    // the data channel's keys ("Master Encrypt (cipher, <name>, <bits>
    // bits): <hex>"), and any hex dump of 16 bytes or more, spaced in
    // 4-byte groups or not (the key source, packet contents).
    static bool printsKeyMaterial(const std::string &p_sLine);

private:
    struct Seen
    {
        Clock::time_point last;      // when it last came
        Clock::time_point reported;  // when it or its count last went out
        uint64_t count = 0;          // comings not passed on since then
    };

    void report(const std::string &p_sLine, Seen &p_Seen);
    void forgetLongestUnseen();

    Sink m_fnSink;
    std::map<std::string, Seen> m_Seen;
};

} // namespace OpenvpnEngine
