#pragma once

#include <QString>
#include <QStringList>

// The VPN state numbering the service reports: the bare names in replies,
// the bracketed names in notifications. The desktop client counts any other
// name as UNKNOWN.
namespace VpnState {

enum State {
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

} // namespace VpnState
