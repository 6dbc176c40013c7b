#include "EnvFile.h"
#include "LogCapture.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_TestSupport : public QObject
{
    Q_OBJECT
private slots:
    void envFileUnquotesAsAShell_data();
    void envFileUnquotesAsAShell();
    void envFileSkipsCommentsAndBlankLines();
    void logCaptureNestsAndRestores();
};

void tst_TestSupport::envFileUnquotesAsAShell_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "https://127.0.0.1:4443/api/" << "https://127.0.0.1:4443/api/";
    QTest::newRow("single quotes") << "'a b$c'" << "a b$c";
    QTest::newRow("quote inside single quotes") << "'it'\"'\"'s'" << "it's";
    QTest::newRow("double quotes") << "\"a \\\"b\\\" \\\\ \\n\"" << "a \"b\" \\ \\n";
    QTest::newRow("backslash escape") << "a\\ b" << "a b";
    QTest::newRow("first word") << "one two" << "one";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("empty quotes") << "''" << "";
}

void tst_TestSupport::envFileUnquotesAsAShell()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(EnvFile::unquote(value), expected);
}

void tst_TestSupport::envFileSkipsCommentsAndBlankLines()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("x.env"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# made by a fixture\n\nBACKEND_URL=https://127.0.0.1:1/\n  BACKEND_USER = 'bob@example.com'\n"
               "=nokey\nnoequals\n");
    file.close();
    const auto env = EnvFile::read(file.fileName());
    QCOMPARE(env.size(), 2);
    QCOMPARE(env.value("BACKEND_URL"), QString("https://127.0.0.1:1/"));
    QCOMPARE(env.value("BACKEND_USER"), QString("bob@example.com"));
    QVERIFY(EnvFile::read(dir.filePath("missing.env")).isEmpty());
}

void tst_TestSupport::logCaptureNestsAndRestores()
{
    LogCapture outer;
    {
        LogCapture inner;
        qWarning("inner warning");
        qDebug("inner debug");
        QCOMPARE(inner.warnings(), QStringList{"inner warning"});
        QCOMPARE(inner.messages(), (QStringList{"inner warning", "inner debug"}));
    }
    qWarning("outer warning");
    QCOMPARE(outer.messages(), QStringList{"outer warning"});
    QVERIFY(outer.contains("outer"));
    outer.clear();
    QVERIFY(outer.messages().isEmpty());
}

QTEST_MAIN(tst_TestSupport)
#include "tst_TestSupport.moc"
