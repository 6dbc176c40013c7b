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

// Every PEM block of the content is of an allowed kind and closed; at least one.
bool checkPem(const std::string &p_sTag, const std::string &p_sContent, std::string &p_sError)
{
    static const std::string begin = "-----BEGIN ";
    static const std::string end = "-----END ";
    size_t pos = 0;
    int count = 0;
    while ((pos = p_sContent.find(begin, pos)) != std::string::npos) {
        const size_t kindStart = pos + begin.size();
        const size_t kindEnd = p_sContent.find("-----", kindStart);
        if (kindEnd == std::string::npos)
            break;
        const std::string kind = p_sContent.substr(kindStart, kindEnd - kindStart);
        if (!pemKindAllowed(p_sTag, kind)) {
            p_sError = "inline block <" + p_sTag + "> holds a " + kind + " block";
            return false;
        }
        const std::string closing = end + kind + "-----";
        const size_t closePos = p_sContent.find(closing, kindEnd);
        if (closePos == std::string::npos) {
            p_sError = "inline block <" + p_sTag + "> has an unterminated " + kind + " block";
            return false;
        }
        pos = closePos + closing.size();
        ++count;
    }
    if (count == 0) {
        p_sError = "inline block <" + p_sTag + "> holds no PEM data";
        return false;
    }
    return true;
}

std::string at(const ProfileDirective &d)
{
    return " on line " + std::to_string(d.line);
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

    std::map<std::string, ProfileBlock> blocks;
    for (const ProfileBlock &b : parsed.blocks) {
        auto rule = rules().find(b.tag);
        if (rule == rules().end() || rule->second.kind != ArgKind::Inline)
            return fail("inline block <" + b.tag + "> is not allowed");
        if (!checkPem(b.tag, b.content, error))
            return fail(error);
        blocks[b.tag] = b;
    }

    std::string body;
    bool hasClient = false, hasDev = false, hasRemote = false;
    std::set<std::string> inlineNamed;
    for (const ProfileDirective &d : parsed.directives) {
        auto it = rules().find(d.name);
        if (it == rules().end())
            return fail("directive '" + d.name + "' is not allowed" + at(d));
        const Rule &rule = it->second;
        const int n = static_cast<int>(d.args.size());
        if (rule.kind == ArgKind::NoArgs && n > 0)
            return fail("'" + d.name + "' must not name a file" + at(d));
        if (n < rule.minArgs || n > rule.maxArgs)
            return fail("wrong number of arguments to '" + d.name + "'" + at(d));
        switch (rule.kind) {
        case ArgKind::Drop:
            continue;
        case ArgKind::Number:
            for (const std::string &a : d.args) {
                if (!isNumber(a))
                    return fail("'" + d.name + "' needs a number" + at(d));
            }
            break;
        case ArgKind::Remote:
            if (!isHost(d.args[0]))
                return fail("bad host in 'remote'" + at(d));
            if (n > 1 && !isPort(d.args[1]))
                return fail("bad port in 'remote'" + at(d));
            if (n > 2 && !kProtos.count(d.args[2]))
                return fail("bad protocol in 'remote'" + at(d));
            if (!hasRemote) {
                result.eval.remoteHost = d.args[0];
                result.eval.remotePort = n > 1 ? d.args[1] : "1194";
                result.eval.remoteProto = n > 2 ? d.args[2] : "";
            }
            result.eval.serverList.push_back({d.args[0], d.args[0]});
            hasRemote = true;
            break;
        case ArgKind::Proto:
            if (!kProtos.count(d.args[0]))
                return fail("unknown protocol '" + d.args[0] + "'" + at(d));
            if (result.eval.remoteProto.empty())
                result.eval.remoteProto = d.args[0];
            break;
        case ArgKind::Dev:
            if (!isDevName(d.args[0]))
                return fail("bad device name '" + d.args[0] + "'" + at(d));
            break;
        case ArgKind::Inline:
            if (n > 0 && d.args[0] != "[inline]")
                return fail("'" + d.name + "' must be an inline block, not a file" + at(d));
            if (!blocks.count(d.name))
                return fail("'" + d.name + "' has no inline block" + at(d));
            inlineNamed.insert(d.name);
            // The block carries the data; only a tls-auth direction needs a line.
            if (d.name == "tls-auth" && n == 2) {
                if (d.args[1] != "0" && d.args[1] != "1")
                    return fail("bad key direction of 'tls-auth'" + at(d));
                body += "key-direction " + d.args[1] + "\n";
            }
            continue;
        case ArgKind::NoArgs:
            result.needsCredentials = true;
            break;
        case ArgKind::Any:
            break;
        }
        if (d.name == "client")
            hasClient = true;
        if (d.name == "dev")
            hasDev = true;
        if (d.name == "proto" && hasRemote && result.eval.remoteProto.empty())
            result.eval.remoteProto = d.args[0];
        body += d.name;
        for (const std::string &a : d.args)
            body += " " + ProfileParser::quote(a);
        body += "\n";
    }
    if (!hasRemote)
        return fail("no 'remote' given");
    const bool hasCert = blocks.count("cert") > 0;
    const bool hasKey = blocks.count("key") > 0;
    if (hasCert != hasKey)
        return fail(hasCert ? "certificate without private key" : "private key without certificate");
    if (!blocks.count("ca"))
        return fail("no CA certificate given");
    if (blocks.count("tls-auth") + blocks.count("tls-crypt") + blocks.count("tls-crypt-v2") > 1)
        return fail("only one of tls-auth, tls-crypt, tls-crypt-v2 may be given");

    std::string config = "# generated by the TESSAL OpenVPN engine\n";
    if (!hasClient)
        config += "client\n";
    if (!hasDev)
        config += "dev tun\n";
    config += body;
    for (const auto &entry : blocks)
        config += "<" + entry.first + ">\n" + entry.second.content + "</" + entry.first + ">\n";

    result.eval.error = false;
    result.eval.autologin = !result.needsCredentials;
    result.eval.externalPki = !hasCert;
    if (result.eval.remoteProto.empty())
        result.eval.remoteProto = "udp";
    result.openvpnConfig = config;
    return result;
}

} // namespace OpenvpnEngine
