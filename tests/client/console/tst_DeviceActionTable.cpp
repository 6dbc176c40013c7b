// The device editor's action table on its own: what a row's save and delete
// send, one row edited at a time, and a refused answer leaving the working
// copy and the store as they were. The editor test covers the same table
// against the backend.
#include "ActionObject.h"
#include "DataManager.h"
#include "DeviceActionTable.h"
#include "DeviceObject.h"
#include "RestMethod.h"
#include "ScriptedMessageBox.h"
#include "TestJson.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// Drives a DeviceActionTable on a real QTableWidget with no backend behind it. The send callback
// given to the table records each request as a Sent in m_sent, and the cases compare that list,
// the message box calls and the cells with what they expect. The applications, the device and its
// one action are made once and shared by all cases, while init builds the widgets and the table
// anew for each. A request gets an answer only when m_boRefuse is set, and then from inside the
// send call itself.
struct Sent
{
    int iMethod;
    QString sPath;
    QJsonObject body;
};

} // namespace

class tst_DeviceActionTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void saveSendsTheRow_data();
    void saveSendsTheRow();
    void deleteSendsTheStoredAction();
    void oneRowIsEditedAtATime();
    void refusedAnswersChangeNothing();

private:
    // Fits columns 0 (name) and 2 (command); column 1 holds a combo box, so the cast gives null
    // there. Callers use the result unchecked, so the row must exist.
    QLineEdit *line(int p_iRow, int p_iColumn) const
    {
        return qobject_cast<QLineEdit *>(m_pTable->cellWidget(p_iRow, p_iColumn));
    }
    // The result is compared by pointer, so an action replaced by an equal copy would show up as a
    // change too.
    QList<BaseObject *> actionsOfDevice() const
    {
        QList<BaseObject *> actions;
        m_pDevice->GetChildren(actions, ObjectAction, 2);
        return actions;
    }

    QTableWidget *m_pTable = nullptr;
    QPushButton *m_pAdd = nullptr;
    DeviceObject *m_pDevice = nullptr;
    ActionObject *m_pStored = nullptr;
    DeviceActionTable *m_pActions = nullptr;
    ScriptedMessageBox m_boxes;
    QVector<Sent> m_sent;
    // Answers every request at once with a refusal (no reply).
    bool m_boRefuse = false;
};

void tst_DeviceActionTable::initTestCase()
{
    BaseObject::InitIdKeys();
    // The action below has app_id 4 and so shows as "Shell". The save case picks "Browser", which
    // must come out as app_id 3.
    DataManager::instance()->LoadApplications(
        testJson(R"({"applications":[{"idapplication":3,"name":"Browser"},{"idapplication":4,"name":"Shell"}]})"));
    // The device and its action live as long as the store may name them.
    m_pDevice = new DeviceObject(testJson(R"({"iddevice":7,"hostname":"plc"})"), nullptr);
    m_pDevice->setParent(this);
    m_pStored = new ActionObject(testJson(R"({"id":5,"name":"panel","app_id":"4","cmd":"ssh ${DEVADDR}"})"), m_pDevice);
    m_pStored->setParent(this);
    m_pDevice->AddChild(m_pStored);
}

void tst_DeviceActionTable::init()
{
    m_pTable = new QTableWidget(0, 4);
    m_pAdd = new QPushButton();
    // The device outlives the case, and one row of saveSendsTheRow gives it an unusable id, so the
    // id is set back here.
    m_pDevice->SetValue("iddevice", "7");
    m_sent.clear();
    m_boxes.clear();
    m_boRefuse = false;
    m_pActions = new DeviceActionTable(
        m_pTable, m_pAdd, *m_pDevice,
        [this](int p_iMethod, const QString &p_sPath, const QByteArray *p_pBody,
               DeviceActionTable::ReplyHandler p_handler) {
            // The body is parsed back to an object, so key order and spacing don't matter in the
            // comparison. A request without a body is recorded with an empty object.
            m_sent.append({p_iMethod, p_sPath, p_pBody ? QJsonDocument::fromJson(*p_pBody).object() : QJsonObject()});
            if (m_boRefuse)
                p_handler(nullptr);
            // Refused requests return true as well; the null reply alone tells the table of the
            // refusal.
            return true;
        },
        [this]() { return &m_boxes; });
    m_pActions->setUp();
    m_pActions->fill();
}

void tst_DeviceActionTable::cleanup()
{
    // The table object was given both widgets, so it goes before them. They have no parent and
    // must be deleted by hand.
    delete m_pActions;
    delete m_pTable;
    delete m_pAdd;
}

void tst_DeviceActionTable::saveSendsTheRow_data()
{
    QTest::addColumn<bool>("storedRow");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("deviceId");
    // -1 stands for "no request expected"; path and body are then not looked at.
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("warnings");

    QTest::newRow("new row is posted to the device")
        << false << "web" << "7" << int(RestPost) << "device/7/action"
        << testJson(R"({"name":"web","app_id":"3","cmd":"http://x"})") << 0;
    QTest::newRow("stored row is patched under its id")
        << true << "panel 2" << "7" << int(RestPatch) << "device/7/action/5"
        << testJson(R"({"id":"5","name":"panel 2","app_id":"3","cmd":"http://x"})") << 0;
    QTest::newRow("row without a name warns and sends nothing")
        << false << "" << "7" << -1 << QString() << QJsonObject() << 1;
    // Pasted into the path, this id would give "device/7/../1/action". Nothing may be sent, and
    // unlike the missing name it brings no message box.
    QTest::newRow("device without a usable id sends nothing")
        << false << "web" << "7/../1" << -1 << QString() << QJsonObject() << 0;
}

void tst_DeviceActionTable::saveSendsTheRow()
{
    QFETCH(bool, storedRow);
    QFETCH(QString, name);
    QFETCH(QString, deviceId);
    QFETCH(int, method);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(int, warnings);

    m_pDevice->SetValue("iddevice", deviceId);
    // The stored action is row 0 and a new row is appended as row 1, so the table has row + 1 rows
    // either way.
    int row = 0;
    if (storedRow) {
        m_pActions->editClicked(row);
    } else {
        m_pAdd->click();
        row = 1;
    }
    QCOMPARE(m_pTable->rowCount(), row + 1);
    line(row, 0)->setText(name);
    qobject_cast<QComboBox *>(m_pTable->cellWidget(row, 1))->setCurrentText("Browser");
    line(row, 2)->setText("http://x");
    m_pActions->saveClicked(row);

    // Checked before the early return, because the box count is what tells the two rows that send
    // nothing apart.
    QCOMPARE(m_boxes.calls().size(), warnings);
    if (method < 0) {
        QVERIFY(m_sent.isEmpty());
        return;
    }
    QCOMPARE(m_sent.size(), 1);
    QCOMPARE(m_sent.first().iMethod, method);
    QCOMPARE(m_sent.first().sPath, path);
    QCOMPARE(m_sent.first().body, body);
}

void tst_DeviceActionTable::deleteSendsTheStoredAction()
{
    m_pActions->deleteClicked(0);
    m_pAdd->click();
    // A row not yet saved has nothing to delete.
    m_pActions->deleteClicked(1);
    // One request for two delete calls: the second one sent nothing.
    QCOMPARE(m_sent.size(), 1);
    QCOMPARE(m_sent.first().iMethod, int(RestDelete));
    QCOMPARE(m_sent.first().sPath, QStringLiteral("device/7/action/5"));
}

void tst_DeviceActionTable::oneRowIsEditedAtATime()
{
    QCOMPARE(m_pTable->rowCount(), 1);
    QCOMPARE(line(0, 0)->text(), QStringLiteral("panel"));
    QCOMPARE(qobject_cast<QComboBox *>(m_pTable->cellWidget(0, 1))->currentText(), QStringLiteral("Shell"));
    QVERIFY(!line(0, 0)->isEnabled());

    m_pAdd->click();
    QVERIFY(!m_pAdd->isEnabled());
    QVERIFY(line(1, 0)->isEnabled());
    // While the new row is open the stored one stays shut.
    m_pActions->editClicked(0);
    QVERIFY(!line(0, 0)->isEnabled());

    m_pActions->cancelClicked(1);
    // Cancelling a row that was never saved removes it, from two rows back to one, and frees the
    // table for the next edit.
    QCOMPARE(m_pTable->rowCount(), 1);
    QVERIFY(m_pAdd->isEnabled());
    m_pActions->editClicked(0);
    QVERIFY(line(0, 0)->isEnabled());
    QVERIFY(!m_pAdd->isEnabled());
}

void tst_DeviceActionTable::refusedAnswersChangeNothing()
{
    // Each refusal arrives before the click handler returns, so every step below works on rows
    // already rebuilt. That is why row 0 can be opened right after the failed save of row 1.
    m_boRefuse = true;
    m_pAdd->click();
    line(1, 0)->setText("web");
    m_pActions->saveClicked(1);
    m_pActions->editClicked(0);
    line(0, 0)->setText("renamed");
    m_pActions->saveClicked(0);
    m_pActions->deleteClicked(0);

    // One post, one patch and one delete: a refusal does not keep the next request from going out.
    QCOMPARE(m_sent.size(), 3);
    // Every answer rebuilt the rows from the working copy.
    QCOMPARE(m_pTable->rowCount(), 1);
    QCOMPARE(line(0, 0)->text(), QStringLiteral("panel"));
    QVERIFY(m_pAdd->isEnabled());
    QCOMPARE(actionsOfDevice(), QList<BaseObject *>{m_pStored});
    // The object itself is checked besides the cell, since "renamed" could have been written to it
    // before the answer came.
    QCOMPARE(m_pStored->GetValue("name"), QStringLiteral("panel"));
}

QTEST_MAIN(tst_DeviceActionTable)
#include "tst_DeviceActionTable.moc"
