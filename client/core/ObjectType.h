#pragma once

#include <QString>
#include <QtGlobal>

// The backend's ids (objects, organisations) are whole numbers that may
// exceed 32 bits: they are read and kept as 64-bit values.
using ObjectId = qint64;

// Type code of every data object.
enum ObjectType : int {
    ObjectBase = 0,
    ObjectVpn = 1,
    ObjectGateway = 2,
    ObjectUser = 3,
    ObjectSubnet = 4,
    ObjectDevice = 5,
    ObjectPermission = 6,
    ObjectApp = 7,
    ObjectAction = 8,
};

// The backend's word for a kind of object ("gw", "user", "subnet", "device",
// "permission", "app", "dev_action": table words of an object path, and the
// words nesting children in the backend's JSON); ObjectBase for any other
// word, compared exactly.
ObjectType objectTypeOfWord(const QString &p_sWord);

// Connection status of gateways, users (per VPN) and devices.
enum ObjectStatus : int {
    StatusUnknown = 0,
    StatusOffline = 1,
    StatusOnline = 2,
    StatusDisconnected = 3,
    StatusConnecting = 4,
    StatusConnected = 5,
    StatusDisabled = 6,
};
