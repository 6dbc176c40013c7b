// The control protocol's vocabulary as both ends use it: words and numbers,
// which commands carry a secret and where, and what the client's send log
// shows of a command text.
#include "ControlProtocol.h"

#include <QtTest>

namespace CP = ControlProtocol;

// Two tables drive the checks: one lists the commands with their properties, the other pairs
// command texts with their log form. A further test covers words and numbers that belong to no
// command.
class tst_ControlProtocol : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void outsideTheTable();
    void sendLogMasksTheSecret_data();
    void sendLogMasksTheSecret();
};

void tst_ControlProtocol::commands_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("number");
    // Counts from 0 after the command word: in "connect user password" the user is 0 and the
    // password 1. Two special values stand for no secret and for a secret that fills the whole
    // block.
    QTest::addColumn<int>("secretArgument");
    QTest::addColumn<bool>("argumentsLogged");
    // Words as a peer may type them: any case.
    QTest::newRow("hello") << "hello" << 0 << CP::kNoSecret << false;
    QTest::newRow("loadcfgfile logs its path") << "LoadCfgFile" << 1 << CP::kNoSecret << true;
    QTest::newRow("loadcfgdata: the whole profile") << "loadcfgdata" << 2 << CP::kSecretBlock << false;
    QTest::newRow("getcfg") << "GETCFG" << 3 << CP::kNoSecret << false;
    QTest::newRow("connect: user password [name]") << "connect" << 4 << 1 << false;
    QTest::newRow("disconnect") << "disconnect" << 5 << CP::kNoSecret << false;
    QTest::newRow("status") << "Status" << 6 << CP::kNoSecret << false;
    QTest::newRow("get logs the setting's name") << "get" << 7 << CP::kNoSecret << true;
    QTest::newRow("set may hold a stray password") << "set" << 8 << CP::kNoSecret << false;
    QTest::newRow("downloadcerts: user password") << "downloadCerts" << 9 << 1 << false;
    // Gateway 0, address 1, user 2, password 3.
    QTest::newRow("pptpconnect: gateway address user password") << "pptpconnect" << 10 << 3 << false;
    QTest::newRow("pptpdisconnect") << "pptpdisconnect" << 11 << CP::kNoSecret << false;
    QTest::newRow("pptpstatus") << "pptpstatus" << 12 << CP::kNoSecret << false;
    QTest::newRow("help") << "help" << 13 << CP::kNoSecret << false;
    QTest::newRow("quit") << "quit" << 14 << CP::kNoSecret << false;
}

void tst_ControlProtocol::commands()
{
    QFETCH(QString, word);
    QFETCH(int, number);
    QFETCH(int, secretArgument);
    QFETCH(bool, argumentsLogged);
    QCOMPARE(CP::commandNumber(word), number);
    // Whatever case the row uses, the word comes back in upper case, which is also how the table's
    // keys are written.
    QCOMPARE(CP::commandWord(number), word.toUpper());
    QCOMPARE(CP::commandTable().value(word.toUpper(), -1), number);
    // Takes a whole command text and goes by its first word, so the arguments must not change the
    // number.
    QCOMPARE(CP::commandNumberOf(word + QStringLiteral(" a b")), number);
    QCOMPARE(CP::secretArgument(number), secretArgument);
    QCOMPARE(CP::carriesSecret(number), secretArgument != CP::kNoSecret);
    QCOMPARE(CP::argumentsLogged(number), argumentsLogged);
}

void tst_ControlProtocol::outsideTheTable()
{
    // Near misses must not match: a missing letter, an added digit, no word at all, and a leading
    // blank, which is not trimmed away.
    for (const QString &word : {QStringLiteral("conect"), QStringLiteral("connect2"), QStringLiteral(""),
                                QStringLiteral(" connect")}) {
        QCOMPARE(CP::commandNumber(word), -1);
        QCOMPARE(CP::commandNumberOf(word + QStringLiteral(" alice s3cret")), -1);
    }
    // Both sides of the valid range 0 to 14; -1 is also what a failed lookup returns, so it can be
    // passed straight on to these functions.
    for (const int number : {-2, -1, 15, 1000}) {
        QVERIFY(CP::commandWord(number).isEmpty());
        QVERIFY(!CP::carriesSecret(number));
        // An unknown command counts as one whose arguments stay out of the log, since a mistyped
        // "conect alice s3cret" still holds a password.
        QVERIFY(!CP::argumentsLogged(number));
    }
}

void tst_ControlProtocol::sendLogMasksTheSecret_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    // The mask is eight asterisks whatever the secret's length, here for 6 characters and below
    // for the 11 of "pptp-secret".
    QTest::newRow("connect with a name") << "connect alice s3cret 12" << "connect alice ******** 12";
    QTest::newRow("connect without a name") << "connect alice s3cret" << "connect alice ********";
    QTest::newRow("word in upper case") << "CONNECT alice s3cret" << "CONNECT alice ********";
    // With no argument at the secret's position there is nothing to replace, and the text passes
    // unchanged.
    QTest::newRow("connect without credentials") << "connect" << "connect";
    QTest::newRow("downloadcerts") << "downloadcerts alice s3cret" << "downloadcerts alice ********";
    QTest::newRow("pptpconnect with subnets")
        << "pptpconnect 7 10.8.0.2 pu pptp-secret 10.1.0.0/16" << "pptpconnect 7 10.8.0.2 pu ******** 10.1.0.0/16";
    // The blank after the secret survives, so the masking replaces the argument in place and does
    // not rebuild the text from its words.
    QTest::newRow("pptpconnect without subnets")
        << "pptpconnect 7 10.8.0.2 pu pptp-secret " << "pptpconnect 7 10.8.0.2 pu ******** ";
    // The count is that of the line breaks: one right after the opening %, one after each of the
    // five filled lines, and one for the empty line, 7 in all.
    QTest::newRow("profile: only its line count")
        << "loadcfgdata % \nclient\n<key>\nKEY-MATERIAL\n</key>\nusername alice\n\n %"
        << "loadcfgdata % (7 lines) %";
    // Masking goes by the secret's position alone: "set" has argumentsLogged false in the table
    // above, yet its text comes back whole from this function.
    QTest::newRow("no secret: the text as it is") << "set %\n log_level=Debug\n %" << "set %\n log_level=Debug\n %";
}

void tst_ControlProtocol::sendLogMasksTheSecret()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QCOMPARE(CP::maskedForLog(text), logged);
}

// Needs only a core application, so this test runs without a display.
QTEST_GUILESS_MAIN(tst_ControlProtocol)
#include "tst_controlprotocol.moc"
