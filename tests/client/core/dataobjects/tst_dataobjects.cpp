#include "ActionObject.h"
#include "AppObject.h"
#include "BaseObject.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "GatewayObject.h"
#include "ObjectType.h"
#include "PermissionObject.h"
#include "SubnetObject.h"
#include "TestJson.h"
#include "UserObject.h"
#include "VpnObject.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Makes one kind of object from its JSON: the rows of a table name the kind
// by its maker.
using MakeObject = BaseObject *(*)(const QJsonObject &);
template <class T>
BaseObject *make(const QJsonObject &p_json)
{
    return new T(p_json, nullptr);
}

QList<int> idsOf(const QList<BaseObject *> &p_objects)
{
    QList<int> l_ids;
    for (BaseObject *l_pObject : p_objects)
        l_ids << l_pObject->GetId();
    return l_ids;
}

} // namespace

Q_DECLARE_METATYPE(MakeObject)

class tst_DataObjects : public QObject
{
    Q_OBJECT

private slots:
    void permissionLevelsBeforeInit();
    void init();

    void scalarMembersBecomeAttributes_data();
    void scalarMembersBecomeAttributes();
    void nestedChildren_data();
    void nestedChildren();
    void kindWords_data();
    void kindWords();
    void foundByDiscovery_data();
    void foundByDiscovery();
    void offersPptp_data();
    void offersPptp();
    void ids_data();
    void ids();
    void childContainers();
    void toJson();
    void findVpnId();
    void profileText();
    void profileLinesStaySafe_data();
    void profileLinesStaySafe();
    void inlineBlocks_data();
    void inlineBlocks();
    void gatewayStatus_data();
    void gatewayStatus();
    void userStatus();
    void subnetStatusFollowsGateway();
    void permissionRule();
};

void tst_DataObjects::permissionLevelsBeforeInit()
{
    QCOMPARE(PermissionObject::LevelFromName(QStringLiteral("SUBNET")), 0);
}

void tst_DataObjects::init()
{
    // Empties the store's tables and fills the id keys.
    DataManager::instance()->LoadVpnData(QJsonObject());
}

void tst_DataObjects::scalarMembersBecomeAttributes_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QVariantMap>("attributes");
    QTest::newRow("mixed") << QByteArray(R"({"name":"x","enabled":true,"off":false,"port":443,"note":null,"list":[1,2]})")
                           << QVariantMap{{"name", "x"}, {"enabled", "1"}, {"off", "0"}, {"port", "443"}, {"note", ""}};
    QTest::newRow("numbers") << QByteArray(R"({"a":3.0,"b":0.5,"c":0.1234567,"d":1000000,"e":-7,"f":1e21})")
                             << QVariantMap{{"a", "3"}, {"b", "0.5"}, {"c", "0.1234567"}, {"d", "1000000"},
                                            {"e", "-7"}, {"f", "1e+21"}};
    QTest::newRow("strings kept") << QByteArray(R"({"s":"  padded \u00e9 "})") << QVariantMap{{"s", "  padded \u00e9 "}};
}

void tst_DataObjects::scalarMembersBecomeAttributes()
{
    QFETCH(QByteArray, input);
    QFETCH(QVariantMap, attributes);
    DeviceObject l_device(testJson(input.constData()), nullptr);
    QMap<QString, QString> l_expected;
    for (auto l_it = attributes.begin(); l_it != attributes.end(); ++l_it)
        l_expected.insert(l_it.key(), l_it.value().toString());
    QCOMPARE(l_device.GetValues(), l_expected);
}

void tst_DataObjects::nestedChildren_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("childType");
    QTest::addColumn<QList<int>>("childIds");
    QTest::newRow("data array") << QByteArray(R"({"idvpn":1,"gw":{"data":[{"idacc":5},{"idacc":6},7]}})")
                                << 2 << QList<int>{5, 6};
    QTest::newRow("data object") << QByteArray(R"({"idvpn":1,"gw":{"idacc":8,"data":{"idacc":9}}})")
                                 << 2 << QList<int>{8};
    QTest::newRow("single object") << QByteArray(R"({"idvpn":1,"user":{"idacc":4,"username":"u"}})")
                                   << 3 << QList<int>{4};
    QTest::newRow("unknown kind") << QByteArray(R"({"idvpn":1,"org":{"idacc":4}})") << 0 << QList<int>{};
    QTest::newRow("kind words are exact") << QByteArray(R"({"idvpn":1,"GW":{"idacc":4}})") << 0 << QList<int>{};
    QTest::newRow("without id") << QByteArray(R"({"idvpn":1,"gw":{"name":"x"}})") << 0 << QList<int>{};
}

void tst_DataObjects::nestedChildren()
{
    QFETCH(QByteArray, input);
    QFETCH(int, childType);
    QFETCH(QList<int>, childIds);
    VpnObject l_vpn(testJson(input.constData()), nullptr);
    QList<BaseObject *> l_children;
    l_vpn.GetChildren(l_children, 0, 2);
    QCOMPARE(idsOf(l_children), childIds);
    for (BaseObject *l_pChild : l_children) {
        QCOMPARE(l_pChild->GetType(), childType);
        QCOMPARE(l_pChild->GetParentObject(), &l_vpn);
        QCOMPARE(DataManager::instance()->GetObject(childType, l_pChild->GetId()), l_pChild);
    }
    // Nested objects never become attributes.
    QCOMPARE(l_vpn.GetValues().keys(), QStringList{"idvpn"});
}

void tst_DataObjects::kindWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("type");
    QTest::newRow("gw") << "gw" << int(ObjectGateway);
    QTest::newRow("user") << "user" << int(ObjectUser);
    QTest::newRow("subnet") << "subnet" << int(ObjectSubnet);
    QTest::newRow("device") << "device" << int(ObjectDevice);
    QTest::newRow("permission") << "permission" << int(ObjectPermission);
    QTest::newRow("app") << "app" << int(ObjectApp);
    QTest::newRow("dev_action") << "dev_action" << int(ObjectAction);
    QTest::newRow("vpn is a store word, not a kind") << "vpn" << int(ObjectBase);
    QTest::newRow("case counts") << "GW" << int(ObjectBase);
    QTest::newRow("empty") << "" << int(ObjectBase);
}

void tst_DataObjects::kindWords()
{
    QFETCH(QString, word);
    QFETCH(int, type);
    QCOMPARE(int(objectTypeOfWord(word)), type);
}

void tst_DataObjects::foundByDiscovery_data()
{
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<bool>("found");
    QTest::newRow("1") << QByteArray(R"({"iddevice":1,"auto_discovery":1})") << true;
    QTest::newRow("\"1\"") << QByteArray(R"({"iddevice":1,"auto_discovery":"1"})") << true;
    QTest::newRow("any other non-zero") << QByteArray(R"({"iddevice":1,"auto_discovery":7})") << true;
    QTest::newRow("0") << QByteArray(R"({"iddevice":1,"auto_discovery":0})") << false;
    QTest::newRow("not a number") << QByteArray(R"({"iddevice":1,"auto_discovery":"yes"})") << false;
    QTest::newRow("absent") << QByteArray(R"({"iddevice":1})") << false;
}

void tst_DataObjects::foundByDiscovery()
{
    QFETCH(QByteArray, device);
    QFETCH(bool, found);
    QCOMPARE(DeviceObject(testJson(device.constData()), nullptr).IsFoundByDiscovery(), found);
}

void tst_DataObjects::offersPptp_data()
{
    QTest::addColumn<QByteArray>("gateway");
    QTest::addColumn<bool>("offers");
    QTest::newRow("a gateway-only subnet among others")
        << QByteArray(R"({"idacc":50,"subnet":{"data":[{"idsubnet":51,"type":2},{"idsubnet":52,"type":"1"}]}})") << true;
    QTest::newRow("routed subnets only") << QByteArray(R"({"idacc":53,"subnet":{"idsubnet":54,"type":2}})") << false;
    QTest::newRow("no subnet") << QByteArray(R"({"idacc":55})") << false;
}

void tst_DataObjects::offersPptp()
{
    QFETCH(QByteArray, gateway);
    QFETCH(bool, offers);
    QCOMPARE(GatewayObject(testJson(gateway.constData()), nullptr).OffersPptp(), offers);
}

void tst_DataObjects::ids_data()
{
    QTest::addColumn<MakeObject>("make");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("id");
    const MakeObject device = make<DeviceObject>;
    QTest::newRow("missing") << device << int(ObjectDevice) << QByteArray(R"({"name":"d"})") << -1;
    QTest::newRow("text") << device << int(ObjectDevice) << QByteArray(R"({"iddevice":"abc"})") << 0;
    QTest::newRow("number") << device << int(ObjectDevice) << QByteArray(R"({"iddevice":17})") << 17;
    QTest::newRow("million") << device << int(ObjectDevice) << QByteArray(R"({"iddevice":1000000})") << 1000000;
    QTest::newRow("other kind's key") << MakeObject(make<SubnetObject>) << int(ObjectSubnet)
                                      << QByteArray(R"({"iddevice":17})") << -1;
    QTest::newRow("gateway account") << MakeObject(make<GatewayObject>) << int(ObjectGateway)
                                     << QByteArray(R"({"idacc":3})") << 3;
    QTest::newRow("action") << MakeObject(make<ActionObject>) << int(ObjectAction) << QByteArray(R"({"id":21})")
                            << 21;
    QTest::newRow("application") << MakeObject(make<AppObject>) << int(ObjectApp)
                                 << QByteArray(R"({"idapplication":2})") << 2;
}

void tst_DataObjects::ids()
{
    QFETCH(MakeObject, make);
    QFETCH(int, type);
    QFETCH(QByteArray, input);
    QFETCH(int, id);
    const QScopedPointer<BaseObject> l_pObject(make(testJson(input.constData())));
    QCOMPARE(l_pObject->GetType(), type);
    QCOMPARE(l_pObject->GetId(), id);
}

void tst_DataObjects::childContainers()
{
    SubnetObject l_subnet(testJson(R"({"idsubnet":1})"), nullptr);
    DeviceObject l_first(testJson(R"({"iddevice":17,"name":"first"})"), nullptr);
    DeviceObject l_second(testJson(R"({"iddevice":17,"name":"second"})"), nullptr);
    DeviceObject l_noId(testJson(R"({"name":"none"})"), nullptr);
    DeviceObject l_low(testJson(R"({"iddevice":3})"), nullptr);
    QVERIFY(l_subnet.AddChild(&l_first));
    QVERIFY(l_subnet.AddChild(&l_second));
    QVERIFY(l_subnet.AddChild(&l_noId));
    QVERIFY(l_subnet.AddChild(&l_low));

    const QList<QPair<int, QList<BaseObject *>>> l_cases = {
        {0, {&l_low, &l_first}},
        {1, {&l_second, &l_noId}},
        {2, {&l_low, &l_first, &l_second, &l_noId}},
        {3, {}},
    };
    for (const auto &l_case : l_cases) {
        QList<BaseObject *> l_out{&l_subnet}; // appended to, never cleared
        QVERIFY(l_subnet.GetChildren(l_out, 0, l_case.first));
        QCOMPARE(l_out, QList<BaseObject *>{&l_subnet} + l_case.second);
    }
    QList<BaseObject *> l_gateways;
    l_subnet.GetChildren(l_gateways, 2, 2);
    QVERIFY(l_gateways.isEmpty());

    // The first device registered itself in the store; the second did not.
    QCOMPARE(DataManager::instance()->GetObject(5, 17), &l_first);

    QVERIFY(!l_subnet.RemoveChild(4, 17));
    QVERIFY(!l_subnet.RemoveChild(0, 99));
    QVERIFY(!l_subnet.RemoveChild(0, -1));
    QVERIFY(l_subnet.RemoveChild(0, 17));
    QList<BaseObject *> l_left;
    l_subnet.GetChildren(l_left, 5, 2);
    QCOMPARE(l_left, (QList<BaseObject *>{&l_low, &l_second, &l_noId}));
    QVERIFY(l_subnet.RemoveChild(5, 3));
}

void tst_DataObjects::toJson()
{
    GatewayObject l_gateway;
    l_gateway.SetValue(QStringLiteral("idacc"), QStringLiteral("5"));
    l_gateway.SetValue(QStringLiteral("enabled"), QStringLiteral("1"));
    QByteArray l_out;
    l_gateway.ToJson(l_out);
    QCOMPARE(l_out, QByteArray("{\n    \"enabled\": \"1\",\n    \"idacc\": \"5\"\n}\n"));

    UserObject l_user(testJson(R"({"idacc":3,"email":"a@b","vpnid":"7","username":"u"})"), nullptr);
    l_user.ToJson(l_out);
    QCOMPARE(QJsonDocument::fromJson(l_out).object(),
             testJson(R"({"vpnid":"7","email":"a@b","company":"","enabled":""})"));
    UserObject l_plain;
    l_plain.ToJson(l_out);
    QVERIFY(!QJsonDocument::fromJson(l_out).object().contains("vpnid"));
}

void tst_DataObjects::findVpnId()
{
    VpnObject l_vpn(testJson(R"({"idvpn":12,"gw":{"idacc":2,"subnet":{"idsubnet":3,"device":{"iddevice":4}}}})"), nullptr);
    BaseObject *l_pDevice = DataManager::instance()->GetObject(5, 4);
    QVERIFY(l_pDevice);
    QCOMPARE(BaseObject::FindVpnId(l_pDevice), 12);
    QCOMPARE(BaseObject::FindVpnId(&l_vpn), 12);
    QCOMPARE(BaseObject::FindVpnId(nullptr), -1);
    GatewayObject l_alone(testJson(R"({"idacc":30})"), nullptr);
    QCOMPARE(BaseObject::FindVpnId(&l_alone), -1);

    auto *l_pGateway = static_cast<GatewayObject *>(DataManager::instance()->GetObject(2, 2));
    VpnObject *l_pVpn = nullptr;
    QCOMPARE(l_pGateway->GetVpnId(&l_pVpn), 12);
    QCOMPARE(l_pVpn, &l_vpn);
    QCOMPARE(l_alone.GetVpnId(&l_pVpn), -1);
    QCOMPARE(l_pVpn, nullptr);
}

void tst_DataObjects::profileText()
{
    VpnObject l_vpn(testJson(R"({"idvpn":1})"), nullptr);
    QSignalSpy l_spy(&l_vpn, &VpnObject::vpnUserConfig);
    l_vpn.userConfigFromJson(
        testJson(R"({"remote":"10.0.0.1 1194 ","ca":"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n","client":null,"verb":3,"dev":"tun","routes":["a"],"cert":"x","key":"y","nobind":"   "})"),
        true);
    const QString l_sExpected = QStringLiteral(
        "<ca>\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n</ca>\n"
        "cert\nclient\ndev tun\nkey\nnobind\nremote 10.0.0.1 1194\nverb\n");
    QCOMPARE(l_vpn.GetProfileText(), l_sExpected);
    QCOMPARE(l_spy.count(), 1);
    QCOMPARE(l_spy.first().first().toString(), l_sExpected);
    QVERIFY(l_vpn.IsBuilt());

    // A built profile answers at once, without the backend.
    QString l_sCfg;
    QVERIFY(l_vpn.GetUserConfig(false, &l_sCfg));
    QCOMPARE(l_sCfg, l_sExpected);
    QCOMPARE(l_spy.count(), 2);

    l_vpn.userConfigFromJson(QJsonObject(), false);
    QCOMPARE(l_vpn.GetProfileText(), QString());
    QCOMPARE(l_spy.count(), 2);
}

void tst_DataObjects::profileLinesStaySafe_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("profile");
    QTest::newRow("line break in value") << QByteArray(R"({"dev":"tun\nup /bin/sh","verb":"3"})") << "verb 3\n";
    QTest::newRow("carriage return") << QByteArray(R"({"remote":"a\rb","verb":"3"})") << "verb 3\n";
    QTest::newRow("outer line breaks trimmed") << QByteArray(R"({"verb":"\n3\r\n"})") << "verb 3\n";
    QTest::newRow("blank in key") << QByteArray(R"({"up /bin/sh":"","verb":"3"})") << "verb 3\n";
    QTest::newRow("line break in key") << QByteArray(R"({"x\nup":"y","verb":"3"})") << "verb 3\n";
    QTest::newRow("empty key") << QByteArray(R"({"":"up x","verb":"3"})") << "verb 3\n";
}

void tst_DataObjects::profileLinesStaySafe()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, profile);
    VpnObject l_vpn(testJson(R"({"idvpn":1})"), nullptr);
    l_vpn.userConfigFromJson(testJson(config.constData()), false);
    QCOMPARE(l_vpn.GetProfileText(), profile);
}

void tst_DataObjects::inlineBlocks_data()
{
    // Each row: one configuration member (beside "verb") and the profile.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("profile");
    const QString cert = "-----BEGIN CERTIFICATE-----\nMIIBa+/=\n-----END CERTIFICATE-----\n";
    const QString staticKey = "-----BEGIN OpenVPN Static key V1-----\n0a1b\n2c3d\n-----END OpenVPN Static key V1-----\n";
    QTest::newRow("tls-crypt key file as openvpn writes it")
        << "tls-crypt" << "#\r\n# 2048 bit OpenVPN static key\r\n#\r\n" + QString(staticKey).replace("\n", "\r\n")
        << "<tls-crypt>\n" + staticKey + "</tls-crypt>\nverb 3\n";
    QTest::newRow("tls-auth") << "tls-auth" << staticKey << "<tls-auth>\n" + staticKey + "</tls-auth>\nverb 3\n";
    QTest::newRow("tls-crypt-v2") << "tls-crypt-v2"
        << "-----BEGIN OpenVPN tls-crypt-v2 client key-----\nQUJD\n-----END OpenVPN tls-crypt-v2 client key-----"
        << "<tls-crypt-v2>\n-----BEGIN OpenVPN tls-crypt-v2 client key-----\nQUJD\n"
           "-----END OpenVPN tls-crypt-v2 client key-----\n</tls-crypt-v2>\nverb 3\n";
    QTest::newRow("extra-certs, two, indented") << "extra-certs" << "  " + cert + "\n\n  " + cert
        << "<extra-certs>\n" + cert + cert + "</extra-certs>\nverb 3\n";
    QTest::newRow("cert and key too") << "key"
        << "-----BEGIN PRIVATE KEY-----\nMC4C\n-----END PRIVATE KEY-----"
        << "<key>\n-----BEGIN PRIVATE KEY-----\nMC4C\n-----END PRIVATE KEY-----\n</key>\nverb 3\n";
    // A value that is not plain PEM is dropped whole: its lines would reach
    // openvpn as directives.
    QTest::newRow("closing tag and a directive inside")
        << "tls-crypt" << staticKey.left(staticKey.size() - 36) + "</tls-crypt>\nplugin /tmp/x.so\n" + staticKey.right(36)
        << "verb 3\n";
    QTest::newRow("directive after the object") << "tls-crypt" << staticKey + "plugin /tmp/x.so" << "verb 3\n";
    QTest::newRow("no end line") << "ca" << cert.left(cert.size() - 26) << "verb 3\n";
    QTest::newRow("end of another kind") << "ca"
        << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END PRIVATE KEY-----" << "verb 3\n";
    QTest::newRow("encrypted key headers") << "key"
        << "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nMIIB\n-----END RSA PRIVATE KEY-----"
        << "verb 3\n";
    // Anything else stays as it was: bare certificate lines for the
    // service to fill, other multi-line values refused.
    QTest::newRow("ca as a word") << "ca" << "ca.crt" << "ca\nverb 3\n";
    QTest::newRow("empty tls-crypt") << "tls-crypt" << "" << "tls-crypt\nverb 3\n";
    QTest::newRow("multi-line tls-auth without PEM") << "tls-auth" << "0a1b\n2c3d" << "verb 3\n";
    QTest::newRow("PEM under another directive") << "dev" << cert << "verb 3\n";
}

void tst_DataObjects::inlineBlocks()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, profile);
    VpnObject l_vpn(testJson(R"({"idvpn":1})"), nullptr);
    l_vpn.userConfigFromJson(QJsonObject{{key, value}, {"verb", "3"}}, false);
    QCOMPARE(l_vpn.GetProfileText(), profile);
}

void tst_DataObjects::gatewayStatus_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("publicIp");
    QTest::addColumn<QString>("vpnIp");
    QTest::newRow("established") << QByteArray(R"({"enabled":1,"status":"ESTABLISHED","remote_real_ip":"203.0.113.5","remote_vpn_ip":"10.8.0.6"})")
                                 << 5 << "203.0.113.5" << "10.8.0.6";
    QTest::newRow("boolean enabled") << QByteArray(R"({"enabled":true,"status":"ESTABLISHED"})") << 6 << "" << "";
    QTest::newRow("no status") << QByteArray(R"({"enabled":1})") << 0 << "" << "";
    QTest::newRow("disabled") << QByteArray(R"({"enabled":0,"status":"CONNECTED"})") << 6 << "" << "";
    QTest::newRow("connecting") << QByteArray(R"({"enabled":1,"status":"CONNECTING","remote_real_ip":"bad"})") << 4 << "" << "";
    QTest::newRow("lower case") << QByteArray(R"({"enabled":1,"status":"connected"})") << 0 << "" << "";
    QTest::newRow("disconnected") << QByteArray(R"({"enabled":1,"status":"DISCONNECTED","remote_vpn_ip":""})") << 3 << "" << "";
}

void tst_DataObjects::gatewayStatus()
{
    QFETCH(QByteArray, element);
    QFETCH(int, status);
    QFETCH(QString, publicIp);
    QFETCH(QString, vpnIp);
    GatewayObject l_gateway;
    l_gateway.SetStatus(2, 1, 1);
    QVERIFY(l_gateway.UpdateStatus(testJson(element.constData())));
    QCOMPARE(l_gateway.GetStatus(), status);
    QCOMPARE(l_gateway.GetPublicIp(), publicIp.isEmpty() ? 0u : QHostAddress(publicIp).toIPv4Address());
    QCOMPARE(l_gateway.GetVpnIp(), vpnIp.isEmpty() ? 0u : QHostAddress(vpnIp).toIPv4Address());

    l_gateway.ResetStatus();
    QCOMPARE(l_gateway.GetStatus(), 3);
    QCOMPARE(l_gateway.GetPublicIp(), 0u);
    QCOMPARE(l_gateway.GetVpnIp(), 0u);
}

void tst_DataObjects::userStatus()
{
    UserObject l_user;
    QVERIFY(l_user.UpdateStatus(testJson(R"({"enabled":1,"status":"CONNECTED","vpn_id":-1})")));
    QMap<ObjectId, UserVpnStatus> l_map;
    l_user.GetVpnStatusMap(l_map);
    QVERIFY(l_map.isEmpty());

    QVERIFY(l_user.UpdateStatus(testJson(R"({"enabled":1,"status":"CONNECTED","vpn_id":4,"remote_real_ip":"1.2.3.4","remote_vpn_ip":"10.0.0.2"})")));
    UserVpnStatus l_record;
    QVERIFY(l_user.GetVpnStatus(4, l_record));
    QCOMPARE(l_record.iStatus, 5);
    QCOMPARE(l_record.uiPublicIp, QHostAddress("1.2.3.4").toIPv4Address());
    QCOMPARE(l_record.uiVpnIp, QHostAddress("10.0.0.2").toIPv4Address());
    QVERIFY(l_user.IsConnected());

    QVERIFY(!l_user.SetVpnStatus(-1, 5, 0, 0));
    QVERIFY(!l_user.GetVpnStatus(9, l_record));
    QVERIFY(l_user.SetVpnStatus(9, 4, 7, 8));
    QVERIFY(l_user.GetVpnStatus(9, l_record));
    QCOMPARE(l_record.uiVpnIp, 7u);
    QCOMPARE(l_record.uiPublicIp, 8u);

    l_user.AddVpn(9); // keeps the existing record
    QVERIFY(l_user.GetVpnStatus(9, l_record));
    QCOMPARE(l_record.iStatus, 4);
    l_user.RemoveVpn(4);
    QVERIFY(!l_user.IsConnected());
    l_user.AddVpn(11);
    QVERIFY(l_user.GetVpnStatus(11, l_record));
    QCOMPARE(l_record.iStatus, 0);
}

void tst_DataObjects::subnetStatusFollowsGateway()
{
    GatewayObject l_gateway(testJson(R"({"idacc":40,"subnet":{"data":[{"idsubnet":41,"type":"2"},{"idsubnet":42,"type":1}]}})"), nullptr);
    l_gateway.SetStatus(5, 0, 0);
    QList<SubnetObject *> l_subnets;
    l_gateway.GetSubnets(l_subnets, 1);
    QCOMPARE(l_subnets.size(), 1);
    QCOMPARE(l_subnets.first()->GetId(), 42);
    l_gateway.GetSubnets(l_subnets, -1);
    QCOMPARE(l_subnets.size(), 3);
    QCOMPARE(l_subnets.first()->GetStatus(), 5);

    VpnObject l_vpn(testJson(R"({"idvpn":43,"subnet":{"idsubnet":44}})"), nullptr);
    auto *l_pUnderVpn = static_cast<SubnetObject *>(DataManager::instance()->GetObject(4, 44));
    QVERIFY(l_pUnderVpn);
    QCOMPARE(l_pUnderVpn->GetStatus(), 0);
    SubnetObject l_orphan;
    QCOMPARE(l_orphan.GetStatus(), 0);
}

void tst_DataObjects::permissionRule()
{
    PermissionObject::InitLevelMaps();
    QCOMPARE(PermissionObject::LevelFromName(QStringLiteral("DEFAULT")), 1);
    QCOMPARE(PermissionObject::LevelFromName(QStringLiteral("SUBNET")), 3);
    QCOMPARE(PermissionObject::LevelFromName(QStringLiteral("subnet")), 0);
    PermissionObject l_rule(testJson(R"({"idpermission":4,"level":"DEVICE","subject":12,"policy":"ACCEPT"})"), nullptr);
    QCOMPARE(l_rule.GetId(), 4);
    QCOMPARE(l_rule.GetValue("level"), QStringLiteral("DEVICE"));
    QCOMPARE(l_rule.GetValue("subject"), QStringLiteral("12"));
    QCOMPARE(l_rule.GetValue("policy"), QStringLiteral("ACCEPT"));
    QCOMPARE(PermissionObject::LevelFromName(l_rule.GetValue("level")), 4);
}

QTEST_GUILESS_MAIN(tst_DataObjects)
#include "tst_dataobjects.moc"
