/*
 * Checks which VPNs VpnScope lists for the current VPN and who counts as administrator of an
 * organisation. The listing cases share one DataManager, loaded once from kVpns, and differ only
 * in the current VPN and the show-all flag. The administrator cases need no store data: each
 * builds a token from JSON, or passes null, and asks about one organisation id.
 */
#include "DataManager.h"
#include "RestApiToken.h"
#include "TestJson.h"
#include "VpnObject.h"
#include "VpnScope.h"

#include <QScopedPointer>
#include <QtTest>

namespace {

// Organisation 3 has VPNs 1 and 2, organisation 4 VPN 5; VPNs 7 and 8 carry
// no "org_id" and VPN 9 an empty one.
const QByteArray kVpns = R"({"data":[
 {"idvpn":2,"name":"Plant","org_id":3},
 {"idvpn":1,"name":"Office","org_id":3},
 {"idvpn":5,"name":"Grid","org_id":4},
 {"idvpn":7,"name":"Loose"},
 {"idvpn":8,"name":"Stray"},
 {"idvpn":9,"name":"Blank","org_id":""}]})";

// Joins id and name into one string per VPN, such as "2 Plant", so that a single list compare
// checks ids, names and order together.
QStringList namesOf(const QVector<VpnScope::ListedVpn> &p_listed)
{
    QStringList l_names;
    for (const VpnScope::ListedVpn &l_vpn : p_listed)
        l_names << QStringLiteral("%1 %2").arg(l_vpn.iId).arg(l_vpn.sName);
    return l_names;
}

} // namespace

class tst_VpnScope : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listedVpns_data();
    void listedVpns();
    void administrator_data();
    void administrator();
    void withoutLogin();
};

void tst_VpnScope::initTestCase()
{
    DataManager::instance()->SetUpdatesEnabled(false);
    DataManager::instance()->LoadVpnData(testJson(kVpns));
}

void tst_VpnScope::listedVpns_data()
{
    QTest::addColumn<qint64>("current");
    QTest::addColumn<bool>("showAll");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("current alone") << qint64(2) << false << QStringList{"2 Plant"};
    // The loaded data has VPN 2 before VPN 1, so this order cannot simply be the order of the
    // input.
    QTest::newRow("organisation in ascending id") << qint64(2) << true << QStringList{"1 Office", "2 Plant"};
    QTest::newRow("organisation of one VPN") << qint64(5) << true << QStringList{"5 Grid"};
    QTest::newRow("no org_id, alone") << qint64(7) << false << QStringList{"7 Loose"};
    // Filed by the store under organisation 0, with the others that have
    // no number there.
    QTest::newRow("no org_id, show-all")
        << qint64(7) << true << QStringList{"7 Loose", "8 Stray", "9 Blank"};
    QTest::newRow("empty org_id, show-all")
        << qint64(9) << true << QStringList{"7 Loose", "8 Stray", "9 Blank"};
    // Id 99 is not in the loaded data. The result is empty even with show-all, since there is no
    // organisation to start from.
    QTest::newRow("no current VPN") << qint64(99) << true << QStringList();
}

void tst_VpnScope::listedVpns()
{
    QFETCH(qint64, current);
    QFETCH(bool, showAll);
    QFETCH(QStringList, expected);

    DataManager *l_pStore = DataManager::instance();
    l_pStore->SetCurrentVpn(current);
    const QVector<VpnScope::ListedVpn> l_listed = VpnScope::listedVpns(showAll);
    QCOMPARE(namesOf(l_listed), expected);
    // Each comes with the store's own object.
    const QMap<ObjectId, VpnObject *> l_vpns = l_pStore->GetVpns();
    for (const VpnScope::ListedVpn &l_vpn : l_listed) {
        // Checked first because QMap::value() gives null for an unknown id, and two null pointers
        // would pass the compare below.
        QVERIFY(l_vpn.pVpn);
        QCOMPARE(l_vpn.pVpn, l_vpns.value(l_vpn.iId));
    }
}

void tst_VpnScope::administrator_data()
{
    QTest::addColumn<QByteArray>("token"); // empty: no token
    QTest::addColumn<qint64>("org");
    QTest::addColumn<bool>("expected");

    // The role belongs to one organisation: the same token administers 3 but is a plain user in 4,
    // and says nothing of 9 or 0.
    const QByteArray l_orgAdmin =
        R"({"decoded":{"acc_type":"USER","org_scope":{"3":"ORG_ADMIN","4":"USER"}}})";
    // Has no "org_scope" at all, so the account type alone must be enough for organisation 4.
    const QByteArray l_admin = R"({"decoded":{"acc_type":"ADMIN"}})";
    QTest::newRow("organisation administered") << l_orgAdmin << qint64(3) << true;
    QTest::newRow("user of another organisation") << l_orgAdmin << qint64(4) << false;
    QTest::newRow("organisation not in the token") << l_orgAdmin << qint64(9) << false;
    QTest::newRow("no organisation (0)") << l_orgAdmin << qint64(0) << false;
    QTest::newRow("ADMIN account, any organisation") << l_admin << qint64(4) << true;
    // The scope names ADMIN for organisation 3, yet the answer is false: a role there does not
    // help an account type that is not known.
    QTest::newRow("unknown account type")
        << QByteArray(R"({"decoded":{"acc_type":"GUEST","org_scope":{"3":"ADMIN"}}})") << qint64(3) << false;
    QTest::newRow("no token") << QByteArray() << qint64(3) << false;
}

void tst_VpnScope::administrator()
{
    QFETCH(QByteArray, token);
    QFETCH(qint64, org);
    QFETCH(bool, expected);

    // An empty byte array stands for "no token" and becomes a null pointer, which
    // isAdministrator() has to answer with false.
    QScopedPointer<RestApiToken> l_pToken(token.isEmpty() ? nullptr : new RestApiToken(testJson(token)));
    QCOMPARE(VpnScope::isAdministrator(l_pToken.data(), org), expected);
}

void tst_VpnScope::withoutLogin()
{
    // Nobody logged in: no token, and no organisation administered.
    QVERIFY(!VpnScope::hasToken());
    QVERIFY(!VpnScope::isAdministrator(3));
}

QTEST_GUILESS_MAIN(tst_VpnScope)
#include "tst_vpnscope.moc"
