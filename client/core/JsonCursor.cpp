/*
 * Pulls values one at a time out of JSON text without building a document, following Qt's own
 * reading of it. The caller enters an object or array, loops on nextKey() or nextElement(), and
 * reads, enters or skips each value before asking for the next. These loops end with false both at
 * the closing bracket and on trouble, so failed() has to be asked afterwards. The text may arrive
 * in parts: outOfText() then sets a starved flag rather than an error, and the caller can go back
 * to a mark once setText() has brought more.
 */
#include "JsonCursor.h"

#include "JsonGuard.h"

#include <cstring>

namespace {

// Objects with more keys than this look their keys up in a set.
constexpr int kLinearKeys = 16;

} // namespace

JsonCursor::JsonCursor(const QByteArray &p_baJson)
    : m_baJson(p_baJson)
{
    setText(p_baJson.constData(), p_baJson.size(), false);
}

JsonCursor::JsonCursor() = default;

void JsonCursor::setText(const char *p_pText, int p_iSize, bool p_boMore)
{
    // The new buffer may lie elsewhere, so the position is carried over as an offset, taken before
    // m_pBegin changes. The new text has to begin with the bytes already read.
    const qptrdiff pos = m_pPos - m_pBegin;
    m_pBegin = p_pText;
    m_pPos = p_pText + pos;
    m_pEnd = p_pText + p_iSize;
    m_boMore = p_boMore;
    if (!m_boStartSeen) {
        // Qt skips a byte order mark; until three bytes are there, none of
        // the text is read.
        if (p_iSize < 3 && p_boMore) {
            // An empty range makes peek() answer None and set the starved flag. Two bytes EF BB,
            // for instance, may yet become a byte order mark.
            m_pEnd = m_pBegin;
            return;
        }
        m_boStartSeen = true;
        if (m_pEnd - m_pPos >= 3 && std::memcmp(m_pPos, "\xef\xbb\xbf", 3) == 0)
            m_pPos += 3;
    }
}

// Saves the place as an offset, so a mark still fits after setText() moved the text. The noted
// keys go with it, otherwise reading a key a second time would count as a repeat.
JsonCursor::Mark JsonCursor::mark() const
{
    Mark mark;
    mark.iPos = static_cast<int>(m_pPos - m_pBegin);
    mark.frames = m_frames;
    mark.frameKeys = m_frameKeys;
    mark.bigKeys = m_bigKeys;
    return mark;
}

// Clears the starved flag but leaves a recorded error standing. Interned keys stay too: they do
// not say which object named them, and noteKey() needs their addresses unchanged.
void JsonCursor::rewind(const Mark &p_mark)
{
    m_pPos = m_pBegin + p_mark.iPos;
    m_frames = p_mark.frames;
    m_frameKeys = p_mark.frameKeys;
    m_bigKeys = p_mark.bigKeys;
    m_boStarved = false;
}

// The first error wins, so failures reported while callers unwind do not overwrite its cause and
// place.
bool JsonCursor::fail(QJsonParseError::ParseError p_eError, const char *p_pAt)
{
    if (!failed()) {
        m_error.error = p_eError;
        m_error.offset = static_cast<int>(p_pAt - m_pBegin);
    }
    return false;
}

// Sorts a text that ends too early: a pause while more is promised, otherwise the given error.
// With {"a" as the text so far, nextKey() finds no colon; it sets m_boStarved if more is to come,
// else it records MissingNameSeparator at byte 4.
bool JsonCursor::outOfText(QJsonParseError::ParseError p_eError, const char *p_pAt)
{
    if (m_boMore && !failed()) {
        m_boStarved = true;
        return false;
    }
    return fail(p_eError, p_pAt);
}

QString JsonCursor::errorString() const
{
    if (!failed())
        return QString();
    if (!m_sRepeatedKey.isNull())
        return QStringLiteral("the key \"%1\" is named twice in one object (at byte %2)")
            .arg(m_sRepeatedKey)
            .arg(m_error.offset);
    return QStringLiteral("%1 (at byte %2)").arg(m_error.errorString()).arg(m_error.offset);
}

void JsonCursor::skipSpace()
{
    while (m_pPos < m_pEnd && JsonGuard::isSpace(*m_pPos))
        ++m_pPos;
}

JsonCursor::Kind JsonCursor::peek()
{
    if (failed())
        return None;
    skipSpace();
    if (m_pPos >= m_pEnd) {
        m_boStarved = m_boMore;
        return None;
    }
    switch (*m_pPos) {
    case '{':
        return Object;
    case '[':
        return Array;
    case '"':
        return String;
    case 't':
        return True;
    case 'f':
        return False;
    case 'n':
        return Null;
    default:
        // Qt reads anything else as a number and refuses what is not one.
        return Number;
    }
}

bool JsonCursor::enter(char p_cOpen, bool p_boObject)
{
    if (peek() == None || *m_pPos != p_cOpen)
        return fail(QJsonParseError::IllegalValue, m_pPos);
    // Checked before the frame is added, so at most kMaxDepth brackets are open; this also bounds
    // the recursion of skipValue().
    if (m_frames.size() >= JsonGuard::kMaxDepth)
        return fail(QJsonParseError::DeepNesting, m_pPos);
    ++m_pPos;
    Frame frame;
    frame.boObject = p_boObject;
    frame.iKeysStart = m_frameKeys.size();
    m_frames.append(frame);
    return true;
}

// Closes the innermost object or array. The false it returns is no error: it ends the caller's
// loop.
bool JsonCursor::leave()
{
    ++m_pPos;
    const Frame &frame = m_frames.last();
    // Emptied before the frame goes, because the index comes from the frame count. Keys left here
    // would count as repeats in the next object at this depth that outgrows the list.
    if (frame.boBig)
        m_bigKeys[m_frames.size() - 1].clear();
    m_frameKeys.resize(frame.iKeysStart);
    m_frames.removeLast();
    return false;
}

bool JsonCursor::enterObject()
{
    return enter('{', true);
}

bool JsonCursor::enterArray()
{
    return enter('[', false);
}

// Takes the comma, the key and the colon and stops before the value, which the caller must read or
// skip before the next call.
bool JsonCursor::nextKey(QString *p_psKey)
{
    if (failed() || m_frames.isEmpty() || !m_frames.last().boObject)
        return false;
    Frame &frame = m_frames.last();
    skipSpace();
    if (m_pPos >= m_pEnd)
        return outOfText(QJsonParseError::UnterminatedObject, m_pPos);
    if (*m_pPos == '}')
        return leave();
    if (!frame.boFirst) {
        if (*m_pPos != ',')
            return fail(QJsonParseError::UnterminatedObject, m_pPos);
        ++m_pPos;
        skipSpace();
        if (m_pPos >= m_pEnd)
            return outOfText(QJsonParseError::MissingObject, m_pPos);
        // A comma promises another key, so {"a":1,} is refused here.
        if (*m_pPos != '"')
            return fail(QJsonParseError::MissingObject, m_pPos);
    } else if (*m_pPos != '"') {
        return fail(QJsonParseError::UnterminatedObject, m_pPos);
    }
    const char *keyAt = m_pPos;
    Scalar key;
    if (!scanString(&key))
        return false;
    skipSpace();
    if (m_pPos >= m_pEnd)
        return outOfText(QJsonParseError::MissingNameSeparator, m_pPos);
    if (*m_pPos != ':')
        return fail(QJsonParseError::MissingNameSeparator, m_pPos);
    ++m_pPos;
    const QString name = internKey(key);
    if (!noteKey(name, keyAt))
        return false;
    frame.boFirst = false;
    if (p_psKey)
        *p_psKey = name;
    return true;
}

// Refuses a key that the innermost object has already named. The name must come from internKey(),
// which lets equal texts share one buffer, so comparing buffer addresses is enough.
bool JsonCursor::noteKey(const QString &p_sKey, const char *p_pAt)
{
    Frame &frame = m_frames.last();
    const void *id = p_sKey.constData();
    const int depth = m_frames.size() - 1;
    bool repeated = false;
    if (frame.boBig) {
        QSet<const void *> &keys = m_bigKeys[depth];
        repeated = keys.contains(id);
        keys.insert(id);
    } else {
        for (int i = frame.iKeysStart; i < m_frameKeys.size() && !repeated; ++i)
            repeated = m_frameKeys.at(i) == id;
        m_frameKeys.append(id);
        // The 17th key moves the whole group: 17 addresses go into the set for this depth and the
        // list shrinks back to iKeysStart. Later keys go straight to the set, which spares large
        // objects a scan for each key.
        if (m_frameKeys.size() - frame.iKeysStart > kLinearKeys) {
            if (m_bigKeys.size() <= depth)
                m_bigKeys.resize(depth + 1);
            QSet<const void *> &keys = m_bigKeys[depth];
            for (int i = frame.iKeysStart; i < m_frameKeys.size(); ++i)
                keys.insert(m_frameKeys.at(i));
            m_frameKeys.resize(frame.iKeysStart);
            frame.boBig = true;
        }
    }
    if (repeated) {
        m_sRepeatedKey = p_sKey;
        return fail(QJsonParseError::IllegalValue, p_pAt);
    }
    return true;
}

QString JsonCursor::internKey(const Scalar &p_scalar)
{
    // Equal keys are equal decoded texts, and so equal UTF-8 bytes.
    if (!p_scalar.escaped) {
        // The look-up borrows the bytes; the entry inserted below gets its own copy, because the
        // text buffer may be replaced.
        const QByteArray raw = QByteArray::fromRawData(p_scalar.raw, p_scalar.size);
        const auto it = m_keys.constFind(raw);
        if (it != m_keys.constEnd())
            return *it;
        const QString name = QString::fromUtf8(p_scalar.raw, p_scalar.size);
        m_keys.insert(QByteArray(p_scalar.raw, p_scalar.size), name);
        return name;
    }
    const QString name = decodeString(p_scalar);
    // Lone surrogates from \u escapes have no UTF-8 form: keep their
    // code units as the look-up key.
    const QByteArray units(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
    const QByteArray tagged = QByteArray("\\", 1) + units;
    const auto it = m_keys.constFind(tagged);
    if (it != m_keys.constEnd())
        return *it;
    // The same text written without escapes shares the entry.
    const QByteArray plain = name.toUtf8();
    // A text that does not survive the way to UTF-8 and back, such as a lone surrogate, gets no
    // plain entry, or it could share one with a different key.
    if (QString::fromUtf8(plain) == name) {
        const auto plainIt = m_keys.constFind(plain);
        if (plainIt != m_keys.constEnd()) {
            m_keys.insert(tagged, *plainIt);
            return *plainIt;
        }
        m_keys.insert(plain, name);
    }
    m_keys.insert(tagged, name);
    return name;
}

// Stops before the element, having taken the comma that must precede all but the first. The
// element itself is not checked: [,1] succeeds here and fails when the value is read.
bool JsonCursor::nextElement()
{
    if (failed() || m_frames.isEmpty() || m_frames.last().boObject)
        return false;
    Frame &frame = m_frames.last();
    skipSpace();
    if (m_pPos >= m_pEnd)
        return outOfText(QJsonParseError::UnterminatedArray, m_pPos);
    if (*m_pPos == ']')
        return leave();
    if (!frame.boFirst) {
        if (*m_pPos != ',')
            return fail(QJsonParseError::MissingValueSeparator, m_pPos);
        ++m_pPos;
        skipSpace();
        if (m_pPos < m_pEnd && *m_pPos == ']')
            return fail(QJsonParseError::MissingObject, m_pPos);
    }
    frame.boFirst = false;
    return true;
}

bool JsonCursor::readScalar(Scalar *p_pOut)
{
    switch (peek()) {
    case String:
        return scanString(p_pOut);
    case Number:
        return scanNumber(p_pOut);
    case True:
        return scanLiteral("true", 4, True, p_pOut);
    case False:
        return scanLiteral("false", 5, False, p_pOut);
    case Null:
        return scanLiteral("null", 4, Null, p_pOut);
    default:
        return fail(QJsonParseError::IllegalValue, m_pPos);
    }
}

bool JsonCursor::scanLiteral(const char *p_pWord, int p_iSize, Kind p_eKind, Scalar *p_pOut)
{
    // Qt wants a byte after the word (the closing bracket at the least).
    if (m_pEnd - m_pPos <= p_iSize)
        return outOfText(QJsonParseError::IllegalValue, m_pPos);
    if (std::memcmp(m_pPos, p_pWord, p_iSize) != 0)
        return fail(QJsonParseError::IllegalValue, m_pPos);
    p_pOut->kind = p_eKind;
    p_pOut->raw = m_pPos;
    p_pOut->size = p_iSize;
    p_pOut->escaped = false;
    m_pPos += p_iSize;
    return true;
}

// Starts on the opening quote and returns the undecoded bytes between the quotes. The checks made
// here let decodeString() go without bounds or digit checks.
bool JsonCursor::scanString(Scalar *p_pOut)
{
    const char *start = ++m_pPos;
    bool escaped = false;
    while (m_pPos < m_pEnd) {
        const char c = *m_pPos;
        if (c == '"') {
            p_pOut->kind = String;
            p_pOut->raw = start;
            p_pOut->size = static_cast<int>(m_pPos - start);
            p_pOut->escaped = escaped;
            ++m_pPos;
            return true;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            const int length = JsonGuard::utf8Length(m_pBegin, static_cast<int>(m_pEnd - m_pBegin),
                                                     static_cast<int>(m_pPos - m_pBegin));
            // A UTF-8 sequence has at most four bytes, so with fewer left it may just be cut off.
            if (length == 0 && m_pEnd - m_pPos < 4)
                return outOfText(QJsonParseError::IllegalUTF8String, m_pPos);
            if (length == 0)
                return fail(QJsonParseError::IllegalUTF8String, m_pPos);
            m_pPos += length;
            continue;
        }
        if (c == '\\') {
            escaped = true;
            if (m_pEnd - m_pPos < 2)
                return outOfText(QJsonParseError::IllegalEscapeSequence, m_pPos);
            if (m_pPos[1] == 'u') {
                if (m_pEnd - m_pPos < 6)
                    return outOfText(QJsonParseError::IllegalEscapeSequence, m_pPos);
                for (int i = 2; i < 6; ++i) {
                    if (JsonGuard::hexValue(m_pPos[i]) < 0)
                        return fail(QJsonParseError::IllegalEscapeSequence, m_pPos);
                }
                m_pPos += 6;
            } else if (static_cast<unsigned char>(m_pPos[1]) >= 0x80) {
                // Qt takes the byte as a signed char and makes a code point
                // beyond Unicode of it: no text to compare keys by, so it is
                // refused, as the JSON guard refuses it.
                return fail(QJsonParseError::IllegalEscapeSequence, m_pPos);
            } else {
                // Any other ASCII character stands for itself ("\q" is "q").
                m_pPos += 2;
            }
            continue;
        }
        ++m_pPos;
    }
    return outOfText(QJsonParseError::UnterminatedString, m_pPos);
}

bool JsonCursor::scanNumber(Scalar *p_pOut)
{
    // Qt's grammar, laxer than JSON's: "1." and ".5" are numbers.
    const char *start = m_pPos;
    bool whole = true;
    if (m_pPos < m_pEnd && *m_pPos == '-')
        ++m_pPos;
    if (m_pPos < m_pEnd && *m_pPos == '0') {
        ++m_pPos;
    } else {
        while (m_pPos < m_pEnd && *m_pPos >= '0' && *m_pPos <= '9')
            ++m_pPos;
    }
    const int digits = static_cast<int>(m_pPos - start) - (*start == '-' ? 1 : 0);
    if (m_pPos < m_pEnd && *m_pPos == '.') {
        whole = false;
        ++m_pPos;
        while (m_pPos < m_pEnd && *m_pPos >= '0' && *m_pPos <= '9')
            ++m_pPos;
    }
    if (m_pPos < m_pEnd && (*m_pPos == 'e' || *m_pPos == 'E')) {
        whole = false;
        ++m_pPos;
        if (m_pPos < m_pEnd && (*m_pPos == '-' || *m_pPos == '+'))
            ++m_pPos;
        while (m_pPos < m_pEnd && *m_pPos >= '0' && *m_pPos <= '9')
            ++m_pPos;
    }
    // A number has no closing mark: 12 at the end of a part may go on as 123, so it is accepted
    // only once another byte follows.
    if (m_pPos >= m_pEnd)
        return outOfText(QJsonParseError::TerminationByNumber, m_pPos);
    p_pOut->kind = Number;
    p_pOut->raw = start;
    p_pOut->size = static_cast<int>(m_pPos - start);
    p_pOut->escaped = false;
    // Whole numbers of up to 18 digits are always numbers; Qt asks
    // QByteArray::toDouble about the rest.
    if (!(whole && digits > 0 && digits <= 18)) {
        bool ok = false;
        QByteArray::fromRawData(start, p_pOut->size).toDouble(&ok);
        if (!ok)
            return fail(QJsonParseError::IllegalNumber, start);
    }
    return true;
}

// Skipped values get the same checks as read ones, repeated keys and depth included. A loop that
// stops may have ended or failed, hence the closing !failed().
bool JsonCursor::skipValue()
{
    switch (peek()) {
    case Object: {
        if (!enterObject())
            return false;
        while (nextKey(nullptr)) {
            if (!skipValue())
                return false;
        }
        return !failed();
    }
    case Array: {
        if (!enterArray())
            return false;
        while (nextElement()) {
            if (!skipValue())
                return false;
        }
        return !failed();
    }
    case None:
        return fail(QJsonParseError::IllegalValue, m_pPos);
    default: {
        Scalar scalar;
        return readScalar(&scalar);
    }
    }
}

// For use after the root value has been read: only white space may follow it.
bool JsonCursor::finish()
{
    if (failed())
        return false;
    skipSpace();
    if (m_pPos != m_pEnd)
        return fail(QJsonParseError::GarbageAtEnd, m_pPos);
    return true;
}

QString JsonCursor::decodeString(const Scalar &p_scalar)
{
    if (!p_scalar.escaped)
        return QString::fromUtf8(p_scalar.raw, p_scalar.size);
    QString out;
    out.reserve(p_scalar.size);
    const char *pos = p_scalar.raw;
    const char *end = p_scalar.raw + p_scalar.size;
    while (pos < end) {
        const char *run = pos;
        while (pos < end && *pos != '\\')
            ++pos;
        out += QString::fromUtf8(run, static_cast<int>(pos - run));
        if (pos >= end)
            break;
        const char e = pos[1];
        pos += 2;
        switch (e) {
        case 'b': out += QChar(0x08); break;
        case 'f': out += QChar(0x0c); break;
        case 'n': out += QChar(0x0a); break;
        case 'r': out += QChar(0x0d); break;
        case 't': out += QChar(0x09); break;
        case 'u': {
            ushort unit = 0;
            for (int i = 0; i < 4; ++i)
                unit = static_cast<ushort>(unit * 16 + JsonGuard::hexValue(pos[i]));
            pos += 4;
            // One UTF-16 unit each: a pair of escapes makes one character,
            // a lone surrogate stays as it is (as in Qt's document).
            out += QChar(unit);
            break;
        }
        default:
            // '"', '\\', '/' and every other ASCII character: itself.
            out += QLatin1Char(e);
            break;
        }
    }
    return out;
}

// Expects a scalar that scanNumber() accepted. Whole numbers above 2^53 may be rounded:
// 9007199254740993 becomes 9007199254740992.
double JsonCursor::numberValue(const Scalar &p_scalar)
{
    return QByteArray::fromRawData(p_scalar.raw, p_scalar.size).toDouble();
}
