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

    // p_baJson must stay alive and unchanged while the cursor is used.
    explicit JsonCursor(const QByteArray &p_baJson);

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

    bool failed() const { return m_error.error != QJsonParseError::NoError; }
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
    const char *m_pBegin;
    const char *m_pPos;
    const char *m_pEnd;
    QVector<Frame> m_frames;
    // Keys of the open objects, outermost first (data pointers of
    // interned keys).
    QVector<const void *> m_frameKeys;
    QVector<QSet<const void *>> m_bigKeys;
    QHash<QByteArray, QString> m_keys;
    QString m_sRepeatedKey;
    QJsonParseError m_error{};
};
