#pragma once

#include "ObjectType.h"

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
    ObjectId vpnId = -1;
    int vpnStatus = LinkDisconnected;
    ObjectId pptpGwId = -1;
    int pptpStatus = LinkDisconnected;
    ObjectId pendingVpnId = -1;
    ObjectId pendingGwId = -1;
};

Q_DECLARE_METATYPE(ConnectionStatus)
