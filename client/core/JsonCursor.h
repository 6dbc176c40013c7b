#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonParseError>
#include <QSet>
#include <QString>
#include <QVector>

// Reads a JSON text in place, one value at a time, without building a
// document: the caller walks objects and arrays and takes the scalars it
// wants. It accepts and refuses what QJsonDocument::fromJson does (its
// escapes, its number grammar, strict UTF-8, 1024 levels) and gives the same
// strings and numbers, with two refusals more, both as the JSON guard has
// them: an object that names a key twice (compared after escapes are
// decoded), and a backslash before a byte outside ASCII (which Qt turns into
// no readable text).
//
// The first fault stops the cursor: every later call answers false (or
// None), and error() tells what and where.
//
// Text that arrives in pieces is read with setText, told each time whether
// more may follow. Until the last piece a read that runs out of text stops
// the cursor as starved, not as a fault: the caller rewinds to a mark taken
// before the read and reads again once more text is there.
//
// Keys come back interned: equal keys share one string for the cursor's
// lifetime, so a caller may compare them by their data pointer.
class JsonCursor
{
public:
    enum Kind { None, Object, Array, String, Number, True, False, Null };

    // A scalar as it stands in the text. raw and size cover a string's
    // content between its quotes, or a number's text; escaped tells whether
    // a string holds escapes (otherwise raw is its exact UTF-8 text).
    struct Scalar
    {
        Kind kind = None;
        const char *raw = nullptr;
        int size = 0;
        bool escaped = false;
    };

    // Where the cursor stands, to read again from there.
    struct Mark;

    // p_baJson must stay alive and unchanged while the cursor is used.
    explicit JsonCursor(const QByteArray &p_baJson);
    // A cursor for text given by setText; it sees none until then.
    JsonCursor();

    // The text so far: the same bytes as before at its start (the buffer
    // may have moved), p_boMore when more may follow. The cursor reads the
    // text only during its own calls: between them the buffer may go.
    void setText(const char *p_pText, int p_iSize, bool p_boMore);
    Mark mark() const;
    // Back to p_mark, starved no more; a fault stays.
    void rewind(const Mark &p_mark);
    // Stopped only because the text so far ran out.
    bool starved() const { return m_boStarved; }

    // Kind of the value at the cursor; None after a fault or at the end.
    Kind peek();
    // Steps into the object or array at the cursor.
    bool enterObject();
    bool enterArray();
    // The next member of the object entered last: its key, the cursor then
    // stands on its value, which the caller reads, enters or skips. False
    // (and the object left) after its last member, or on a fault.
    bool nextKey(QString *p_psKey);
    // Same for the elements of the array entered last.
    bool nextElement();
    // Reads the string, number, true, false or null at the cursor.
    bool readScalar(Scalar *p_pOut);
    // Reads (and checks) the value at the cursor without keeping it.
    bool skipValue();
    // After the top-level value: only white space may follow.
    bool finish();

    // A fault, or starved.
    bool failed() const { return m_boStarved || m_error.error != QJsonParseError::NoError; }
    // QJsonParseError::IllegalValue with the offset of the key for a key
    // named twice.
    QJsonParseError error() const { return m_error; }
    // The fault as a sentence, empty when there is none.
    QString errorString() const;

    // A scalar's content: a string decoded, a number as its double (the
    // value QJsonDocument gives it).
    static QString decodeString(const Scalar &p_scalar);
    static double numberValue(const Scalar &p_scalar);

private:
    struct Frame
    {
        bool boObject = false;
        bool boFirst = true;
        int iKeysStart = 0; // first key of this object in m_frameKeys
        // Past a few keys the object's keys also go into m_bigKeys[depth].
        bool boBig = false;
    };

    bool fail(QJsonParseError::ParseError p_eError, const char *p_pAt);
    // The text ends where a read needs more: starved while more may
    // follow, otherwise the fault.
    bool outOfText(QJsonParseError::ParseError p_eError, const char *p_pAt);
    void skipSpace();
    bool enter(char p_cOpen, bool p_boObject);
    // Steps over the closing bracket at the cursor and leaves the object or
    // array entered last, with the keys noted for it; false, for the
    // callers to answer with.
    bool leave();
    bool scanString(Scalar *p_pOut);
    bool scanNumber(Scalar *p_pOut);
    bool scanLiteral(const char *p_pWord, int p_iSize, Kind p_eKind, Scalar *p_pOut);
    QString internKey(const Scalar &p_scalar);
    bool noteKey(const QString &p_sKey, const char *p_pAt);

    QByteArray m_baJson;
    const char *m_pBegin = nullptr;
    const char *m_pPos = nullptr;
    const char *m_pEnd = nullptr;
    bool m_boMore = false;
    bool m_boStarved = false;
    // A byte order mark at the start is skipped once.
    bool m_boStartSeen = false;
    QVector<Frame> m_frames;
    // Keys of the open objects, outermost first (data pointers of
    // interned keys).
    QVector<const void *> m_frameKeys;
    QVector<QSet<const void *>> m_bigKeys;
    QHash<QByteArray, QString> m_keys;
    QString m_sRepeatedKey;
    QJsonParseError m_error{};
};

struct JsonCursor::Mark
{
    int iPos = 0;
    QVector<Frame> frames;
    QVector<const void *> frameKeys;
    QVector<QSet<const void *>> bigKeys;
};
