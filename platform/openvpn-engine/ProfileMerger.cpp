#include "ProfileMerger.h"

#include "ProfileParser.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace OpenvpnEngine {

namespace {

// Reads a regular file of at most kMaxFileSize; false with a reason.
bool readSmallFile(const std::string &p_sPath, std::string &p_sOut, std::string &p_sError)
{
    const int fd = ::open(p_sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        p_sError = p_sPath + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        p_sError = p_sPath + ": not a regular file";
        return false;
    }
    if (st.st_size > ProfileMerger::kMaxFileSize) {
        ::close(fd);
        p_sError = p_sPath + ": larger than 1 MiB";
        return false;
    }
    p_sOut.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            p_sError = p_sPath + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        p_sOut.append(buf, static_cast<size_t>(n));
        if (static_cast<long long>(p_sOut.size()) > ProfileMerger::kMaxFileSize) {
            p_sError = p_sPath + ": larger than 1 MiB";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

const std::set<std::string> kFileDirectives = {"ca", "cert", "key", "extra-certs",
                                               "tls-auth", "tls-crypt", "tls-crypt-v2"};

} // namespace

openvpn::ClientAPI::MergeConfig ProfileMerger::merge(const std::string &p_sPath, bool p_boFollowReferences)
{
    openvpn::ClientAPI::MergeConfig out;
    const size_t slash = p_sPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : p_sPath.substr(0, slash);
    out.basename = slash == std::string::npos ? p_sPath : p_sPath.substr(slash + 1);

    std::string text, error;
    if (p_sPath.empty()) {
        out.status = "MERGE_OVPN_FILE_FAIL";
        out.errorText = "no profile file given";
        return out;
    }
    if (!readSmallFile(p_sPath, text, error)) {
        out.status = "MERGE_OVPN_FILE_FAIL";
        out.errorText = error;
        return out;
    }

    std::string merged;
    const std::vector<std::string> lines = ProfileParser::lines(text);
    std::string openBlock;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        const bool last = i + 1 == lines.size();
        auto keep = [&]() {
            merged += line;
            if (!last)
                merged += '\n';
        };
        if (!openBlock.empty()) {
            if (line.find("</" + openBlock + ">") != std::string::npos)
                openBlock.clear();
            keep();
            continue;
        }
        const std::string tag = ProfileParser::blockTag(line);
        if (!tag.empty()) {
            openBlock = tag;
            keep();
            continue;
        }
        std::vector<std::string> words;
        if (!p_boFollowReferences || !ProfileParser::splitLine(line, words, error) || words.size() < 2
            || !kFileDirectives.count(words[0]) || words[1] == "[inline]") {
            keep();
            continue;
        }
        const std::string ref = words[1][0] == '/' ? words[1] : folder + "/" + words[1];
        std::string content;
        if (!readSmallFile(ref, content, error)) {
            out.status = "MERGE_REF_FAIL";
            out.errorText = words[0] + ": " + error;
            return out;
        }
        out.refPathList.push_back(ref);
        if (words[0] == "tls-auth" && words.size() > 2)
            merged += "key-direction " + words[2] + "\n";
        if (!content.empty() && content.back() != '\n')
            content += '\n';
        merged += "<" + words[0] + ">\n" + content + "</" + words[0] + ">\n";
    }
    out.status = "MERGE_SUCCESS";
    out.profileContent = merged;
    return out;
}

} // namespace OpenvpnEngine
