// The users page over the store the backend fixture fills: its rows for an
// administrator and a user, the filter, and its own backend calls (add to a
// VPN, remove from a VPN, delete from the organisation) as the backend
// records them, with the store and the table afterwards.
#include "ActionWidget.h"
#include "DataManager.h"
#include "PageTestKit.h"
#include "PageUsers.h"
#include "RestApiManager.h"
#include "ShownText.h"
#include "UserObject.h"
#include "VpnObject.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QWidgetAction>
#include <QtTest>

using Account = StoreFixture::Account;

namespace {

// Status and address cell joined as describe() prints them, so the same constant fits a user row
// of the current VPN and a VPN row under show-all.
const QString kAnnaNorth = QStringLiteral("CONNECTED|VPN IP:\t10.8.0.10\nPublic IP:\t192.0.2.33");
const QString kPaoloNorth = QStringLiteral("CONNECTING|VPN IP:\tn/a\nPublic IP:\t192.0.2.60");
// marco is CONNECTING in PLANT-NORTH but CONNECTED in PLANT-SOUTH. The difference lets the filter
// tests show that a connection in any VPN counts.
const QString kMarcoNorth = QStringLiteral("CONNECTING|VPN IP:\tn/a\nPublic IP:\t192.0.2.80");
const QString kMarcoSouth = QStringLiteral("CONNECTED|VPN IP:\t10.9.0.23\nPublic IP:\t192.0.2.81");

// Looks the user up in the store on every call. The callers dereference the result at once, so the
// id has to be one the store knows.
UserObject *user(int p_iId)
{
    return static_cast<UserObject *>(DataManager::instance()->GetObject(ObjectUser, p_iId));
}

// Only the yes or no of the lookup matters; the record itself is dropped. The tests also ask this
// about marco after he was deleted from the organisation, so his user object must still be found
// then, without its VPN records.
bool hasRecord(int p_iUserId, int p_iVpnId)
{
    UserVpnStatus l_record;
    return user(p_iUserId)->GetVpnStatus(p_iVpnId, l_record);
}

// The opposite direction to hasRecord(): the user list kept by the VPN, not the records kept by
// the user. A change of membership has to reach both sides, so the tests check them together. The
// VPN id must exist, because an unknown key yields a null pointer here.
QList<int> usersOfVpn(int p_iVpnId)
{
    QList<UserObject *> l_users;
    DataManager::instance()->GetVpns().value(p_iVpnId)->GetUsers(l_users);
    QList<int> l_ids;
    for (UserObject *l_pUser : qAsConst(l_users))
        l_ids << l_pUser->GetId();
    return l_ids;
}

// A users page whose questions are answered from a script, and the count of
// the replies it handled and released.
struct ScriptedUsersPage : PageUsers
{
    // The PageUsers base is complete before the members are built, so the spy can connect to this
    // object in the initialiser list. The message box exists before the body hands its address to
    // the page.
    explicit ScriptedUsersPage(QMessageBox::StandardButton p_answer)
        : boxes(p_answer)
        , released(this, &PageUsers::deleteReplay)
    {
        setMessageBox(&boxes);
    }

    // Both a script and a log: it supplies the answer to each question and keeps the calls with
    // their kind, title and text.
    ScriptedMessageBox boxes;
    // Replies arrive through the event loop, so tests wait on this count with QTRY_COMPARE before
    // they look at the store or the table.
    QSignalSpy released;
};

} // namespace

// Most tests follow one path: a press or menu choice asks a scripted question, a Yes sends a
// request, and the reply changes the store and then the table. They check each stage in turn, with
// writes() for the backend, hasRecord() and usersOfVpn() for the store, and describe() for the
// table.
class tst_PageUsers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void withoutTokenNothingIsListed();
    void rows_data();
    void rows();
    void filter_data();
    void filter();
    void addToVpnThroughMenu();
    void failedAddShowsResult();
    void removeFromVpn();
    void vpnNameInTooltipIsPlainText_data();
    void vpnNameInTooltipIsPlainText();
    void deleteFromOrganisation();
    void deleteKeepsOtherOrganisations();
    void refusedRemovalChangesNothing_data();
    void refusedRemovalChangesNothing();
    void menuOfAnAdminAccount();
    void requestsAnsweredNoSendNothing();

private:
    static QStringList describe(PageUsers &p_page);
    static QStringList shownRows(PageUsers &p_page);
    // "METHOD path body" of the backend's recorded requests, logins left out.
    QStringList writes();

    PageSession m_session;
};

void tst_PageUsers::initTestCase()
{
    // Needed for the spy on sigEditUser, which stores the user pointer in a QVariant.
    qRegisterMetaType<UserObject *>();
    QVERIFY(m_session.start());
}

void tst_PageUsers::init()
{
    // Runs before every test function and every data row. The tests remove users and compare the
    // complete list of recorded requests, so members and requests left by an earlier test would
    // break them.
    QVERIFY(m_session.store().reset());
}

// A user row is printed as "USER name (span n)|company" and a VPN row as "  VPN name"; status,
// addresses, height and buttons follow for both.
QStringList tst_PageUsers::describe(PageUsers &p_page)
{
    QStringList l_rows;
    QTableWidget *l_pTable = p_page.table();
    for (int l_iRow = 0; l_iRow < l_pTable->rowCount(); ++l_iRow) {
        // Some cells have no item at all. They print as "-", which keeps them apart from an item
        // with empty text.
        const auto l_text = [l_pTable, l_iRow](int p_iColumn) {
            const QTableWidgetItem *l_pItem = l_pTable->item(l_iRow, p_iColumn);
            return l_pItem ? l_pItem->text() : QStringLiteral("-");
        };
        // User rows have no status label under show-all, where the status belongs to the VPN rows
        // below them.
        QLabel *l_pStatus = p_page.rowStatusLabel(l_iRow);
        // The user name spans columns 0 and 1, so the VPN name of a VPN row goes into column 1,
        // which a user row covers.
        QString l_sLine = p_page.rowKind(l_iRow) == PageUsers::KindUser
                              ? QStringLiteral("USER %1 (span %2)|%3")
                                    .arg(l_text(0))
                                    .arg(l_pTable->columnSpan(l_iRow, 0))
                                    .arg(l_text(2))
                              : QStringLiteral("  VPN %1").arg(l_text(1));
        // For a user row under show-all this adds "|-| (30) ...": no status label, but an address
        // item that exists and is empty.
        l_sLine += QStringLiteral("|%1|%2 (%3) %4")
                       .arg(l_pStatus ? l_pStatus->text() : QStringLiteral("-"), l_text(4))
                       .arg(l_pTable->rowHeight(l_iRow))
                       .arg(stripButtons(p_page.rowStrip(l_iRow)));
        l_rows << l_sLine;
    }
    return l_rows;
}

QStringList tst_PageUsers::shownRows(PageUsers &p_page)
{
    QStringList l_rows;
    for (int l_iRow = 0; l_iRow < p_page.table()->rowCount(); ++l_iRow) {
        if (p_page.table()->isRowHidden(l_iRow))
            continue;
        // VPN rows have no item in column 0, and that is how they are told apart here. They are
        // listed by column 1 with two blanks in front, as in "  PLANT-NORTH".
        const QTableWidgetItem *l_pFirst = p_page.table()->item(l_iRow, 0);
        l_rows << (l_pFirst ? l_pFirst->text() : QStringLiteral("  ") + p_page.table()->item(l_iRow, 1)->text());
    }
    return l_rows;
}

QStringList tst_PageUsers::writes()
{
    QStringList l_out;
    for (const QJsonValue &l_entry : m_session.store().backend().requests()) {
        const QJsonObject l_request = l_entry.toObject();
        const QString l_sMethod = l_request.value("method").toString();
        // Reads and logins are left out, so a test can compare the whole list with just the
        // changes it asked for.
        if (l_sMethod == QLatin1String("GET") || l_request.value("path").toString() == QLatin1String("token"))
            continue;
        // Gives lines such as "DELETE accounts/23/vpn/2 {} -> 200", where a request without a body
        // prints as {}. QJsonObject writes its keys in sorted order, so an expected body has to
        // list them alphabetically: company, email, enabled, vpnid.
        l_out << QStringLiteral("%1 %2 %3 -> %4")
                     .arg(l_sMethod, l_request.value("path").toString(),
                          QString::fromUtf8(QJsonDocument(l_request.value("body").toObject()).toJson(QJsonDocument::Compact)))
                     .arg(l_request.value("status").toInt());
    }
    return l_out;
}

void tst_PageUsers::withoutTokenNothingIsListed()
{
    DataManager::instance()->LoadVpnData(QJsonDocument::fromJson(R"({"data":[{"idvpn":1,"name":"PLANT-NORTH",
        "org_id":1,"user":{"data":[{"idacc":21,"username":"anna"}]}}]})")
                                             .object());
    // The VPN is loaded with the user anna in it and made current, so no rows below means that the
    // missing token alone keeps the list empty.
    QVERIFY(DataManager::instance()->SetCurrentVpn(1));
    PageUsers l_page;
    l_page.fillContent(false);
    QCOMPARE(l_page.table()->rowCount(), 0);
    auto *l_pAdd = l_page.findChild<QPushButton *>("pushButAddUser");
    QVERIFY(!l_pAdd->isEnabled());
    QCOMPARE(l_pAdd->text(), QString());
}

void tst_PageUsers::rows_data()
{
    QTest::addColumn<Account>("account");
    QTest::addColumn<bool>("showAll");
    // The heading of column 1: empty for the current VPN, where user rows cover that column, and
    // "VPN" under show-all.
    QTest::addColumn<QString>("vpnHeader");
    QTest::addColumn<QStringList>("expected");

    // Without show-all a user row stands for one membership: it carries the status in the current
    // VPN, is 50 high and has the cancel button. Under show-all these move to the VPN rows, and
    // the user row keeps delete, edit and add at height 30.
    QTest::newRow("administrator, current VPN")
        << Account::OrgAdmin << false << QString()
        << QStringList{QStringLiteral("USER anna.admin@kervale.test (span 2)|Kervale Automation|%1 (50) delete+edit+cancel+add").arg(kAnnaNorth),
                       QStringLiteral("USER paolo.user@kervale.test (span 2)|Kervale Automation|%1 (50) delete+edit+cancel+add").arg(kPaoloNorth),
                       QStringLiteral("USER marco.rossi@kervale.test (span 2)|Rossi Service|%1 (50) delete+edit+cancel+add").arg(kMarcoNorth)};
    QTest::newRow("user: add button only")
        << Account::User << false << QString()
        << QStringList{QStringLiteral("USER anna.admin@kervale.test (span 2)|Kervale Automation|%1 (50) add").arg(kAnnaNorth),
                       QStringLiteral("USER paolo.user@kervale.test (span 2)|Kervale Automation|%1 (50) add").arg(kPaoloNorth),
                       QStringLiteral("USER marco.rossi@kervale.test (span 2)|Rossi Service|%1 (50) add").arg(kMarcoNorth)};
    // anna's VPN 4 belongs to the other organisation: no row for it.
    QTest::newRow("administrator, show all")
        << Account::OrgAdmin << true << QStringLiteral("VPN")
        << QStringList{QStringLiteral("USER anna.admin@kervale.test (span 2)|Kervale Automation|-| (30) delete+edit+add"),
                       QStringLiteral("  VPN PLANT-NORTH|%1 (50) cancel").arg(kAnnaNorth),
                       QStringLiteral("  VPN PLANT-SOUTH|DISCONNECTED|VPN IP:\tn/a\nPublic IP:\tn/a (50) cancel"),
                       QStringLiteral("USER paolo.user@kervale.test (span 2)|Kervale Automation|-| (30) delete+edit+add"),
                       QStringLiteral("  VPN PLANT-NORTH|%1 (50) cancel").arg(kPaoloNorth),
                       QStringLiteral("USER marco.rossi@kervale.test (span 2)|Rossi Service|-| (30) delete+edit+add"),
                       QStringLiteral("  VPN PLANT-NORTH|%1 (50) cancel").arg(kMarcoNorth),
                       QStringLiteral("  VPN PLANT-SOUTH|%1 (50) cancel").arg(kMarcoSouth)};
    // For a plain user show-all lists just the three users, each with the add button and without a
    // status.
    QTest::newRow("user, show all: no VPN rows")
        << Account::User << true << QStringLiteral("VPN")
        << QStringList{QStringLiteral("USER anna.admin@kervale.test (span 2)|Kervale Automation|-| (30) add"),
                       QStringLiteral("USER paolo.user@kervale.test (span 2)|Kervale Automation|-| (30) add"),
                       QStringLiteral("USER marco.rossi@kervale.test (span 2)|Rossi Service|-| (30) add")};
}

void tst_PageUsers::rows()
{
    QFETCH(Account, account);
    QFETCH(bool, showAll);
    QFETCH(QString, vpnHeader);
    QFETCH(QStringList, expected);
    QVERIFY(m_session.store().load(account));

    PageUsers l_page;
    // Under show-all an administrator gets eight rows: anna at 0 with VPNs at 1 and 2, paolo at 3
    // with one at 4, marco at 5 with VPNs at 6 and 7. The tests below address rows by these
    // numbers.
    l_page.fillContent(showAll);
    QCOMPARE(describe(l_page), expected);
    QCOMPARE(l_page.table()->horizontalHeaderItem(1)->text(), vpnHeader);
    auto *l_pAdd = l_page.findChild<QPushButton *>("pushButAddUser");
    QCOMPARE(l_pAdd->text(), account == Account::OrgAdmin ? QStringLiteral("NEW USER") : QString());
}

void tst_PageUsers::filter_data()
{
    QTest::addColumn<bool>("showAll");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("connectedOnly");
    QTest::addColumn<QStringList>("shown");

    const QString l_sAnna = QStringLiteral("anna.admin@kervale.test");
    const QString l_sPaolo = QStringLiteral("paolo.user@kervale.test");
    const QString l_sMarco = QStringLiteral("marco.rossi@kervale.test");
    const QString l_sNorth = QStringLiteral("  PLANT-NORTH");
    const QString l_sSouth = QStringLiteral("  PLANT-SOUTH");
    QTest::newRow("no filter") << false << QString() << false << QStringList{l_sAnna, l_sPaolo, l_sMarco};
    // A search hit on the user row brings its VPN rows along, although "PLANT-NORTH" does not
    // contain "ROS".
    QTest::newRow("search keeps the VPN rows under the user")
        << true << QStringLiteral("ROS") << false << QStringList{l_sMarco, l_sNorth, l_sSouth};
    // paolo's only record is CONNECTING; marco is connected in VPN 2.
    QTest::newRow("connected on any VPN")
        << true << QString() << true << QStringList{l_sAnna, l_sNorth, l_sSouth, l_sMarco, l_sNorth, l_sSouth};
    // The blanks around the word are ignored, and it matches marco through his address although
    // his company is Rossi Service. He also passes as connected through VPN 2, while his row shows
    // his CONNECTING state in the current VPN. paolo matches the text but is connected nowhere.
    QTest::newRow("both") << false << QStringLiteral(" kervale ") << true << QStringList{l_sAnna, l_sMarco};
    QTest::newRow("nothing matches") << true << QStringLiteral("nobody") << false << QStringList();
}

void tst_PageUsers::filter()
{
    QFETCH(bool, showAll);
    QFETCH(QString, search);
    QFETCH(bool, connectedOnly);
    QFETCH(QStringList, shown);
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    PageUsers l_page;
    l_page.fillContent(showAll);
    l_page.findChild<QLineEdit *>("lineEditSearch")->setText(search);
    l_page.findChild<QCheckBox *>("checkBoxOnlineOnly")->setChecked(connectedOnly);
    QCOMPARE(shownRows(l_page), shown);
    // Updating the content must apply the text and the check box again, since the fields
    // themselves do not change here.
    l_page.updateContent();
    QCOMPARE(shownRows(l_page), shown);
}

void tst_PageUsers::addToVpnThroughMenu()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    ScriptedUsersPage l_page(QMessageBox::Yes);
    l_page.fillContent(true);

    // paolo's row: the menu lists the VPNs of the organisation anna
    // administers under its name (the store knows two organisations).
    QMenu *l_pMenu = l_page.rowStrip(3)->findChild<QPushButton *>("pushButAdd")->menu();
    QVERIFY(l_pMenu);
    QStringList l_entries;
    // The organisation titles are widget actions holding a label, and the VPNs are plain actions
    // with a text. Both go into one list, so the comparison covers their order too.
    for (QAction *l_pAction : l_pMenu->actions()) {
        auto *l_pTitle = qobject_cast<QWidgetAction *>(l_pAction);
        l_entries << (l_pTitle ? qobject_cast<QLabel *>(l_pTitle->defaultWidget())->text() : l_pAction->text());
    }
    QCOMPARE(l_entries, (QStringList{"  Kervale Automation", "PLANT-NORTH", "PLANT-SOUTH", "SERVICE-DESK"}));

    // Entry 0 is the organisation title and 1 is PLANT-NORTH, so 2 is PLANT-SOUTH, VPN 2.
    l_pMenu->actions().at(2)->trigger();
    QCOMPARE(l_page.boxes.calls().size(), 1);
    QCOMPARE(l_page.boxes.calls().at(0).sText, QStringLiteral("Add user to PLANT-SOUTH?"));
    // The store and the table change when the reply is handled, so everything after this line
    // depends on the wait.
    QTRY_COMPARE(l_page.released.count(), 1);
    // An add posts the user's address, company and enabled flag together with the VPN id, which is
    // sent as text.
    QCOMPARE(writes(), (QStringList{QStringLiteral(
                           R"(POST /user {"company":"Kervale Automation","email":"paolo.user@kervale.test","enabled":"1","vpnid":"2"} -> 200)")}));
    // The backend answers the account id as text; the store and the table follow.
    QVERIFY(hasRecord(22, 2));
    QVERIFY(usersOfVpn(2).contains(22));
    // Row 5 is new: it follows paolo at 3 and his PLANT-NORTH at 4. The fresh record has no status
    // or address yet, hence UNKNOWN and "n/a".
    QCOMPARE(describe(l_page).at(5), QStringLiteral("  VPN PLANT-SOUTH|UNKNOWN|VPN IP:\tn/a\nPublic IP:\tn/a (50) cancel"));
}

void tst_PageUsers::failedAddShowsResult()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    ScriptedUsersPage l_page(QMessageBox::Yes);
    l_page.fillContent(true);
    const QStringList l_before = describe(l_page);
    // Makes the backend answer the next request to this path with 500, so it has to be set before
    // the add is sent.
    QVERIFY(m_session.store().backend().failNext(QStringLiteral("/user"), 500));

    // Calls the add for row 3 (paolo) and VPN 2 directly, without the menu and its question. The
    // first recorded box is therefore the error message itself.
    l_page.addVpnUser(3, 2);
    QTRY_COMPARE(l_page.boxes.calls().size(), 1);
    QCOMPARE(l_page.boxes.calls().at(0).kind, IMessageBox::Kind::Critical);
    QCOMPARE(l_page.boxes.calls().at(0).sTitle, QStringLiteral("Result"));
    // Only the beginning is fixed, as the rest depends on the error; the full text is printed if
    // the check fails.
    QVERIFY2(l_page.boxes.calls().at(0).sText.startsWith(QStringLiteral("Error: ")), qPrintable(l_page.boxes.calls().at(0).sText));
    QCOMPARE(describe(l_page), l_before);
    QVERIFY(!hasRecord(22, 2));
}

void tst_PageUsers::removeFromVpn()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    ScriptedUsersPage l_page(QMessageBox::Yes);
    l_page.fillContent(true);

    // marco's PLANT-SOUTH row.
    ActionWidget *l_pStrip = l_page.rowStrip(7);
    // The tooltip names the VPN of the row, so it also confirms that row 7 is the PLANT-SOUTH one
    // before the press.
    QCOMPARE(l_pStrip->findChild<QPushButton *>("pushButCancel")->toolTip(), QStringLiteral("Remove user from PLANT-SOUTH"));
    press(l_pStrip, 16);
    QCOMPARE(l_page.boxes.calls().at(0).sText, QStringLiteral("Remove user from PLANT-SOUTH?"));
    QTRY_COMPARE(l_page.released.count(), 1);
    // The path holds the account id 23 and VPN id 2, and the request has no body.
    QCOMPARE(writes(), QStringList{QStringLiteral("DELETE accounts/23/vpn/2 {} -> 200")});
    QVERIFY(!hasRecord(23, 2));
    QVERIFY(!usersOfVpn(2).contains(23));
    // Eight rows become seven: only this VPN row goes, while marco and his PLANT-NORTH row stay.
    QCOMPARE(describe(l_page).size(), 7);

    // The cancel button of a user row removes from the current VPN.
    l_page.fillContent(false);
    // Without show-all the rows are anna, paolo and marco, so 2 is marco, and the VPN comes from
    // the current one, PLANT-NORTH.
    press(l_page.rowStrip(2), 16);
    QCOMPARE(l_page.boxes.calls().at(1).sText, QStringLiteral("Remove user from PLANT-NORTH?"));
    // The count goes on from the first removal, so the second reply makes it 2.
    QTRY_COMPARE(l_page.released.count(), 2);
    QCOMPARE(writes().last(), QStringLiteral("DELETE accounts/23/vpn/1 {} -> 200"));
    QVERIFY(!hasRecord(23, 1));
    // marco no longer belongs to the current VPN, which leaves anna and paolo.
    QCOMPARE(describe(l_page).size(), 2);
}

void tst_PageUsers::vpnNameInTooltipIsPlainText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("bold") << QStringLiteral("<b>PLANT</b>-SOUTH");
    QTest::newRow("local image") << QStringLiteral("SOUTH <img src=\"/usr/share/pixmaps/debian-logo.png\">");
    QTest::newRow("link") << QStringLiteral("<a href=\"https://evil.example/\">PLANT-SOUTH</a>");
}

// A VPN name is the backend's text: the tooltip shows it as written.
void tst_PageUsers::vpnNameInTooltipIsPlainText()
{
    QFETCH(QString, name);
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    // The name is changed in the store before the page is filled, because filling builds the
    // tooltips.
    DataManager::instance()->GetVpns().value(2)->SetValue(QStringLiteral("name"), name);
    PageUsers l_page;
    l_page.fillContent(true);
    // marco's PLANT-SOUTH row.
    const QString l_sTip = l_page.rowStrip(7)->findChild<QPushButton *>("pushButCancel")->toolTip();
    // Compares the text a reader would see and not the raw tooltip, which may be escaped. For the
    // first case that is "Remove user from <b>PLANT</b>-SOUTH", tags included.
    QCOMPARE(ShownText::of(l_sTip), QStringLiteral("Remove user from ") + name);
}

void tst_PageUsers::deleteFromOrganisation()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    ScriptedUsersPage l_page(QMessageBox::Yes);
    l_page.fillContent(true);
    QCOMPARE(l_page.rowStrip(5)->findChild<QPushButton *>("pushButDel")->toolTip(),
             QStringLiteral("Delete user from organization"));

    // Row 5 is marco's user row and button 1 is delete, which concerns the organisation and not a
    // single VPN.
    press(l_page.rowStrip(5), 1);
    QCOMPARE(l_page.boxes.calls().at(0).sText, QStringLiteral("Delete user?"));
    QTRY_COMPARE(l_page.released.count(), 1);
    // marco: iduser 3 in organisation 1.
    QCOMPARE(writes(), QStringList{QStringLiteral("DELETE users/3/1 {} -> 200")});
    // One request ends all his memberships in the organisation: both records go, and the lists of
    // both VPNs lose him.
    QVERIFY(!hasRecord(23, 1) && !hasRecord(23, 2));
    QVERIFY(!usersOfVpn(1).contains(23) && !usersOfVpn(2).contains(23));
    QList<UserObject *> l_orgUsers;
    DataManager::instance()->GetOrgUsers(l_orgUsers);
    // The organisation's own user list is a third place he has to leave, besides his records and
    // the VPN lists. The user object still exists for this comparison.
    QVERIFY(!l_orgUsers.contains(user(23)));
    QCOMPARE(shownRows(l_page).filter(QStringLiteral("marco")), QStringList());
}

void tst_PageUsers::deleteKeepsOtherOrganisations()
{
    // An ADMIN account deletes anna from organisation 1; her VPN of the
    // other organisation keeps her.
    QVERIFY(m_session.store().load(Account::Admin));
    ScriptedUsersPage l_page(QMessageBox::Yes);
    l_page.fillContent(false);
    press(l_page.rowStrip(0), 1);
    QTRY_COMPARE(l_page.released.count(), 1);
    // Both VPNs of organisation 1 lose her record, whichever of them is the current one.
    QVERIFY(!hasRecord(21, 1) && !hasRecord(21, 2));
    QVERIFY(hasRecord(21, 4));
    QVERIFY(usersOfVpn(4).contains(21));
}

void tst_PageUsers::refusedRemovalChangesNothing_data()
{
    // Each data row names the table row and button to press, and the path that is both made to
    // fail and expected in the recorded request.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("path");
    // marco's PLANT-SOUTH row, and his user row.
    QTest::newRow("removal from a VPN") << 7 << int(ActionWidget::BUTTON_CANCEL) << "accounts/23/vpn/2";
    QTest::newRow("deletion from the organisation") << 5 << int(ActionWidget::BUTTON_DELETE) << "users/3/1";
}

// The backend refuses: the store and the table keep marco as he was.
void tst_PageUsers::refusedRemovalChangesNothing()
{
    QFETCH(int, row);
    QFETCH(int, button);
    QFETCH(QString, path);
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    ScriptedUsersPage l_page(QMessageBox::Yes);
    l_page.fillContent(true);
    // The complete table is kept as text before the press, so the last check finds any change in
    // any row.
    const QStringList l_before = describe(l_page);
    QVERIFY(m_session.store().backend().failNext(path, 500));
    // The spy has to exist before the press, or an error reported early would be missed.
    QSignalSpy l_errors(RestApiManager::instance(), &RestApiManager::RestApiReplyError);

    press(l_page.rowStrip(row), button);
    QCOMPARE(l_page.boxes.calls().size(), 1);
    // The reply is handled when its error is reported.
    QTRY_COMPARE(l_errors.count(), 1);
    QCOMPARE(writes(), QStringList{QStringLiteral("DELETE %1 {} -> 500").arg(path)});
    // A refused reply does not emit deleteReplay, which is why this test waits for the error
    // signal and not for this count.
    QCOMPARE(l_page.released.count(), 0);
    QVERIFY(hasRecord(23, 1) && hasRecord(23, 2));
    QVERIFY(usersOfVpn(1).contains(23) && usersOfVpn(2).contains(23));
    QList<UserObject *> l_orgUsers;
    DataManager::instance()->GetOrgUsers(l_orgUsers);
    QVERIFY(l_orgUsers.contains(user(23)));
    QCOMPARE(describe(l_page), l_before);
}

void tst_PageUsers::menuOfAnAdminAccount()
{
    // Every organisation under its name, shown as the backend wrote it.
    QVERIFY(m_session.store().load(Account::Admin));
    PageUsers l_page;
    l_page.fillContent(false);
    QStringList l_titles;
    QStringList l_vpns;
    for (QAction *l_pAction : l_page.rowStrip(0)->findChild<QPushButton *>("pushButAdd")->menu()->actions()) {
        // A widget action is an organisation title, and any other action is a VPN to choose.
        if (auto *l_pTitle = qobject_cast<QWidgetAction *>(l_pAction)) {
            auto *l_pLabel = qobject_cast<QLabel *>(l_pTitle->defaultWidget());
            // Plain text format makes the label show "<b>Energy</b>" with its tags and not in
            // bold.
            QCOMPARE(l_pLabel->textFormat(), Qt::PlainText);
            l_titles << l_pLabel->text();
        } else {
            l_vpns << l_pAction->text();
        }
    }
    QCOMPARE(l_titles, (QStringList{"  Kervale Automation", "  Nordwerk <b>Energy</b>"}));
    QCOMPARE(l_vpns, (QStringList{"PLANT-NORTH", "PLANT-SOUTH", "SERVICE-DESK", "GRID-EAST"}));
}

void tst_PageUsers::requestsAnsweredNoSendNothing()
{
    QVERIFY(m_session.store().load(Account::OrgAdmin));
    ScriptedUsersPage l_page(QMessageBox::No);
    l_page.fillContent(true);
    // Delete, remove from VPN and add are tried one after another and each is answered No, giving
    // the three questions counted below.
    press(l_page.rowStrip(5), 1);
    press(l_page.rowStrip(7), 16);
    l_page.rowStrip(3)->findChild<QPushButton *>("pushButAdd")->menu()->actions().at(2)->trigger();
    QCOMPARE(l_page.boxes.calls().size(), 3);
    // Without a pending VPN there is nothing to remove from.
    PageUsers l_fresh;
    // Both pages share one box, so a question from the new page would raise the same count.
    l_fresh.setMessageBox(&l_page.boxes);
    // No cancel button was pressed on this page, so it has no VPN to remove from and must not even
    // ask.
    l_fresh.removeUserFromVpn(23);
    // An "iduser" that is no id sends nothing either.
    user(23)->SetValue(QStringLiteral("iduser"), QStringLiteral("3/../1"));
    // The call skips the question. The value of "iduser" becomes part of the request path, as in
    // users/3/1, so a text that is not a number must stop the request.
    l_page.deleteUserApi(23, 1);
    QCOMPARE(l_page.boxes.calls().size(), 3);
    // One request answered Yes, after all the above: the only one recorded.
    l_page.boxes.answer(QMessageBox::Yes);
    press(l_page.rowStrip(7), 16);
    QTRY_COMPARE(l_page.released.count(), 1);
    // A request sent by any step above would be listed here as well, so one entry proves that they
    // sent nothing. This removal uses the account id 23, so the changed "iduser" does not affect
    // it.
    QCOMPARE(writes(), QStringList{QStringLiteral("DELETE accounts/23/vpn/2 {} -> 200")});
    QSignalSpy l_edit(&l_page, &PageUsers::sigEditUser);
    // Edit asks no question and passes on the store's own user object.
    press(l_page.rowStrip(5), 2);
    QCOMPARE(l_edit.count(), 1);
    QCOMPARE(l_edit.at(0).at(0).value<UserObject *>(), user(23));
}

QTEST_MAIN(tst_PageUsers)
#include "tst_PageUsers.moc"
