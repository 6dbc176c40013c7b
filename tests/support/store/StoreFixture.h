#pragma once

#include "BackendFixture.h"

#include <QMetaType>
#include <QString>

// The object store as the desktop client holds it after a login, for page
// and editor tests: the HTTPS backend fixture runs with the seed beside this
// file (store-seed.json), the real REST client logs in as one of its
// accounts, and the VPNs, the applications and the statuses are loaded
// through DataManager. The backend stays up for the fixture's lifetime, so
// tests can send the REST calls of the code under test to it and read its
// request log.
//
// What the seed holds (ids as the store keys them):
//   organisations 1 "Kervale Automation" (VPNs 1 PLANT-NORTH, 2 PLANT-SOUTH,
//     3 SERVICE-DESK without gateways) and 2 "Nordwerk <b>Energy</b>"
//     (VPN 4 GRID-EAST); the second name carries markup on purpose.
//   gateways: VPN 1: 11 GW-12-NORTH (CONNECTED, both addresses; subnets 101
//     type 0, 102 type 1 gateway-only, 103 type 2 with mapped_cidr
//     10.8.0.0/24), 12 GW-14-WAREHOUSE (DISCONNECTED; subnet 104 with only a
//     found device), 15 GW-16-SPARE (no status record; subnets 107 type "",
//     108 type 5, no devices); VPN 2: 13 GW-20-SOUTH (CONNECTING; subnet 105 type 1);
//     VPN 4: 14 GW-30-EAST (DISABLED; subnet 106 type 1).
//   devices (status, auto_discovery): 1001 CONNECTED 0, 1002 ONLINE (no
//     attribute), 1003 CONNECTED 1, 1004 CONNECTING "0", 1005 DISCONNECTED 0,
//     1006 OFFLINE 1, 1007 CONNECTED 0, 1008 DISCONNECTED 0, 1009
//     DISCONNECTED 1.
//   users (account id, iduser, VPNs, role): 21/1 anna.admin (1, 2, 4; ORG_ADMIN
//     of 1, USER of 2; CONNECTED in 1), 22/2 paolo.user (1; USER; CONNECTING),
//     23/3 marco.rossi (1, 2; USER; CONNECTING in 1, CONNECTED in 2),
//     24/4 erik.lund (4; ORG_ADMIN of 2), 25/5 root (ADMIN account).
class StoreFixture
{
public:
    enum class Account {
        OrgAdmin, // anna.admin: ORG_ADMIN of organisation 1, USER of 2
        User,     // marco.rossi: USER of organisation 1 (VPNs 1 and 2)
        Admin,    // root: an ADMIN account, administrator everywhere
    };

    // p_sFolder: a temporary folder for the backend's test PKI.
    explicit StoreFixture(const QString &p_sFolder);

    // Starts the backend and points the REST client at it. p_sSeed: another
    // seed file with the same accounts (empty: store-seed.json).
    bool start(const QString &p_sSeed = QString());
    // Logs in as the account, loads the VPNs and the applications into the
    // store, makes p_iCurrentVpnId current, polls the statuses and gives
    // every device the status word of its seed entry.
    bool load(Account p_account, qint64 p_iCurrentVpnId = 1);
    // Sets a gateway's (or a user's, in a VPN) status on the backend and
    // polls the statuses again.
    bool setStatus(qint64 p_iAccountId, qint64 p_iVpnId, const QString &p_sStatus);
    // The backend back to its seed, its request log emptied (tokens too:
    // the REST client logs in again on the next request).
    bool reset();

    BackendFixture &backend() { return m_backend; }
    static QString userName(Account p_account);

private:
    bool pollStatuses();

    BackendFixture m_backend;
    QString m_sFolder;
};
Q_DECLARE_METATYPE(StoreFixture::Account)
