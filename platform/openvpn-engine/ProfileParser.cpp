#include "ProfileParser.h"

namespace OpenvpnEngine {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

} // namespace

std::string ProfileParser::trimmed(const std::string &p_sText)
{
    const std::string &s = p_sText;
    size_t b = 0, e = s.size();
    while (b < e && (isBlank(s[b]) || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (isBlank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

namespace {

bool isTagChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
        || c == '_';
}

} // namespace

std::vector<std::string> ProfileParser::lines(const std::string &p_sText)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= p_sText.size()) {
        size_t nl = p_sText.find('\n', pos);
        if (nl == std::string::npos)
            nl = p_sText.size();
        std::string line = p_sText.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
        pos = nl + 1;
    }
    return out;
}

bool ProfileParser::splitLine(const std::string &p_sLine, std::vector<std::string> &p_Words,
                              std::string &p_sError)
{
    p_Words.clear();
    const std::string line = trimmed(p_sLine);
    if (line.empty() || line[0] == '#' || line[0] == ';')
        return true;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word += c;
            continue;
        }
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
            continue;
        }
        if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                word += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
            continue;
        }
        if (isBlank(c)) {
            if (inWord) {
                p_Words.push_back(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        word += c;
        inWord = true;
    }
    if (quote) {
        p_sError = "unterminated quote";
        return false;
    }
    if (inWord)
        p_Words.push_back(word);
    return true;
}

std::string ProfileParser::blockTag(const std::string &p_sLine)
{
    const std::string line = trimmed(p_sLine);
    if (line.size() < 3 || line.front() != '<' || line.back() != '>' || line[1] == '/')
        return std::string();
    const std::string tag = line.substr(1, line.size() - 2);
    for (char c : tag) {
        if (!isTagChar(c))
            return std::string();
    }
    return tag;
}

bool ProfileParser::closesBlock(const std::string &p_sLine, const std::string &p_sTag)
{
    size_t b = 0;
    while (b < p_sLine.size() && (isBlank(p_sLine[b]) || p_sLine[b] == '\r' || p_sLine[b] == '\n'))
        ++b;
    return p_sLine.compare(b, p_sTag.size() + 3, "</" + p_sTag + ">") == 0;
}

bool ProfileParser::parse(const std::string &p_sText, ParsedProfile &p_Out, std::string &p_sError)
{
    p_Out = ParsedProfile();
    if (p_sText.find('\0') != std::string::npos) {
        p_sError = "profile holds a NUL character";
        return false;
    }
    const std::vector<std::string> all = lines(p_sText);
    for (size_t i = 0; i < all.size(); ++i) {
        const int lineNo = static_cast<int>(i) + 1;
        const std::string tag = blockTag(all[i]);
        if (!tag.empty()) {
            const std::string close = "</" + tag + ">";
            ProfileBlock block;
            block.tag = tag;
            block.line = lineNo;
            size_t j = i + 1;
            for (; j < all.size(); ++j) {
                if (trimmed(all[j]) == close)
                    break;
                // openvpn would end the block here (or at a line it splits
                // off): nothing in a block may look like a tag.
                const std::string content = trimmed(all[j]);
                if (!content.empty() && content[0] == '<') {
                    p_sError = "line " + std::to_string(j + 1) + " inside an inline block begins with '<'";
                    return false;
                }
                block.content += all[j];
                block.content += '\n';
            }
            if (j >= all.size()) {
                p_sError = "inline block on line " + std::to_string(lineNo) + " is not closed";
                return false;
            }
            p_Out.blocks.push_back(block);
            i = j;
            continue;
        }
        std::vector<std::string> words;
        std::string error;
        if (!splitLine(all[i], words, error)) {
            p_sError = error + " on line " + std::to_string(lineNo);
            return false;
        }
        if (words.empty())
            continue;
        for (const std::string &w : words) {
            for (char c : w) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    p_sError = "control character on line " + std::to_string(lineNo);
                    return false;
                }
            }
        }
        ProfileDirective d;
        d.name = words[0];
        // openvpn also takes "--name" in a config file.
        if (d.name.rfind("--", 0) == 0)
            d.name.erase(0, 2);
        d.args.assign(words.begin() + 1, words.end());
        d.line = lineNo;
        p_Out.directives.push_back(d);
    }
    return true;
}

std::string ProfileParser::quote(const std::string &p_sWord)
{
    std::string out = "\"";
    for (char c : p_sWord) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace OpenvpnEngine
