#include "JsonGuard.h"

#include <QSet>
#include <QVector>

namespace JsonGuard {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int utf8Length(const QByteArray &p_ba, int p_iPos)
{
    return utf8Length(p_ba.constData(), p_ba.size(), p_iPos);
}

int utf8Length(const char *p_pText, int p_iSize, int p_iPos)
{
    const auto byte = [p_pText](int p_i) { return static_cast<uchar>(p_pText[p_i]); };
    const uchar lead = byte(p_iPos);
    if (lead < 0x80)
        return 1;
    int length = 0;
    uint low = 0x80; // range of the second byte
    uint high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        return 0;
    }
    if (p_iPos + length > p_iSize)
        return 0;
    if (byte(p_iPos + 1) < low || byte(p_iPos + 1) > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if ((byte(p_iPos + i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

namespace {

// Reads the string that starts at p_iPos (the opening quote) and decodes it
// as Qt's parser does; p_iPos ends after the closing quote. False for text
// that cannot be read so: an unterminated string, broken UTF-8, a broken
// \u escape, a backslash before a byte outside ASCII, or a raw NUL byte in
// a key (p_psOut set).
bool readString(const QByteArray &p_ba, int &p_iPos, QString *p_psOut)
{
    QString out;
    int runStart = ++p_iPos; // raw UTF-8 between escapes
    const auto endRun = [&](int p_iEnd) {
        if (p_psOut)
            out += QString::fromUtf8(p_ba.constData() + runStart, p_iEnd - runStart);
    };
    while (p_iPos < p_ba.size()) {
        const char c = p_ba.at(p_iPos);
        if (c == '"') {
            endRun(p_iPos);
            ++p_iPos;
            if (p_psOut)
                *p_psOut = out;
            return true;
        }
        if (c != '\\') {
            // Qt's parser takes two keys that are alike up to a raw NUL byte
            // for one key and keeps only the last value (and leaks the first
            // when it is an array or object): a key holding one is refused.
            if (c == '\0' && p_psOut)
                return false;
            const int length = utf8Length(p_ba, p_iPos);
            if (length == 0)
                return false;
            p_iPos += length;
            continue;
        }
        endRun(p_iPos);
        if (p_iPos + 1 >= p_ba.size())
            return false;
        const char e = p_ba.at(p_iPos + 1);
        p_iPos += 2;
        switch (e) {
        case 'b': out += QLatin1Char('\b'); break;
        case 'f': out += QLatin1Char('\f'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'u': {
            if (p_iPos + 4 > p_ba.size())
                return false;
            int code = 0;
            for (int i = 0; i < 4; ++i) {
                const int h = hexValue(p_ba.at(p_iPos + i));
                if (h < 0)
                    return false;
                code = code * 16 + h;
            }
            p_iPos += 4;
            // UTF-16 code units as they are, surrogates included: that is
            // how the key ends up in Qt's object.
            out += QChar(static_cast<ushort>(code));
            break;
        }
        default:
            // Qt takes any other ASCII character after a backslash as
            // itself ("\}" is "}", "\q" is "q"). What it makes of a byte
            // outside ASCII there is no text we can compare.
            if (static_cast<uchar>(e) >= 0x80)
                return false;
            out += QLatin1Char(e);
            break;
        }
        runStart = p_iPos;
    }
    return false;
}

} // namespace

bool isSuspicious(const QByteArray &p_baJson)
{
    // One entry per open array or object: the keys seen, for objects only.
    struct Frame
    {
        bool object = false;
        bool expectKey = false;
        QSet<QString> keys;
    };
    QVector<Frame> stack;
    int pos = 0;
    const int size = p_baJson.size();
    while (pos < size) {
        const char c = p_baJson.at(pos);
        if (isSpace(c) || c == ':') {
            ++pos;
            continue;
        }
        if (c == '{' || c == '[') {
            if (stack.size() >= kMaxDepth)
                return true;
            if (!stack.isEmpty())
                stack.last().expectKey = false;
            Frame frame;
            frame.object = c == '{';
            frame.expectKey = frame.object;
            stack.append(frame);
            ++pos;
            continue;
        }
        if (c == '}' || c == ']') {
            if (stack.isEmpty())
                return false; // a syntax error: Qt's parser says so
            stack.removeLast();
            ++pos;
            continue;
        }
        if (c == ',') {
            if (!stack.isEmpty() && stack.last().object)
                stack.last().expectKey = true;
            ++pos;
            continue;
        }
        if (c == '"') {
            const bool isKey = !stack.isEmpty() && stack.last().object && stack.last().expectKey;
            QString text;
            // Text the guard cannot read as Qt does might hide a repeated
            // key from it: such documents are refused as well.
            if (!readString(p_baJson, pos, isKey ? &text : nullptr))
                return true;
            if (isKey) {
                Frame &frame = stack.last();
                frame.expectKey = false;
                if (frame.keys.contains(text))
                    return true;
                frame.keys.insert(text);
            }
            continue;
        }
        // Numbers, true, false, null: values, never keys.
        if (!stack.isEmpty())
            stack.last().expectKey = false;
        ++pos;
    }
    return false;
}

QJsonDocument parse(const QByteArray &p_baJson, QJsonParseError *p_pError)
{
    if (isSuspicious(p_baJson)) {
        if (p_pError) {
            // Qt has no code for a repeated key; the document is refused all
            // the same, as one with an illegal value.
            p_pError->error = QJsonParseError::IllegalValue;
            p_pError->offset = 0;
        }
        return QJsonDocument();
    }
    return QJsonDocument::fromJson(p_baJson, p_pError);
}

} // namespace JsonGuard
