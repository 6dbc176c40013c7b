#pragma once

#include <string>
#include <vector>

namespace OpenvpnEngine {

// One directive line of a profile: its name and arguments, quotes removed.
struct ProfileDirective
{
    std::string name;
    std::vector<std::string> args;
    int line = 0;
};

// One inline block <tag> ... </tag>; content without the tag lines.
struct ProfileBlock
{
    std::string tag;
    std::string content;
    int line = 0;
};

struct ParsedProfile
{
    std::vector<ProfileDirective> directives;
    std::vector<ProfileBlock> blocks;
};

// Reads profile text the way openvpn reads a config file: '#' and ';' start
// comment lines, blanks separate arguments, double quotes group them (with
// backslash escapes), single quotes group them literally, and <tag> ... </tag>
// holds an inline file.
//
// openvpn ends an inline block at the first line that merely begins with the
// closing tag (leading blanks skipped), whatever follows on that line. So
// that it can never end a block elsewhere than here, a line inside a block
// that begins with "<" is refused unless it is exactly the closing tag.
//
// Error texts give a line number and a fixed reason, never text of the
// profile: the profile may come from a file the caller cannot read.
class ProfileParser final
{
public:
    // Splits one line into words. False (with p_sError) for an unterminated
    // quote. A comment or empty line gives no words.
    static bool splitLine(const std::string &p_sLine, std::vector<std::string> &p_Words,
                          std::string &p_sError);

    // The opening tag of an inline block on this line, or empty.
    static std::string blockTag(const std::string &p_sLine);

    // True when openvpn would end the block p_sTag at this line: after
    // leading blanks it begins with "</tag>".
    static bool closesBlock(const std::string &p_sLine, const std::string &p_sTag);

    // Whole profile; false with p_sError naming the line at fault.
    static bool parse(const std::string &p_sText, ParsedProfile &p_Out, std::string &p_sError);

    // The text without blanks, CR and LF at either end.
    static std::string trimmed(const std::string &p_sText);

    // Lines of a text, a trailing CR removed from each.
    static std::vector<std::string> lines(const std::string &p_sText);

    // One word as openvpn reads it back: quoted, with \ and " escaped.
    static std::string quote(const std::string &p_sWord);
};

} // namespace OpenvpnEngine
