#pragma once

#include <QMetaType>

// State of the VPN and of the PPTP link alike.
enum LinkStatus : int {
    LinkDisconnected = 0,
    LinkConnecting = 1,
    LinkConnected = 2,
    LinkDisconnecting = 3,
    LinkError = 4,
};

// Snapshot of the connection that the pages show, copied out of the
// connection state machine.
struct ConnectionStatus
{
    bool serviceConnected = false;
    int vpnId = -1;
    int vpnStatus = LinkDisconnected;
    int pptpGwId = -1;
    int pptpStatus = LinkDisconnected;
    int pendingVpnId = -1;
    int pendingGwId = -1;
};

Q_DECLARE_METATYPE(ConnectionStatus)
