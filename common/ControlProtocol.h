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

// Word -> number. Iterating it gives the words in code-unit order.
const QMap<QString, int> &commandTable();

// Number -> upper-case word; empty for a number outside the table.
QString commandWord(int p_iCommand);

// Word (any case) -> number; -1 for a word outside the table.
int commandNumber(const QString &p_sWord);

// Commands whose text carries a password or, in a profile, key material
// (CONNECT, DOWNLOADCERTS, PPTPCONNECT, LOADCFGDATA). The client sends them
// only to the service; no side logs their arguments.
bool carriesSecret(int p_iCommand);

// Commands whose arguments may reach a log: only a path (LOADCFGFILE) or a
// setting's name (GET). Any other argument may hold a password: of a command
// that carries one, of a mistyped command, of two commands run together, or
// a line sent to SET by mistake.
bool argumentsLogged(int p_iCommand);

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
