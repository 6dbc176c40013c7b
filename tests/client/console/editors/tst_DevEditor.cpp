// The device editor and its action table against the backend fixture.
#include "DevEditor.h"
#include "EditorSession.h"
#include "ScriptedMessageBox.h"

#include "ActionWidget.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "SubnetObject.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>

// Something the editor is made to send about a device.
using DeviceWrite = std::function<void(DevEditor &)>;
// Lets refusedWriteLeavesStore_data() keep such a function in a data column and QFETCH read it
// back.
Q_DECLARE_METATYPE(DeviceWrite)

class tst_DevEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls init() and cleanup() around each test function and each data row, so no test
    // may count on what an earlier one left behind.
    void init();
    void cleanup();

    void newDeviceGoesUnderChosenSubnet();
    void updateMovesDeviceWithItsActions();
    void invalidInputSendsNothing_data();
    void invalidInputSendsNothing();
    void addressOutsideSubnetAsks();
    void unknownCategorySavedAsGeneric();
    void deleteUnlinksDevice();
    void refusedWriteLeavesStore_data();
    void refusedWriteLeavesStore();
    void subnetChooserRows();

    void actionRowsOfDevice();
    void newActionIsPosted();
    void changedActionIsPatched();
    void deletedActionIsUnlinked();
    void failedActionRequestRebuildsTable();

private:
    template <class T>
    T *field(const char *p_pName) const
    {
        // Finds a widget by object name and type, and gives null when either differs. Most callers
        // use the result unchecked, so the names here must follow those in the editor's form.
        return m_pEditor->findChild<T *>(QString::fromLatin1(p_pName));
    }
    QTableWidget *actions() const { return field<QTableWidget>("tableWidget_ActionEditor"); }
    template <class T>
    T *actionCell(int p_iRow, int p_iColumn) const
    {
        // Columns are 0 name, 1 application, 2 command and 3 the strip of buttons. The result is
        // null for a missing cell or a widget of another type.
        return qobject_cast<T *>(actions()->cellWidget(p_iRow, p_iColumn));
    }
    void clickStrip(int p_iRow, const char *p_pButton);
    void waitIdle();
    // Static, so the functions stored in the data table can look up devices without holding the
    // test object.
    static DeviceObject *device(qint64 p_iId);
    static SubnetObject *subnet(qint64 p_iId);
    static QList<qint64> childIds(BaseObject *p_pParent, int p_iType);

    EditorSession m_session;
    std::unique_ptr<DevEditor> m_pEditor;
    ScriptedMessageBox m_boxes;
};

void tst_DevEditor::initTestCase()
{
    QVERIFY(m_session.start());
}

void tst_DevEditor::init()
{
    // The tests need the fixture's state and an empty request log back each time:
    // deleteUnlinksDevice() takes 1004 out of subnet 102, and refusedWriteLeavesStore() expects it
    // there again.
    QVERIFY(m_session.prepare(m_pEditor, m_boxes));
}

void tst_DevEditor::cleanup()
{
    QVERIFY(EditorSession::finish(m_pEditor));
}

void tst_DevEditor::waitIdle()
{
    // Keeps the event loop running while it waits, so replies can arrive. A timeout marks the test
    // as failed but returns only from this helper.
    QTRY_COMPARE(m_pEditor->pendingRequests(), 0);
}

DeviceObject *tst_DevEditor::device(qint64 p_iId)
{
    return static_cast<DeviceObject *>(DataManager::instance()->GetObject(ObjectDevice, p_iId));
}

SubnetObject *tst_DevEditor::subnet(qint64 p_iId)
{
    return static_cast<SubnetObject *>(DataManager::instance()->GetObject(ObjectSubnet, p_iId));
}

QList<qint64> tst_DevEditor::childIds(BaseObject *p_pParent, int p_iType)
{
    QList<BaseObject *> l_children;
    // The order of the children is kept. Tests compare these lists exactly and take the last id as
    // the newest child.
    p_pParent->GetChildren(l_children, p_iType, 0);
    QList<qint64> l_ids;
    for (BaseObject *l_pChild : l_children)
        l_ids.append(l_pChild->GetId());
    return l_ids;
}

void tst_DevEditor::clickStrip(int p_iRow, const char *p_pButton)
{
    auto *l_pStrip = actionCell<ActionWidget>(p_iRow, 3);
    QVERIFY(l_pStrip);
    auto *l_pButton = l_pStrip->findChild<QPushButton *>(QString::fromLatin1(p_pButton));
    // isHidden() looks at the button's own flag, so the check also works while the editor itself
    // is not on screen. A click() on a disabled button does nothing, and this helper does not
    // report that.
    QVERIFY(l_pButton && !l_pButton->isHidden());
    l_pButton->click();
}

void tst_DevEditor::newDeviceGoesUnderChosenSubnet()
{
    // Filled with an existing device first, so that the empty fill after it has old values to
    // clear.
    m_pEditor->fillEditor(device(1001), false);
    m_pEditor->fillEditor(nullptr, false);
    QCOMPARE(field<QLineEdit>("lineEditName")->text(), QString());
    QCOMPARE(field<QLineEdit>("lineEditAddress")->text(), QString());
    QCOMPARE(field<QComboBox>("comboBoxCategory")->currentText(), QStringLiteral("GENERIC"));
    QCOMPARE(field<QComboBox>("comboBoxSubnet")->currentIndex(), -1);
    // Actions are posted under the device's id, which a new device does not have yet.
    QVERIFY(actions()->isHidden());
    QVERIFY(field<QPushButton>("pushButtonAddAction")->isHidden());

    field<QLineEdit>("lineEditName")->setText("plc-line2");
    field<QLineEdit>("lineEditAddress")->setText("192.168.10.30");
    field<QComboBox>("comboBoxCategory")->setCurrentText("PLC");
    QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxSubnet"), 101));
    // The spy has to exist before the click, or a signal sent early would be missed.
    QSignalSpy l_changed(m_pEditor.get(), &DevEditor::DevChanged);
    field<QPushButton>("pushButtonApply")->click();
    QTRY_COMPARE(l_changed.count(), 1);

    const QList<EditorSession::Request> l_requests = m_session.requests();
    QCOMPARE(l_requests.size(), 1);
    QCOMPARE(l_requests.first().sLine, QStringLiteral("POST device"));
    // The whole body is compared, so an additional or missing key fails too. Ids travel as
    // strings: "101", not 101.
    const QJsonObject l_expected{{"ipaddr", "192.168.10.30"}, {"mac", ""}, {"hostname", "plc-line2"},
                                 {"description", ""}, {"subnet_id", "101"}, {"type", "PLC"}};
    QCOMPARE(l_requests.first().body, l_expected);
    const QList<qint64> l_ids = childIds(subnet(101), ObjectDevice);
    // Three devices from the fixture and the new one, which is expected at the end of the list.
    QCOMPARE(l_ids.size(), 4);
    QCOMPARE(device(l_ids.last())->GetValue("hostname"), QStringLiteral("plc-line2"));
    QCOMPARE(device(l_ids.last())->GetParentObject(), subnet(101));
}

void tst_DevEditor::updateMovesDeviceWithItsActions()
{
    m_pEditor->fillEditor(device(1001), false);
    QCOMPARE(field<QComboBox>("comboBoxCategory")->currentText(), QStringLiteral("PLC"));
    QCOMPARE(field<QComboBox>("comboBoxSubnet")->currentText(), QStringLiteral("192.168.10.0/24 (North Plant Line 1)"));
    QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxSubnet"), 102));
    field<QLineEdit>("lineEditAddress")->setText("192.168.20.9");
    QSignalSpy l_changed(m_pEditor.get(), &DevEditor::DevChanged);
    m_pEditor->applyClicked();
    QTRY_COMPARE(l_changed.count(), 1);

    const QList<EditorSession::Request> l_requests = m_session.requests();
    QCOMPARE(l_requests.size(), 1);
    QCOMPARE(l_requests.first().sLine, QStringLiteral("PUT device/1001"));
    QCOMPARE(l_requests.first().body.value("iddevice"), QJsonValue("1001"));
    QCOMPARE(l_requests.first().body.value("subnet_id"), QJsonValue("102"));
    QCOMPARE(l_requests.first().body.value("ipaddr"), QJsonValue("192.168.20.9"));
    // A move has to change three links together: the old subnet's list, the new subnet's list and
    // the device's own parent.
    QVERIFY(!childIds(subnet(101), ObjectDevice).contains(1001));
    QVERIFY(childIds(subnet(102), ObjectDevice).contains(1001));
    QCOMPARE(device(1001)->GetParentObject(), subnet(102));
    QCOMPARE(device(1001)->GetValue("ipaddr"), QStringLiteral("192.168.20.9"));
    // The update must not cost the device its children: actions 1 and 2 are still there, in the
    // same order.
    QCOMPARE(childIds(device(1001), ObjectAction), (QList<qint64>{1, 2}));
}

void tst_DevEditor::invalidInputSendsNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    // A negative id means that no subnet is chosen.
    QTest::addColumn<qint64>("subnetId");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const int l_iWarning = int(IMessageBox::Kind::Warning);
    const QString l_sAddress = "Please, insert a valid IPv4 address.";
    // Each row breaks one thing and leaves the rest valid, so the expected message can come from
    // that fault alone.
    QTest::newRow("no name") << "" << "192.168.10.9" << qint64(101) << l_iWarning << "Warning"
                             << "Please, insert a valid name for the device.";
    QTest::newRow("octet 300") << "x" << "300.1.1.1" << qint64(101) << l_iWarning << "Warning" << l_sAddress;
    QTest::newRow("five octets") << "x" << "1.2.3.4.5" << qint64(101) << l_iWarning << "Warning" << l_sAddress;
    QTest::newRow("three octets") << "x" << "192.168.1" << qint64(101) << l_iWarning << "Warning" << l_sAddress;
    // 256 is the first value beyond an octet's range of 0 to 255.
    QTest::newRow("octet 256") << "x" << "10.0.0.256" << qint64(101) << l_iWarning << "Warning" << l_sAddress;
    QTest::newRow("no subnet") << "x" << "192.168.10.9" << qint64(-1) << int(IMessageBox::Kind::Critical)
                               << "Alert" << "No subnet available";
}

void tst_DevEditor::invalidInputSendsNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(qint64, subnetId);
    m_pEditor->fillEditor(nullptr, false);
    field<QLineEdit>("lineEditName")->setText(name);
    field<QLineEdit>("lineEditAddress")->setText(address);
    // After a null fill the chooser stands at -1, so skipping the choice leaves the device without
    // a subnet.
    if (subnetId >= 0)
        QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxSubnet"), subnetId));
    m_pEditor->applyClicked();
    // Exactly one box: the check stops at the first problem and does not report twice.
    QCOMPARE(m_boxes.calls().size(), 1);
    QTEST(int(m_boxes.calls().first().kind), "kind");
    QTEST(m_boxes.calls().first().sTitle, "title");
    QTEST(m_boxes.calls().first().sText, "text");
    // A request still under way would show in the count, a finished one in the log, so both are
    // checked.
    QCOMPARE(m_pEditor->pendingRequests(), 0);
    QVERIFY(m_session.requestLines().isEmpty());
}

void tst_DevEditor::addressOutsideSubnetAsks()
{
    m_pEditor->fillEditor(device(1002), false);
    field<QLineEdit>("lineEditAddress")->setText("10.9.9.9");
    // The answer is set beforehand, because the box is opened and answered inside applyClicked().
    m_boxes.answer(QMessageBox::No);
    m_pEditor->applyClicked();
    QCOMPARE(m_boxes.calls().size(), 1);
    QCOMPARE(m_boxes.calls().first().sTitle, QStringLiteral("Warning"));
    QCOMPARE(m_boxes.calls().first().sText,
             QStringLiteral("10.9.9.9 does not belong to 192.168.10.0/24\nProceed anyway?"));
    QCOMPARE(m_boxes.calls().first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(m_pEditor->pendingRequests(), 0);

    m_boxes.answer(QMessageBox::Yes);
    QSignalSpy l_changed(m_pEditor.get(), &DevEditor::DevChanged);
    m_pEditor->applyClicked();
    QTRY_COMPARE(l_changed.count(), 1);
    // One PUT for two applies: the one answered with No sent nothing.
    QCOMPARE(m_session.requestLines(), QStringList{"PUT device/1002"});
    QCOMPARE(device(1002)->GetValue("ipaddr"), QStringLiteral("10.9.9.9"));
}

void tst_DevEditor::unknownCategorySavedAsGeneric()
{
    // Written straight into the store, since the chooser does not offer this category.
    device(1006)->SetValue("type", "ROUTER");
    m_pEditor->fillEditor(device(1006), false);
    QCOMPARE(field<QComboBox>("comboBoxCategory")->currentIndex(), 4);
    QSignalSpy l_changed(m_pEditor.get(), &DevEditor::DevChanged);
    m_pEditor->applyClicked();
    QTRY_COMPARE(l_changed.count(), 1);
    // The body carries "UNKNOWN" and not the stored "ROUTER". value(0) gives an empty request if
    // none was logged, so the comparison fails instead of reading past the list.
    QCOMPARE(m_session.requests().value(0).body.value("type"), QJsonValue("UNKNOWN"));
}

void tst_DevEditor::deleteUnlinksDevice()
{
    // Taken before the delete, because the last check reads the object after it has left its
    // subnet.
    DeviceObject *l_pDevice = device(1004);
    QSignalSpy l_changed(m_pEditor.get(), &DevEditor::DevChanged);
    m_pEditor->deleteDevice(l_pDevice);
    QTRY_COMPARE(l_changed.count(), 1);
    QCOMPARE(m_session.requestLines(), QStringList{"DELETE device/1004"});
    // Device 1004 was the only one in subnet 102, so the list ends up empty.
    QVERIFY(childIds(subnet(102), ObjectDevice).isEmpty());
    QCOMPARE(l_pDevice->GetValue("hostname"), QStringLiteral("eng-pc"));
}

void tst_DevEditor::refusedWriteLeavesStore_data()
{
    QTest::addColumn<DeviceWrite>("write");
    QTest::addColumn<QString>("line");
    // The device is looked up when the row runs, not when the table is built, because init()
    // prepares the store in between. A failed QVERIFY leaves only this function, before anything
    // is applied.
    QTest::newRow("update moving to another subnet") << DeviceWrite([](DevEditor &p_editor) {
        p_editor.fillEditor(device(1004), false);
        QVERIFY(EditorSession::choose(p_editor.findChild<QComboBox *>("comboBoxSubnet"), 101));
        p_editor.findChild<QLineEdit *>("lineEditAddress")->setText("192.168.10.44");
        p_editor.findChild<QLineEdit *>("lineEditName")->setText("never-stored");
        p_editor.applyClicked();
    }) << "PUT device/1004";
    QTest::newRow("delete") << DeviceWrite([](DevEditor &p_editor) {
        p_editor.deleteDevice(device(1004));
    }) << "DELETE device/1004";
}

// The backend refuses: device 1004 stays where and as it was.
void tst_DevEditor::refusedWriteLeavesStore()
{
    QFETCH(DeviceWrite, write);
    QFETCH(QString, line);
    // Set up before the write. The path names no method, so one line serves both the PUT and the
    // DELETE row.
    QVERIFY(m_session.backend().failNext("device/1004", 500));
    QSignalSpy l_changed(m_pEditor.get(), &DevEditor::DevChanged);
    QSignalSpy l_released(m_pEditor.get(), &DevEditor::deleteReplay);
    write(*m_pEditor);
    // DevChanged must not come, so it cannot be waited for. deleteReplay does come after a
    // refusal, and once it has, a count of zero for the other signal means something.
    QTRY_COMPARE(l_released.count(), 1);
    QCOMPARE(m_session.requests().value(0).sLine, line);
    QCOMPARE(m_session.requests().value(0).iStatus, 500);
    QCOMPARE(l_changed.count(), 0);
    // The store may change only after the backend agrees. Subnet, parent, name and address are all
    // compared with the fixture's values, so a partly applied update shows as well.
    QCOMPARE(childIds(subnet(102), ObjectDevice), QList<qint64>{1004});
    QVERIFY(!childIds(subnet(101), ObjectDevice).contains(1004));
    QCOMPARE(device(1004)->GetParentObject(), subnet(102));
    QCOMPARE(device(1004)->GetValue("hostname"), QStringLiteral("eng-pc"));
    QCOMPARE(device(1004)->GetValue("ipaddr"), QStringLiteral("192.168.20.5"));
}

void tst_DevEditor::subnetChooserRows()
{
    // With true the chooser lists the subnets of both plants, each group under a header row.
    m_pEditor->fillEditor(device(1007), true);
    auto *l_pModel = qobject_cast<QStandardItemModel *>(field<QComboBox>("comboBoxSubnet")->model());
    QStringList l_rows;
    for (int l_iRow = 0; l_iRow < l_pModel->rowCount(); ++l_iRow) {
        QStandardItem *l_pItem = l_pModel->item(l_iRow);
        // Headers carry "parent" in this role. They must be neither selectable nor enabled, or a
        // plant could be picked as a device's subnet.
        const bool l_boHeader = l_pItem->data(Qt::AccessibleDescriptionRole).toString() == "parent";
        // Text and id in one string, such as "PLANT-NORTH#1", so a single comparison covers
        // content and order.
        l_rows.append(l_pItem->text() + '#' + l_pItem->data(Qt::UserRole).toString());
        QCOMPARE(l_pItem->isSelectable(), !l_boHeader);
        QCOMPARE(l_pItem->isEnabled(), !l_boHeader);
        QCOMPARE(l_pItem->data(Qt::UserRole + 1).toBool(), l_boHeader);
    }
    QCOMPARE(l_rows, (QStringList{"PLANT-NORTH#1", "192.168.10.0/24 (North Plant Line 1)#101",
                                  "192.168.20.0/24 (North Plant Line 1)#102", "192.168.1.0/24 (North Plant Line 1)#103",
                                  "172.16.5.0/24 (Warehouse)#104", "PLANT-SOUTH#2",
                                  "192.168.30.0/24 (South Plant Cells)#105"}));
    // Headers count as rows: PLANT-NORTH is 0, its four subnets 1 to 4, PLANT-SOUTH 5, and so
    // subnet 105 is 6.
    QCOMPARE(field<QComboBox>("comboBoxSubnet")->currentIndex(), 6);
    // Only the current VPN's subnets without the flag: device 1007's is not there.
    m_pEditor->fillSubnetList(false);
    // Four rows match the four subnets of PLANT-NORTH; a header would make it five.
    QCOMPARE(field<QComboBox>("comboBoxSubnet")->count(), 4);
    QCOMPARE(field<QComboBox>("comboBoxSubnet")->currentIndex(), -1);
}

void tst_DevEditor::actionRowsOfDevice()
{
    m_pEditor->fillEditor(device(1001), false);
    QVERIFY(!actions()->isHidden());
    QCOMPARE(actions()->rowCount(), 2);
    QCOMPARE(actions()->horizontalHeaderItem(0)->text(), QStringLiteral("Action Name"));
    QCOMPARE(actions()->horizontalHeaderItem(3)->text(), QStringLiteral("Modify"));
    QCOMPARE(actionCell<QLineEdit>(0, 0)->text(), QStringLiteral("PLC web panel"));
    QCOMPARE(actionCell<QComboBox>(0, 1)->currentText(), QStringLiteral("BROWSER"));
    // The placeholders appear as stored, so that what is edited is the template and not a command
    // filled in for this device.
    QCOMPARE(actionCell<QLineEdit>(1, 2)->text(), QStringLiteral("${BIN} -ssh admin@${DEVADDR}"));
    // Rows start locked and open through the edit button of their strip.
    QVERIFY(!actionCell<QLineEdit>(0, 0)->isEnabled());
    QVERIFY(!actionCell<QComboBox>(0, 1)->isEnabled());
    QCOMPARE(actionCell<QLineEdit>(0, 2)->toolTip().split('\n').size(), 13);
    QCOMPARE(actionCell<QLineEdit>(0, 2)->toolTip().split('\n').at(3),
             QStringLiteral("http://targeturl: open \"targeturl\" using default browser application"));
    QCOMPARE(actionCell<QWidget>(0, 0)->property("qssClass").toString(), QStringLiteral("actTableElem"));

    // Actions without an id are not listed.
    ActionObject l_unsaved;
    l_unsaved.SetValue("name", "draft");
    // The draft is added to a copy, so device 1001 in the store does not gain a child that later
    // tests would see.
    DeviceObject l_copy;
    l_copy = *device(1001);
    l_copy.AddChild(&l_unsaved);
    m_pEditor->fillEditor(&l_copy, false);
    // The copy brings the two stored actions along, so two rows mean that just the draft was left
    // out.
    QCOMPARE(actions()->rowCount(), 2);
}

void tst_DevEditor::newActionIsPosted()
{
    m_pEditor->fillEditor(device(1001), false);
    auto *l_pAdd = field<QPushButton>("pushButtonAddAction");
    l_pAdd->click();
    // Stays disabled while the new row is open, so a second one cannot be started.
    QVERIFY(!l_pAdd->isEnabled());
    QCOMPARE(actions()->rowCount(), 3);
    QVERIFY(actionCell<QLineEdit>(2, 0)->isEnabled());
    // One row at a time: the others cannot be edited meanwhile.
    clickStrip(0, "pushButEdit");
    QVERIFY(!actionCell<QLineEdit>(0, 0)->isEnabled());

    // The name is still empty: this save must warn and send nothing, and the row stays open to be
    // filled in below.
    clickStrip(2, "pushButSave");
    QCOMPARE(m_boxes.calls().size(), 1);
    QCOMPARE(m_boxes.calls().first().sText, QStringLiteral("Please, insert a valid name for the action."));
    QCOMPARE(m_pEditor->pendingRequests(), 0);

    // The same name as an older action: the newest of that name is ours.
    actionCell<QLineEdit>(2, 0)->setText("PLC shell");
    actionCell<QComboBox>(2, 1)->setCurrentText("VNC");
    actionCell<QLineEdit>(2, 2)->setText("${BIN} ${DEVADDR}:5901");
    clickStrip(2, "pushButSave");
    waitIdle();
    const QList<EditorSession::Request> l_requests = m_session.requests();
    QCOMPARE(l_requests.size(), 1);
    QCOMPARE(l_requests.first().sLine, QStringLiteral("POST device/1001/action"));
    // The application goes out as an id, not as the text in the cell: "VNC" becomes "3".
    const QJsonObject l_expected{{"name", "PLC shell"}, {"app_id", "3"}, {"cmd", "${BIN} ${DEVADDR}:5901"}};
    QCOMPARE(l_requests.first().body, l_expected);

    const QList<qint64> l_ids = childIds(device(1001), ObjectAction);
    QCOMPARE(l_ids.size(), 3);
    BaseObject *l_pNew = DataManager::instance()->GetObject(ObjectAction, l_ids.last());
    // A higher id than 4 shows that the entry is a new action and not the older one of the same
    // name.
    QVERIFY(l_ids.last() > 4);
    QCOMPARE(l_pNew->GetValue("cmd"), QStringLiteral("${BIN} ${DEVADDR}:5901"));
    // Saving ends the edit: the row stays but is locked, and another action can be added.
    QCOMPARE(actions()->rowCount(), 3);
    QVERIFY(l_pAdd->isEnabled());
    QVERIFY(!actionCell<QLineEdit>(2, 0)->isEnabled());
}

void tst_DevEditor::changedActionIsPatched()
{
    m_pEditor->fillEditor(device(1001), false);
    clickStrip(0, "pushButEdit");
    QVERIFY(actionCell<QLineEdit>(0, 2)->isEnabled());
    // Editing an existing row blocks adding as well, so one row at most is open.
    QVERIFY(!field<QPushButton>("pushButtonAddAction")->isEnabled());
    actionCell<QLineEdit>(0, 2)->setText("http://${DEVADDR}:8443/");
    clickStrip(0, "pushButSave");
    waitIdle();
    const QList<EditorSession::Request> l_requests = m_session.requests();
    QCOMPARE(l_requests.size(), 1);
    QCOMPARE(l_requests.first().sLine, QStringLiteral("PATCH device/1001/action/1"));
    // The PATCH carries the complete action with its id, though the command alone was changed.
    const QJsonObject l_expected{
        {"id", "1"}, {"name", "PLC web panel"}, {"app_id", "2"}, {"cmd", "http://${DEVADDR}:8443/"}};
    QCOMPARE(l_requests.first().body, l_expected);
    // Both the store and the rebuilt cell must show the new command; either one alone could be
    // stale.
    QCOMPARE(DataManager::instance()->GetObject(ObjectAction, 1)->GetValue("cmd"),
             QStringLiteral("http://${DEVADDR}:8443/"));
    QCOMPARE(actionCell<QLineEdit>(0, 2)->text(), QStringLiteral("http://${DEVADDR}:8443/"));
}

void tst_DevEditor::deletedActionIsUnlinked()
{
    m_pEditor->fillEditor(device(1001), false);
    // Row 1 shows action 2, as rows count from 0.
    clickStrip(1, "pushButDel");
    waitIdle();
    QCOMPARE(m_session.requestLines(), QStringList{"DELETE device/1001/action/2"});
    QCOMPARE(childIds(device(1001), ObjectAction), QList<qint64>{1});
    QCOMPARE(actions()->rowCount(), 1);
}

void tst_DevEditor::failedActionRequestRebuildsTable()
{
    // The path includes the action's id, so it is the save of action 1 that gets refused.
    QVERIFY(m_session.backend().failNext("device/1001/action/1", 500));
    m_pEditor->fillEditor(device(1001), false);
    clickStrip(0, "pushButEdit");
    actionCell<QLineEdit>(0, 0)->setText("renamed");
    clickStrip(0, "pushButSave");
    waitIdle();
    QCOMPARE(m_session.requests().value(0).iStatus, 500);
    QCOMPARE(DataManager::instance()->GetObject(ObjectAction, 1)->GetValue("name"), QStringLiteral("PLC web panel"));
    // The table is filled from the store again, so the typed "renamed" is gone, the row is locked
    // and adding is possible. Otherwise the table would show a name the backend never accepted.
    QCOMPARE(actionCell<QLineEdit>(0, 0)->text(), QStringLiteral("PLC web panel"));
    QVERIFY(!actionCell<QLineEdit>(0, 0)->isEnabled());
    QVERIFY(field<QPushButton>("pushButtonAddAction")->isEnabled());
}

// Supplies main() with an application object, which the editor's widgets need before they can be
// created.
QTEST_MAIN(tst_DevEditor)
#include "tst_DevEditor.moc"
