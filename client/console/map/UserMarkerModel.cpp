/*
 * Gives the user markers' roles their names, so that QML delegates can read fields such as company
 * or vpn_ipaddress.
 */
#include "UserMarkerModel.h"

UserMarkerModel::UserMarkerModel(QObject *p_pParent)
    : MarkerModel(p_pParent)
{
}

QHash<int, QByteArray> UserMarkerModel::roleNames() const
{
    return {{PositionRole, "position"},
            {NameRole, "name"},
            {CompanyRole, "company"},
            {StatusRole, "status"},
            {PublicIpRole, "public_ipaddress"},
            {VpnIpRole, "vpn_ipaddress"}};
}
