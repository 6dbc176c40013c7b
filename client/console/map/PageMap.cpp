/*
 * Fills the map from the object store and keeps the gateways' statuses current. fillContent()
 * rebuilds the markers and records each gateway's id at the index of its marker's row.
 * updateStatus() later walks those ids, finds each gateway again in the store and sends only its
 * status attributes. The walk is cut into short slices, joined by a zero-interval timer and a
 * saved row, so that a long list doesn't block the interface. Subnets are read only when the model
 * is asked for them.
 */
#include "PageMap.h"

#include "DataManager.h"
#include "DeviceObject.h"
#include "GatewayObject.h"
#include "MapInfo.h"
#include "MapWidget.h"
#include "SubnetObject.h"
#include "UserObject.h"
#include "VpnObject.h"
#include "VpnScope.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QHostAddress>
#include <QVBoxLayout>

namespace {

// How long one slice of a status update may keep the event loop.
constexpr int kStatusSliceMs = 20;

QString dottedOrNone(uint p_uiAddress)
{
    return p_uiAddress == 0 ? QStringLiteral("n/a") : QHostAddress(p_uiAddress).toString();
}

// The gateway's subnets with their devices, in the store's order.
void readSubnets(GatewayObject *p_pGateway, MapGatewayInfo &p_info)
{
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
        p_info.subnets.append(l_subnet);
    }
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
    m_statusSlices.setSingleShot(true);
    // With interval 0 the next slice runs once the event loop has handled what is already waiting.
    m_statusSlices.setInterval(0);
    connect(&m_statusSlices, &QTimer::timeout, this, &PageMap::applyStatuses);
}

void PageMap::fillContent(bool p_boShowOrg)
{
    // Markers and ids are cleared together, and before the check for a current VPN: with none
    // chosen the map stays empty and no old id points at a missing row.
    m_pMapWidget->clearMap();
    m_gatewayIds.clear();
    // The new markers start from the store's statuses.
    m_statusSlices.stop();

    DataManager *l_pStore = DataManager::instance();
    VpnObject *l_pCurrent = l_pStore->GetCurrentVpn();
    if (!l_pCurrent)
        return;

    QVector<MarkerModel::Marker> l_markers;
    for (const VpnScope::ListedVpn &l_listed : VpnScope::listedVpns(p_boShowOrg)) {
        VpnObject *l_pVpn = l_listed.pVpn;
        if (!l_pVpn)
            continue;
        const QString l_sVpnName = l_pVpn->GetValue(QStringLiteral("name")).toUpper();
        QList<GatewayObject *> l_gateways;
        l_pVpn->GetGateways(l_gateways);
        for (GatewayObject *l_pGateway : qAsConst(l_gateways)) {
            MarkerModel::Marker l_marker;
            MapGatewayInfo l_info;
            if (!readGateway(l_pGateway, l_sVpnName, l_marker.coordinate, l_info))
                continue;
            l_marker.attributes = l_info.markerAttributes();
            // The subnets and their devices only when a popup shows them:
            // read from the store then, by the gateway's id.
            const ObjectId l_iId = l_pGateway->GetId();
            // Captures the id instead of the pointer, since the gateway may have left the store by
            // the time a popup opens. The lookup then gives null and the text holds an empty
            // subnets array. Other keys get an empty string.
            l_marker.source = [l_iId](const QString &p_sKey) {
                if (p_sKey != QLatin1String("subnets"))
                    return QString();
                MapGatewayInfo l_subnets;
                auto *l_pGateway =
                    qobject_cast<GatewayObject *>(DataManager::instance()->GetObject(ObjectGateway, l_iId));
                if (l_pGateway)
                    readSubnets(l_pGateway, l_subnets);
                return QString::fromUtf8(l_subnets.subnetsJson());
            };
            l_markers.append(l_marker);
            // Appended only together with a marker: a gateway skipped by readGateway() must not
            // take an index, or later statuses would land on the wrong rows.
            m_gatewayIds.append(l_iId);
        }
    }
    m_pMapWidget->addGatewayMarkers(l_markers);

    QList<UserObject *> l_users;
    if (p_boShowOrg)
        l_pStore->GetOrgUsers(l_users);
    else
        l_pCurrent->GetUsers(l_users);
    MarkerModel::MarkerAttributes l_userAttributes;
    // Users get blank attributes, so their markers carry only their number; the keys are stored to
    // make each read find an empty text.
    for (const char *l_pKey : {"name", "company", "status", "public_ipaddress", "vpn_ipaddress"})
        l_userAttributes.insert(QString::fromLatin1(l_pKey), QString());
    m_pMapWidget->addUserMarkers(l_users.count(), l_userAttributes);
}

void PageMap::updateStatus()
{
    // A slice still pending starts again from the first row: every row
    // then shows the newest statuses.
    m_iStatusRow = 0;
    // The first slice runs at once, within this call; only the remainder waits for the timer.
    applyStatuses();
}

void PageMap::applyStatuses()
{
    DataManager *l_pStore = DataManager::instance();
    QElapsedTimer l_clock;
    l_clock.start();
    while (m_iStatusRow < m_gatewayIds.count()) {
        // Advanced before the work, so the next slice resumes after this row. A gateway no longer
        // in the store is passed over and its marker keeps its last texts.
        const int l_iRow = m_iStatusRow++;
        auto *l_pGateway = qobject_cast<GatewayObject *>(l_pStore->GetObject(ObjectGateway, m_gatewayIds.at(l_iRow)));
        if (l_pGateway) {
            MapGatewayInfo l_info;
            readStatus(l_pGateway, l_info);
            m_pMapWidget->updateGatewayMarker(l_iRow, l_info.statusAttributes());
        }
        // Checked after a row is done, so each slice moves forward by at least one row even if
        // that row alone takes over 20 ms. After the last row no further slice is started.
        if (l_clock.elapsed() >= kStatusSliceMs && m_iStatusRow < m_gatewayIds.count()) {
            m_statusSlices.start();
            return;
        }
    }
    // Cancels a slice left pending by an earlier walk when updateStatus() has just finished all
    // rows itself.
    m_statusSlices.stop();
}

bool PageMap::readGateway(GatewayObject *p_pGateway, const QString &p_sVpnName, QGeoCoordinate &p_coordinate,
                          MapGatewayInfo &p_info)
{
    const QString l_sType = p_pGateway->GetValue(QStringLiteral("geoloc_type"));
    const QString l_sPosition = p_pGateway->GetValue(QStringLiteral("geoloc_pos"));
    if (l_sType.isEmpty() || l_sType == QLatin1String("0") || l_sPosition.isEmpty())
        return false;
    const QStringList l_parts = l_sPosition.split(QLatin1Char(','));
    if (l_parts.count() < 2)
        return false;
    const double l_dLatitude = l_parts.at(0).toDouble();
    const double l_dLongitude = l_parts.at(1).toDouble();
    if (l_dLatitude == 0.0 && l_dLongitude == 0.0)
        return false;
    p_coordinate = QGeoCoordinate(l_dLatitude, l_dLongitude);

    p_info.id = p_pGateway->GetValue(QStringLiteral("idgw"));
    p_info.name = p_pGateway->GetValue(QStringLiteral("description"));
    p_info.hwPart = p_pGateway->GetValue(QStringLiteral("hw_part_number"));
    p_info.vpnName = p_sVpnName;
    readStatus(p_pGateway, p_info);
    return true;
}

// Shared by the first fill and the status walk, so both format a status and its addresses alike.
void PageMap::readStatus(GatewayObject *p_pGateway, MapGatewayInfo &p_info)
{
    p_info.status = BaseObject::GetStatusText(p_pGateway->GetStatus());
    p_info.publicAddress = dottedOrNone(p_pGateway->GetPublicIp());
    p_info.vpnAddress = dottedOrNone(p_pGateway->GetVpnIp());
}
