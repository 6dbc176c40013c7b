#include "JsonCursor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// The text as the cursor reads it, rebuilt as Qt's values (a null
// QJsonValue::Undefined after a fault). Objects and arrays only at the top,
// as Qt wants.
QJsonValue readValue(JsonCursor &p_cursor)
{
    switch (p_cursor.peek()) {
    case JsonCursor::Object: {
        QJsonObject object;
        QString key;
        if (!p_cursor.enterObject())
            return QJsonValue::Undefined;
        while (p_cursor.nextKey(&key))
            object.insert(key, readValue(p_cursor));
        return object;
    }
    case JsonCursor::Array: {
        QJsonArray array;
        if (!p_cursor.enterArray())
            return QJsonValue::Undefined;
        while (p_cursor.nextElement())
            array.append(readValue(p_cursor));
        return array;
    }
    case JsonCursor::None:
        return QJsonValue::Undefined;
    default: {
        JsonCursor::Scalar scalar;
        if (!p_cursor.readScalar(&scalar))
            return QJsonValue::Undefined;
        switch (scalar.kind) {
        case JsonCursor::String:
            return JsonCursor::decodeString(scalar);
        case JsonCursor::Number:
            return JsonCursor::numberValue(scalar);
        case JsonCursor::True:
            return true;
        case JsonCursor::False:
            return false;
        default:
            return QJsonValue::Null;
        }
    }
    }
}

// Null document when the cursor refuses the text.
QJsonDocument readDocument(const QByteArray &p_json, QString *p_psError)
{
    JsonCursor cursor(p_json);
    const JsonCursor::Kind top = cursor.peek();
    const QJsonValue value = top == JsonCursor::Object || top == JsonCursor::Array ? readValue(cursor)
                                                                                 : QJsonValue::Undefined;
    if (top != JsonCursor::Object && top != JsonCursor::Array && !cursor.failed()) {
        *p_psError = QStringLiteral("no object or array");
        return QJsonDocument();
    }
    if (!cursor.finish()) {
        *p_psError = cursor.errorString();
        return QJsonDocument();
    }
    return value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray());
}

// The same read with the text given p_iPiece bytes at a time, each piece in
// a new buffer: each member or element of the top value is read again from
// a mark taken before it whenever the text so far ran out.
QJsonDocument readInPieces(const QByteArray &p_json, int p_iPiece, QString *p_psError)
{
    enum Step { Top, Members, Elements, Closed };
    Step step = Top;
    JsonCursor cursor;
    QByteArray soFar;
    QJsonObject object;
    QJsonArray array;
    bool topRead = false;
    bool isObject = false;
    for (int size = qMin(p_iPiece, p_json.size());; size = qMin(size + p_iPiece, p_json.size())) {
        soFar = p_json.left(size);
        cursor.setText(soFar.constData(), soFar.size(), size < p_json.size());
        while (step != Closed) {
            const JsonCursor::Mark mark = cursor.mark();
            bool ok = true;
            QString key;
            if (step == Top) {
                const JsonCursor::Kind top = cursor.peek();
                ok = (top == JsonCursor::Object && cursor.enterObject())
                     || (top == JsonCursor::Array && cursor.enterArray());
                if (ok)
                    step = top == JsonCursor::Object ? Members : Elements;
                isObject = top == JsonCursor::Object;
                topRead = ok;
            } else if (step == Members ? cursor.nextKey(&key) : cursor.nextElement()) {
                const QJsonValue value = readValue(cursor);
                ok = !cursor.failed();
                if (ok && step == Members)
                    object.insert(key, value);
                else if (ok)
                    array.append(value);
            } else {
                ok = !cursor.failed();
                if (ok)
                    step = Closed;
            }
            if (ok)
                continue;
            if (!cursor.starved()) {
                step = Closed;
                break;
            }
            cursor.rewind(mark);
            break;
        }
        if (size == p_json.size())
            break;
    }
    if (!topRead && !cursor.failed()) {
        *p_psError = QStringLiteral("no object or array");
        return QJsonDocument();
    }
    if (!cursor.finish()) {
        *p_psError = cursor.errorString();
        return QJsonDocument();
    }
    return isObject ? QJsonDocument(object) : QJsonDocument(array);
}

QByteArray nested(int p_iDepth)
{
    return QByteArray(p_iDepth, '[') + QByteArray(p_iDepth, ']');
}

QByteArray manyKeys(bool p_boRepeatLast)
{
    QByteArray json = "{";
    for (int i = 0; i < 40; ++i)
        json += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    return json + (p_boRepeatLast ? "\"k3\":0}" : "\"last\":0}");
}

// Read: as Qt reads it. Refused: by Qt as well. RepeatedKey: Qt keeps the
// last value. Unreadable: Qt makes no readable text of it.
enum class Outcome { Read, Refused, RepeatedKey, Unreadable };

} // namespace

Q_DECLARE_METATYPE(Outcome)

class tst_JsonCursor : public QObject
{
    Q_OBJECT

private slots:
    void readsAsQtDoes_data();
    void readsAsQtDoes();
    void walksWithoutKeepingTheDocument();
    void readsInPiecesAsWhole_data() { readsAsQtDoes_data(); }
    void readsInPiecesAsWhole();
};

void tst_JsonCursor::readsAsQtDoes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Outcome>("outcome");

    QTest::newRow("escapes") << QByteArray(R"({"a":"\"\\\/\b\f\n\r\t","b":"\u00e9\u0041\u20ac"})") << Outcome::Read;
    QTest::newRow("surrogate pair") << QByteArray(R"({"a":"x\ud83d\ude00y"})") << Outcome::Read;
    QTest::newRow("lone surrogate kept as Qt keeps it") << QByteArray(R"({"a":"\ud800"})") << Outcome::Read;
    QTest::newRow("unknown escape is the letter") << QByteArray(R"({"a":"\q\U0041"})") << Outcome::Read;
    QTest::newRow("escaped byte outside ASCII") << QByteArray("{\"a\":\"\\\xe9\"}") << Outcome::Unreadable;
    QTest::newRow("escaped first byte of a UTF-8 pair") << QByteArray("{\"a\":\"\\\xc3\xa9\"}") << Outcome::Refused;
    QTest::newRow("short \\u") << QByteArray(R"({"a":"\u12"})") << Outcome::Refused;
    QTest::newRow("\\u with a non-hex digit") << QByteArray(R"({"a":"\u12g4"})") << Outcome::Refused;
    QTest::newRow("backslash at the end") << QByteArray("{\"a\":\"\\") << Outcome::Refused;
    QTest::newRow("raw control characters") << QByteArray("{\"a\":\"x\x01\x1fy\"}") << Outcome::Read;
    QTest::newRow("UTF-8 of 2, 3 and 4 bytes") << QByteArray("{\"\xc3\xa9\":\"\xe2\x82\xac\xf0\x9f\x98\x80\"}") << Outcome::Read;
    QTest::newRow("invalid byte") << QByteArray("{\"a\":\"\xff\"}") << Outcome::Refused;
    QTest::newRow("overlong form") << QByteArray("{\"a\":\"\xc0\x80\"}") << Outcome::Refused;
    QTest::newRow("overlong three bytes") << QByteArray("{\"a\":\"\xe0\x80\xaf\"}") << Outcome::Refused;
    QTest::newRow("encoded surrogate") << QByteArray("{\"a\":\"\xed\xa0\x80\"}") << Outcome::Refused;
    QTest::newRow("above U+10FFFF") << QByteArray("{\"a\":\"\xf4\x90\x80\x80\"}") << Outcome::Refused;
    QTest::newRow("cut UTF-8 sequence") << QByteArray("{\"a\":\"\xe2\x82\"}") << Outcome::Refused;
    QTest::newRow("noncharacter") << QByteArray("{\"a\":\"\xef\xbf\xbe\"}") << Outcome::Read;

    QTest::newRow("numbers") << QByteArray(R"([0,-0,1.5,-2e3,1E+2,0.1234567,1.,.5,-.5,9007199254740993,12345678901234567890,1e-320])")
                             << Outcome::Read;
    QTest::newRow("too large number") << QByteArray(R"({"a":1e400})") << Outcome::Refused;
    QTest::newRow("too small number") << QByteArray(R"({"a":1.5e-400})") << Outcome::Refused;
    QTest::newRow("minus alone") << QByteArray(R"({"a":-})") << Outcome::Refused;
    QTest::newRow("exponent without digits") << QByteArray(R"({"a":1e})") << Outcome::Refused;
    QTest::newRow("plus sign") << QByteArray(R"({"a":+1})") << Outcome::Refused;
    QTest::newRow("leading zero") << QByteArray(R"({"a":01})") << Outcome::Refused;
    QTest::newRow("hex") << QByteArray(R"({"a":0x10})") << Outcome::Refused;
    QTest::newRow("missing value") << QByteArray(R"({"a":})") << Outcome::Refused;
    QTest::newRow("number at the very end") << QByteArray("[1") << Outcome::Refused;
    QTest::newRow("literals") << QByteArray(R"([true,false,null])") << Outcome::Read;
    QTest::newRow("cut literal") << QByteArray(R"({"a":tru})") << Outcome::Refused;

    QTest::newRow("white space and byte order mark") << QByteArray("\xef\xbb\xbf \t\r\n{ \"a\" : [ ] , \"b\" : { } }\n")
                                                      << Outcome::Read;
    QTest::newRow("form feed is no space") << QByteArray("{\"a\"\f:1}") << Outcome::Refused;
    QTest::newRow("garbage at the end") << QByteArray(R"({"a":1} x)") << Outcome::Refused;
    QTest::newRow("two documents") << QByteArray(R"({}{})") << Outcome::Refused;
    QTest::newRow("trailing comma in an object") << QByteArray(R"({"a":1,})") << Outcome::Refused;
    QTest::newRow("trailing comma in an array") << QByteArray(R"([1,])") << Outcome::Refused;
    QTest::newRow("missing comma") << QByteArray(R"([1 2])") << Outcome::Refused;
    QTest::newRow("single quotes") << QByteArray(R"({'a':1})") << Outcome::Refused;
    QTest::newRow("scalar at the top") << QByteArray("5") << Outcome::Refused;
    QTest::newRow("empty text") << QByteArray() << Outcome::Refused;
    QTest::newRow("cut in a key") << QByteArray(R"({"data":[{"idvpn)") << Outcome::Refused;
    QTest::newRow("cut after a value") << QByteArray(R"({"data":[{"idvpn":1})") << Outcome::Refused;
    QTest::newRow("unterminated string") << QByteArray(R"({"a":"x)") << Outcome::Refused;
    QTest::newRow("1024 levels") << nested(1024) << Outcome::Read;
    QTest::newRow("1025 levels") << nested(1025) << Outcome::Refused;
    QTest::newRow("many keys") << manyKeys(false) << Outcome::Read;
    QTest::newRow("empty key") << QByteArray(R"({"":1,"a":{"":2}})") << Outcome::Read;

    QTest::newRow("repeated key") << QByteArray(R"({"a":[1],"a":1})") << Outcome::RepeatedKey;
    QTest::newRow("repeated key written with an escape") << QByteArray(R"({"a":1,"\u0061":2})") << Outcome::RepeatedKey;
    QTest::newRow("repeated key written with an unknown escape") << QByteArray(R"({"q":1,"\q":2})") << Outcome::RepeatedKey;
    QTest::newRow("repeated key of a surrogate pair") << QByteArray("{\"\\ud83d\\ude00\":1,\"\xf0\x9f\x98\x80\":2}")
                                                      << Outcome::RepeatedKey;
    QTest::newRow("repeated key deep inside") << QByteArray(R"({"x":[{"y":{"k":1,"z":[],"k":2}}]})") << Outcome::RepeatedKey;
    QTest::newRow("repeated key among many") << manyKeys(true) << Outcome::RepeatedKey;
    QTest::newRow("same key in sibling objects") << QByteArray(R"([{"a":1},{"a":2,"b":{"a":3}}])") << Outcome::Read;
}

void tst_JsonCursor::readsAsQtDoes()
{
    QFETCH(QByteArray, json);
    QFETCH(Outcome, outcome);

    // Qt's parser loses memory on a repeated key: it does not see those.
    const QJsonDocument qt = outcome == Outcome::RepeatedKey ? QJsonDocument() : QJsonDocument::fromJson(json);
    QString error;
    const QJsonDocument read = readDocument(json, &error);

    switch (outcome) {
    case Outcome::Read:
        QVERIFY2(!read.isNull(), qPrintable(error));
        // The text Qt writes holds every string exactly and every number
        // as the double the store takes from it.
        QCOMPARE(read.toJson(QJsonDocument::Compact), qt.toJson(QJsonDocument::Compact));
        break;
    case Outcome::Refused:
        QVERIFY(read.isNull());
        QVERIFY(qt.isNull());
        QVERIFY(!error.isEmpty());
        break;
    case Outcome::Unreadable:
        QVERIFY(!qt.isNull());
        QVERIFY(read.isNull());
        QVERIFY2(error.contains(QLatin1String("escape")), qPrintable(error));
        break;
    case Outcome::RepeatedKey:
        QVERIFY(read.isNull());
        QVERIFY2(error.contains(QLatin1String("named twice")), qPrintable(error));
        break;
    }
}

void tst_JsonCursor::walksWithoutKeepingTheDocument()
{
    // A caller takes what it wants, skips the rest, and sees keys shared.
    const QByteArray json = R"({"skip":{"deep":[1,{"x":"y"}]},"list":[{"id":1,"n":"a"},{"id":22,"n":"b\n"}]})";
    JsonCursor cursor(json);
    QVERIFY(cursor.enterObject());
    QString key;
    QVERIFY(cursor.nextKey(&key));
    QCOMPARE(key, QStringLiteral("skip"));
    QVERIFY(cursor.skipValue());
    QVERIFY(cursor.nextKey(&key));
    QVERIFY(cursor.enterArray());
    QStringList seen;
    const void *firstIdKey = nullptr;
    while (cursor.nextElement()) {
        QVERIFY(cursor.enterObject());
        while (cursor.nextKey(&key)) {
            if (key == QLatin1String("id")) {
                if (!firstIdKey)
                    firstIdKey = key.constData();
                QCOMPARE(static_cast<const void *>(key.constData()), firstIdKey);
            }
            JsonCursor::Scalar scalar;
            QVERIFY(cursor.readScalar(&scalar));
            seen << QString::fromLatin1(scalar.raw, scalar.size);
        }
    }
    QVERIFY(!cursor.nextKey(&key));
    QVERIFY(cursor.finish());
    QCOMPARE(seen, (QStringList{"1", "a", "22", "b\\n"}));
}

void tst_JsonCursor::readsInPiecesAsWhole()
{
    QFETCH(QByteArray, json);
    QString wholeError;
    const QJsonDocument whole = readDocument(json, &wholeError);
    for (int piece : {1, 2, 7}) {
        QString error;
        const QJsonDocument read = readInPieces(json, piece, &error);
        QCOMPARE(read.isNull(), whole.isNull());
        QCOMPARE(read.toJson(QJsonDocument::Compact), whole.toJson(QJsonDocument::Compact));
        if (whole.isNull() && wholeError != QLatin1String("no object or array"))
            QCOMPARE(error, wholeError);
    }
}

QTEST_GUILESS_MAIN(tst_JsonCursor)
#include "tst_jsoncursor.moc"
