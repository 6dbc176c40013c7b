// What an administrator sees after a save: the list page that the main
// window refills on the editor's change signal shows the object where the
// backend now has it.
#include "DevEditor.h"
#include "EditorSession.h"
#include "GwEditor.h"
#include "NetworkEditor.h"
#include "PageDevice.h"
#include "PageGateways.h"
#include "PageNetworks.h"
#include "PageUsers.h"
#include "UserEditor.h"

#include "DataManager.h"
#include "DeviceObject.h"
#include "GatewayObject.h"
#include "SubnetObject.h"
#include "UserObject.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

// Wires an editor's change signal to the refill of a list page, saves through the editor and then
// searches the page's rows for the object. The connection is made before the QSignalSpy is
// created, and direct slots run in the order they were connected, so once the spy has counted the
// signal the page is already refilled. Fixture objects are fetched from DataManager by id, while
// newly created ones, whose ids the test does not know, are recognised by a value typed into the
// form. The session is started once and reloaded before each test.
class tst_EditorPageRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void movedSubnetShowsItsNewGateway();
    void movedGatewayLeavesTheVpnsList();
    void createdUserAndDeviceAreListed();

private:
    // The page row that shows the object, -1 when none does.
    static int rowOf(const ListPageBase &p_page, BaseObject *p_pObject);
    static BaseObject *stored(int p_iType, ObjectId p_iId)
    {
        return DataManager::instance()->GetObject(p_iType, p_iId);
    }

    EditorSession m_session;
};

void tst_EditorPageRows::initTestCase()
{
    QVERIFY(m_session.start());
}

void tst_EditorPageRows::init()
{
    QVERIFY(m_session.reload());
}

// Compares pointers, not ids, so a row counts only if it holds the very object the caller got from
// the store. A page that kept another object with the same id would give -1.
int tst_EditorPageRows::rowOf(const ListPageBase &p_page, BaseObject *p_pObject)
{
    for (int l_iRow = 0; l_iRow < p_page.rowCount(); ++l_iRow) {
        if (p_page.rowObject(l_iRow) == p_pObject)
            return l_iRow;
    }
    return -1;
}

void tst_EditorPageRows::movedSubnetShowsItsNewGateway()
{
    NetworkEditor l_editor;
    PageNetworks l_page;
    // The page is the connection's context object, and it is declared after the editor, so it is
    // destroyed first and the lambda cannot run on a dead page.
    connect(&l_editor, &NetworkEditor::NetworkChanged, &l_page, [&l_page]() { l_page.fillContent(false); });
    l_editor.fillEditor(static_cast<SubnetObject *>(stored(ObjectSubnet, 104)), false);
    // Subnet 104 starts under gateway 12, so choosing 11 turns this save into a move.
    QVERIFY(EditorSession::choose(l_editor.findChild<QComboBox *>("comboBoxGateway"), 11));
    QSignalSpy l_changed(&l_editor, &NetworkEditor::NetworkChanged);
    l_editor.applyClicked();
    QTRY_COMPARE(l_changed.count(), 1);

    // Looked up again by id after the save, so the row must show the object the store holds now.
    const int l_iRow = rowOf(l_page, stored(ObjectSubnet, 104));
    QVERIFY(l_iRow >= 0);
    // Column 0 carries the description of gateway 11, which proves that the row follows the new
    // parent.
    QCOMPARE(l_page.table()->item(l_iRow, 0)->text(), QStringLiteral("North Plant Line 1"));
}

void tst_EditorPageRows::movedGatewayLeavesTheVpnsList()
{
    GwEditor l_editor;
    PageGateways l_page;
    bool l_boShowAll = false;
    // The flag is captured by reference, so the test can switch the page to the full list later
    // without connecting again.
    connect(&l_editor, &GwEditor::GwChanged, &l_page, [&]() { l_page.fillContent(l_boShowAll); });
    BaseObject *l_pGateway = stored(ObjectGateway, 12);
    // The page is filled by hand first to prove that the gateway was listed; otherwise the -1
    // after the move would prove nothing.
    l_page.fillContent(false);
    QVERIFY(rowOf(l_page, l_pGateway) >= 0);

    l_editor.fillEditor(static_cast<GatewayObject *>(l_pGateway));
    // Opening a gateway sends a keepalive request. Waiting for its answer leaves the save as the
    // only request in flight.
    QTRY_COMPARE(l_editor.pendingRequests(), 0);
    QVERIFY(EditorSession::choose(l_editor.findChild<QComboBox *>("comboBoxVpn"), 2));
    QSignalSpy l_changed(&l_editor, &GwEditor::GwChanged);
    l_editor.applyClicked();
    QTRY_COMPARE(l_changed.count(), 1);
    QCOMPARE(rowOf(l_page, l_pGateway), -1);
    // The refill with true finds the same gateway again, so its absence above came from the page's
    // filter and not from a lost object.
    l_boShowAll = true;
    emit l_editor.GwChanged();
    QVERIFY(rowOf(l_page, l_pGateway) >= 0);
}

void tst_EditorPageRows::createdUserAndDeviceAreListed()
{
    UserEditor l_users;
    PageUsers l_userPage;
    connect(&l_users, &UserEditor::UserChanged, &l_userPage, [&l_userPage]() { l_userPage.fillContent(false); });
    l_users.fillEditor(nullptr);
    l_users.findChild<QLineEdit *>("lineEditMail")->setText("nina.tech@kervale.test");
    l_users.findChild<QLineEdit *>("lineEditCompany")->setText("Kervale Service");
    QSignalSpy l_userChanged(&l_users, &UserEditor::UserChanged);
    l_users.applyClicked();
    QTRY_COMPARE(l_userChanged.count(), 1);
    bool l_boListed = false;
    for (int l_iRow = 0; l_iRow < l_userPage.rowCount(); ++l_iRow) {
        BaseObject *l_pObject = l_userPage.rowObject(l_iRow);
        // A row may have no object, hence the null test; the |= keeps a hit from an earlier row.
        l_boListed |= l_pObject && l_pObject->GetValue("email") == QLatin1String("nina.tech@kervale.test");
    }
    QVERIFY(l_boListed);

    DevEditor l_devices;
    PageDevice l_devicePage;
    connect(&l_devices, &DevEditor::DevChanged, &l_devicePage, [&l_devicePage]() { l_devicePage.fillContent(false); });
    l_devices.fillEditor(nullptr, false);
    l_devices.findChild<QLineEdit *>("lineEditName")->setText("plc-line2");
    l_devices.findChild<QLineEdit *>("lineEditAddress")->setText("192.168.10.30");
    // A new device needs its subnet chosen here, since there is no stored object to take one from.
    QVERIFY(EditorSession::choose(l_devices.findChild<QComboBox *>("comboBoxSubnet"), 101));
    QSignalSpy l_devChanged(&l_devices, &DevEditor::DevChanged);
    l_devices.applyClicked();
    QTRY_COMPARE(l_devChanged.count(), 1);
    l_boListed = false;
    for (int l_iRow = 0; l_iRow < l_devicePage.rowCount(); ++l_iRow) {
        BaseObject *l_pObject = l_devicePage.rowObject(l_iRow);
        l_boListed |= l_pObject && l_pObject->GetValue("hostname") == QLatin1String("plc-line2");
    }
    QVERIFY(l_boListed);
}

// Widgets need the QApplication that QTEST_MAIN creates. The .moc include has to follow because a
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_EditorPageRows)
#include "tst_EditorPageRows.moc"
