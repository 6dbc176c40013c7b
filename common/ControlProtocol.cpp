/*
 * Checks the command table at compile time and turns words into numbers and back at run time. The
 * two static_asserts let commandWord and the header's lookups index kCommands straight by number,
 * and keep secret arguments out of the logged ones. Lookup by word goes through a map built from
 * the same rows, and maskedForLog uses both directions to decide what to hide.
 */
#include "ControlProtocol.h"

#include <QStringList>

namespace ControlProtocol {

namespace {

constexpr bool rowsInNumberOrder()
{
    for (int i = 0; i < kCommandCount; ++i) {
        if (kCommands[i].command != i)
            return false;
    }
    // A row missing at the end would pass the loop, so the count is tied to the last command: QUIT
    // is 14, which needs 15 rows.
    return kCommandCount == QUIT + 1;
}
static_assert(rowsInNumberOrder(), "one row per command, in number order");

constexpr bool secretArgumentsNeverLogged()
{
    for (const CommandInfo &row : kCommands) {
        if (row.argumentsLogged && row.secretArgument != kNoSecret)
            return false;
    }
    return true;
}
static_assert(secretArgumentsNeverLogged(), "a command that carries a secret never logs its arguments");

} // namespace

const QMap<QString, int> &commandTable()
{
    static const QMap<QString, int> table = [] {
        QMap<QString, int> words;
        for (const CommandInfo &row : kCommands)
            words.insert(QString::fromLatin1(row.word), row.command);
        return words;
    }();
    return table;
}

QString commandWord(int p_iCommand)
{
    return isCommand(p_iCommand) ? QString::fromLatin1(kCommands[p_iCommand].word) : QString();
}

int commandNumber(const QString &p_sWord)
{
    return commandTable().value(p_sWord.toUpper(), -1);
}

int commandNumberOf(const QString &p_sText)
{
    return commandNumber(p_sText.section(QLatin1Char(' '), 0, 0));
}

QString maskedForLog(const QString &p_sText)
{
    const int command = commandNumberOf(p_sText);
    const int secret = secretArgument(command);
    if (secret == kSecretBlock)
        return QStringLiteral("%1 % (%2 lines) %")
            .arg(commandWord(command).toLower())
            .arg(p_sText.count(QLatin1Char('\n')));
    QStringList words = p_sText.split(QLatin1Char(' '));
    // The word comes first, then the arguments.
    const int at = secret + 1;
    // PPTPCONNECT keeps its secret at argument 3, so words[4] is masked. With kNoSecret the index
    // is 0, and the test on secret keeps the command word readable.
    if (secret >= 0 && at < words.size())
        words[at] = kSecretMask;
    return words.join(QLatin1Char(' '));
}

bool isLineArgument(const QString &p_sArg)
{
    for (const QChar c : p_sArg) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('%') || c == QLatin1Char('\r') || c == QLatin1Char('\n')
            || c == QChar(0))
            return false;
    }
    return true;
}

QByteArray endMarkerBytes()
{
    return QByteArray("\xC2\xB0<END>\xC2\xB0");
}

QString endMarker()
{
    return QString::fromUtf8(endMarkerBytes());
}

} // namespace ControlProtocol
