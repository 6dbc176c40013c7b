#pragma once

#include <string>
#include <vector>

// Records exchanged with the OpenVPN client engine. Their shape follows the
// client API that the service's worker is written against; fields that this
// engine does not use keep their defaults.
namespace openvpn {
namespace ClientAPI {

// A profile to evaluate and connect with.
struct Config
{
    std::string content;    // profile text (UTF-8)
    int sslDebugLevel = 0;  // kept for the API's sake; openvpn's own verb governs its log
    std::string guiVersion; // informational
};

struct ServerEntry
{
    std::string server;
    std::string friendlyName;
};

// Result of evaluating a profile. error also means "no usable profile".
struct EvalConfig
{
    bool error = false;
    std::string message;
    std::string userlockedUsername;
    std::string profileName;
    std::string friendlyName;
    bool autologin = false;   // no user/password asked for
    bool externalPki = false; // certificate and key must come from the caller
    std::string remoteHost;
    std::string remotePort;
    std::string remoteProto;
    std::vector<ServerEntry> serverList;
};

// Credentials for the next connect.
struct ProvideCreds
{
    std::string username;
    std::string password;
    std::string response;
    std::string dynamicChallengeCookie;
    bool replacePasswordWithSessionID = false;
    bool cachePassword = false;
};

// Outcome of connect() or provide_creds().
struct Status
{
    bool error = false;
    std::string status;  // short code, e.g. AUTH_FAILED
    std::string message; // human-readable detail
};

// A connection event: name is one of RESOLVE, WAIT, CONNECTING, RECONNECTING,
// GET_CONFIG, ASSIGN_IP, CONNECTED, DISCONNECTED, or a failure such as
// AUTH_FAILED, EPKI_ERROR, FATAL_ERROR, NEED_CREDS.
struct Event
{
    bool error = false;
    bool fatal = false;
    std::string name;
    std::string info;
};

// One log line, ending with a line feed.
struct LogInfo
{
    std::string text;
};

struct ExternalPKIRequestBase
{
    bool error = false;
    std::string errorText;
    bool invalidAlias = false;
    std::string alias;
};

struct ExternalPKICertRequest : ExternalPKIRequestBase
{
    std::string cert;
    std::string supportingChain;
};

struct ExternalPKISignRequest : ExternalPKIRequestBase
{
    std::string data;
    std::string sig;
    std::string algorithm;
};

// Result of merging a profile file with the files it references. status is
// one of MERGE_SUCCESS, MERGE_EXCEPTION, MERGE_OVPN_FILE_FAIL, MERGE_REF_FAIL.
struct MergeConfig
{
    std::string status;
    std::string errorText;
    std::string basename;
    std::string profileContent;
    std::vector<std::string> refPathList;
};

} // namespace ClientAPI
} // namespace openvpn
