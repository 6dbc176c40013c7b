/*
 * Tests the test helpers themselves: env files, log capture, waits on child processes, the X
 * session and the small HTTP server. The program has two roles: main() runs the tests, or with
 * --window and a title shows a plain window, so that a test can start this same program as the
 * window it looks for. PATH and TESSAL_TEST_TIMEOUT belong to the whole process, so the tests that
 * set them undo that before the first check that could return early.
 */
#include "EnvFile.h"
#include "Fixtures.h"
#include "LogCapture.h"
#include "MiniHttpServer.h"
#include "XSession.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

class tst_TestSupport : public QObject
{
    Q_OBJECT
private slots:
    void envFileUnquotesAsAShell_data();
    void envFileUnquotesAsAShell();
    void envFileSkipsCommentsAndBlankLines();
    void logCaptureNestsAndRestores();
    void lineNotComingIsReported_data();
    void lineNotComingIsReported();
    void waitsEndBeforeTheTimeOut();
    void xSessionReportsWhatItDidNotFind();
    void xSessionTakesANewServerWhenItsDisplayCannotBeOpened();
    void largeAnswerGoesOutAsTheConnectionTakesIt();
};

void tst_TestSupport::envFileUnquotesAsAShell_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "https://127.0.0.1:4443/api/" << "https://127.0.0.1:4443/api/";
    QTest::newRow("single quotes") << "'a b$c'" << "a b$c";
    // Three pieces without a blank between them form one word: 'it', then "'" and then 's'.
    QTest::newRow("quote inside single quotes") << "'it'\"'\"'s'" << "it's";
    // Inside double quotes a backslash escapes a quote or another backslash, but \n stays as its
    // two characters.
    QTest::newRow("double quotes") << "\"a \\\"b\\\" \\\\ \\n\"" << "a \"b\" \\ \\n";
    QTest::newRow("backslash escape") << "a\\ b" << "a b";
    // A blank outside quotes ends the value.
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
    // Two of these six lines count. Blanks around the name and the equals sign are dropped, and so
    // are the quotes; "=nokey" lacks a name and "noequals" the sign.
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
        // While this capture lives it gets the messages instead of the outer one; its end at the
        // closing brace makes the outer one current again.
        LogCapture inner;
        qWarning("inner warning");
        qDebug("inner debug");
        QCOMPARE(inner.warnings(), QStringList{"inner warning"});
        QCOMPARE(inner.messages(), (QStringList{"inner warning", "inner debug"}));
    }
    qWarning("outer warning");
    // Exactly one message: what the inner capture caught isn't passed on.
    QCOMPARE(outer.messages(), QStringList{"outer warning"});
    QVERIFY(outer.contains("outer"));
    outer.clear();
    QVERIFY(outer.messages().isEmpty());
}

void tst_TestSupport::lineNotComingIsReported_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("report"); // parts of the report, in any order

    // printf ends without a line break, so the text never becomes a line and has to appear in the
    // report as what was seen so far.
    QTest::newRow("silent and running")
        << "printf 'half a line'; sleep 30" << QStringList{"still runs", "half a line", "\"ready\""};
    // The reason goes to standard error, so the report has to include that stream besides the exit
    // code.
    QTest::newRow("ended first") << "echo 'no store' >&2; exit 3"
                                 << QStringList{"ended with exit code 3", "no store", "\"ready\""};
}

void tst_TestSupport::lineNotComingIsReported()
{
    QFETCH(QString, script);
    QFETCH(QStringList, report);
    QProcess child;
    child.start("sh", {"-c", script});
    QElapsedTimer clock;
    clock.start();
    QString why;
    QCOMPARE(Fixtures::readLine(child, "\"ready\"", 1500, &why), QByteArray());
    // 10 s lies between the 1.5 s allowed and the 30 s the first script sleeps, so a wait that
    // lasts as long as the child fails here.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    for (const QString &part : report)
        QVERIFY2(why.contains(part), qPrintable(why));
    Fixtures::stop(child);
}

void tst_TestSupport::waitsEndBeforeTheTimeOut()
{
    // 12 s of time-out leave 2 s minus what this program has run so far.
    qputenv("TESSAL_TEST_TIMEOUT", "12");
    const int left = Fixtures::bound(60000);
    QProcess child;
    child.start("sleep", {"30"});
    QElapsedTimer clock;
    clock.start();
    QString why;
    const QByteArray line = Fixtures::readLine(child, "a line", 60000, &why);
    // Results are only collected up to here. A failing check returns from the test at once and
    // would leave the variable set for the tests after it and the child running.
    const qint64 waited = clock.elapsed();
    qunsetenv("TESSAL_TEST_TIMEOUT");
    Fixtures::stop(child);

    QVERIFY2(left <= 2000, qPrintable(QString::number(left)));
    QVERIFY(line.isEmpty());
    // 60 s were asked for, but the bound allows 2 s at most; the rest up to 5 s is room for a slow
    // machine.
    QVERIFY2(waited < 5000, qPrintable(QString::number(waited)));
    QVERIFY2(why.contains("still runs"), qPrintable(why));
    QCOMPARE(Fixtures::bound(60000), 60000); // no time-out: no limit
}

void tst_TestSupport::xSessionReportsWhatItDidNotFind()
{
    const QString missing = XSession::missingProgram(false);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed"));
    XSession session;
    QVERIFY2(session.start(QSize(640, 480), false), qPrintable(session.error()));
    QProcess window;
    window.setProcessEnvironment(session.environment());
    // Needs the session's environment: with the test's own DISPLAY the window would open outside
    // the session.
    window.start(QCoreApplication::applicationFilePath(), {"--window", "present window"});
    // The window has to be up before the next wait, whose warning is expected to list it.
    QVERIFY(!session.waitForWindow("^present window$").isEmpty());

    // The wait names the pattern and the windows it saw instead.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("no visible window titled /\\^absent\\$/ .* within 1000 ms; "
                                            "visible: .*\"present window\""));
    QElapsedTimer clock;
    // The expected warning is registered before the call that causes it, and the test also fails
    // if the warning doesn't come.
    clock.start();
    QVERIFY(session.waitForWindow("^absent$", 1000).isEmpty());
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

    // A picture that cannot be written is a warning and false, not a wait.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no screenshot /nonexistent/folder/shot.png .* import"));
    QVERIFY(!session.screenshot("/nonexistent/folder/shot.png"));
    Fixtures::stop(window);
}

// A server of another test that ends on the same display number as ours has
// just been given can take our server's socket with it: the window manager
// then cannot open the display, however often it is started, and the
// session starts over on a new server.
void tst_TestSupport::xSessionTakesANewServerWhenItsDisplayCannotBeOpened()
{
    const QString missing = XSession::missingProgram(false);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed"));
    // Looked up before PATH changes; afterwards the search would find the script, which would then
    // start itself again and again.
    const QString openbox = QStandardPaths::findExecutable("openbox");
    QTemporaryDir bin;
    // The script adds its DISPLAY to "runs" at each start and counts the lines: with 1 and 2 it
    // fails, with 3 it goes on. exec then puts the real openbox in the script's place under the
    // same PID, so stopping that PID stops the window manager.
    QFile fake(bin.filePath("openbox"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    // The first two starts fail as on a display nobody can reach.
    fake.write(QStringLiteral("#!/bin/sh\n"
                              "echo \"$DISPLAY\" >> '%1/runs'\n"
                              "if [ $(wc -l < '%1/runs') -le 2 ]; then\n"
                              "  echo 'Openbox-Message: Failed to open the display from the DISPLAY environment variable.'\n"
                              "  exit 1\n"
                              "fi\n"
                              "exec '%2' \"$@\"\n")
                   .arg(bin.path(), openbox)
                   .toUtf8());
    // Closing writes out the buffered text, and Linux refuses to execute a file that is still open
    // for writing.
    fake.close();
    QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // The folder goes in front, so the name "openbox" leads to the script while all other programs
    // are still found.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    XSession session;
    const bool started = session.start(QSize(640, 480), false);
    qputenv("PATH", path);
    QVERIFY2(started, qPrintable(session.error()));
    QFile runs(bin.filePath("runs"));
    QVERIFY(runs.open(QIODevice::ReadOnly));
    const QList<QByteArray> displays = runs.readAll().trimmed().split('\n');
    QCOMPARE(displays.size(), 3);
    // The first two starts share one display, so the window manager is tried again before the
    // server is given up. The third has to be on the display the session reports in the end.
    QCOMPARE(displays.at(0), displays.at(1));
    QCOMPARE(QString::fromLatin1(displays.at(2)), session.environment().value("DISPLAY"));
}

// A large answer is handed to the connection a piece at a time as it takes
// it, like a real server streams, not buffered whole before its first byte;
// the answers on one connection still come whole and in order.
void tst_TestSupport::largeAnswerGoesOutAsTheConnectionTakesIt()
{
    // 32 MiB, far more than one piece, so an answer buffered whole would show in the count of
    // waiting bytes below.
    QByteArray big(32 * 1024 * 1024, Qt::Uninitialized);
    // The letters a to w repeat every 23 bytes. 23 shares no factor with a power of two, so losing
    // a block of such a size would shift the pattern and show in the comparison.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 23);
    // The handler refers to big, so big is declared first and thereby outlives the server.
    MiniHttpServer server([&](const MiniRequest &p_request) {
        return MiniResponse{200, p_request.path == "/big" ? big : QByteArray("small")};
    });
    QVERIFY(server.start());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(client.waitForConnected(5000));
    // Both requests go out in one write, so the second doesn't wait for the first answer and the
    // server has to keep the order.
    client.write("GET /big HTTP/1.1\r\nHost: x\r\n\r\nGET /small HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(QTest::qWaitFor([&] { return server.requests.size() == 2; }, 5000));
    auto *served = server.findChild<QTcpSocket *>();
    QVERIFY(served);
    // bytesToWrite() counts what Qt still holds and hasn't yet given to the system.
    QVERIFY2(served->bytesToWrite() <= MiniHttpServer::kStreamPieceBytes,
             qPrintable(QString::number(served->bytesToWrite())));

    QByteArray got;
    QVERIFY(QTest::qWaitFor([&] {
        // readAll() empties the socket, so each pass has to append. The first body can't end the
        // wait early: there an "s" is always followed by "t", so "small" doesn't occur in it.
        got += client.readAll();
        return got.endsWith("small");
    }, 30000));
    const int bigStart = got.indexOf("\r\n\r\n") + 4;
    QVERIFY(got.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(got.mid(bigStart, big.size()) == big);
    // The second answer has to start right behind the last byte of the first, with nothing lost or
    // mixed in between.
    QVERIFY(got.mid(bigStart + big.size()).startsWith("HTTP/1.1 200 OK\r\n"));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Without a title argc is 2, and the tests run instead. QApplication has already taken its own
    // options out of argv.
    if (argc > 2 && qstrcmp(argv[1], "--window") == 0) {
        // A window to look for, shown by this program in the X session.
        QWidget window;
        window.setWindowTitle(QString::fromUtf8(argv[2]));
        window.resize(240, 120);
        window.show();
        // Runs until the window is closed or the test that started it stops the process.
        return app.exec();
    }
    tst_TestSupport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_TestSupport.moc"
