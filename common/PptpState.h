#pragma once

#include <QString>

// The PPTP link's state names, as the service reports them, and the two
// numberings behind them: the dialer's (service side; "Error" is 4) and the
// desktop client's own ("Error" is 3, "Undefined" 4 for any other name).
namespace PptpState {

inline const QString kDisconnected = QStringLiteral("Disconnected");
inline const QString kConnecting = QStringLiteral("Connecting");
inline const QString kConnected = QStringLiteral("Connected");
inline const QString kError = QStringLiteral("Error");
inline const QString kUndefined = QStringLiteral("Undefined");

// The dialer's numbering (service).
enum DialerState {
    DialerDisconnected = 0,
    DialerConnecting = 1,
    DialerConnected = 2,
    DialerError = 4,
};

// Name of a dialer state; "Undefined" for any other number.
inline QString dialerName(int p_iState)
{
    switch (p_iState) {
    case DialerDisconnected: return kDisconnected;
    case DialerConnecting: return kConnecting;
    case DialerConnected: return kConnected;
    case DialerError: return kError;
    default: return kUndefined;
    }
}

// The desktop client's numbering.
enum ClientState {
    ClientDisconnected = 0,
    ClientConnecting = 1,
    ClientConnected = 2,
    ClientError = 3,
    ClientUndefined = 4,
};

// Client number of a state name; ClientUndefined for any other text.
inline int clientState(const QString &p_sName)
{
    if (p_sName == kDisconnected)
        return ClientDisconnected;
    if (p_sName == kConnecting)
        return ClientConnecting;
    if (p_sName == kConnected)
        return ClientConnected;
    if (p_sName == kError)
        return ClientError;
    return ClientUndefined;
}

} // namespace PptpState
