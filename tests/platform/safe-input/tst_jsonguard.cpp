// Documents from outside that would make Qt's JSON parser lose memory (a key
// named twice in one object) or run deep are refused before it sees them;
// everything else reaches it unchanged.
#include "JsonGuard.h"

#include <QJsonObject>
#include <QtTest>

// A literal with NUL bytes in it, whole.
template <int N>
QByteArray withNul(const char (&p_text)[N])
{
    return QByteArray(p_text, N - 1);
}

class tst_JsonGuard : public QObject
{
    Q_OBJECT

private slots:
    void documents_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("refused");
        QTest::newRow("repeated key") << QByteArray("{\"a\":[1],\"a\":1}") << true;
        QTest::newRow("repeated key written with an escape") << QByteArray("{\"a\":1,\"\\u0061\":2}") << true;
        QTest::newRow("repeated non-ASCII key, raw and escaped")
            << QByteArray("{\"\xC3\xA9\":1,\"\\u00e9\":2}") << true;
        QTest::newRow("repeated key holding a quote") << QByteArray("{\"a\\\"b\":1, \"a\\\"b\" : 2}") << true;
        QTest::newRow("repeated key deep inside") << QByteArray("{\"x\":[{\"y\":{\"k\":1,\"z\":[],\"k\":2}}]}") << true;
        QTest::newRow("same key in different objects") << QByteArray("{\"a\":1,\"b\":{\"a\":2},\"c\":[{\"a\":3},{\"a\":4}]}")
                                                       << false;
        QTest::newRow("equal values") << QByteArray("{\"k\":\"a\",\"v\":\"a\",\"w\":\"k\"}") << false;
        QTest::newRow("a value that looks like the next key") << QByteArray("{\"a\":\"b\",\"b\":1}") << false;
        QTest::newRow("nested deeper than Qt allows") << QByteArray(2000, '[') + QByteArray(2000, ']') << true;
        QTest::newRow("deep but within the limit") << QByteArray(500, '[') + QByteArray(500, ']') << false;
        QTest::newRow("not JSON at all") << QByteArray("{oops") << false;
        // Qt reads a backslash before any other ASCII character as that
        // character; the guard must see the same keys.
        QTest::newRow("repeated key after an escape Qt takes as its character")
            << QByteArray("{\"x\":\"\\}\",\"a\":[1],\"a\":1}") << true;
        QTest::newRow("repeated key written with a needless escape") << QByteArray("{\"\\q\":1,\"q\":2}") << true;
        QTest::newRow("needless escapes, keys all different")
            << QByteArray("{\"x\":\"\\}\\a\\#\",\"\\q\":1,\"q\\/\":2}") << false;
        // Text the guard cannot read is refused: a repeated key may lie behind it.
        QTest::newRow("backslash before a byte outside ASCII")
            << QByteArray("{\"x\":\"\\\xff\",\"a\":[1],\"a\":1}") << true;
        QTest::newRow("broken UTF-8 in a string") << QByteArray("{\"x\":\"\xc3(\",\"a\":1}") << true;
        QTest::newRow("string without its end") << QByteArray("{\"x\":\"abc") << true;
        QTest::newRow("short unicode escape") << QByteArray("{\"x\":\"\\u12\"}") << true;
        // Qt takes keys alike up to a raw NUL byte for one key.
        QTest::newRow("keys that differ after a raw NUL byte")
            << withNul("{\"\0a\":[0],\"\0b\":\"\"}") << true;
        QTest::newRow("raw NUL byte in a value") << withNul("{\"a\":\"\0x\",\"b\":\"\0y\"}") << false;
        QTest::newRow("escaped NUL in keys, all different")
            << QByteArray("{\"\\u0000a\":1,\"\\u0000b\":2}") << false;
    }

    void documents()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, refused);
        QCOMPARE(JsonGuard::isSuspicious(json), refused);
        QJsonParseError error;
        const QJsonDocument guarded = JsonGuard::parse(json, &error);
        if (refused) {
            QVERIFY(guarded.isNull());
            QVERIFY(error.error != QJsonParseError::NoError);
        } else {
            QCOMPARE(guarded, QJsonDocument::fromJson(json));
        }
    }
};

QTEST_GUILESS_MAIN(tst_JsonGuard)
#include "tst_jsonguard.moc"
