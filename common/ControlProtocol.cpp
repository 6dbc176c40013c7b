#include "ControlProtocol.h"

namespace ControlProtocol {

const QMap<QString, int> &commandTable()
{
    static const QMap<QString, int> table = {
        {QStringLiteral("HELLO"), HELLO},
        {QStringLiteral("LOADCFGFILE"), LOADCFGFILE},
        {QStringLiteral("LOADCFGDATA"), LOADCFGDATA},
        {QStringLiteral("GETCFG"), GETCFG},
        {QStringLiteral("CONNECT"), CONNECT},
        {QStringLiteral("DISCONNECT"), DISCONNECT},
        {QStringLiteral("STATUS"), STATUS},
        {QStringLiteral("GET"), GET},
        {QStringLiteral("SET"), SET},
        {QStringLiteral("DOWNLOADCERTS"), DOWNLOADCERTS},
        {QStringLiteral("PPTPCONNECT"), PPTPCONNECT},
        {QStringLiteral("PPTPDISCONNECT"), PPTPDISCONNECT},
        {QStringLiteral("PPTPSTATUS"), PPTPSTATUS},
        {QStringLiteral("HELP"), HELP},
        {QStringLiteral("QUIT"), QUIT},
    };
    return table;
}

QString commandWord(int p_iCommand)
{
    return commandTable().key(p_iCommand);
}

int commandNumber(const QString &p_sWord)
{
    return commandTable().value(p_sWord.toUpper(), -1);
}

bool carriesSecret(int p_iCommand)
{
    return p_iCommand == CONNECT || p_iCommand == DOWNLOADCERTS || p_iCommand == PPTPCONNECT
        || p_iCommand == LOADCFGDATA;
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

bool argumentsLogged(int p_iCommand)
{
    return p_iCommand == LOADCFGFILE || p_iCommand == GET;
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
