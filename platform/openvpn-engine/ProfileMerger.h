#pragma once

#include "ClientApiTypes.h"

#include <string>

namespace OpenvpnEngine {

// Reads a profile file and, when asked to follow references, puts the files
// that its ca, cert, key, extra-certs, tls-auth, tls-crypt and tls-crypt-v2
// lines name into inline blocks. Paths are relative to the profile's folder.
// Only regular files of at most 1 MiB are read. Failure reasons name the
// profile's own path, but of a referenced file only the directive and the
// line: that path is text of a file the caller may not be able to read.
class ProfileMerger final
{
public:
    static openvpn::ClientAPI::MergeConfig merge(const std::string &p_sPath, bool p_boFollowReferences);
};

} // namespace OpenvpnEngine
