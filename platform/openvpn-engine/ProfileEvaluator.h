#pragma once

#include "ClientApiTypes.h"

#include <string>

namespace OpenvpnEngine {

// What the engine needs to run a profile after evaluating it.
struct EvaluatedProfile
{
    openvpn::ClientAPI::EvalConfig eval;
    // The config file handed to openvpn: only allowed directives, every word
    // quoted, inline blocks of the expected PEM kind.
    std::string openvpnConfig;
    bool needsCredentials = false;
};

// Checks a client profile against the directives a client may use. openvpn
// runs as root, so anything that would run programs, load plugins, read or
// write files or open other control channels is refused, as is any directive
// this list does not know. The message names the refused directive or the
// malformed line.
class ProfileEvaluator final
{
public:
    static EvaluatedProfile evaluate(const std::string &p_sContent);

    // Largest profile accepted, in bytes.
    static constexpr size_t kMaxProfileSize = 1024 * 1024;
};

} // namespace OpenvpnEngine
