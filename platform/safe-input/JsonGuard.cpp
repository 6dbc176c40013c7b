#include "JsonGuard.h"

#include <QSet>
#include <QVector>

namespace JsonGuard {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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

// Reads the string that starts at p_iPos (the opening quote) and decodes it;
// p_iPos ends after the closing quote. False for an unterminated string or a
// broken escape (Qt refuses those anyway).
bool readString(const QByteArray &p_ba, int &p_iPos, QString *p_psOut)
{
    QString out;
    QByteArray run; // raw UTF-8 between escapes
    ++p_iPos;
    while (p_iPos < p_ba.size()) {
        const char c = p_ba.at(p_iPos);
        if (c == '"') {
            ++p_iPos;
            out += QString::fromUtf8(run);
            if (p_psOut)
                *p_psOut = out;
            return true;
        }
        if (c != '\\') {
            run += c;
            ++p_iPos;
            continue;
        }
        out += QString::fromUtf8(run);
        run.clear();
        if (p_iPos + 1 >= p_ba.size())
            return false;
        const char e = p_ba.at(p_iPos + 1);
        p_iPos += 2;
        switch (e) {
        case '"': out += QLatin1Char('"'); break;
        case '\\': out += QLatin1Char('\\'); break;
        case '/': out += QLatin1Char('/'); break;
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
            return false;
        }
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
            if (!readString(p_baJson, pos, isKey ? &text : nullptr))
                return false;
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
