/*
 * Drives the one shared DataManager against a local HTTP server and checks what the store shows
 * after loads, status changes and edits. initTestCase() starts the server, points RestApiManager
 * at it and logs in once. init() then closes the update gate and reloads kVpns before each test
 * and each data row, so every test begins with fresh objects in the same store. The server's
 * handler, the answer bodies and the client texts are not reset by that reload, so they carry over
 * from one test to the next. The load tests compare two ways of reading the same text through
 * storeView(), which turns the visible state into a string. Two tests run a second thread beside
 * the GUI thread and depend on it being stopped and joined before their local variables go.
 */
#include "ActionObject.h"
#include "AppObject.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "GatewayObject.h"
#include "MiniHttpServer.h"
#include "QuietWait.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestApiToken.h"
#include "SubnetObject.h"
#include "TestJson.h"
#include "UserObject.h"
#include "VpnListLoad.h"
#include "VpnObject.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <atomic>

namespace {

// Two VPNs of organisations 3 and 4; the logged-in user "u" (account 20) is
// listed under both; VPN 1 has gateways 5 and 6, gateway 5 a subnet 7 with
// devices 12 and 13.
const QByteArray kVpns = R"({"data":[
 {"idvpn":1,"name":"Office","org_id":3,"role":"ORG_ADMIN",
  "gw":{"data":[{"idacc":5,"name":"gw5","subnet":{"data":[{"idsubnet":7,"type":1,
                  "device":{"data":[{"iddevice":12,"name":"plc"},{"iddevice":13}]}}]}},
                {"idacc":6,"name":"gw6"}]},
  "user":{"data":[{"idacc":20,"username":"u"},{"idacc":21,"username":"other"}]}},
 {"idvpn":2,"name":"Plant","org_id":4,"user":{"idacc":20,"username":"u"}},
 {"name":"no id","gw":{"idacc":30,"subnet":{"idsubnet":31}}},
 "not an object"],
 "client":{"crt":"C","key":"K"}})";

// Every shape the loads must agree on: kind keys in any order and ahead of
// the ids, a kind object with members beside its "data" array (they count
// for nothing), one without "data" or with a "data" that is not an array
// (the whole object is one child), nested objects and arrays under other
// keys, repeated and missing ids, objects listed under two VPNs, VPN ids
// that are not whole numbers, every kind of scalar, escapes.
const QByteArray kShapes = R"({"client":{"ca":"A\u00e9\n","crt":5},
 "data":[
  {"user":{"data":[{"idacc":20,"username":"u","permission":{"data":[{"idpermission":1,"level":"X"}]}},
                   {"idacc":21,"username":"other"},{"idacc":6,"username":"same id as a gateway"}]},
   "name":"Office \u00221\u0022 \\ \/","org_id":3,"idvpn":1,"extra":{"gw":{"idacc":99}},"list":[1,{"gw":{"idacc":98}}],
   "gw":{"note":"dropped","subnet":{"idsubnet":97},"data":[
        {"subnet":{"idsubnet":7,"device":{"data":[
            {"iddevice":12,"ratio":1.5,"big":12345678901234567890,"neg":-0,"exp":1E3,"flag":true,"off":false,
             "none":null,"frac":0.1234567,"max":9007199254740993,"id64":4294967301},
            {"iddevice":12,"name":"dup"},{"name":"no id"},7]}},"idacc":5},
        {"idacc":6,"name":"gw \ud83d\ude00 six","data":"not an array","subnet":{"data":{"idsubnet":8}}},
        {"idacc":5,"name":"same id again"}],"after":{"gw":{"idacc":96}}}},
  {"idvpn":"2","org_id":"x","name":"Str","user":{"idacc":20,"username":"u2"},"gw":{"idacc":6,"name":"gw6 again"}},
  {"idvpn":2.5,"name":"fraction id","gw":{"idacc":40}},
  {"name":"no id","gw":{"idacc":30,"subnet":{"idsubnet":31}}},
  {"idvpn":3,"org_id":1,"gw":{"data":[]},"subnet":{"idsubnet":50},"user":{"data":[{"idacc":22,"username":"u"}]}},
  "not an object",[]]})";

// Attributes come out of a QMap, hence sorted by key, so the text does not depend on the order of
// members in the JSON. A type 2 object with id 6 and the attributes name=gw6 and idacc=6 reads
// "2/6(idacc=6,name=gw6)". The attribute text goes in with the last arg(), so a "%1" inside a
// value is not taken for a place marker.
QString describe(BaseObject *p_pObject)
{
    // Objects without a parent and a store without a current user both reach this point, so null
    // needs a text of its own.
    if (!p_pObject)
        return QStringLiteral("null");
    QStringList values;
    const QMap<QString, QString> attributes = p_pObject->GetValues();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        values << it.key() + QLatin1Char('=') + it.value();
    return QStringLiteral("%1/%2(%3)").arg(p_pObject->GetType()).arg(p_pObject->GetId()).arg(values.join(QLatin1Char(',')));
}

// What a caller can see of a VPN load, as text: the objects by type and id
// with their parent objects, children (by id, then the extra ones) and user
// records; the VPN list, organisations and their users, the current user
// and the client texts.
QString storeView(DataManager *p_pStore)
{
    QStringList lines;
    // Children are asked for twice, with 0 for those held by id and with 1 for the extra ones. An
    // object that one way of loading holds by id and another holds as an extra therefore shows up
    // as a difference.
    const auto objectLines = [&lines](const QString &p_sWhat, BaseObject *p_pObject) {
        QStringList byId, extra;
        QList<BaseObject *> children;
        p_pObject->GetChildren(children, ObjectBase, 0);
        for (BaseObject *child : qAsConst(children))
            byId << describe(child);
        // Cleared between the two calls so that "extra" cannot pick up the children already
        // written to "byId".
        children.clear();
        p_pObject->GetChildren(children, ObjectBase, 1);
        for (BaseObject *child : qAsConst(children))
            extra << describe(child);
        QString records;
        // The type check has to come before the cast, since only a UserObject carries records per
        // VPN. Just the VPN ids of the records are written, not their statuses, so two views can
        // be equal while connection states differ.
        if (p_pObject->GetType() == ObjectUser) {
            QMap<ObjectId, UserVpnStatus> map;
            static_cast<UserObject *>(p_pObject)->GetVpnStatusMap(map);
            for (ObjectId id : map.keys())
                records += QString::number(id) + QLatin1Char(' ');
        }
        lines << p_sWhat + describe(p_pObject) + " parent " + describe(p_pObject->GetParentObject()) + " children "
                     + byId.join(' ') + " extra " + extra.join(' ') + " records " + records;
    };
    // Steps through the type numbers from ObjectVpn to ObjectAction, both included, so a kind
    // added outside that range would be missing from the view.
    for (int type = ObjectVpn; type <= ObjectAction; ++type) {
        const QMap<ObjectId, BaseObject *> objects = p_pStore->GetObjects(type);
        for (auto it = objects.constBegin(); it != objects.constEnd(); ++it)
            objectLines(QStringLiteral("filed %1 ").arg(it.key()), it.value());
    }
    const QMap<ObjectId, VpnObject *> vpns = p_pStore->GetVpns();
    // The pointer is asked first because the id alone does not tell: after a failed
    // SetCurrentVpn() the store has no current VPN but still reports the previous id. -1 stands
    // for "none" here.
    const ObjectId currentVpn = p_pStore->GetCurrentVpn() ? p_pStore->GetCurrentVpnId() : -1;
    for (auto it = vpns.constBegin(); it != vpns.constEnd(); ++it) {
        objectLines(QStringLiteral("vpn %1 ").arg(it.key()), it.value());
        // GetOrgUsers() answers for the current VPN and takes no id, so each VPN has to be made
        // current before its organisation's users can be listed.
        p_pStore->SetCurrentVpn(it.key());
        QList<UserObject *> users;
        p_pStore->GetOrgUsers(users);
        QStringList names;
        for (UserObject *user : qAsConst(users))
            names << describe(user);
        lines << QStringLiteral("organisation users ") + names.join(' ');
    }
    // Puts back the selection that the loop above has changed, so a caller can still check the
    // current VPN after taking a view. If none was current before, the last VPN of the list stays
    // selected.
    if (currentVpn >= 0)
        p_pStore->SetCurrentVpn(currentVpn);
    // The outer key is the organisation and the inner key the VPN, with the VPN's name as value.
    // Organisation 3 of kVpns gives "organisation 3 vpn 1 Office".
    const auto organisations = p_pStore->GetOrganisations();
    for (auto it = organisations.constBegin(); it != organisations.constEnd(); ++it) {
        for (auto vpn = it->constBegin(); vpn != it->constEnd(); ++vpn)
            lines << QStringLiteral("organisation %1 vpn %2 %3").arg(it.key()).arg(vpn.key()).arg(vpn.value());
    }
    lines << "current user " + describe(p_pStore->GetCurrentUser());
    lines << "client " + p_pStore->GetClientCert() + '|' + p_pStore->GetClientKey() + '|' + p_pStore->GetCaCert();
    return lines.join('\n');
}

} // namespace

// Qt Test runs the private slots as tests in the order declared here, except initTestCase(), which
// runs once at the start, init(), which runs before each test, and slots ending in "_data", which
// supply the rows for the slot of the same name. Helpers must stay out of the slots section, or
// they would be run as tests too.
class tst_DataManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void loadVpns();
    void currentVpn();
    void reloadKeepsObjectsAlive();
    void statusPoll();
    void overtakenPollChangesNothing();
    void failedPollChangesNothing();
    void listenerStatusesObeyGate();
    void applications();
    void listenerThreadDuringReloads();
    void editorChanges();
    void editorChangesWhileListenerWalks();
    void createdObjectGoesUnderItsStoredParent_data();
    void createdObjectGoesUnderItsStoredParent();
    void savedObjectAppliedInOneStep_data();
    void savedObjectAppliedInOneStep();
    void deletedObjectLeavesItsParent();
    void idsBeyond32Bits();
    void loadFromTextMatchesLoadOfDocument_data();
    void loadFromTextMatchesLoadOfDocument();
    void unreadableTextChangesNothing_data();
    void unreadableTextChangesNothing();
    void loadInPiecesMatchesLoadOfText_data();
    void loadInPiecesMatchesLoadOfText();
    void vpnsAreReadAsTheirTextArrives();
    void profileFromBackend();
    void statusWords_data();
    void statusWords();
    void addressTooltip();

private:
    // An ordinary method and not a slot, so that Qt Test does not run it by itself.
    void restoreHandler();
    // Every backend request sent so far is answered and its answer handled.
    static bool answersHandled() { return QuietWait::networkIdle(RestApiManager::instance()); }

    // The answer to the next status poll. The handler reads it when the request arrives, so a test
    // sets it before calling RequestStatusUpdate().
    QByteArray m_statusBody;
    // The answer to a profile request for whichever VPN. Like the status body it is read per
    // request and keeps its last value after a test.
    QByteArray m_configBody = R"({"remote":"127.0.0.1 1194","dev":"tun","ca":"PEM"})";
    // The HTTP status sent with m_configBody; profileFromBackend() raises it to 500 to make a
    // fetch fail and sets it back to 200.
    int m_iConfigStatus = 200;
    // Owned by this test object through the QObject parent passed at creation.
    MiniHttpServer *m_pServer = nullptr;
    // The singleton, borrowed and never deleted here.
    DataManager *m_pStore = nullptr;
};

// The order matters: the handler must be in place before the server starts, and the address and
// credentials must be set before the first request. The request for "dump" is there only to bring
// about the login; its own answer is an empty object.
void tst_DataManager::initTestCase()
{
    // Built with an empty handler because restoreHandler() needs m_pServer to exist before it can
    // install the real one.
    m_pServer = new MiniHttpServer(MiniHttpServer::Handler(), this);
    restoreHandler();
    QVERIFY(m_pServer->start());
    RestApiManager *l_pRest = RestApiManager::instance();
    l_pRest->setBaseUrl(m_pServer->baseUrl());
    l_pRest->setCredentials(QStringLiteral("u"), QStringLiteral("pw"));
    // Log in, so that the store recognises the current user.
    QScopedPointer<RestApiReply> l_pReply(l_pRest->request(0, QStringLiteral("dump")));
    // The spy is connected after the request has been made, which relies on Finished coming from
    // the event loop that QTRY_COMPARE runs.
    QSignalSpy l_finished(l_pReply.data(), &RestApiReply::Finished);
    QTRY_COMPARE(l_finished.count(), 1);
    // The name has to be the "u" that kVpns lists as account 20; the tests that use
    // GetCurrentUser() depend on that match.
    QCOMPARE(l_pRest->GetLoggedUser(), QStringLiteral("u"));
    m_pStore = DataManager::instance();
}

// Installs the standard answers. Tests that replace the handler call this at their end, because
// init() does not reset it.
void tst_DataManager::restoreHandler()
{
    // The lambda captures this and not the bodies, so a changed m_statusBody, m_configBody or
    // m_iConfigStatus counts from the next request on without installing a new handler.
    m_pServer->setHandler([this](const MiniRequest &p_r) -> MiniResponse {
        if (p_r.path == "/api/token")
            return {200, R"({"token":"t"})"};
        if (p_r.path == "/api/dump")
            return {200, "{}"};
        if (p_r.path == "/api/vpn/status")
            return {200, m_statusBody};
        // Matches on the ending alone, so a profile request gets the same answer whatever VPN id
        // stands in its path.
        if (p_r.path.endsWith("/config"))
            return {m_iConfigStatus, m_configBody};
        return {404, "{}"};
    });
}

// With the gate closed, statuses from SetObjectStatus() and ResetVpnStatus() are ignored until a
// test opens it. The reload creates new objects, so statuses start from 0 again and no VPN is
// current.
void tst_DataManager::init()
{
    m_pStore->SetUpdatesEnabled(false);
    m_pStore->LoadVpnData(testJson(kVpns));
}

// The last two entries of kVpns are the odd ones. The VPN without "idvpn" is not listed, yet its
// gateway 30 and subnet 31 are loaded, and the plain string is skipped. Kinds written as a single
// object, as the user of VPN 2, must load like those written as a "data" array.
void tst_DataManager::loadVpns()
{
    const QMap<ObjectId, VpnObject *> l_vpns = m_pStore->GetVpns();
    QCOMPARE(l_vpns.keys(), (QList<ObjectId>{1, 2}));
    // VPNs are reached through GetVpns() and not among the objects filed by type.
    QVERIFY(m_pStore->GetObjects(1).isEmpty());
    QCOMPARE(m_pStore->GetObjects(2).keys(), (QList<ObjectId>{5, 6, 30}));
    QCOMPARE(m_pStore->GetObjects(3).keys(), (QList<ObjectId>{20, 21}));
    QCOMPARE(m_pStore->GetObjects(4).keys(), (QList<ObjectId>{7, 31}));
    QCOMPARE(m_pStore->GetObjects(5).keys(), (QList<ObjectId>{12, 13}));
    QCOMPARE(m_pStore->GetOrganisations(),
             (QMap<ObjectId, QMap<ObjectId, QString>>{{3, {{1, "Office"}}}, {4, {{2, "Plant"}}}}));
    QCOMPARE(m_pStore->GetClientCert(), QStringLiteral("C"));
    QCOMPARE(m_pStore->GetClientKey(), QStringLiteral("K"));

    // One user object under both VPNs, with a record for each.
    auto *l_pUser = static_cast<UserObject *>(m_pStore->GetObject(3, 20));
    // The current user is the stored object itself, not a copy, so a status set on one is seen
    // through the other.
    QCOMPARE(m_pStore->GetCurrentUser(), l_pUser);
    QCOMPARE(m_pStore->GetCurrentUserId(), 20);
    QVERIFY(m_pStore->IsUserInVpn(1));
    QVERIFY(m_pStore->IsUserInVpn(2));
    // 3 is the id of an organisation in kVpns, not of a VPN, so the two kinds of id must not be
    // mixed up.
    QVERIFY(!m_pStore->IsUserInVpn(3));
    // User 20 is written twice in the JSON, once under each VPN. The check is on the pointer, so
    // two equal objects would not do.
    for (VpnObject *l_pVpn : l_vpns) {
        QList<UserObject *> l_users;
        l_pVpn->GetUsers(l_users);
        QVERIFY(l_users.contains(l_pUser));
    }

    QList<GatewayObject *> l_gateways;
    l_vpns[1]->GetGateways(l_gateways);
    QCOMPARE(l_gateways.size(), 2);
    QList<SubnetObject *> l_subnets;
    l_vpns[1]->GetSubnets(l_subnets);
    QCOMPARE(l_subnets.size(), 1);
    QList<DeviceObject *> l_devices;
    l_subnets.first()->GetDevices(l_devices);
    QCOMPARE(l_devices.size(), 2);
    // Device 12 names no VPN in its own data. The answer 1 has to come through subnet 7 and
    // gateway 5 above it.
    QCOMPARE(BaseObject::FindVpnId(l_devices.first()), 1);
    QVERIFY(l_vpns[1]->IsOrgAdmin());
    // VPN 2 has no "role" member at all, and a missing role counts as not being an administrator.
    QVERIFY(!l_vpns[2]->IsOrgAdmin());

    // The gateway of the VPN without an id is loaded, its VPN kept alive.
    BaseObject *l_pOrphanGateway = m_pStore->GetObject(2, 30);
    QCOMPARE(l_pOrphanGateway->GetParentObject()->GetValue("name"), QStringLiteral("no id"));
    // Subnet 31 does have a VPN above it, but one without an id, and -1 is what FindVpnId() gives
    // for that.
    QCOMPARE(BaseObject::FindVpnId(m_pStore->GetObject(4, 31)), -1);
}

// The organisation's user list follows the current VPN: user 20 alone for VPN 2, users 20 and 21
// for VPN 1.
void tst_DataManager::currentVpn()
{
    QVERIFY(m_pStore->SetCurrentVpn(2));
    QCOMPARE(m_pStore->GetCurrentVpnId(), 2);
    QCOMPARE(m_pStore->GetCurrentOrgId(), 4);
    QList<UserObject *> l_users;
    m_pStore->GetOrgUsers(l_users);
    QCOMPARE(l_users.size(), 1);

    QVERIFY(m_pStore->SetCurrentVpn(1));
    // l_users still holds the user of VPN 2 here, and the expected size is exactly 2, so
    // GetOrgUsers() has to replace the contents of the list and not add to them.
    m_pStore->GetOrgUsers(l_users);
    QCOMPARE(l_users.size(), 2);
    m_pStore->RemoveOrgUser(l_users.last());
    m_pStore->GetOrgUsers(l_users);
    QCOMPARE(l_users.size(), 1);
    QVERIFY(m_pStore->GetObject(3, 21)); // removed from the list only

    // A failed choice clears the current VPN and makes the organisation -1, while
    // GetCurrentVpnId() keeps the last good id, 1. Code that wants to know whether a VPN is
    // current has to ask GetCurrentVpn().
    QVERIFY(!m_pStore->SetCurrentVpn(99));
    QCOMPARE(m_pStore->GetCurrentVpn(), nullptr);
    QCOMPARE(m_pStore->GetCurrentVpnId(), 1);
    QCOMPARE(m_pStore->GetCurrentOrgId(), -1);
    m_pStore->GetOrgUsers(l_users);
    QVERIFY(l_users.isEmpty());
}

// Pointers taken before a reload must remain usable, because the load builds new objects and
// leaves the earlier ones alive. The test holds on to a VPN, a user and a device over one reload,
// and to the device over a second, empty one.
void tst_DataManager::reloadKeepsObjectsAlive()
{
    QVERIFY(m_pStore->SetCurrentVpn(1));
    VpnObject *l_pOldVpn = m_pStore->GetCurrentVpn();
    UserObject *l_pOldUser = m_pStore->GetCurrentUser();
    BaseObject *l_pOldDevice = m_pStore->GetObject(5, 12);

    m_pStore->LoadVpnData(testJson(kVpns));
    QCOMPARE(m_pStore->GetCurrentVpn(), nullptr);
    // The comparison of addresses means something only because the old objects still exist; had
    // they been freed, a new object could have been given the same address.
    QVERIFY(m_pStore->GetCurrentUser() != l_pOldUser);
    QVERIFY(m_pStore->GetObject(5, 12) != l_pOldDevice);
    // Pages may still hold the earlier objects: they stay usable.
    QCOMPARE(l_pOldDevice->GetValue("name"), QStringLiteral("plc"));
    QCOMPARE(BaseObject::FindVpnId(l_pOldDevice), 1);
    QCOMPARE(l_pOldUser->GetValue("username"), QStringLiteral("u"));
    QList<GatewayObject *> l_gateways;
    l_pOldVpn->GetGateways(l_gateways);
    // The old VPN still leads to its own gateways, so the links among the earlier objects survive
    // as well as the objects.
    QCOMPARE(l_gateways.size(), 2);
    QCOMPARE(l_gateways.first()->GetStatus(), 0);

    // An object without "data" empties the store. The device read afterwards comes from two loads
    // back.
    m_pStore->LoadVpnData(QJsonObject());
    QVERIFY(m_pStore->GetVpns().isEmpty());
    QVERIFY(m_pStore->GetObjects(5).isEmpty());
    QCOMPARE(l_pOldDevice->GetId(), 12);
}

// Status numbers here are the positions of the words in addressTooltip(): 3 is DISCONNECTED, 5
// CONNECTED, 6 DISABLED. Several entries of the list have to be passed over, among them the last,
// which names account 5 but has no type and would otherwise turn gateway 5 from 5 into 3.
void tst_DataManager::statusPoll()
{
    m_statusBody = R"({"data":[
        {"type":"GW","acc_id":5,"enabled":1,"status":"ESTABLISHED","remote_real_ip":"198.51.100.7","remote_vpn_ip":"10.8.0.5"},
        {"type":"ROUTER","acc_id":6,"enabled":1,"status":"ESTABLISHED"},
        {"type":"GW","acc_id":6,"enabled":0,"status":"ESTABLISHED"},
        {"type":"USER","acc_id":20,"enabled":1,"status":"CONNECTED","vpn_id":2},
        {"type":"SERVER","acc_id":1,"enabled":1,"status":"ESTABLISHED"},
        {"type":"GW","acc_id":99,"enabled":1,"status":"ESTABLISHED"},
        {"acc_id":5,"status":"DISCONNECTED"}]})";
    QSignalSpy l_updated(m_pStore, &DataManager::StatusUpdated);
    m_pStore->RequestStatusUpdate(); // the gate does not apply to the poll
    QTRY_COMPARE(l_updated.count(), 1);

    auto *l_pGw5 = static_cast<GatewayObject *>(m_pStore->GetObject(2, 5));
    QCOMPARE(l_pGw5->GetStatus(), 5);
    QCOMPARE(l_pGw5->GetPublicIp(), QHostAddress("198.51.100.7").toIPv4Address());
    QCOMPARE(l_pGw5->GetVpnIp(), QHostAddress("10.8.0.5").toIPv4Address());
    // The GW entry for account 6 says ESTABLISHED with "enabled" 0, and being disabled outweighs
    // the word, so the result is 6 and not 5.
    QCOMPARE(static_cast<GatewayObject *>(m_pStore->GetObject(2, 6))->GetStatus(), 6);
    UserVpnStatus l_record;
    // The USER entry carries "vpn_id" 2, so only that record of the user changes; the one for VPN
    // 1 stays at 0.
    QVERIFY(m_pStore->GetCurrentUser()->GetVpnStatus(2, l_record));
    QCOMPARE(l_record.iStatus, 5);
    QVERIFY(m_pStore->GetCurrentUser()->GetVpnStatus(1, l_record));
    QCOMPARE(l_record.iStatus, 0);
    // Waiting until the network is idle gives a surplus signal the time to arrive. There must be
    // one signal for the whole poll, not one for each object changed.
    QVERIFY(answersHandled());
    QCOMPARE(l_updated.count(), 1);

    // Nothing known in the list: no signal.
    m_statusBody = R"({"data":[{"type":"GW","acc_id":99,"enabled":1}]})";
    m_pStore->RequestStatusUpdate();
    QVERIFY(answersHandled());
    QCOMPARE(l_updated.count(), 1);
}

// The first request to arrive is answered CONNECTING (4) and the second DISCONNECTED (3). The
// gateway must end at 3, with a single signal for the two polls.
void tst_DataManager::overtakenPollChangesNothing()
{
    // Both polls answer; only the later request counts, whichever answer
    // arrives first.
    int l_iCalls = 0;
    // The handler holds a reference to the local counter, so it must be replaced before this
    // function is left.
    m_pServer->setHandler([&l_iCalls](const MiniRequest &p_r) -> MiniResponse {
        if (p_r.path != "/api/vpn/status")
            return {404, "{}"};
        ++l_iCalls;
        return {200, l_iCalls == 1
                         ? R"({"data":[{"type":"GW","acc_id":5,"enabled":1,"status":"CONNECTING"}]})"
                         : R"({"data":[{"type":"GW","acc_id":5,"enabled":1,"status":"DISCONNECTED"}]})"};
    });
    QSignalSpy l_updated(m_pStore, &DataManager::StatusUpdated);
    m_pStore->RequestStatusUpdate();
    m_pStore->RequestStatusUpdate();
    QTRY_COMPARE(l_updated.count(), 1);
    // Without this wait the count could be 1 merely because the overtaken answer had not come in
    // yet.
    QVERIFY(answersHandled());
    QCOMPARE(l_updated.count(), 1);
    // Shows that both polls really reached the server, so the single signal is not the result of
    // the second call sending nothing.
    QCOMPARE(l_iCalls, 2);
    QCOMPARE(static_cast<GatewayObject *>(m_pStore->GetObject(2, 5))->GetStatus(), 3);
    restoreHandler();
}

void tst_DataManager::failedPollChangesNothing()
{
    // The body is a well-formed status list that would set gateway 5 to 4 if it were read, so a
    // status that stays 0 shows that the 500 alone decides.
    m_pServer->setHandler([](const MiniRequest &) { return MiniResponse{500, R"({"data":[{"type":"GW","acc_id":5,"enabled":1,"status":"CONNECTING"}]})"}; });
    QSignalSpy l_updated(m_pStore, &DataManager::StatusUpdated);
    QSignalSpy l_errors(RestApiManager::instance(), &RestApiManager::RestApiReplyError);
    m_pStore->RequestStatusUpdate();
    // The error signal marks the point where the failed answer was noticed; checking for "no
    // update" before that would prove nothing.
    QTRY_COMPARE(l_errors.count(), 1);
    QVERIFY(answersHandled());
    QCOMPARE(l_updated.count(), 0);
    QCOMPARE(static_cast<GatewayObject *>(m_pStore->GetObject(2, 5))->GetStatus(), 0);
    restoreHandler();
}

// The arguments of SetObjectStatus() are VPN id, type, object id, status, VPN address and public
// address. The calls are made first with the gate closed by init() and then with it open.
void tst_DataManager::listenerStatusesObeyGate()
{
    auto *l_pGw5 = static_cast<GatewayObject *>(m_pStore->GetObject(2, 5));
    auto *l_pDevice = static_cast<DeviceObject *>(m_pStore->GetObject(5, 12));
    UserObject *l_pUser = m_pStore->GetCurrentUser();
    UserVpnStatus l_record;

    m_pStore->SetObjectStatus(1, 2, 5, 5, 10, 11);
    m_pStore->SetObjectStatus(1, 5, 12, 5, 0, 0);
    // A reset would set the statuses to 3, so the zeros below show that the gate stops resets as
    // well as single statuses.
    m_pStore->ResetVpnStatus(1);
    QCOMPARE(l_pGw5->GetStatus(), 0);
    QCOMPARE(l_pDevice->GetStatus(), 0);

    m_pStore->SetUpdatesEnabled(true);
    m_pStore->SetObjectStatus(1, 2, 5, 5, 10, 11);
    m_pStore->SetObjectStatus(1, 5, 12, 4, 0, 0);
    // For a user the status goes into the record of the VPN given, not onto the user as a whole.
    // Record 1 becomes 5 with VPN address 12.
    m_pStore->SetObjectStatus(1, 3, 20, 5, 12, 13);
    m_pStore->SetObjectStatus(1, 2, 77, 5, 0, 0); // not loaded: ignored
    QCOMPARE(l_pGw5->GetStatus(), 5);
    QCOMPARE(l_pGw5->GetVpnIp(), 10u);
    QCOMPARE(l_pGw5->GetPublicIp(), 11u);
    QCOMPARE(l_pDevice->GetStatus(), 4);
    QVERIFY(l_pUser->GetVpnStatus(1, l_record));
    QCOMPARE(l_record.iStatus, 5);
    QCOMPARE(l_record.uiVpnIp, 12u);

    m_pStore->ResetVpnStatus(99); // not listed: nothing
    QCOMPARE(l_pGw5->GetStatus(), 5);
    // A reset reaches everything under VPN 1: both gateways, both devices and the user's record
    // for it, including gateway 6 and device 13, which never had a status. Addresses go back to 0.
    // The user's record for VPN 2 is not touched and stays 0.
    m_pStore->ResetVpnStatus(1);
    QCOMPARE(l_pGw5->GetStatus(), 3);
    QCOMPARE(l_pGw5->GetVpnIp(), 0u);
    QCOMPARE(l_pDevice->GetStatus(), 3);
    QCOMPARE(static_cast<DeviceObject *>(m_pStore->GetObject(5, 13))->GetStatus(), 3);
    QCOMPARE(static_cast<GatewayObject *>(m_pStore->GetObject(2, 6))->GetStatus(), 3);
    QVERIFY(l_pUser->GetVpnStatus(1, l_record));
    QCOMPARE(l_record.iStatus, 3);
    QVERIFY(l_pUser->GetVpnStatus(2, l_record));
    QCOMPARE(l_record.iStatus, 0);
}

// Applications are filed as type 7 and actions as type 8. With a repeated id the first entry wins,
// so application 1 stays "ssh", and an entry without an id is skipped. An action is kept only if
// its device is loaded: 50 belongs to device 12, while 51 names the unknown device 99 and 52 a
// device id that is not a number.
void tst_DataManager::applications()
{
    const QByteArray l_apps = R"({"applications":[{"idapplication":1,"name":"ssh"},{"idapplication":1,"name":"dup"},
        {"name":"no id"},{"idapplication":2,"name":"web"}],
        "dev_actions":[{"id":50,"device_id":12,"application_id":1},{"id":51,"device_id":99},{"id":52,"device_id":"x"}]})";
    m_pStore->LoadApplications(testJson(l_apps));
    QCOMPARE(m_pStore->GetObjects(7).keys(), (QList<ObjectId>{1, 2}));
    QCOMPARE(m_pStore->GetObjects(7).value(1)->GetValue("name"), QStringLiteral("ssh"));
    QCOMPARE(m_pStore->GetObjects(8).keys(), QList<ObjectId>{50});

    BaseObject *l_pDevice = m_pStore->GetObject(5, 12);
    BaseObject *l_pAction = m_pStore->GetObject(8, 50);
    QList<BaseObject *> l_actions;
    l_pDevice->GetChildren(l_actions, 8, 0);
    QCOMPARE(l_actions, QList<BaseObject *>{l_pAction});
    // The device is also the action's QObject parent, and the VPN id 1 is found from the action by
    // way of that device.
    QCOMPARE(l_pAction->parent(), l_pDevice);
    QCOMPARE(BaseObject::FindVpnId(l_pAction), 1);

    // A second load first takes the earlier actions off their devices.
    m_pStore->LoadApplications(testJson(R"({"applications":[]})"));
    QVERIFY(m_pStore->GetObjects(7).isEmpty());
    QVERIFY(m_pStore->GetObjects(8).isEmpty());
    // The list still holds action 50 from the earlier call and has to be emptied for the check
    // below to mean anything.
    l_actions.clear();
    l_pDevice->GetChildren(l_actions, 8, 2);
    QVERIFY(l_actions.isEmpty());
    // Taken off its device and out of the store, the action is still alive, so a pointer kept by a
    // page can be read.
    QCOMPARE(l_pAction->GetId(), 50);
}

void tst_DataManager::listenerThreadDuringReloads()
{
    // What the MQTT thread does, while the GUI thread reloads and reads:
    // every access goes through the store lock and no object is destroyed.
    m_pStore->SetUpdatesEnabled(true);
    // Both are shared by the two threads without the store lock, so they have to be atomic.
    std::atomic<bool> l_boStop{false};
    std::atomic<int> l_iRounds{0};
    QScopedPointer<QThread> l_pListener(QThread::create([&] {
        while (!l_boStop) {
            // The map is this thread's own copy. The GUI thread may reload before the ids are
            // used, so the calls below go by id and leave it to the store to find the present
            // object, or none.
            const QMap<ObjectId, VpnObject *> l_vpns = m_pStore->GetVpns();
            for (auto l_it = l_vpns.begin(); l_it != l_vpns.end(); ++l_it) {
                m_pStore->ResetVpnStatus(l_it.key());
                m_pStore->SetObjectStatus(l_it.key(), 2, 5, 5, 1, 2);
                m_pStore->SetObjectStatus(l_it.key(), 3, 20, 4, 3, 4);
                m_pStore->SetObjectStatus(l_it.key(), 5, 12, 5, 0, 0);
            }
            m_pStore->HasObject(5, 13);
            m_pStore->GetCurrentUserId();
            m_pStore->GetOrganisations();
            ++l_iRounds;
        }
    }));
    l_pListener->start();
    QList<BaseObject *> l_seen;
    // Each turn reloads and then reads a user record and the gateway statuses, the same data the
    // other thread is writing. Gateway 5 of each of the 50 loads is remembered for the check at
    // the end.
    for (int l_i = 0; l_i < 50; ++l_i) {
        m_pStore->LoadVpnData(testJson(kVpns));
        l_seen << m_pStore->GetObject(2, 5);
        UserVpnStatus l_record;
        m_pStore->GetCurrentUser()->GetVpnStatus(1, l_record);
        QList<GatewayObject *> l_gateways;
        m_pStore->GetVpns().value(1)->GetGateways(l_gateways);
        for (GatewayObject *l_pGateway : l_gateways)
            l_pGateway->GetStatus();
    }
    // The reloads may be over before the other thread has got far, so the test waits for more than
    // 10 full rounds before it stops it.
    QTRY_VERIFY(l_iRounds > 10);
    l_boStop = true;
    // The thread's lambda refers to the local variables of this function, so it must have ended
    // before they are destroyed.
    l_pListener->wait();
    // Every gateway of every load is still a valid object.
    for (BaseObject *l_pGateway : l_seen)
        QCOMPARE(l_pGateway->GetId(), 5);
}

// Goes through the store's editing calls one after another on the same tree, so each step starts
// from what the earlier ones left. The order of the blocks therefore cannot be changed freely.
void tst_DataManager::editorChanges()
{
    VpnObject *l_pVpn1 = m_pStore->GetVpns().value(1);
    VpnObject *l_pVpn2 = m_pStore->GetVpns().value(2);
    auto *l_pGw5 = static_cast<GatewayObject *>(m_pStore->GetObject(ObjectGateway, 5));
    auto *l_pGw6 = static_cast<GatewayObject *>(m_pStore->GetObject(ObjectGateway, 6));
    const auto l_gatewayIds = [](VpnObject *p_pVpn) {
        QList<GatewayObject *> l_gateways;
        p_pVpn->GetGateways(l_gateways);
        QList<ObjectId> l_ids;
        for (GatewayObject *l_pGateway : l_gateways)
            l_ids << l_pGateway->GetId();
        return l_ids;
    };

    // A new subnet under gateway 6: registered, linked, its parent set.
    auto *l_pSubnet = new SubnetObject();
    // The id is given before AddChild() because the store files the subnet under it; it is looked
    // up as 40 straight afterwards.
    l_pSubnet->SetValue("idsubnet", "40");
    QVERIFY(m_pStore->AddChild(l_pGw6, l_pSubnet));
    QCOMPARE(m_pStore->GetObject(ObjectSubnet, 40), l_pSubnet);
    QCOMPARE(l_pSubnet->GetParentObject(), l_pGw6);
    QCOMPARE(BaseObject::FindVpnId(l_pSubnet), 1);
    QVERIFY(!m_pStore->AddChild(nullptr, l_pSubnet));

    // Moved to gateway 5, then unlinked: it stays alive and in the store.
    QVERIFY(m_pStore->MoveChild(l_pSubnet, l_pGw5));
    QList<SubnetObject *> l_subnets;
    l_pGw6->GetSubnets(l_subnets, -1);
    QVERIFY(l_subnets.isEmpty());
    l_pGw5->GetSubnets(l_subnets, -1);
    // Subnet 7 from the load and the moved subnet 40.
    QCOMPARE(l_subnets.size(), 2);
    QVERIFY(m_pStore->RemoveChild(l_pGw5, ObjectSubnet, 40));
    // The second removal finds no such child and says so, which is how a caller can tell a real
    // removal from one that changed nothing.
    QVERIFY(!m_pStore->RemoveChild(l_pGw5, ObjectSubnet, 40));
    l_subnets.clear();
    l_pGw5->GetSubnets(l_subnets, -1);
    QCOMPARE(l_subnets.size(), 1);
    QCOMPARE(m_pStore->GetObject(ObjectSubnet, 40)->GetValue("idsubnet"), QStringLiteral("40"));

    // A gateway moved to another VPN is found under that VPN only.
    QVERIFY(m_pStore->MoveChild(l_pGw6, l_pVpn2));
    QCOMPARE(l_gatewayIds(l_pVpn1), QList<ObjectId>{5});
    QCOMPARE(l_gatewayIds(l_pVpn2), QList<ObjectId>{6});
    // The VPN id a gateway reports follows the move, from 1 to 2.
    QCOMPARE(l_pGw6->GetVpnId(), 2);

    // The stored gateway takes the working copy, its status included.
    GatewayObject l_work;
    l_work = *l_pGw5;
    l_work.SetValue("description", "edited");
    l_work.SetStatus(StatusConnected, 7, 8);
    // The contents of the local copy are taken over into the stored object, which keeps its
    // address. l_pGw5 therefore shows the new values, and its place under VPN 1 stays as it was.
    m_pStore->ReplaceObject(l_pGw5, l_work);
    QCOMPARE(l_pGw5->GetValue("description"), QStringLiteral("edited"));
    QCOMPARE(l_pGw5->GetStatus(), int(StatusConnected));
    QCOMPARE(l_pGw5->GetVpnIp(), 7u);
    QCOMPARE(l_gatewayIds(l_pVpn1), QList<ObjectId>{5});

    // The given set replaces all attributes and is not merged with them: "description", set to
    // "edited" just before, is gone afterwards.
    m_pStore->ReplaceAttributes(l_pGw5, {{"idacc", "5"}, {"name", "renamed"}});
    QCOMPARE(l_pGw5->GetValues(), (QMap<QString, QString>{{"idacc", "5"}, {"name", "renamed"}}));

    // A user joins VPN 1 and leaves VPN 2.
    auto *l_pOther = static_cast<UserObject *>(m_pStore->GetObject(ObjectUser, 21));
    UserVpnStatus l_record;
    QVERIFY(m_pStore->AddUserToVpn(l_pOther, l_pVpn2));
    QVERIFY(m_pStore->AddUserToVpn(l_pOther, l_pVpn2)); // twice: still once
    QList<UserObject *> l_users;
    l_pVpn2->GetUsers(l_users);
    QCOMPARE(l_users.count(l_pOther), 1);
    QVERIFY(l_pOther->GetVpnStatus(2, l_record));
    // Leaving a VPN takes away both halves of the membership, the entry in the VPN's user list and
    // the user's record for that VPN. The record for VPN 1 remains.
    QVERIFY(m_pStore->RemoveUserFromVpn(l_pOther, l_pVpn2));
    l_users.clear();
    l_pVpn2->GetUsers(l_users);
    QVERIFY(!l_users.contains(l_pOther));
    QVERIFY(!l_pOther->GetVpnStatus(2, l_record));
    QVERIFY(l_pOther->GetVpnStatus(1, l_record));
}

void tst_DataManager::editorChangesWhileListenerWalks()
{
    // The MQTT thread resets and sets statuses, walking the VPN's gateways,
    // subnets and devices, while the GUI thread moves and relinks them.
    m_pStore->SetUpdatesEnabled(true);
    VpnObject *l_pVpn1 = m_pStore->GetVpns().value(1);
    VpnObject *l_pVpn2 = m_pStore->GetVpns().value(2);
    BaseObject *l_pGw5 = m_pStore->GetObject(ObjectGateway, 5);
    BaseObject *l_pGw6 = m_pStore->GetObject(ObjectGateway, 6);
    BaseObject *l_pSubnet = m_pStore->GetObject(ObjectSubnet, 7);
    std::atomic<bool> l_boStop{false};
    std::atomic<int> l_iRounds{0};
    QScopedPointer<QThread> l_pListener(QThread::create([&] {
        while (!l_boStop) {
            // Both VPNs are walked because device 12 changes sides during the test: while subnet 7
            // is under gateway 6 and that gateway under VPN 2, the device belongs to VPN 2.
            for (ObjectId l_iVpn : {1, 2}) {
                m_pStore->ResetVpnStatus(l_iVpn);
                m_pStore->SetObjectStatus(l_iVpn, ObjectDevice, 12, StatusConnected, 0, 0);
            }
            ++l_iRounds;
            QThread::usleep(100); // a message now and then, as the broker sends them
        }
    }));
    l_pListener->start();
    // The listener walks before the editing starts, so the two overlap
    // however late its thread is scheduled.
    QTRY_VERIFY(l_iRounds > 0);
    // Objects' own child operations take the lock as well as the store's.
    QList<BaseObject *> l_devices;
    // The ids run from 1000 to 1999, clear of the loaded devices 12 and 13, so removing them by id
    // later cannot hit a loaded one.
    for (int l_i = 0; l_i < 1000; ++l_i) {
        auto *l_pDevice = new DeviceObject(l_pSubnet);
        l_pDevice->SetValue("iddevice", QString::number(1000 + l_i));
        l_devices << l_pDevice;
    }
    // Even rounds put subnet 7 under gateway 6 and gateway 6 under VPN 2; odd rounds put both
    // back. Since the last round is number 59, the tree ends as it was loaded.
    for (int l_iRound = 0; l_iRound < 60; ++l_iRound) {
        m_pStore->MoveChild(l_pSubnet, l_iRound % 2 ? l_pGw5 : l_pGw6);
        m_pStore->MoveChild(l_pGw6, l_iRound % 2 ? l_pVpn1 : l_pVpn2);
        for (BaseObject *l_pDevice : qAsConst(l_devices))
            l_pSubnet->AddChild(l_pDevice);
        for (BaseObject *l_pDevice : qAsConst(l_devices))
            l_pSubnet->RemoveChild(ObjectDevice, l_pDevice->GetId());
    }
    // Stopping and joining comes before the final checks, so these read a tree that no other
    // thread is changing.
    l_boStop = true;
    l_pListener->wait();
    QVERIFY(l_iRounds > 0);
    QList<DeviceObject *> l_left;
    static_cast<SubnetObject *>(l_pSubnet)->GetDevices(l_left);
    // Only devices 12 and 13 remain; each of the thousand added devices was taken out again in the
    // same round.
    QCOMPARE(l_left.size(), 2);
}

void tst_DataManager::createdObjectGoesUnderItsStoredParent_data()
{
    // Qt Test compares the type of each value with its column, so the enum values are cast to int
    // and the ids to ObjectId in the rows below.
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("parentType");
    QTest::addColumn<ObjectId>("parentId");
    QTest::addColumn<bool>("created");

    QTest::newRow("a stored subnet takes the new device")
        << int(ObjectDevice) << QByteArray(R"({"iddevice":14,"name":"new"})") << int(ObjectSubnet) << ObjectId(7)
        << true;
    QTest::newRow("a VPN parent comes from the VPN list")
        << int(ObjectGateway) << QByteArray(R"({"idacc":8,"name":"new"})") << int(ObjectVpn) << ObjectId(2) << true;
    QTest::newRow("a parent the store lacks: nothing is built")
        << int(ObjectDevice) << QByteArray(R"({"iddevice":14})") << int(ObjectSubnet) << ObjectId(99) << false;
    // Id 5 exists in kVpns, but as a gateway. The parent is looked up by kind and id together, so
    // no subnet 5 is found.
    QTest::newRow("a parent of another kind under that id: nothing is built")
        << int(ObjectDevice) << QByteArray(R"({"iddevice":14})") << int(ObjectSubnet) << ObjectId(5) << false;
}

// CreateSaved() has to do the whole job or nothing: build the object, file it, set its parent and
// list it among the parent's children, or return null and leave the store as it was.
void tst_DataManager::createdObjectGoesUnderItsStoredParent()
{
    QFETCH(int, type);
    QFETCH(QByteArray, json);
    QFETCH(int, parentType);
    QFETCH(ObjectId, parentId);
    QFETCH(bool, created);

    // Compared again after a refusal, so that an object filed without a parent would be noticed.
    const QList<ObjectId> l_before = m_pStore->GetObjects(type).keys();
    BaseObject *l_pCreated = m_pStore->CreateSaved(type, testJson(json), parentType, parentId);
    if (!created) {
        QVERIFY(!l_pCreated);
        QCOMPARE(m_pStore->GetObjects(type).keys(), l_before);
        return;
    }
    QVERIFY(l_pCreated);
    QCOMPARE(l_pCreated->GetValue("name"), QStringLiteral("new"));
    QCOMPARE(m_pStore->GetStored(type, l_pCreated->GetId()), l_pCreated);
    // The parent is fetched with GetStored(), which also finds VPNs, as the row with a VPN parent
    // needs.
    BaseObject *l_pParent = m_pStore->GetStored(parentType, parentId);
    QCOMPARE(l_pCreated->GetParentObject(), l_pParent);
    QList<BaseObject *> l_siblings;
    l_pParent->GetChildren(l_siblings, type, 0);
    QVERIFY(l_siblings.contains(l_pCreated));
}

void tst_DataManager::savedObjectAppliedInOneStep_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<ObjectId>("id");
    QTest::addColumn<int>("parentType");
    QTest::addColumn<ObjectId>("parentId");
    QTest::addColumn<bool>("applied");
    // The parent expected afterwards. The last row holds -1 merely to fill the column, since the
    // test returns before reading it.
    QTest::addColumn<ObjectId>("parentAfter");

    QTest::newRow("same parent: only the attributes change")
        << int(ObjectDevice) << ObjectId(12) << int(ObjectSubnet) << ObjectId(7) << true << ObjectId(7);
    QTest::newRow("another stored parent: moves with its children")
        << int(ObjectSubnet) << ObjectId(7) << int(ObjectGateway) << ObjectId(6) << true << ObjectId(6);
    QTest::newRow("a VPN parent comes from the VPN list")
        << int(ObjectGateway) << ObjectId(6) << int(ObjectVpn) << ObjectId(2) << true << ObjectId(2);
    // An unknown parent does not make the save fail: the attributes are applied, the result is
    // true, and the subnet stays under gateway 5.
    QTest::newRow("a parent the store lacks: stays where it is")
        << int(ObjectSubnet) << ObjectId(7) << int(ObjectGateway) << ObjectId(99) << true << ObjectId(5);
    QTest::newRow("a parent of another kind under that id: stays")
        << int(ObjectDevice) << ObjectId(12) << int(ObjectSubnet) << ObjectId(5) << true << ObjectId(7);
    QTest::newRow("an object the store no longer holds changes nothing")
        << int(ObjectDevice) << ObjectId(77) << int(ObjectSubnet) << ObjectId(7) << false << ObjectId(-1);
}

// ApplySaved() takes over the attributes of a saved copy and moves the stored object if another
// parent is named. The object, its children and the lists of ids in the store must stay the same
// throughout.
void tst_DataManager::savedObjectAppliedInOneStep()
{
    QFETCH(int, type);
    QFETCH(ObjectId, id);
    QFETCH(int, parentType);
    QFETCH(ObjectId, parentId);
    QFETCH(bool, applied);
    QFETCH(ObjectId, parentAfter);

    BaseObject l_saved(type);
    // The saved copy holds nothing but the id and the name "saved". Comparing this with the full
    // attribute set below shows that the old attributes are replaced and not merged.
    const QMap<QString, QString> l_values{{BaseObject::IdKey(type), QString::number(id)}, {"name", "saved"}};
    for (auto l_it = l_values.constBegin(); l_it != l_values.constEnd(); ++l_it)
        l_saved.SetValue(l_it.key(), l_it.value());
    // Null for the row with device 77, so the children are read only if there is an object.
    BaseObject *l_pStored = m_pStore->GetStored(type, id);
    QList<BaseObject *> l_children;
    if (l_pStored)
        l_pStored->GetChildren(l_children, ObjectBase, 2);
    // Neither an applied nor a refused save may add an object to the store or drop one from it, so
    // the ids of three kinds are noted first.
    const QMap<int, QList<ObjectId>> l_before = {{ObjectGateway, m_pStore->GetObjects(ObjectGateway).keys()},
                                                 {ObjectSubnet, m_pStore->GetObjects(ObjectSubnet).keys()},
                                                 {ObjectDevice, m_pStore->GetObjects(ObjectDevice).keys()}};

    QCOMPARE(m_pStore->ApplySaved(l_saved, parentType, parentId), applied);
    for (auto l_it = l_before.constBegin(); l_it != l_before.constEnd(); ++l_it)
        QCOMPARE(m_pStore->GetObjects(l_it.key()).keys(), l_it.value());
    if (!applied) {
        QVERIFY(!m_pStore->GetStored(type, id));
        return;
    }
    QCOMPARE(l_pStored->GetValues(), l_values);
    QCOMPARE(l_pStored->GetParentObject()->GetId(), parentAfter);
    QList<BaseObject *> l_siblings;
    l_pStored->GetParentObject()->GetChildren(l_siblings, type, 0);
    QVERIFY(l_siblings.contains(l_pStored));
    QList<BaseObject *> l_childrenAfter;
    l_pStored->GetChildren(l_childrenAfter, ObjectBase, 2);
    // Compares pointers and their order, so a moved subnet has to bring along the very same device
    // objects.
    QCOMPARE(l_childrenAfter, l_children);
    // Only the row with the unknown gateway 99 goes on from here: a subnet whose parent is still
    // 5.
    if (parentAfter != 5 || type != ObjectSubnet)
        return;
    // Not moved: gateway 5 still lists it, gateway 6 does not.
    QList<BaseObject *> l_underSix;
    m_pStore->GetObject(ObjectGateway, 6)->GetChildren(l_underSix, ObjectSubnet, 2);
    QVERIFY(l_underSix.isEmpty());
}

void tst_DataManager::deletedObjectLeavesItsParent()
{
    BaseObject *l_pSubnet = m_pStore->GetObject(ObjectSubnet, 7);
    BaseObject *l_pDevice = m_pStore->GetObject(ObjectDevice, 13);
    // Reads the children anew on every call, so one lambda serves for the state before and after
    // the removal.
    const auto l_deviceIds = [l_pSubnet]() {
        QList<BaseObject *> l_devices;
        l_pSubnet->GetChildren(l_devices, ObjectDevice, 2);
        QList<ObjectId> l_ids;
        for (BaseObject *l_pChild : l_devices)
            l_ids << l_pChild->GetId();
        return l_ids;
    };

    // A parent the store lacks, or one that does not list it: nothing.
    QVERIFY(!m_pStore->RemoveSaved(ObjectSubnet, 99, ObjectDevice, 13));
    // 7 is a subnet's id and there is no gateway 7, so the right number with the wrong kind
    // removes nothing.
    QVERIFY(!m_pStore->RemoveSaved(ObjectGateway, 7, ObjectDevice, 13));
    QVERIFY(!m_pStore->RemoveSaved(ObjectSubnet, 7, ObjectDevice, 14));
    QCOMPARE(l_deviceIds(), (QList<ObjectId>{12, 13}));

    QVERIFY(m_pStore->RemoveSaved(ObjectSubnet, 7, ObjectDevice, 13));
    QCOMPARE(l_deviceIds(), QList<ObjectId>{12});
    // The object itself stays alive and in the store.
    QCOMPARE(m_pStore->GetObject(ObjectDevice, 13), l_pDevice);
    // The device is still in the store but no longer a child of subnet 7, so a second removal
    // returns false.
    QVERIFY(!m_pStore->RemoveSaved(ObjectSubnet, 7, ObjectDevice, 13));
}

// The ids are chosen so that keeping only the low 32 bits gives a wrong but plausible value:
// 4294967301 is 2^32 + 5 and would become 5, while 4294967296 (2^32) and 8589934592 (2^33) would
// become 0.
void tst_DataManager::idsBeyond32Bits()
{
    // 2^31 once read as 0, 2^32 + 5 as gateway 5's id.
    m_pStore->LoadVpnData(testJson(R"({"data":[
        {"idvpn":2147483648,"name":"Big","org_id":8589934592,
         "gw":{"data":[{"idacc":4294967301,"name":"big gw"},{"idacc":5,"name":"gw5"}]},
         "user":{"idacc":4294967296,"username":"u"}}]})"));
    QCOMPARE(m_pStore->GetVpns().keys(), QList<ObjectId>{2147483648LL});
    QCOMPARE(m_pStore->GetOrganisations().keys(), QList<ObjectId>{8589934592LL});
    // Cut to 32 bits, both gateways would have id 5 and one of them would be lost.
    QCOMPARE(m_pStore->GetObjects(ObjectGateway).keys(), (QList<ObjectId>{5, 4294967301LL}));
    QCOMPARE(m_pStore->GetObject(ObjectGateway, 4294967301LL)->GetValue("name"), QStringLiteral("big gw"));
    QCOMPARE(m_pStore->GetCurrentUserId(), 4294967296LL);
    QVERIFY(m_pStore->IsUserInVpn(2147483648LL));
    QVERIFY(m_pStore->SetCurrentVpn(2147483648LL));
    QCOMPARE(m_pStore->GetCurrentOrgId(), 8589934592LL);
    QCOMPARE(BaseObject::FindVpnId(m_pStore->GetObject(ObjectGateway, 5)), 2147483648LL);

    // The poll has to keep the wide ids as well: the status belongs to gateway 4294967301, and
    // gateway 5 must stay at 0.
    m_statusBody = R"({"data":[{"type":"GW","acc_id":4294967301,"enabled":1,"status":"CONNECTED"},
        {"type":"USER","acc_id":4294967296,"enabled":1,"status":"CONNECTED","vpn_id":2147483648}]})";
    QSignalSpy l_updated(m_pStore, &DataManager::StatusUpdated);
    m_pStore->RequestStatusUpdate();
    QTRY_COMPARE(l_updated.count(), 1);
    QCOMPARE(static_cast<GatewayObject *>(m_pStore->GetObject(ObjectGateway, 4294967301LL))->GetStatus(),
             int(StatusConnected));
    QCOMPARE(static_cast<GatewayObject *>(m_pStore->GetObject(ObjectGateway, 5))->GetStatus(), 0);
    UserVpnStatus l_record;
    QVERIFY(m_pStore->GetCurrentUser()->GetVpnStatus(2147483648LL, l_record));
    QCOMPARE(l_record.iStatus, int(StatusConnected));

    // The token's organisations alike.
    const RestApiToken l_token(testJson(R"({"decoded":{"acc_type":"USER","org_scope":{"8589934592":"USER"}},
        "orgdata":[{"idorg":8589934592,"name":"Big"},{"idorg":0,"name":"Zero"}]})"));
    QCOMPARE(l_token.GetOrgRole(8589934592LL), int(RestApiToken::RoleUser));
    // Organisation 0 is what 8589934592 would turn into if cut. It is known by name but has no
    // entry in "org_scope", so its role must be RoleNone and not the one given to the large id.
    QCOMPARE(l_token.GetOrgRole(0), int(RestApiToken::RoleNone));
    QCOMPARE(l_token.GetOrgName(8589934592LL), QStringLiteral("Big"));
}

void tst_DataManager::loadFromTextMatchesLoadOfDocument_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("two VPNs sharing a user") << kVpns;
    QTest::newRow("every shape") << kShapes;
    QTest::newRow("ids beyond 32 bits")
        << QByteArray(R"({"data":[{"idvpn":2147483648,"org_id":8589934592,"gw":{"data":[{"idacc":4294967301}]}}]})");
    // The list under "other" must not be taken for VPNs. Of the client texts only the key changes
    // to "K2"; "crt" and "ca" stay "old".
    QTest::newRow("no data") << QByteArray(R"({"client":{"key":"K2"},"other":[{"idvpn":1}]})");
}

void tst_DataManager::loadFromTextMatchesLoadOfDocument()
{
    QFETCH(QByteArray, json);
    // The client texts stay from one load to the next unless replaced.
    m_pStore->LoadVpnData(testJson(R"({"client":{"crt":"old","key":"old","ca":"old"}})"));
    // The parsed document is the reference. Both loads start after the same small client-only
    // load, so that texts left from the first one cannot hide a difference in the second.
    m_pStore->LoadVpnData(testJson(json));
    const QString fromDocument = storeView(m_pStore);

    m_pStore->LoadVpnData(testJson(R"({"client":{"crt":"old","key":"old","ca":"old"}})"));
    QString error;
    QVERIFY2(m_pStore->LoadVpnData(json, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    // Equal as text, not as objects: each load builds its own, so addresses cannot be compared
    // here.
    QCOMPARE(storeView(m_pStore), fromDocument);
}

// Each reason is a part of the expected error message. Where the broken text has a VPN of its own
// it mostly uses id 9, which kVpns lacks, so a partly applied load would show in the view.
void tst_DataManager::unreadableTextChangesNothing_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");
    // Ends the text after "429", in the middle of the number.
    QTest::newRow("cut in a number") << kShapes.left(kShapes.indexOf("4294967301") + 3) << "termination by number";
    // Takes off the final "]}", so all the VPNs are complete but the list and the object around
    // them are never closed.
    QTest::newRow("cut after the last VPN") << kShapes.left(kShapes.size() - 2) << "unterminated";
    QTest::newRow("repeated key in a device")
        << QByteArray(R"({"data":[{"idvpn":9,"gw":{"idacc":9,"subnet":{"idsubnet":9,"device":{"iddevice":1,"iddevice":2}}}}]})")
        << "\"iddevice\" is named twice";
    QTest::newRow("repeated key written with an escape")
        << QByteArray(R"({"data":[{"idvpn":9,"name":"a","n\u0061me":"b"}]})") << "\"name\" is named twice";
    QTest::newRow("broken escape") << QByteArray(R"({"data":[{"idvpn":9,"name":"\u00g9"}]})") << "escape";
    // Written without a raw string so that \xc0\xaf become two real bytes; 0xC0 cannot occur in
    // valid UTF-8.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"data\":[{\"idvpn\":9,\"name\":\"\xc0\xaf\"}]}") << "UTF8";
    QTest::newRow("garbage after the object") << QByteArray(R"({"data":[{"idvpn":9}]} {})") << "garbage";
    QTest::newRow("a list, not an object") << QByteArray(R"([{"idvpn":9}])") << "not a JSON object";
    QTest::newRow("empty") << QByteArray() << "not a JSON object";
}

void tst_DataManager::unreadableTextChangesNothing()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);
    // A load clears the current VPN, so choosing one first lets the test notice a failed load that
    // has gone part of the way.
    QVERIFY(m_pStore->SetCurrentVpn(1));
    const QString before = storeView(m_pStore);
    // The pointers show that the objects are the same ones and were not rebuilt with equal
    // contents, which the view alone could not tell.
    BaseObject *const gateway = m_pStore->GetObject(ObjectGateway, 5);
    UserObject *const user = m_pStore->GetCurrentUser();

    QString error;
    QVERIFY(!m_pStore->LoadVpnData(json, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(m_pStore->GetObject(ObjectGateway, 5), gateway);
    QCOMPARE(m_pStore->GetCurrentUser(), user);
    QCOMPARE(m_pStore->GetCurrentVpnId(), 1);
    QVERIFY(m_pStore->GetCurrentVpn());
    QCOMPARE(storeView(m_pStore), before);
}

void tst_DataManager::loadInPiecesMatchesLoadOfText_data()
{
    QTest::addColumn<QByteArray>("json");
    // The size of a piece in bytes. A negative value means the same size with the total length
    // announced, so -7 is pieces of 7 bytes and a known length.
    QTest::addColumn<int>("piece");
    // Each piece in a new buffer: the text moves between pieces.
    QTest::addColumn<bool>("moving");
    const QList<QPair<const char *, QByteArray>> documents{
        {"two VPNs sharing a user", kVpns},
        {"every shape", kShapes},
        {"client first, brackets and commas in strings",
         R"({"client":{"key":"K]}"},"x":"data","data":[{"idvpn":1,"name":"a},{"[,"},{"idvpn":2}]})"},
        {"byte order mark", "\xef\xbb\xbf" R"({"data":[{"idvpn":1}]})"},
        {"data key written with an escape", R"({"d\u0061ta":[{"idvpn":1},{"idvpn":2}]})"},
        {"scalars beside the list", R"({"n":12,"t":true,"data":[1,null,{"idvpn":1},false],"z":-0.5})"},
        {"data named twice", R"({"data":[{"idvpn":1}],"data":[{"idvpn":2}]})"},
        {"repeated key in a device",
         R"({"data":[{"idvpn":9,"gw":{"idacc":9,"subnet":{"idsubnet":9,"device":{"iddevice":1,"iddevice":2}}}}]})"},
        {"cut in a number", kShapes.left(kShapes.indexOf("4294967301") + 3)},
        {"cut after the last VPN", kShapes.left(kShapes.size() - 2)},
        {"invalid UTF-8", "{\"data\":[{\"idvpn\":9,\"name\":\"\xc0\xaf\"}]}"},
        {"UTF-8 cut by the end", "{\"data\":[{\"idvpn\":9,\"name\":\"\xc3"},
        {"garbage after the object", R"({"data":[{"idvpn":9}]} {})"},
        {"a list, not an object", R"([{"idvpn":9}])"},
        {"empty", QByteArray()},
    };
    // Every document gets five rows: pieces of 1, 3 and 64 bytes in one buffer, 5 bytes in
    // changing buffers, and 7 bytes with the length known. Single bytes put a boundary at every
    // possible place, inside escapes, numbers and UTF-8 sequences too.
    for (const auto &document : documents) {
        for (int piece : {1, 3, 64})
            QTest::addRow("%s, %d bytes", document.first, piece) << document.second << piece << false;
        QTest::addRow("%s, 5 bytes, moving", document.first) << document.second << 5 << true;
        // With the length the reply announced: the last piece is the whole.
        QTest::addRow("%s, 7 bytes, length known", document.first) << document.second << -7 << false;
    }
}

// Loads the text in one go for reference, then again through VpnListLoad, and expects the same
// result, the same error text and the same store. The reference may be a failure, and then the
// pieces have to fail in the same way.
void tst_DataManager::loadInPiecesMatchesLoadOfText()
{
    QFETCH(QByteArray, json);
    QFETCH(int, piece);
    QFETCH(bool, moving);
    // VPN 77 and the "old" client texts occur in none of the documents, so it is visible whether
    // the store still shows this state or a new one.
    const QByteArray startState = R"({"data":[{"idvpn":77,"name":"before"}],"client":{"crt":"old","key":"old","ca":"old"}})";
    QVERIFY(m_pStore->LoadVpnData(startState));
    QString wholeError;
    const bool wholeRead = m_pStore->LoadVpnData(json, &wholeError);
    const QString whole = storeView(m_pStore);

    QVERIFY(m_pStore->LoadVpnData(startState));
    const QString before = storeView(m_pStore);
    VpnListLoad load;
    QByteArray soFar;
    // Reserving the full size keeps the buffer at one address while it grows, which is the case
    // the rows without "moving" stand for.
    soFar.reserve(json.size());
    // Taken before the sign is dropped below; -1 tells arrived() that the length is not known.
    const qint64 length = piece < 0 ? json.size() : -1;
    piece = qAbs(piece);
    // Without a length, 10 bytes in pieces of 3 arrive as 3, 6 and 9, and finish() brings the
    // rest. With a length, 10 bytes in pieces of 7 arrive as 7 and then, cut to the end, 10; the
    // added piece in the condition allows that last step, and the next size, 17, ends the loop.
    for (int size = piece; size < json.size() + (length < 0 ? 0 : piece); size += piece) {
        size = qMin(size, json.size());
        // left() makes a new buffer holding everything so far, so a position remembered as an
        // address in the earlier one would no longer be valid.
        if (moving)
            soFar = json.left(size);
        else
            soFar.append(json.constData() + soFar.size(), size - soFar.size());
        // Takes all the text received up to now, not just the new bytes.
        load.arrived(soFar, length);
        // Nothing reaches the store before the end.
        QCOMPARE(storeView(m_pStore), before);
    }
    // Brings the text to its full length for finish(). With a known length the buffer is complete
    // already and nothing is added.
    if (moving)
        soFar = json;
    else
        soFar.append(json.constData() + soFar.size(), json.size() - soFar.size());
    QString error;
    QCOMPARE(load.finish(soFar, &error), wholeRead);
    QCOMPARE(error, wholeError);
    // finish() works on the same singleton store, so the result shows through m_pStore. A failed
    // load must leave the start state.
    QCOMPARE(storeView(m_pStore), wholeRead ? whole : before);
}

void tst_DataManager::vpnsAreReadAsTheirTextArrives()
{
    // Quotes, brackets and commas inside strings are text, not structure.
    const QByteArray json =
        R"({"data":[{"idvpn":1,"name":"a\"}],{","gw":{"idacc":5}},{"idvpn":2},{"idvpn":3}],"client":{"crt":"C"}})";
    const int secondEnds = json.indexOf(R"({"idvpn":3})");
    QByteArray soFar;
    soFar.reserve(json.size());
    VpnListLoad load;
    // Pairs of bytes arrived and VPNs that must be complete by then: none while VPN 1 is still
    // open at "gw", one with its closing brace, two at the start of VPN 3, and three with only the
    // last brace of the text outstanding.
    const int counts[][2] = {{json.indexOf(R"("gw")"), 0}, {json.indexOf(R"(},{"idvpn":2})") + 1, 1}, {secondEnds, 2},
                             {json.size() - 1, 3}};
    for (const auto &count : counts) {
        // Adds just the bytes between the previous point and this one; the counts have to rise
        // from row to row for that.
        soFar.append(json.constData() + soFar.size(), count[0] - soFar.size());
        load.arrived(soFar);
        QCOMPARE(load.vpnsRead(), count[1]);
    }
    // The body in another buffer than its pieces is read from its start.
    QVERIFY(load.finish(json));
    // Three VPNs had been read from the pieces before finish() started over with another buffer,
    // and each is still listed once.
    QCOMPARE(m_pStore->GetVpns().keys(), (QList<ObjectId>{1, 2, 3}));
    QCOMPARE(m_pStore->GetClientCert(), QStringLiteral("C"));
}

void tst_DataManager::profileFromBackend()
{
    // The profile is asked for three times over: first from the backend, then from what the VPN
    // has kept, then by force. GetUserConfig() returns true only if the text is at hand; otherwise
    // the signal brings it later.
    VpnObject *l_pVpn = m_pStore->GetVpns().value(1);
    QSignalSpy l_profile(l_pVpn, &VpnObject::vpnUserConfig);
    // Drops the requests of earlier tests, so the counts below start at 0.
    m_pServer->requests.clear();
    QVERIFY(!l_pVpn->GetUserConfig(false));
    QTRY_COMPARE(l_profile.count(), 1);
    // The lines follow the order of the keys, ca, dev, remote, and not the order in the body, and
    // "ca" appears without its value.
    const QString l_sExpected = QStringLiteral("ca\ndev tun\nremote 127.0.0.1 1194\n");
    QCOMPARE(l_profile.first().first().toString(), l_sExpected);
    QCOMPARE(m_pServer->requests.size(), 1);
    QCOMPARE(m_pServer->requests.first().path, QByteArray("/api/vpn/1/config"));

    QString l_sCfg;
    // Answered from the kept profile: the text is filled in at once and the signal is sent again,
    // but the number of requests stays 1.
    QVERIFY(l_pVpn->GetUserConfig(false, &l_sCfg));
    QCOMPARE(l_sCfg, l_sExpected);
    QCOMPARE(l_profile.count(), 2);
    QCOMPARE(m_pServer->requests.size(), 1);

    // A failed forced fetch keeps nothing new and emits nothing.
    m_iConfigStatus = 500;
    QVERIFY(!l_pVpn->GetUserConfig(true));
    // The request count tells that the forced fetch went out; the wait after it lets the failed
    // answer be handled before the signals are counted.
    QTRY_COMPARE(m_pServer->requests.size(), 2);
    QVERIFY(answersHandled());
    QCOMPARE(l_profile.count(), 2);
    m_iConfigStatus = 200;

    // Two forced fetches in a row: one profile, from the later reply.
    m_configBody = R"({"dev":"tap"})";
    QVERIFY(!l_pVpn->GetUserConfig(true));
    QVERIFY(!l_pVpn->GetUserConfig(true));
    // Both replies carry the same body, so it is the count that shows the overtaken one is
    // dropped: 3, and still 3 once all answers are in.
    QTRY_COMPARE(l_profile.count(), 3);
    QVERIFY(answersHandled());
    QCOMPARE(l_profile.count(), 3);
    QCOMPARE(l_profile.last().first().toString(), QStringLiteral("dev tap\n"));

    // A VPN whose id is not a plain number asks nothing.
    VpnObject l_odd(testJson(R"({"idvpn":"1/../../token"})"), nullptr);
    // The id is part of the request path, so one with slashes in it would lead to a different
    // path. The count has to stay the same after the network has gone idle.
    const int l_iBefore = m_pServer->requests.size();
    QVERIFY(!l_odd.GetUserConfig(false));
    QVERIFY(answersHandled());
    QCOMPARE(m_pServer->requests.size(), l_iBefore);
}

// The rows give the order of precedence: a disabled account is 6 whatever else is said, then one
// that is not online is 1, and only then does the word count. "connected" in lower case matches no
// word and gives 0.
void tst_DataManager::statusWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("status");
    QTest::newRow("disabled wins") << "CONNECTED" << false << true << 6;
    QTest::newRow("offline") << "CONNECTED" << true << false << 1;
    QTest::newRow("connected") << "CONNECTED" << true << true << 5;
    QTest::newRow("established") << "ESTABLISHED" << true << true << 5;
    QTest::newRow("connecting") << "CONNECTING" << true << true << 4;
    QTest::newRow("disconnected") << "DISCONNECTED" << true << true << 3;
    QTest::newRow("lower case") << "connected" << true << true << 0;
}

void tst_DataManager::statusWords()
{
    QFETCH(QString, word);
    QFETCH(bool, enabled);
    QFETCH(bool, online);
    QFETCH(int, status);
    // A static function that depends on its arguments alone, so the loaded store plays no part.
    QCOMPARE(DataManager::StatusFromText(word, enabled, online), status);
}

void tst_DataManager::addressTooltip()
{
    // An address of 0 means that none is known and is shown as "n/a", each of the two on its own.
    QCOMPARE(BaseObject::GetIpInfo(0, 0), QStringLiteral("VPN IP:\tn/a\nPublic IP:\tn/a"));
    QCOMPARE(BaseObject::GetIpInfo(QHostAddress("10.8.0.2").toIPv4Address(), 0),
             QStringLiteral("VPN IP:\t10.8.0.2\nPublic IP:\tn/a"));
    // The position in this list is the status number, so its order has to match the numbers the
    // other tests expect, such as 3, 5 and 6.
    const QStringList l_words{"UNKNOWN", "OFFLINE", "ONLINE", "DISCONNECTED", "CONNECTING", "CONNECTED", "DISABLED"};
    for (int l_i = 0; l_i < l_words.size(); ++l_i)
        QCOMPARE(BaseObject::GetStatusText(l_i), l_words[l_i]);
    // A number past the end of the list falls back to the text of status 0.
    QCOMPARE(BaseObject::GetStatusText(9), QStringLiteral("UNKNOWN"));
}

// Creates a QCoreApplication, which gives the event loop that requests and signals need without
// requiring a display. The moc file is included below because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(tst_DataManager)
#include "tst_datamanager.moc"
