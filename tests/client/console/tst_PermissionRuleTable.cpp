// The user editor's rules table on its own: the subject chooser following
// the level, a row's save and cancel, and added and deleted rows. The
// editor test covers the same table inside the editor.
#include "DataManager.h"
#include "PermissionObject.h"
#include "PermissionRuleTable.h"
#include "UserObject.h"
#include "VpnObject.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

// Drives a PermissionRuleTable on a real QTableWidget, with one VPN loaded into the store to
// supply the subjects. Each case starts with a fresh user holding one rule, ACCEPT for gateway 2,
// shown as row 0. The cases open a row, set its choosers as a user would, then save, cancel or
// delete it, and check both the cells and the rule object behind them. Rows are plain cells until
// opened, so the presence of a chooser tells whether a row is being edited.
class tst_PermissionRuleTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void subjectChooserFollowsLevel_data();
    void subjectChooserFollowsLevel();
    void saveAndCancelOfARow();
    void addedAndDeletedRows();

private:
    // Null when the cell holds no combo box, which is how a case sees that a row is closed.
    // Columns 1, 2 and 3 are level, subject and policy.
    QComboBox *chooser(int p_iRow, int p_iColumn) const
    {
        return qobject_cast<QComboBox *>(m_pTable->cellWidget(p_iRow, p_iColumn));
    }
    QString cellText(int p_iRow, int p_iColumn) const
    {
        return m_pTable->item(p_iRow, p_iColumn) ? m_pTable->item(p_iRow, p_iColumn)->text() : QString();
    }
    // Opens row 0 and sets its three choosers.
    void editRow(const QString &p_sLevel, const QString &p_sSubject, const QString &p_sPolicy);

    QTableWidget *m_pTable = nullptr;
    QPushButton *m_pAdd = nullptr;
    UserObject *m_pUser = nullptr;
    PermissionObject *m_pRule = nullptr;
    PermissionRuleTable *m_pRules = nullptr;
};

void tst_PermissionRuleTable::initTestCase()
{
    PermissionObject::InitLevelMaps();
    // Gateway gw-a (2) has subnet 3 with device 4, while gw-b (6) has subnet 5 without a device.
    // The expected subject lists follow from this tree.
    QVERIFY(DataManager::instance()->LoadVpnData(QByteArrayLiteral(R"({"data":[{"idvpn":1,"org_id":1,"name":"v",
        "gw":{"data":[
            {"idacc":2,"description":"gw-a","subnet":{"idsubnet":3,"cidr":"10.0.0.0/24",
                "device":{"data":[{"iddevice":4,"description":"dev-a"}]}}},
            {"idacc":6,"description":"gw-b","subnet":{"idsubnet":5,"cidr":"10.0.1.0/24"}}]}}]})")));
}

void tst_PermissionRuleTable::init()
{
    m_pTable = new QTableWidget();
    m_pAdd = new QPushButton();
    m_pUser = new UserObject();
    m_pRule = new PermissionObject();
    m_pRule->SetValue("level", "GATEWAY");
    // A subject is kept as the id in text form, here that of gw-a, not as the name shown.
    m_pRule->SetValue("subject", "2");
    m_pRule->SetValue("policy", "ACCEPT");
    m_pUser->AddChild(m_pRule);
    m_pRules = new PermissionRuleTable(m_pTable, m_pAdd, *m_pUser);
    m_pRules->setUp();
    m_pRules->loadSubjects(DataManager::instance()->GetVpns().value(1));
    m_pRules->fill();
}

void tst_PermissionRuleTable::cleanup()
{
    // The table object was given the two widgets and a reference to the user, so it goes before
    // them.
    delete m_pRules;
    delete m_pTable;
    delete m_pAdd;
    delete m_pRule;
    delete m_pUser;
}

void tst_PermissionRuleTable::editRow(const QString &p_sLevel, const QString &p_sSubject, const QString &p_sPolicy)
{
    m_pRules->editRow(0);
    // A failure here only leaves this helper; the calling case runs on.
    QVERIFY(chooser(0, 1) && chooser(0, 2) && chooser(0, 3));
    // The level must be set first: it decides what the subject chooser offers, so a subject picked
    // earlier would not hold.
    chooser(0, 1)->setCurrentIndex(chooser(0, 1)->findText(p_sLevel));
    // findText gives -1 for a text not in the list, and index -1 leaves the chooser with nothing
    // selected.
    chooser(0, 2)->setCurrentIndex(chooser(0, 2)->findText(p_sSubject));
    chooser(0, 3)->setCurrentIndex(chooser(0, 3)->findText(p_sPolicy));
}

void tst_PermissionRuleTable::subjectChooserFollowsLevel_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QStringList>("subjects");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("DEFAULT has no subject to choose") << "DEFAULT" << QStringList() << false;
    QTest::newRow("GATEWAY offers the VPN's gateways") << "GATEWAY" << QStringList{"gw-a", "gw-b"} << true;
    QTest::newRow("SUBNET offers their subnets") << "SUBNET" << QStringList{"10.0.0.0/24", "10.0.1.0/24"} << true;
    // Only one name for two subnets, because the subnet of gw-b has no device.
    QTest::newRow("DEVICE offers the subnets' devices") << "DEVICE" << QStringList{"dev-a"} << true;
    QTest::newRow("no level offers nothing") << "" << QStringList() << false;
}

void tst_PermissionRuleTable::subjectChooserFollowsLevel()
{
    QFETCH(QString, level);
    QFETCH(QStringList, subjects);
    QFETCH(bool, enabled);

    // From another level, so the chooser changes in every row.
    m_pRule->SetValue("level", level == QLatin1String("SUBNET") ? "DEVICE" : "SUBNET");
    // The rule was changed directly, without the table knowing, so the rows are rebuilt to start
    // from its new level.
    m_pRules->clear(false);
    m_pRules->fill();
    editRow(level, QString(), "ACCEPT");
    QComboBox *subject = chooser(0, 2);
    QStringList texts;
    for (int i = 0; i < subject->count(); ++i)
        texts << subject->itemText(i);
    // Compares the order as well as the names.
    QCOMPARE(texts, subjects);
    QCOMPARE(subject->isEnabled(), enabled);
}

void tst_PermissionRuleTable::saveAndCancelOfARow()
{
    QCOMPARE(m_pTable->rowCount(), 1);
    QCOMPARE(cellText(0, 1), QStringLiteral("GATEWAY"));

    editRow("DEVICE", "dev-a", "DROP");
    QVERIFY(!m_pAdd->isEnabled());
    m_pRules->saveRow(0);
    QCOMPARE(m_pRule->GetValue("level"), QStringLiteral("DEVICE"));
    // The chooser showed "dev-a", but the rule gets that device's id.
    QCOMPARE(m_pRule->GetValue("subject"), QStringLiteral("4"));
    QCOMPARE(m_pRule->GetValue("policy"), QStringLiteral("DROP"));
    QCOMPARE(cellText(0, 1), QStringLiteral("DEVICE"));
    QCOMPARE(cellText(0, 2), QStringLiteral("dev-a"));
    // The policy of a closed row sits in a label widget rather than a table item, so cellText
    // can't read it.
    QCOMPARE(qobject_cast<QLabel *>(m_pTable->cellWidget(0, 3))->text(), QStringLiteral("DROP"));
    QVERIFY(m_pAdd->isEnabled());

    // Cancel keeps the rule and names its device again.
    editRow("GATEWAY", "gw-b", "ACCEPT");
    // The choosers hold GATEWAY, gw-b and ACCEPT at this point; none of it may reach the rule,
    // which keeps the values saved above.
    m_pRules->cancelRow(0);
    QCOMPARE(m_pRule->GetValue("level"), QStringLiteral("DEVICE"));
    QCOMPARE(m_pRule->GetValue("subject"), QStringLiteral("4"));
    QCOMPARE(m_pRule->GetValue("policy"), QStringLiteral("DROP"));
    QCOMPARE(cellText(0, 1), QStringLiteral("DEVICE"));
    QCOMPARE(cellText(0, 2), QStringLiteral("dev-a"));
    QVERIFY(!chooser(0, 1));
    QVERIFY(m_pAdd->isEnabled());
}

void tst_PermissionRuleTable::addedAndDeletedRows()
{
    m_pRules->addRule();
    QCOMPARE(m_pTable->rowCount(), 2);
    // A new row opens for editing at once, and its rule is among the user's children before any
    // save.
    QVERIFY(chooser(1, 1));
    QList<BaseObject *> rules;
    m_pUser->GetChildren(rules, ObjectPermission, 2);
    QCOMPARE(rules.size(), 2);
    // The QPointer turns null when the rule is destroyed, so the end of the case can watch for
    // that without touching a dead object.
    QPointer<BaseObject> added = rules.last();

    // A row number past the end is ignored.
    m_pRules->deleteRow(7);
    QCOMPARE(m_pTable->rowCount(), 2);
    m_pRules->deleteRow(1);
    QCOMPARE(m_pTable->rowCount(), 1);
    QCOMPARE(cellText(0, 1), QStringLiteral("GATEWAY"));

    // The rule the table made goes with the next edit.
    m_pRules->releaseOwnRules();
    // Keeps the event loop running while it waits, so a deletion put off until control returns to
    // the loop passes as well.
    QTRY_VERIFY(added.isNull());
}

QTEST_MAIN(tst_PermissionRuleTable)
#include "tst_PermissionRuleTable.moc"
