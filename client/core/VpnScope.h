#pragma once

#include "ObjectType.h"

#include <QString>
#include <QVector>

class RestApiToken;
class VpnObject;

// Which VPNs the console shows and who may change an organisation's objects:
// the rules every page, editor and the map follow, read from the object store
// and the backend token.
namespace VpnScope {

// A VPN in scope: its id, its name as the store files it under its
// organisation, and the store's object (null for a VPN the store does not
// list).
struct ListedVpn
{
    ObjectId iId;
    QString sName;
    VpnObject *pVpn;
};

// The current VPN alone, or with p_boShowAll every VPN of its organisation
// in ascending id. Empty without a current VPN. The organisation is read as
// the store keys its organisations, so a VPN without an "org_id" finds the
// VPNs filed with it.
QVector<ListedVpn> listedVpns(bool p_boShowAll);

// The organisation's name as the backend token gives it; empty without a
// token or for an organisation it does not name.
QString organisationName(ObjectId p_iOrgId);

// The user is logged in: the backend gave a token and its description.
bool hasToken();

// The token's user administers the organisation (an ADMIN account every
// one); without a token (null) nothing.
bool isAdministrator(const RestApiToken *p_pToken, ObjectId p_iOrgId);
// The same for the user logged in now.
bool isAdministrator(ObjectId p_iOrgId);

} // namespace VpnScope
