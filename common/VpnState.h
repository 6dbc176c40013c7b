#pragma once

#include <QString>
#include <QStringList>

// The VPN state numbering the service reports: the bare names in replies,
// the bracketed names in notifications. The desktop client uses the same
// numbers, adds SERVICE_UNREACHABLE for a link that is down and counts any
// other name as UNKNOWN.
namespace VpnState {

enum State {
    SERVICE_UNREACHABLE = -1,
    UNKNOWN = 0,
    RESOLVE = 1,
    WAIT = 2,
    CONNECTING = 3,
    RECONNECTING = 4,
    GET_CONFIG = 5,
    ASSIGN_IP = 6,
    CONNECTED = 7,
    DISCONNECTED = 8,
};

inline const QStringList &names()
{
    static const QStringList list = {
        QStringLiteral("UNKNOWN"),    QStringLiteral("RESOLVE"),      QStringLiteral("WAIT"),
        QStringLiteral("CONNECTING"), QStringLiteral("RECONNECTING"), QStringLiteral("GET_CONFIG"),
        QStringLiteral("ASSIGN_IP"),  QStringLiteral("CONNECTED"),    QStringLiteral("DISCONNECTED"),
    };
    return list;
}

// Bare name of a state number; "UNKNOWN" outside 0-8.
inline QString name(int p_iState)
{
    return p_iState >= 0 && p_iState < names().size() ? names().at(p_iState) : names().at(UNKNOWN);
}

// "[NAME]" as the worker reports it.
inline QString eventText(int p_iState)
{
    return QLatin1Char('[') + name(p_iState) + QLatin1Char(']');
}

// The client's name of SERVICE_UNREACHABLE.
inline const QString kUnreachableText = QStringLiteral("TCP_SERVER_UNREACHABLE");

// State number of a bracketed name as a notification carries it (or of
// kUnreachableText); UNKNOWN for any other text.
inline int fromEventText(const QString &p_sText)
{
    if (p_sText == kUnreachableText)
        return SERVICE_UNREACHABLE;
    for (int i = UNKNOWN; i <= DISCONNECTED; ++i) {
        if (p_sText == eventText(i))
            return i;
    }
    return UNKNOWN;
}

// A tunnel is being set up or is up: RESOLVE to CONNECTED.
inline bool isUnderway(int p_iState)
{
    return p_iState >= RESOLVE && p_iState <= CONNECTED;
}

} // namespace VpnState
