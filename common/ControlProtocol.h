#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The vocabulary of the text control protocol, shared by the service and the
// desktop client: command words and numbers, reply words, notification
// prefixes and the end marker that closes every message from the service.
namespace ControlProtocol {

enum Command {
    HELLO = 0,
    LOADCFGFILE = 1,
    LOADCFGDATA = 2,
    GETCFG = 3,
    CONNECT = 4,
    DISCONNECT = 5,
    STATUS = 6,
    GET = 7,
    SET = 8,
    DOWNLOADCERTS = 9,
    PPTPCONNECT = 10,
    PPTPDISCONNECT = 11,
    PPTPSTATUS = 12,
    HELP = 13,
    QUIT = 14,
};

// Where a command's text holds a secret: the argument (counted from 0 after
// the word, arguments separated by one blank), or every line of its block.
inline constexpr int kNoSecret = -1;
inline constexpr int kSecretBlock = -2;

// One row of the command table.
struct CommandInfo
{
    Command command;
    const char *word; // upper case
    // A password's argument, kSecretBlock (a profile may carry inline key
    // material on any line) or kNoSecret.
    int secretArgument;
    // The service may log the arguments: only a path (LOADCFGFILE) or a
    // setting's name (GET). Any other argument may hold a password: of a
    // command that carries one, of a mistyped command, of two commands run
    // together, or a line sent to SET by mistake.
    bool argumentsLogged;
};

// The command table, indexed by command number. Of the commands that carry
// a secret the client sends none but to the service, and no side logs it.
inline constexpr CommandInfo kCommands[] = {
    {HELLO, "HELLO", kNoSecret, false},
    {LOADCFGFILE, "LOADCFGFILE", kNoSecret, true},
    {LOADCFGDATA, "LOADCFGDATA", kSecretBlock, false},
    {GETCFG, "GETCFG", kNoSecret, false},
    {CONNECT, "CONNECT", 1, false},             // user password [name]
    {DISCONNECT, "DISCONNECT", kNoSecret, false},
    {STATUS, "STATUS", kNoSecret, false},
    {GET, "GET", kNoSecret, true},
    {SET, "SET", kNoSecret, false},
    {DOWNLOADCERTS, "DOWNLOADCERTS", 1, false}, // user password
    {PPTPCONNECT, "PPTPCONNECT", 3, false},     // gateway address user password [subnets]
    {PPTPDISCONNECT, "PPTPDISCONNECT", kNoSecret, false},
    {PPTPSTATUS, "PPTPSTATUS", kNoSecret, false},
    {HELP, "HELP", kNoSecret, false},
    {QUIT, "QUIT", kNoSecret, false},
};
inline constexpr int kCommandCount = int(sizeof(kCommands) / sizeof(kCommands[0]));

constexpr bool isCommand(int p_iCommand)
{
    return p_iCommand >= 0 && p_iCommand < kCommandCount;
}

// The argument of the command that holds a secret; kNoSecret for a number
// outside the table.
constexpr int secretArgument(int p_iCommand)
{
    return isCommand(p_iCommand) ? kCommands[p_iCommand].secretArgument : kNoSecret;
}

constexpr bool carriesSecret(int p_iCommand)
{
    return secretArgument(p_iCommand) != kNoSecret;
}

constexpr bool argumentsLogged(int p_iCommand)
{
    return isCommand(p_iCommand) && kCommands[p_iCommand].argumentsLogged;
}

// Word -> number. Iterating it gives the words in code-unit order.
const QMap<QString, int> &commandTable();

// Number -> upper-case word; empty for a number outside the table.
QString commandWord(int p_iCommand);

// Word (any case) -> number; -1 for a word outside the table.
int commandNumber(const QString &p_sWord);

// The number of the command a text starts with (its first blank-separated
// word); -1 for a word outside the table.
int commandNumberOf(const QString &p_sText);

// How the client's send log shows a command text: the secret argument
// replaced by kSecretMask, a secret block by its line count.
QString maskedForLog(const QString &p_sText);

inline const QString kSecretMask = QStringLiteral("********");

// Whether a text may travel as one argument of a line command: a blank
// would split it, "%" would open a block, CR, LF or NUL would end the
// command early.
bool isLineArgument(const QString &p_sArg);

inline const QString kReplyOk = QStringLiteral("OK");
inline const QString kReplyError = QStringLiteral("ERROR");
inline const QString kReplySeparator = QStringLiteral(", ");
inline const QString kUnknownError = QStringLiteral("unknown error");

inline const QString kNotifyState = QStringLiteral("<<STATE, ");
inline const QString kNotifyLog = QStringLiteral("<<LOG, ");
inline const QString kNotifyPptp = QStringLiteral("<<PPTP, ");

// Every message from the service ends with this, then the end marker.
inline const QString kMessageEnd = QStringLiteral("\n\r");
// Every command from the desktop client ends with this (no end marker).
inline const QString kCommandEnd = QStringLiteral(" \n\r");
// The block delimiter of multi-line arguments.
inline const QChar kBlockDelimiter = QLatin1Char('%');

// "°<END>°" as UTF-8: C2 B0 3C 45 4E 44 3E C2 B0.
QString endMarker();
QByteArray endMarkerBytes();

} // namespace ControlProtocol
