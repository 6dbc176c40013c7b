/*
 * Checks the map page from the object store down to the QML scene. A case loads JSON into the
 * store, picks a current VPN and calls fillContent() or updateStatus() on the page, then reads the
 * result in the marker models, in the root item's properties and, where the page is shown, in the
 * marker items. The cases share one page and one store, so they load their own data and set the
 * document properties they rely on first. Model rows and counts are mostly compared at once, while
 * marker items and popups follow later and are polled with the QTRY macros.
 */
#include "DataManager.h"
#include "GatewayMarkerModel.h"
#include "GatewayObject.h"
#include "MapTestSupport.h"
#include "MapWidget.h"
#include "MapWidgetOSM.h"
#include "PageMap.h"
#include "TestJson.h"
#include "UserMarkerModel.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

namespace {

// Organisation 3 has the VPNs 1 and 2, organisation 2^32 + 3 the VPN 4. VPN 1 has
// gateway 5 (two subnets, the first with two devices) and gateway 6 (no
// subnets) and the users anna and bruno; VPN 2 gateway 30 and carla.
const QByteArray kOrganisation = R"({"data":[
 {"idvpn":1,"name":"Plant north","org_id":3,
  "gw":{"data":[
   {"idacc":5,"idgw":"GW-0005","description":"Press hall","hw_part_number":"TX-200",
    "geoloc_type":1,"geoloc_pos":"45.0703,7.6869",
    "subnet":{"data":[
     {"idsubnet":7,"cidr":"192.168.10.0/24","mapped_cidr":"10.8.1.0/24",
      "device":{"data":[
       {"iddevice":12,"type":"PLC","hostname":"plc1","description":"Press","ipaddr":"192.168.10.20","status":"CONNECTED"},
       {"iddevice":13,"type":"HMI","hostname":"panel","description":"Line 2","ipaddr":"192.168.10.21",
        "status":"NOT CONNECTED"}]}},
     {"idsubnet":8,"cidr":"192.168.20.0/24","mapped_cidr":"10.8.2.0/24"}]}},
   {"idacc":6,"idgw":"GW-0006","description":"Warehouse","hw_part_number":"TX-100",
    "geoloc_type":1,"geoloc_pos":"44.4056,8.9463"}]},
  "user":{"data":[{"idacc":20,"username":"anna","company":"Kervale"},{"idacc":21,"username":"bruno"}]}},
 {"idvpn":2,"name":"Plant south","org_id":3,
  "gw":{"idacc":30,"idgw":"GW-0030","description":"Dock","geoloc_type":1,"geoloc_pos":"40.85,14.27"},
  "user":{"data":[{"idacc":22,"username":"carla"},{"idacc":20,"username":"anna"}]}},
 {"idvpn":4,"name":"Elsewhere","org_id":"4294967299",
  "gw":{"idacc":40,"idgw":"GW-0040","geoloc_type":1,"geoloc_pos":"48.1,11.5"},
  "user":{"idacc":23,"username":"dora"}}]})";

} // namespace

// The map page over a loaded object store: which gateways become markers,
// what their rows carry, and the page as a user sees it.
class tst_PageMap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test pairs a function with the one of the same name plus _data, and runs it once for each
    // row added there.
    void markerSelection_data();
    void markerSelection();
    void gatewayRows();
    void showAll_data();
    void showAll();
    void withoutCurrentVpn();
    void vpnChangeReachesTheDocument();
    void screenshot();
    void statusUpdateKeepsTheMarkers();
    void statusUpdateReachesEveryMarker();
    void subnetsPopupAfterAFill_data();
    void subnetsPopupAfterAFill();

private:
    // These helpers go through m_pPage on each call, so they may be used only after initTestCase()
    // has created the page.
    GatewayMarkerModel *gateways() const { return m_pPage->mapWidget()->mapWidgetOSM()->gatewayModel(); }
    UserMarkerModel *users() const { return m_pPage->mapWidget()->mapWidgetOSM()->userModel(); }
    // The root item is null when the QML did not load, which is why initTestCase() checks it
    // before any case runs.
    QQuickItem *document() const { return m_pPage->mapWidget()->mapWidgetOSM()->view()->rootObject(); }
    // A row or role the model doesn't know gives an invalid QVariant, which reads here as an empty
    // string. Cases that must tell "no value" from "empty value" call data() themselves.
    QString gatewayRole(int p_iRow, int p_iRole) const
    {
        return gateways()->data(gateways()->index(p_iRow), p_iRole).toString();
    }

    // Owned by the test and deleted in cleanupTestCase(). It stays null when initTestCase() skips.
    PageMap *m_pPage = nullptr;
    // Obtained from instance() and not deleted here. What one case loads or selects is still there
    // when the next one starts.
    DataManager *m_pStore = nullptr;
};

void tst_PageMap::initTestCase()
{
    // The check comes before the page is built, and a skip in initTestCase() keeps all the cases
    // from running.
    if (!mapTestSkipReason().isEmpty())
        QSKIP(qPrintable(mapTestSkipReason()));
    m_pStore = DataManager::instance();
    m_pPage = new PageMap();
    QVERIFY(document());
}

void tst_PageMap::cleanupTestCase()
{
    // Deleting a null pointer does nothing, so this also holds after a skipped initTestCase().
    delete m_pPage;
}

// A gateway gets a marker when its type is neither missing nor exactly "0", its position has at
// least two parts, and the two parts are not both zero. The last two columns matter only where a
// marker is expected.
void tst_PageMap::markerSelection_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("position");
    QTest::addColumn<bool>("marker");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::newRow("placed") << "1" << "45.5,9.2" << true << 45.5 << 9.2;
    QTest::newRow("other type word") << "GPS" << "45.5,9.2" << true << 45.5 << 9.2;
    // The type is compared as text: "00" equals zero as a number but is not the string "0", so the
    // marker stays.
    QTest::newRow("type 00 is not 0") << "00" << "45.5,9.2" << true << 45.5 << 9.2;
    QTest::newRow("type 0") << "0" << "45.5,9.2" << false << 0.0 << 0.0;
    QTest::newRow("no type") << "" << "45.5,9.2" << false << 0.0 << 0.0;
    QTest::newRow("no position") << "1" << "" << false << 0.0 << 0.0;
    QTest::newRow("one part") << "1" << "45.5" << false << 0.0 << 0.0;
    QTest::newRow("origin") << "1" << "0,0" << false << 0.0 << 0.0;
    // The origin is judged by value, not by spelling: "0.000" and "-0" both parse to zero.
    QTest::newRow("origin written long") << "1" << "0.000,-0" << false << 0.0 << 0.0;
    // A part that is no number counts as 0. "north,9.2" becomes (0, 9.2), which is not the origin,
    // so the marker is kept.
    QTest::newRow("latitude not a number") << "1" << "north,9.2" << true << 0.0 << 9.2;
    QTest::newRow("longitude not a number") << "1" << "45.5,east" << true << 45.5 << 0.0;
    QTest::newRow("empty latitude") << "1" << ",9.2" << true << 0.0 << 9.2;
    // Both parts turn into 0, so the position is the origin and is dropped just like "0,0".
    QTest::newRow("neither a number") << "1" << "north,east" << false << 0.0 << 0.0;
    QTest::newRow("third part ignored") << "1" << "45.5,9.2,120" << true << 45.5 << 9.2;
    QTest::newRow("blanks around") << "1" << " 45.5 , 9.2 " << true << 45.5 << 9.2;
}

void tst_PageMap::markerSelection()
{
    QFETCH(QString, type);
    QFETCH(QString, position);
    QFETCH(bool, marker);
    QFETCH(double, latitude);
    QFETCH(double, longitude);

    QJsonObject l_gateway{{"idacc", 5}, {"idgw", "GW-0005"}, {"geoloc_pos", position}};
    // An empty type stands for a gateway without the geoloc_type key, not for one with an empty
    // value.
    if (!type.isEmpty())
        l_gateway.insert("geoloc_type", type);
    const QJsonObject l_vpn{{"idvpn", 1}, {"name", "Plant"}, {"org_id", 3}, {"gw", l_gateway}};
    m_pStore->LoadVpnData(QJsonObject{{"data", QJsonArray{l_vpn}}});
    QVERIFY(m_pStore->SetCurrentVpn(1));

    // With a single VPN in the store, the current VPN and its organisation hold the same gateway,
    // so both modes must give the same answer.
    for (bool l_boShowOrg : {false, true}) {
        m_pPage->fillContent(l_boShowOrg);
        QCOMPARE(gateways()->rowCount(), marker ? 1 : 0);
        // The document's own count is compared straight after the fill, without waiting, so
        // fillContent() has to set it before it returns.
        QCOMPARE(document()->property("gatewaysCount").toInt(), marker ? 1 : 0);
        if (marker) {
            const auto l_coordinate =
                gateways()->data(gateways()->index(0), MarkerModel::PositionRole).value<QGeoCoordinate>();
            // QCOMPARE allows doubles a tiny relative difference, but an expected 0.0 is met only
            // by zero itself.
            QCOMPARE(l_coordinate.latitude(), latitude);
            QCOMPARE(l_coordinate.longitude(), longitude);
        }
    }
}

void tst_PageMap::gatewayRows()
{
    m_pStore->LoadVpnData(testJson(kOrganisation));
    QVERIFY(m_pStore->SetCurrentVpn(1));
    // GetObject(2, 5) looks up the gateway with idacc 5. The cast leaves a null result null, so
    // the next line catches a failed lookup.
    auto *l_pGateway = static_cast<GatewayObject *>(m_pStore->GetObject(2, 5));
    QVERIFY(l_pGateway);
    // The status is set before the fill, because the rows take it over when they are built. The
    // last argument, 0, means no public address, and the row shows it as "n/a".
    l_pGateway->SetStatus(5, QHostAddress("10.8.0.6").toIPv4Address(), 0);
    m_pPage->fillContent(false);
    QCOMPARE(gateways()->rowCount(), 2);

    // The VPN name comes out in capitals: "Plant north" in the JSON is "PLANT NORTH" in the row.
    const QMap<int, QString> l_expected{{GatewayMarkerModel::NameRole, "Press hall"},
                                        {GatewayMarkerModel::HwPartRole, "TX-200"},
                                        {GatewayMarkerModel::VpnNameRole, "PLANT NORTH"},
                                        {GatewayMarkerModel::GwStatusRole, "CONNECTED"},
                                        {GatewayMarkerModel::GwPublicIpRole, "n/a"},
                                        {GatewayMarkerModel::GwVpnIpRole, "10.8.0.6"},
                                        {GatewayMarkerModel::GwIdRole, "GW-0005"}};
    for (auto l_it = l_expected.constBegin(); l_it != l_expected.constEnd(); ++l_it)
        QCOMPARE(gatewayRole(0, l_it.key()), l_it.value());
    // Gateway 6 never got a status, so its row shows the defaults.
    QCOMPARE(gatewayRole(1, GatewayMarkerModel::GwStatusRole), QStringLiteral("UNKNOWN"));
    QCOMPARE(gatewayRole(1, GatewayMarkerModel::GwVpnIpRole), QStringLiteral("n/a"));

    // The subnets text: indented JSON, subnets and devices in store order,
    // every value a string as the backend sent it.
    const QString l_sSubnets = gatewayRole(0, GatewayMarkerModel::SubnetsRole);
    // QJsonObject sorts its keys, so their order in this literal doesn't affect the text. The
    // order of the array entries does, and a subnet without devices still needs its empty
    // subnets_devices array.
    const QJsonObject l_subnets = testJson(R"({"subnets":[
      {"subnets_ipaddress":"192.168.10.0/24","subnets_remap":"10.8.1.0/24","subnets_devices":[
        {"devices_type":"PLC","devices_name":"plc1","devices_description":"Press",
         "devices_ipaddress":"192.168.10.20","devices_status":"CONNECTED"},
        {"devices_type":"HMI","devices_name":"panel","devices_description":"Line 2",
         "devices_ipaddress":"192.168.10.21","devices_status":"NOT CONNECTED"}]},
      {"subnets_ipaddress":"192.168.20.0/24","subnets_remap":"10.8.2.0/24","subnets_devices":[]}]})");
    QCOMPARE(l_sSubnets, QString::fromUtf8(QJsonDocument(l_subnets).toJson(QJsonDocument::Indented)));
    QCOMPARE(gatewayRole(1, GatewayMarkerModel::SubnetsRole),
             QString::fromUtf8(QJsonDocument(testJson(R"({"subnets":[]})")).toJson()));

    // Rows and roles outside the model give nothing; user rows carry no text.
    QVERIFY(!gateways()->data(gateways()->index(2), GatewayMarkerModel::GwIdRole).isValid());
    QVERIFY(!gateways()->data(gateways()->index(0), Qt::DisplayRole).isValid());
    QCOMPARE(users()->rowCount(), 2);
    QVERIFY(!users()->data(users()->index(0), GatewayMarkerModel::GwVpnIpRole).isValid());
    // The loop steps through the role numbers from NameRole to VpnIpRole, so those roles must stay
    // consecutive. Their values have to be valid but empty, unlike the invalid value of a foreign
    // role above.
    for (int l_iRole = UserMarkerModel::NameRole; l_iRole <= UserMarkerModel::VpnIpRole; ++l_iRole) {
        const QVariant l_value = users()->data(users()->index(0), l_iRole);
        QVERIFY(l_value.isValid());
        QCOMPARE(l_value.toString(), QString());
    }
    // The users in the JSON have no position, and their rows carry (0, 0). A default-constructed
    // QGeoCoordinate would be invalid and not equal to this.
    QCOMPARE(users()->data(users()->index(1), MarkerModel::PositionRole).value<QGeoCoordinate>(),
             QGeoCoordinate(0, 0));
}

void tst_PageMap::showAll_data()
{
    QTest::addColumn<bool>("showOrg");
    QTest::addColumn<QStringList>("markers");
    QTest::addColumn<int>("userCount");
    // VPN 1 alone has gateways 5 and 6 and the users anna and bruno.
    QTest::newRow("current VPN") << false << QStringList{"GW-0005 PLANT NORTH", "GW-0006 PLANT NORTH"} << 2;
    // The organisation adds GW-0030 and carla from VPN 2. Anna, idacc 20, is in both VPNs but
    // counts once, so there are 3 users and not 4. VPN 4 must stay out: its org_id 4294967299 cut
    // to 32 bits would be 3 and would bring in GW-0040 and dora.
    QTest::newRow("organisation")
        << true << QStringList{"GW-0005 PLANT NORTH", "GW-0006 PLANT NORTH", "GW-0030 PLANT SOUTH"} << 3;
}

void tst_PageMap::showAll()
{
    QFETCH(bool, showOrg);
    QFETCH(QStringList, markers);
    QFETCH(int, userCount);

    m_pStore->LoadVpnData(testJson(kOrganisation));
    QVERIFY(m_pStore->SetCurrentVpn(1));
    // A fill starts from nothing: an earlier fill leaves no marker behind.
    m_pPage->fillContent(!showOrg);
    // In the "current VPN" row the organisation fill before this one left three gateways, and this
    // fill must bring them down to two.
    m_pPage->fillContent(showOrg);
    QStringList l_markers;
    for (int l_iRow = 0; l_iRow < gateways()->rowCount(); ++l_iRow)
        l_markers << gatewayRole(l_iRow, GatewayMarkerModel::GwIdRole) + " " +
                         gatewayRole(l_iRow, GatewayMarkerModel::VpnNameRole);
    QCOMPARE(l_markers, markers);
    QCOMPARE(users()->rowCount(), userCount);
    QCOMPARE(document()->property("gatewaysCount").toInt(), markers.count());
    QCOMPARE(document()->property("usersCount").toInt(), userCount);
}

void tst_PageMap::withoutCurrentVpn()
{
    m_pStore->LoadVpnData(testJson(kOrganisation));
    QVERIFY(m_pStore->SetCurrentVpn(1));
    m_pPage->fillContent(true);
    QVERIFY(gateways()->rowCount() > 0);
    // A failed selection must also drop VPN 1 as the current one. If it stayed current, the
    // organisation fill below would again give three gateways.
    QVERIFY(!m_pStore->SetCurrentVpn(99));
    m_pPage->fillContent(true);
    QCOMPARE(gateways()->rowCount(), 0);
    QCOMPARE(users()->rowCount(), 0);
    QCOMPARE(document()->property("gatewaysCount").toInt(), 0);
    QCOMPARE(document()->property("usersCount").toInt(), 0);
}

void tst_PageMap::vpnChangeReachesTheDocument()
{
    QObject *l_pMap = document()->findChild<QObject *>("mainMap");
    QVERIFY(l_pMap);
    // Both properties are first given the opposite of what is expected, so that the checks can
    // pass only if the signal changed them.
    document()->setProperty("gatewayID", "GW-0005");
    l_pMap->setProperty("vpnChanged", false);
    emit m_pPage->vpnChanged(2);
    // "-1" means that no gateway is chosen. There is no waiting here: the signal must have reached
    // the document by the time emit returns.
    QCOMPARE(document()->property("gatewayID").toString(), QStringLiteral("-1"));
    QCOMPARE(l_pMap->property("vpnChanged").toBool(), true);
}

// A status update changes what the markers show, on the markers already
// there: the model keeps its rows and the map its marker items.
void tst_PageMap::statusUpdateKeepsTheMarkers()
{
    m_pStore->LoadVpnData(testJson(kOrganisation));
    QVERIFY(m_pStore->SetCurrentVpn(1));
    m_pStore->SetUpdatesEnabled(true);
    m_pPage->resize(1280, 800);
    m_pPage->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pPage));
    // The map takes model changes on its own time: the last case's markers
    // must be gone before the markers of this fill are counted.
    m_pPage->mapWidget()->clearMap();
    QTRY_VERIFY(markerAreas(document()).isEmpty());
    m_pPage->fillContent(true);
    QCOMPARE(gateways()->rowCount(), 3);
    QTRY_COMPARE(markerAreas(document()).count(), 3);
    // Sorting by address makes two lists equal exactly when they hold the same items, whatever
    // their order in the scene. Comparing pointers shows that the items were kept, where a count
    // would also accept new ones.
    auto shownMarkers = [this]() {
        QList<QQuickItem *> l_areas = markerAreas(document());
        std::sort(l_areas.begin(), l_areas.end());
        return l_areas;
    };
    const QList<QQuickItem *> l_markers = shownMarkers();
    QCOMPARE(l_markers.count(), 3);
    // The picture belongs to the parent of the marker's area. A missing marker gives an empty
    // name, so a polling comparison goes on trying instead of using a null pointer.
    auto imageAt = [this](double p_dLatitude) {
        QQuickItem *l_pArea = markerAt(document(), p_dLatitude);
        return l_pArea ? l_pArea->parentItem()->property("source").toUrl().fileName() : QString();
    };
    QCOMPARE(imageAt(45.0703), QStringLiteral("gatewayMarker.png"));

    // The spies are created after the fill, so they count only what updateStatus() causes.
    QSignalSpy l_reset(gateways(), &QAbstractItemModel::modelReset);
    QSignalSpy l_inserted(gateways(), &QAbstractItemModel::rowsInserted);
    QSignalSpy l_removed(gateways(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy l_changed(gateways(), &QAbstractItemModel::dataChanged);
    QSignalSpy l_users(users(), &QAbstractItemModel::modelReset);
    // This changes gateway 5 of VPN 1 in the store alone; updateStatus() then carries it to the
    // model. Status 3 reads as "DISCONNECTED".
    m_pStore->SetObjectStatus(1, 2, 5, 3, QHostAddress("10.8.0.9").toIPv4Address(),
                              QHostAddress("203.0.113.9").toIPv4Address());
    m_pPage->updateStatus();

    QCOMPARE(gatewayRole(0, GatewayMarkerModel::GwStatusRole), QStringLiteral("DISCONNECTED"));
    QCOMPARE(gatewayRole(0, GatewayMarkerModel::GwVpnIpRole), QStringLiteral("10.8.0.9"));
    QCOMPARE(gatewayRole(0, GatewayMarkerModel::GwPublicIpRole), QStringLiteral("203.0.113.9"));
    // The model's values are already new at this point, but the marker item takes its new picture
    // later, so this check polls.
    QTRY_COMPARE(imageAt(45.0703), QStringLiteral("gatewayMarkerRed.png"));
    QCOMPARE(imageAt(44.4056), QStringLiteral("gatewayMarker.png"));
    // Only the gateway whose status changed was touched.
    QCOMPARE(l_changed.count(), 1);
    // The first argument of dataChanged is the top left index, and row 0 is gateway 5.
    QCOMPARE(l_changed.at(0).at(0).value<QModelIndex>().row(), 0);
    // Signal counts can't be negative, so a sum of 0 means that none of the four signals came.
    QCOMPARE(l_reset.count() + l_inserted.count() + l_removed.count() + l_users.count(), 0);
    QCOMPARE(gateways()->rowCount(), 3);
    QCOMPARE(shownMarkers(), l_markers);
    QCOMPARE(document()->property("gatewaysCount").toInt(), 3);
    QCOMPARE(document()->property("usersCount").toInt(), 3);

    // Nothing changed: nothing is touched.
    m_pPage->updateStatus();
    QCOMPARE(l_changed.count(), 1);
    m_pPage->hide();
}

// A large organisation's markers take a status update in slices: in the
// end every marker shows its gateway's new status, and a fill meanwhile
// starts from the store's statuses.
void tst_PageMap::statusUpdateReachesEveryMarker()
{
    // The gateways form a grid of 50 latitudes by 60 longitudes in steps of 0.1, so no two share a
    // place and none is at the origin. Gateway 2999, for example, gets 40 + 49 * 0.1 = 44.9 and 5
    // + 59 * 0.1 = 10.9.
    QJsonArray l_gateways;
    for (int l_i = 0; l_i < 3000; ++l_i)
        l_gateways.append(QJsonObject{{"idacc", 100 + l_i}, {"idgw", QString("GW-%1").arg(l_i)}, {"geoloc_type", 1},
                                      {"geoloc_pos", QString("%1,%2").arg(40 + l_i % 50 * 0.1).arg(5 + l_i / 50 * 0.1)}});
    m_pStore->LoadVpnData(QJsonObject{
        {"data", QJsonArray{QJsonObject{{"idvpn", 1}, {"name", "Big"}, {"org_id", 3}, {"gw", QJsonObject{{"data", l_gateways}}}}}}});
    QVERIFY(m_pStore->SetCurrentVpn(1));
    m_pStore->SetUpdatesEnabled(true);
    m_pPage->resize(1280, 800);
    m_pPage->show();
    m_pPage->fillContent(false);
    QCOMPARE(gateways()->rowCount(), 3000);
    // Counts the rows by status text. Comparing the whole map also fails on a single row left with
    // another status, since that adds a key.
    auto statuses = [this]() {
        QMap<QString, int> l_count;
        for (int l_iRow = 0; l_iRow < gateways()->rowCount(); ++l_iRow)
            ++l_count[gatewayRole(l_iRow, GatewayMarkerModel::GwStatusRole)];
        return l_count;
    };
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(statuses(), (QMap<QString, int>{{"UNKNOWN", 3000}}));

    for (int l_i = 0; l_i < 3000; ++l_i)
        m_pStore->SetObjectStatus(1, 2, 100 + l_i, 3, 0, 0);
    m_pPage->updateStatus();
    // The slices need the event loop, which QTRY_COMPARE keeps running between its tries. A plain
    // comparison could see a mix of old and new statuses.
    QTRY_COMPARE(statuses(), (QMap<QString, int>{{"DISCONNECTED", 3000}}));

    // A second update before the first is through, then a fill: the
    // newest statuses win everywhere.
    for (int l_i = 0; l_i < 3000; ++l_i)
        m_pStore->SetObjectStatus(1, 2, 100 + l_i, 5, 0, 0);
    m_pPage->updateStatus();
    // No events are processed between the two updates. The even gateways go from 5 to 1 and the
    // odd ones keep 5, which must end as 1500 "OFFLINE" and 1500 "CONNECTED".
    for (int l_i = 0; l_i < 3000; l_i += 2)
        m_pStore->SetObjectStatus(1, 2, 100 + l_i, 1, 0, 0);
    m_pPage->updateStatus();
    QTRY_COMPARE(statuses(), (QMap<QString, int>{{"CONNECTED", 1500}, {"OFFLINE", 1500}}));
    m_pPage->updateStatus();
    m_pPage->fillContent(false);
    // Compared without waiting: the fill has to put the store's statuses into the rows itself and
    // not leave them to later slices.
    QCOMPARE(statuses(), (QMap<QString, int>{{"CONNECTED", 1500}, {"OFFLINE", 1500}}));
    QTRY_COMPARE(gateways()->rowCount(), 3000);
    m_pPage->hide();
}

// The subnets popup after a fill shows what it showed when every marker
// handed over its document: the chosen gateway's, or the last marker's.
void tst_PageMap::subnetsPopupAfterAFill_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("shown");
    // The last marker of the organisation fill is GW-0030, which has no subnets, hence the text
    // for an empty list.
    QTest::newRow("none chosen: the last marker's") << "-1" << "No devices registered.";
    QTest::newRow("the chosen gateway's") << "GW-0005" << "192.168.10.0/24";
    // GW-0040 belongs to the other organisation. No marker matches it, so the text set before the
    // fill must survive.
    QTest::newRow("chosen gateway not on the map") << "GW-0040" << "before the fill";
}

void tst_PageMap::subnetsPopupAfterAFill()
{
    QFETCH(QString, chosen);
    QFETCH(QString, shown);
    m_pStore->LoadVpnData(testJson(kOrganisation));
    QVERIFY(m_pStore->SetCurrentVpn(1));
    QObject *l_pText = document()->findChild<QObject *>("subnetsText");
    QObject *l_pPopup = document()->findChild<QObject *>("subnetsPopup");
    // This marker text tells "left alone" apart from "filled with something".
    l_pText->setProperty("text", "before the fill");
    document()->setProperty("subnetsPending", false);
    document()->setProperty("gatewayID", chosen);
    m_pPage->fillContent(true);
    QVERIFY(QMetaObject::invokeMethod(l_pPopup, "open"));
    QTRY_VERIFY(l_pPopup->property("visible").toBool());
    QTextDocument l_shown;
    // The property holds HTML. Passing it through a QTextDocument leaves the words a user reads,
    // so markup can't break up the expected text.
    l_shown.setHtml(l_pText->property("text").toString());
    QVERIFY2(l_shown.toPlainText().contains(shown), qPrintable(l_shown.toPlainText()));
    QVERIFY(QMetaObject::invokeMethod(l_pPopup, "close"));
    QTRY_VERIFY(!l_pPopup->property("visible").toBool());
    // The document outlives this case, so the choice is taken back for those that follow.
    document()->setProperty("gatewayID", "-1");
}

void tst_PageMap::screenshot()
{
    m_pStore->LoadVpnData(testJson(kOrganisation));
    QVERIFY(m_pStore->SetCurrentVpn(1));
    // Gateway 5 becomes connected and gateway 30 disconnected, while gateway 6 keeps the status it
    // was loaded with, so the picture shows markers in different states.
    static_cast<GatewayObject *>(m_pStore->GetObject(2, 5))->SetStatus(5, QHostAddress("10.8.0.6").toIPv4Address(),
                                                                       QHostAddress("203.0.113.7").toIPv4Address());
    static_cast<GatewayObject *>(m_pStore->GetObject(2, 30))->SetStatus(3, 0, 0);
    m_pPage->resize(1280, 800);
    m_pPage->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pPage));
    // This puts gatewayID back to "-1", so the "GW-0005" checked further down can only come from
    // the click.
    emit m_pPage->vpnChanged(1);
    m_pPage->fillContent(true);

    QQuickView *l_pView = m_pPage->mapWidget()->mapWidgetOSM()->view();
    QObject *l_pMap = document()->findChild<QObject *>("mainMap");
    QTRY_VERIFY_WITH_TIMEOUT(l_pMap->property("mapReady").toBool(), 10000);
    // The map takes the markers on its own time; fit once all are there.
    QTRY_COMPARE(markerAreas(document()).count(), gateways()->rowCount());
    QVERIFY(QMetaObject::invokeMethod(l_pMap, "resetView"));

    // Open the subnets popup of the press hall gateway with a click.
    QQuickItem *l_pArea = nullptr;
    // The assignment is part of the condition, so the marker is looked up again on each try until
    // it exists.
    QTRY_VERIFY((l_pArea = markerAt(document(), 45.0703)));
    const QRectF l_window(QPointF(0, 0), l_pView->size());
    // The map may still be moving to its new view. The click counts only if the point, 30 by 30
    // inside the marker's area, lies within the window.
    QTRY_VERIFY(l_window.contains(l_pArea->mapToScene(QPointF(30, 30))));
    QTest::mouseClick(l_pView, Qt::LeftButton, Qt::NoModifier, l_pArea->mapToScene(QPointF(30, 30)).toPoint());
    QObject *l_pPopup = document()->findChild<QObject *>("subnetsPopup");
    QTRY_VERIFY(l_pPopup->property("visible").toBool());
    QCOMPARE(document()->property("gatewayID").toString(), QStringLiteral("GW-0005"));
    // Waits until the popup has reached its final opacity, so that the grab doesn't catch it half
    // faded in.
    QTRY_COMPARE(l_pPopup->property("opacity").toDouble(), 0.9);

    // The page's widgets with the map view's own picture where it sits.
    QImage l_shot = m_pPage->grab().toImage();
    // The window's content item holds the popups' overlay too.
    const QSharedPointer<QQuickItemGrabResult> l_grab = l_pView->contentItem()->grabToImage();
    QVERIFY(l_grab);
    // grabToImage() only starts the grab, and the result arrives through the event loop, so the
    // spy is connected in time. The shared pointer must live until the image has been read.
    QSignalSpy l_ready(l_grab.data(), &QQuickItemGrabResult::ready);
    QVERIFY(l_ready.wait(10000));
    const QImage l_map = l_grab->image();
    QVERIFY(!l_map.isNull());
    {
        // The inner block ends the painter before l_shot is saved.
        QPainter l_painter(&l_shot);
        l_painter.drawImage(m_pPage->mapWidget()->mapWidgetOSM()->mapTo(m_pPage, QPoint(0, 0)) +
                                l_pView->position() - l_pView->parent()->position(),
                            l_map);
    }
    // The current directory is used only when the variable is not set at all.
    const QString l_sFolder = qEnvironmentVariable("TESSAL_BUILD_DIR", QDir::currentPath()) + "/artifacts";
    // mkpath() also succeeds when the folder already exists, so repeated runs overwrite the same
    // picture.
    QVERIFY(QDir().mkpath(l_sFolder));
    const QString l_sFile = l_sFolder + "/map-page.png";
    QVERIFY(l_shot.save(l_sFile));
    qInfo("screenshot: %s", qPrintable(l_sFile));
}

int main(int argc, char **argv)
{
    return runMapTest<tst_PageMap>(argc, argv);
}

#include "tst_pagemap.moc"
