#include "ProfileEvaluator.h"

#include "ProfileParser.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace OpenvpnEngine {

namespace {

enum class ArgKind {
    Any,      // printable words; openvpn checks them itself
    Number,   // non-negative whole numbers
    Remote,   // host [port [proto]]
    Proto,    // one transport name
    Dev,      // device name or type
    Inline,   // must come as an inline block; the line may only say [inline]
    NoArgs,   // auth-user-pass: no file
    Drop,     // accepted and not passed on (Windows-only, or the service's own)
};

struct Rule
{
    int minArgs;
    int maxArgs;
    ArgKind kind;
};

const std::map<std::string, Rule> &rules()
{
    static const std::map<std::string, Rule> table = {
        {"client", {0, 0, ArgKind::Any}},
        {"tls-client", {0, 0, ArgKind::Any}},
        {"pull", {0, 0, ArgKind::Any}},
        {"nobind", {0, 0, ArgKind::Any}},
        {"float", {0, 0, ArgKind::Any}},
        {"remote", {1, 3, ArgKind::Remote}},
        {"remote-random", {0, 0, ArgKind::Any}},
        {"proto", {1, 1, ArgKind::Proto}},
        {"port", {1, 1, ArgKind::Number}},
        {"rport", {1, 1, ArgKind::Number}},
        {"dev", {1, 1, ArgKind::Dev}},
        {"dev-type", {1, 1, ArgKind::Dev}},
        {"topology", {1, 1, ArgKind::Any}},
        {"ca", {0, 1, ArgKind::Inline}},
        {"cert", {0, 1, ArgKind::Inline}},
        {"key", {0, 1, ArgKind::Inline}},
        {"extra-certs", {0, 1, ArgKind::Inline}},
        {"tls-auth", {0, 2, ArgKind::Inline}},
        {"tls-crypt", {0, 1, ArgKind::Inline}},
        {"tls-crypt-v2", {0, 1, ArgKind::Inline}},
        {"key-direction", {1, 1, ArgKind::Number}},
        {"cipher", {1, 1, ArgKind::Any}},
        {"data-ciphers", {1, 1, ArgKind::Any}},
        {"data-ciphers-fallback", {1, 1, ArgKind::Any}},
        {"ncp-ciphers", {1, 1, ArgKind::Any}},
        {"auth", {1, 1, ArgKind::Any}},
        {"tls-cipher", {1, 1, ArgKind::Any}},
        {"tls-ciphersuites", {1, 1, ArgKind::Any}},
        {"tls-groups", {1, 1, ArgKind::Any}},
        {"tls-version-min", {1, 2, ArgKind::Any}},
        {"tls-version-max", {1, 1, ArgKind::Any}},
        {"remote-cert-tls", {1, 1, ArgKind::Any}},
        {"remote-cert-ku", {1, 8, ArgKind::Any}},
        {"remote-cert-eku", {1, 1, ArgKind::Any}},
        {"verify-x509-name", {1, 2, ArgKind::Any}},
        {"auth-user-pass", {0, 0, ArgKind::NoArgs}},
        {"auth-nocache", {0, 0, ArgKind::Any}},
        {"compress", {0, 1, ArgKind::Any}},
        {"comp-lzo", {0, 1, ArgKind::Any}},
        {"allow-compression", {1, 1, ArgKind::Any}},
        {"verb", {1, 1, ArgKind::Number}},
        {"mute", {1, 1, ArgKind::Number}},
        {"mute-replay-warnings", {0, 0, ArgKind::Any}},
        {"keepalive", {2, 2, ArgKind::Number}},
        {"ping", {1, 1, ArgKind::Number}},
        {"ping-restart", {1, 1, ArgKind::Number}},
        {"ping-exit", {1, 1, ArgKind::Number}},
        {"ping-timer-rem", {0, 0, ArgKind::Any}},
        {"resolv-retry", {1, 1, ArgKind::Any}},
        {"connect-retry", {1, 2, ArgKind::Number}},
        {"connect-retry-max", {1, 1, ArgKind::Number}},
        {"connect-timeout", {1, 1, ArgKind::Number}},
        {"server-poll-timeout", {1, 1, ArgKind::Number}},
        {"hand-window", {1, 1, ArgKind::Number}},
        {"tran-window", {1, 1, ArgKind::Number}},
        {"persist-key", {0, 0, ArgKind::Any}},
        {"persist-tun", {0, 0, ArgKind::Any}},
        {"persist-remote-ip", {0, 0, ArgKind::Any}},
        {"persist-local-ip", {0, 0, ArgKind::Any}},
        {"reneg-sec", {1, 2, ArgKind::Number}},
        {"reneg-bytes", {1, 1, ArgKind::Number}},
        {"reneg-pkts", {1, 1, ArgKind::Number}},
        {"tun-mtu", {1, 1, ArgKind::Number}},
        {"tun-mtu-extra", {1, 1, ArgKind::Number}},
        {"link-mtu", {1, 1, ArgKind::Number}},
        {"mssfix", {0, 2, ArgKind::Any}},
        {"fragment", {1, 2, ArgKind::Any}},
        {"sndbuf", {1, 1, ArgKind::Number}},
        {"rcvbuf", {1, 1, ArgKind::Number}},
        {"route", {1, 4, ArgKind::Any}},
        {"route-ipv6", {1, 3, ArgKind::Any}},
        {"route-gateway", {1, 1, ArgKind::Any}},
        {"route-metric", {1, 1, ArgKind::Number}},
        {"route-delay", {0, 2, ArgKind::Number}},
        {"route-nopull", {0, 0, ArgKind::Any}},
        {"redirect-gateway", {0, 6, ArgKind::Any}},
        {"redirect-private", {0, 6, ArgKind::Any}},
        {"dhcp-option", {1, 2, ArgKind::Any}},
        {"pull-filter", {2, 2, ArgKind::Any}},
        {"explicit-exit-notify", {0, 1, ArgKind::Number}},
        {"push-peer-info", {0, 0, ArgKind::Any}},
        {"tun-ipv6", {0, 0, ArgKind::Any}},
        // The service's own account hint, added by the desktop client.
        {"username", {0, 8, ArgKind::Drop}},
        // Informational or Windows-only; nothing to do on this platform.
        {"setenv", {1, 8, ArgKind::Drop}},
        {"block-outside-dns", {0, 0, ArgKind::Drop}},
        {"register-dns", {0, 0, ArgKind::Drop}},
        {"route-method", {1, 1, ArgKind::Drop}},
        {"ip-win32", {1, 4, ArgKind::Drop}},
        {"tap-sleep", {1, 1, ArgKind::Drop}},
    };
    return table;
}

// Longest line of a PEM object written for openvpn; openvpn itself reads at
// most 255 characters as one line and silently splits longer ones.
constexpr size_t kMaxPemLine = 128;
// Highest verb openvpn runs with: from 7 on, openvpn 2.6 prints key
// material (the keys it takes from a tls-auth or tls-crypt key, the data
// channel's session keys), which would reach every client and the log. A
// profile that asks for more gets this.
constexpr unsigned long kMaxVerb = 6;
// Longest directive line written for openvpn (openvpn's limit is 255 with
// the line feed).
constexpr size_t kMaxConfigLine = 250;

const std::set<std::string> kProtos = {"udp", "udp4", "udp6", "tcp", "tcp4", "tcp6",
                                       "tcp-client", "tcp4-client", "tcp6-client"};

bool isNumber(const std::string &s)
{
    return !s.empty() && s.size() <= 10
        && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isPort(const std::string &s) { return isNumber(s) && std::atol(s.c_str()) >= 1 && std::atol(s.c_str()) <= 65535; }

bool isHost(const std::string &s)
{
    return !s.empty() && s.size() <= 253 && s[0] != '-'
        && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '.' || c == '-' || c == ':' || c == '_';
           });
}

bool isDevName(const std::string &s)
{
    return !s.empty() && s.size() <= 15 && s[0] != '-'
        && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '-' || c == '_';
           });
}

// The PEM kinds each inline block may hold.
bool pemKindAllowed(const std::string &p_sTag, const std::string &p_sKind)
{
    if (p_sTag == "ca" || p_sTag == "cert" || p_sTag == "extra-certs")
        return p_sKind == "CERTIFICATE";
    if (p_sTag == "key")
        return p_sKind == "PRIVATE KEY" || p_sKind == "RSA PRIVATE KEY" || p_sKind == "EC PRIVATE KEY"
            || p_sKind == "ENCRYPTED PRIVATE KEY";
    if (p_sTag == "tls-auth" || p_sTag == "tls-crypt")
        return p_sKind == "OpenVPN Static key V1";
    if (p_sTag == "tls-crypt-v2")
        return p_sKind == "OpenVPN tls-crypt-v2 client key";
    return false;
}

// Directives openvpn knows that a profile here may not use. Their names may
// appear in an error text; any other word of a refused line is text of the
// profile, which may come from a file the caller cannot read, and is never
// repeated.
const std::set<std::string> kKnownRefused = {
    "askpass", "auth-gen-token", "auth-user-pass-optional", "auth-user-pass-verify", "capath",
    "ccd-exclusive", "cd", "chroot", "client-config-dir", "client-connect", "client-disconnect",
    "config", "connection", "crl-verify", "cryptoapicert", "daemon", "dev-node", "dh", "down",
    "down-pre", "echo", "engine", "group", "http-proxy", "http-proxy-option", "http-proxy-user-pass",
    "ifconfig", "ifconfig-noexec", "ifconfig-pool-persist", "ignore-unknown-option", "inetd",
    "iproute", "ipchange", "learn-address", "lladdr", "local", "log", "log-append", "management",
    "management-client", "management-client-auth", "management-client-group",
    "management-client-user", "management-external-cert", "management-external-key",
    "management-forget-disconnect", "management-hold", "management-log-cache",
    "management-query-passwords", "management-query-proxy", "management-query-remote",
    "management-signal", "management-up-down", "mlock", "mode", "nice", "pkcs11-id",
    "pkcs11-providers", "pkcs12", "plugin", "port-share", "providers", "replay-persist",
    "route-noexec", "route-pre-down", "route-up", "script-security", "secret", "server",
    "setcon", "socks-proxy", "status", "status-version", "syslog", "tls-export-cert",
    "tls-server", "tls-verify", "tmp-dir", "up", "up-delay", "up-restart", "user", "writepid",
};

// "directive 'up' is not allowed on line 4", or without the name when it is
// not a directive openvpn knows.
std::string refusedDirective(const std::string &p_sName, int p_iLine)
{
    if (kKnownRefused.count(p_sName))
        return "directive '" + p_sName + "' is not allowed on line " + std::to_string(p_iLine);
    return "unknown directive on line " + std::to_string(p_iLine);
}

bool isBase64Line(const std::string &p_sLine)
{
    return !p_sLine.empty() && std::all_of(p_sLine.begin(), p_sLine.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '/' || c == '=';
    });
}

// "Proc-Type: 4,ENCRYPTED" and the like, before the body of a legacy key.
bool isPemHeaderLine(const std::string &p_sLine)
{
    const size_t colon = p_sLine.find(": ");
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < p_sLine.size(); ++i) {
        const char c = p_sLine[i];
        if (i < colon ? !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
                      : (c < 0x20 || c > 0x7e))
            return false;
    }
    return true;
}

// The block's content as openvpn gets it: only the PEM objects of the kinds
// the tag allows, each line rewritten as PEM has it (BEGIN and END lines,
// optional headers, base64 lines). Text around the objects (comments of a
// static key file, openssl's dump of a certificate) is left out. At least
// one object; every line well below openvpn's line length.
bool canonicalPem(const ProfileBlock &p_Block, std::string &p_sOut, std::string &p_sError)
{
    static const std::string kBegin = "-----BEGIN ";
    static const std::string kDashes = "-----";
    const std::string where = "inline block <" + p_Block.tag + "> on line " + std::to_string(p_Block.line);
    const std::vector<std::string> lines = ProfileParser::lines(p_Block.content);
    std::string kind;
    bool inside = false, sawBody = false, sawHeader = false, sawGap = false;
    int count = 0;
    p_sOut.clear();
    for (const std::string &raw : lines) {
        const std::string line = ProfileParser::trimmed(raw);
        if (!inside) {
            if (line.size() > kBegin.size() + kDashes.size() && line.compare(0, kBegin.size(), kBegin) == 0
                && line.compare(line.size() - kDashes.size(), kDashes.size(), kDashes) == 0) {
                kind = line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
                if (!pemKindAllowed(p_Block.tag, kind)) {
                    p_sError = where + " holds a PEM object of the wrong kind";
                    return false;
                }
                p_sOut += line + "\n";
                inside = true;
                sawBody = sawHeader = sawGap = false;
            }
            continue;
        }
        if (line == "-----END " + kind + kDashes) {
            if (!sawBody) {
                p_sError = where + " holds an empty PEM object";
                return false;
            }
            p_sOut += line + "\n";
            inside = false;
            ++count;
        } else if (line.empty()) {
            // Only the one gap between a legacy key's headers and its body.
            if (sawHeader && !sawBody && !sawGap) {
                p_sOut += "\n";
                sawGap = true;
            }
        } else if (!sawBody && !sawGap && isPemHeaderLine(line) && line.size() <= kMaxPemLine) {
            p_sOut += line + "\n";
            sawHeader = true;
        } else if (isBase64Line(line) && line.size() <= kMaxPemLine) {
            p_sOut += line + "\n";
            sawBody = true;
        } else {
            p_sError = where + " holds a line that is not PEM";
            return false;
        }
    }
    if (inside) {
        p_sError = where + " holds an unterminated PEM object";
        return false;
    }
    if (count == 0) {
        p_sError = where + " holds no PEM data";
        return false;
    }
    return true;
}

std::string at(const ProfileDirective &d)
{
    return " on line " + std::to_string(d.line);
}

using Blocks = std::map<std::string, ProfileBlock>;

// The profile's inline blocks by tag, each rewritten as canonical PEM. Only
// tags of directives that must come inline are taken. Empty, or the error.
std::string takeBlocks(const ParsedProfile &p_Parsed, Blocks &p_Blocks)
{
    std::string error;
    for (const ProfileBlock &b : p_Parsed.blocks) {
        auto rule = rules().find(b.tag);
        if (rule == rules().end() || rule->second.kind != ArgKind::Inline) {
            if (kKnownRefused.count(b.tag))
                return "inline block <" + b.tag + "> is not allowed";
            return "unknown inline block on line " + std::to_string(b.line);
        }
        ProfileBlock canonical = b;
        if (!canonicalPem(b, canonical.content, error))
            return error;
        p_Blocks[b.tag] = canonical;
    }
    return std::string();
}

// What the directives have given so far.
struct Walk
{
    Walk(EvaluatedProfile &p_Result, const Blocks &p_Blocks) : result(p_Result), blocks(p_Blocks) {}

    EvaluatedProfile &result;
    const Blocks &blocks;
    std::string body;
    bool hasClient = false;
    bool hasDev = false;
    bool hasRemote = false;
};

// Checks a directive's arguments against its kind and records what the
// engine needs from it. Empty, or the error.
std::string checkArguments(const ProfileDirective &d, ArgKind p_Kind, Walk &w)
{
    const size_t n = d.args.size();
    switch (p_Kind) {
    case ArgKind::Number:
        for (const std::string &a : d.args) {
            if (!isNumber(a))
                return "'" + d.name + "' needs a number" + at(d);
        }
        break;
    case ArgKind::Remote:
        if (!isHost(d.args[0]))
            return "bad host in 'remote'" + at(d);
        if (n > 1 && !isPort(d.args[1]))
            return "bad port in 'remote'" + at(d);
        if (n > 2 && !kProtos.count(d.args[2]))
            return "bad protocol in 'remote'" + at(d);
        if (!w.hasRemote) {
            w.result.eval.remoteHost = d.args[0];
            w.result.eval.remotePort = n > 1 ? d.args[1] : "1194";
            w.result.eval.remoteProto = n > 2 ? d.args[2] : "";
        }
        w.result.eval.serverList.push_back({d.args[0], d.args[0]});
        w.hasRemote = true;
        break;
    case ArgKind::Proto:
        if (!kProtos.count(d.args[0]))
            return "unknown protocol in 'proto'" + at(d);
        if (w.result.eval.remoteProto.empty())
            w.result.eval.remoteProto = d.args[0];
        break;
    case ArgKind::Dev:
        if (!isDevName(d.args[0]))
            return "bad device name in '" + d.name + "'" + at(d);
        break;
    case ArgKind::Inline:
        if (n > 0 && d.args[0] != "[inline]")
            return "'" + d.name + "' must be an inline block, not a file" + at(d);
        if (!w.blocks.count(d.name))
            return "'" + d.name + "' has no inline block" + at(d);
        if (d.name == "tls-auth" && n == 2 && d.args[1] != "0" && d.args[1] != "1")
            return "bad key direction of 'tls-auth'" + at(d);
        break;
    case ArgKind::NoArgs:
        w.result.needsCredentials = true;
        break;
    case ArgKind::Any:
    case ArgKind::Drop:
        break;
    }
    return std::string();
}

// Takes one directive: refused unless the rules know it and its arguments
// fit; then its line goes into the body (none for dropped ones, and an
// inline one's data comes with its block). Empty, or the error.
std::string takeDirective(const ProfileDirective &d, Walk &w)
{
    auto it = rules().find(d.name);
    if (it == rules().end())
        return refusedDirective(d.name, d.line);
    const Rule &rule = it->second;
    const int n = static_cast<int>(d.args.size());
    if (rule.kind == ArgKind::NoArgs && n > 0)
        return "'" + d.name + "' must not name a file" + at(d);
    if (n < rule.minArgs || n > rule.maxArgs)
        return "wrong number of arguments to '" + d.name + "'" + at(d);
    const std::string error = checkArguments(d, rule.kind, w);
    if (!error.empty())
        return error;
    if (rule.kind == ArgKind::Drop)
        return std::string();
    if (rule.kind == ArgKind::Inline) {
        // The block carries the data; only a tls-auth direction needs a line.
        if (d.name == "tls-auth" && n == 2)
            w.body += "key-direction " + ProfileParser::quote(d.args[1]) + "\n";
        return std::string();
    }
    if (d.name == "client")
        w.hasClient = true;
    if (d.name == "dev")
        w.hasDev = true;
    std::vector<std::string> args = d.args;
    if (d.name == "verb" && std::strtoul(args[0].c_str(), nullptr, 10) > kMaxVerb)
        args[0] = std::to_string(kMaxVerb);
    std::string line = d.name;
    for (const std::string &a : args)
        line += " " + ProfileParser::quote(a);
    // openvpn refuses longer lines; better said here, with the line.
    if (line.size() > kMaxConfigLine)
        return "line " + std::to_string(d.line) + " is too long";
    w.body += line + "\n";
    return std::string();
}

// The pieces a connection needs, and those that exclude each other. Empty,
// or the error.
std::string checkPieces(const Walk &w)
{
    if (!w.hasRemote)
        return "no 'remote' given";
    const bool hasCert = w.blocks.count("cert") > 0;
    const bool hasKey = w.blocks.count("key") > 0;
    if (hasCert != hasKey)
        return hasCert ? "certificate without private key" : "private key without certificate";
    if (!w.blocks.count("ca"))
        return "no CA certificate given";
    if (w.blocks.count("tls-auth") + w.blocks.count("tls-crypt") + w.blocks.count("tls-crypt-v2") > 1)
        return "only one of tls-auth, tls-crypt, tls-crypt-v2 may be given";
    return std::string();
}

// The config file handed to openvpn.
std::string openvpnConfig(const Walk &w)
{
    std::string config = "# generated by the TESSAL OpenVPN engine\n";
    if (!w.hasClient)
        config += "client\n";
    if (!w.hasDev)
        config += "dev \"tun\"\n";
    config += w.body;
    for (const auto &entry : w.blocks)
        config += "<" + entry.first + ">\n" + entry.second.content + "</" + entry.first + ">\n";
    return config;
}

} // namespace

EvaluatedProfile ProfileEvaluator::evaluate(const std::string &p_sContent)
{
    EvaluatedProfile result;
    auto fail = [&result](const std::string &p_sMessage) {
        result.eval = openvpn::ClientAPI::EvalConfig();
        result.eval.error = true;
        result.eval.message = p_sMessage;
        result.openvpnConfig.clear();
        result.needsCredentials = false;
        return result;
    };
    if (p_sContent.size() > kMaxProfileSize)
        return fail("profile larger than 1 MiB");

    ParsedProfile parsed;
    std::string error;
    if (!ProfileParser::parse(p_sContent, parsed, error))
        return fail(error);
    Blocks blocks;
    error = takeBlocks(parsed, blocks);
    if (!error.empty())
        return fail(error);

    Walk walk(result, blocks);
    for (const ProfileDirective &d : parsed.directives) {
        error = takeDirective(d, walk);
        if (!error.empty())
            return fail(error);
    }
    error = checkPieces(walk);
    if (!error.empty())
        return fail(error);

    result.eval.error = false;
    result.eval.autologin = !result.needsCredentials;
    result.eval.externalPki = !walk.blocks.count("cert");
    if (result.eval.remoteProto.empty())
        result.eval.remoteProto = "udp";
    result.openvpnConfig = openvpnConfig(walk);
    return result;
}

} // namespace OpenvpnEngine
