#include "PageMap.h"

#include "DataManager.h"
#include "DeviceObject.h"
#include "GatewayObject.h"
#include "MapInfo.h"
#include "MapWidget.h"
#include "SubnetObject.h"
#include "UserObject.h"
#include "VpnObject.h"

#include <QGridLayout>
#include <QHostAddress>
#include <QVBoxLayout>

namespace {

QString dottedOrNone(uint p_uiAddress)
{
    return p_uiAddress == 0 ? QStringLiteral("n/a") : QHostAddress(p_uiAddress).toString();
}

} // namespace

PageMap::PageMap(QWidget *p_pParent)
    : QWidget(p_pParent)
{
    setObjectName(QStringLiteral("PageMap"));
    resize(400, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont l_font(QStringLiteral("Calibri"));
    l_font.setPointSize(10);
    setFont(l_font);
    setWindowTitle(QStringLiteral("Form"));

    auto *l_pGrid = new QGridLayout(this);
    l_pGrid->setObjectName(QStringLiteral("gridLayout"));
    l_pGrid->setSpacing(0);
    l_pGrid->setContentsMargins(0, 0, 0, 0);
    auto *l_pColumn = new QVBoxLayout();
    l_pColumn->setObjectName(QStringLiteral("verticalLayout"));
    l_pColumn->setSpacing(0);
    l_pColumn->setSizeConstraint(QLayout::SetMaximumSize);
    l_pGrid->addLayout(l_pColumn, 0, 0);

    m_pMapWidget = new MapWidget(this);
    l_pColumn->addWidget(m_pMapWidget);
    connect(this, &PageMap::vpnChanged, m_pMapWidget, &MapWidget::vpnChanged);
}

void PageMap::fillContent(bool p_boShowOrg)
{
    m_pMapWidget->clearMap();

    DataManager *l_pStore = DataManager::instance();
    VpnObject *l_pCurrent = l_pStore->GetCurrentVpn();
    if (!l_pCurrent)
        return;

    // Read as the store keys its organisations, so a VPN without a number
    // there still finds itself.
    const ObjectId l_iOrgId = l_pCurrent->GetValue(QStringLiteral("org_id")).toLongLong();
    const ObjectId l_iCurrentId = l_pStore->GetCurrentVpnId();
    const QMap<ObjectId, VpnObject *> l_vpns = l_pStore->GetVpns();
    const QMap<ObjectId, QString> l_orgVpns = l_pStore->GetOrganisations().value(l_iOrgId);
    for (auto l_it = l_orgVpns.constBegin(); l_it != l_orgVpns.constEnd(); ++l_it) {
        if (!p_boShowOrg && l_it.key() != l_iCurrentId)
            continue;
        VpnObject *l_pVpn = l_vpns.value(l_it.key());
        if (!l_pVpn)
            continue;
        const QString l_sVpnName = l_pVpn->GetValue(QStringLiteral("name")).toUpper();
        QList<GatewayObject *> l_gateways;
        l_pVpn->GetGateways(l_gateways);
        for (GatewayObject *l_pGateway : qAsConst(l_gateways))
            addGatewayMarker(l_pGateway, l_sVpnName);
    }

    QList<UserObject *> l_users;
    if (p_boShowOrg)
        l_pStore->GetOrgUsers(l_users);
    else
        l_pCurrent->GetUsers(l_users);
    MarkerModel::MarkerAttributes l_userAttributes;
    for (const char *l_pKey : {"name", "company", "status", "public_ipaddress", "vpn_ipaddress"})
        l_userAttributes.insert(QString::fromLatin1(l_pKey), QString());
    for (int l_i = 0; l_i < l_users.count(); ++l_i)
        m_pMapWidget->addUserMarker(l_userAttributes);
}

void PageMap::addGatewayMarker(GatewayObject *p_pGateway, const QString &p_sVpnName)
{
    const QString l_sType = p_pGateway->GetValue(QStringLiteral("geoloc_type"));
    const QString l_sPosition = p_pGateway->GetValue(QStringLiteral("geoloc_pos"));
    if (l_sType.isEmpty() || l_sType == QLatin1String("0") || l_sPosition.isEmpty())
        return;
    const QStringList l_parts = l_sPosition.split(QLatin1Char(','));
    if (l_parts.count() < 2)
        return;
    const double l_dLatitude = l_parts.at(0).toDouble();
    const double l_dLongitude = l_parts.at(1).toDouble();
    if (l_dLatitude == 0.0 && l_dLongitude == 0.0)
        return;

    MapGatewayInfo l_info;
    l_info.id = p_pGateway->GetValue(QStringLiteral("idgw"));
    l_info.name = p_pGateway->GetValue(QStringLiteral("description"));
    l_info.hwPart = p_pGateway->GetValue(QStringLiteral("hw_part_number"));
    l_info.vpnName = p_sVpnName;
    l_info.status = BaseObject::GetStatusText(p_pGateway->GetStatus());
    l_info.publicAddress = dottedOrNone(p_pGateway->GetPublicIp());
    l_info.vpnAddress = dottedOrNone(p_pGateway->GetVpnIp());

    QList<SubnetObject *> l_subnets;
    p_pGateway->GetSubnets(l_subnets, GatewayObject::kAnySubnetType);
    for (SubnetObject *l_pSubnet : qAsConst(l_subnets)) {
        MapSubnetInfo l_subnet;
        l_subnet.address = l_pSubnet->GetValue(QStringLiteral("cidr"));
        l_subnet.remappedAddress = l_pSubnet->GetValue(QStringLiteral("mapped_cidr"));
        QList<DeviceObject *> l_devices;
        l_pSubnet->GetDevices(l_devices);
        for (DeviceObject *l_pDevice : qAsConst(l_devices)) {
            MapDeviceInfo l_device;
            l_device.type = l_pDevice->GetValue(QStringLiteral("type"));
            l_device.name = l_pDevice->GetValue(QStringLiteral("hostname"));
            l_device.description = l_pDevice->GetValue(QStringLiteral("description"));
            l_device.address = l_pDevice->GetValue(QStringLiteral("ipaddr"));
            l_device.status = l_pDevice->GetValue(QStringLiteral("status"));
            l_subnet.devices.append(l_device);
        }
        l_info.subnets.append(l_subnet);
    }

    m_pMapWidget->addGatewayMarker(QGeoCoordinate(l_dLatitude, l_dLongitude), l_info.toAttributes());
}
