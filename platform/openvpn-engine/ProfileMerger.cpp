#include "ProfileMerger.h"

#include "BoundedFile.h"
#include "ProfileParser.h"

#include <QFile>

#include <set>

namespace OpenvpnEngine {

namespace {

// Reads a regular file of at most 1 MiB; false with a reason that holds
// nothing of the file's content.
bool readSmallFile(const std::string &p_sPath, std::string &p_sOut, std::string &p_sError)
{
    QByteArray data;
    QString error;
    if (!BoundedFile::read(QFile::decodeName(QByteArray::fromStdString(p_sPath)), &data, &error)) {
        p_sError = error.toStdString();
        return false;
    }
    p_sOut = data.toStdString();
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
    // The caller named this path: it may appear in the reason.
    if (!readSmallFile(p_sPath, text, error)) {
        out.status = "MERGE_OVPN_FILE_FAIL";
        out.errorText = p_sPath + ": " + error;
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
        // Blocks end where openvpn (and the parser after this) ends them.
        if (!openBlock.empty()) {
            if (ProfileParser::closesBlock(line, openBlock))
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
        // The referenced path is text of the file: the reason names the
        // directive and the line instead.
        const std::string ref = words[1][0] == '/' ? words[1] : folder + "/" + words[1];
        std::string content;
        if (!readSmallFile(ref, content, error)) {
            out.status = "MERGE_REF_FAIL";
            out.errorText = words[0] + " on line " + std::to_string(i + 1) + ": " + error;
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
