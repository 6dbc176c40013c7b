// The user editor against the backend fixture: create, change and password
// reset with what they send, the checks that send nothing, and the store
// afterwards.
#include "EditorSession.h"
#include "ScriptedMessageBox.h"
#include "UserEditor.h"

#include "ActionWidget.h"
#include "DataManager.h"
#include "PermissionObject.h"
#include "UserObject.h"
#include "VpnObject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Drives one UserEditor per test through its child widgets, which are looked up by object name,
// and judges it in up to three places: the requests the backend recorded, the objects in the
// DataManager store and the editor's own widgets. Qt Test calls init before and cleanup after each
// test function and each data row, so a test begins by filling the editor. Replies arrive through
// the event loop, so tests that send wait on a signal spy before they read the log or the store.
// Questions and warnings go to the scripted box, whose answers are set before the click.
class tst_UserEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newUserIsCreatedInCurrentVpn();
    void updateSendsOnlyTheUserFields();
    void invalidInputSendsNothing_data();
    void invalidInputSendsNothing();
    void passwordResetAsksFirst();
    void failedCreateLeavesStore();
    void rulesTableRows();
    void ruleEditSaveAndCancel();
    void ruleOfUnknownLevel();

private:
    template <class T>
    T *field(const char *p_pName) const
    {
        // The name has to be the widget's exact object name and T its class, because callers use
        // the result without a null check.
        return m_pEditor->findChild<T *>(QString::fromLatin1(p_pName));
    }
    static UserObject *user(qint64 p_iId);
    QTableWidget *rules() const { return field<QTableWidget>("tableWidgetRules"); }
    QString cell(int p_iRow, int p_iColumn) const;
    QComboBox *chooser(int p_iRow, int p_iColumn) const;
    void clickStrip(int p_iRow, const char *p_pButton);
    static QList<qint64> vpnUserIds(qint64 p_iVpnId);

    // Started once in initTestCase and shared by all tests; prepare and finish frame each test
    // around it.
    EditorSession m_session;
    std::unique_ptr<UserEditor> m_pEditor;
    ScriptedMessageBox m_boxes;
};

void tst_UserEditor::initTestCase()
{
    // When this fails, Qt Test runs none of the test functions, so they can rely on a started
    // session.
    QVERIFY(m_session.start());
}

void tst_UserEditor::init()
{
    QVERIFY(m_session.prepare(m_pEditor, m_boxes));
}

void tst_UserEditor::cleanup()
{
    QVERIFY(EditorSession::finish(m_pEditor));
}

UserObject *tst_UserEditor::user(qint64 p_iId)
{
    // The cast is unchecked and rests on asking for ObjectUser. A null result stays null through
    // it, which is how newUserIsCreatedInCurrentVpn can test for a missing user.
    return static_cast<UserObject *>(DataManager::instance()->GetObject(ObjectUser, p_iId));
}

QList<qint64> tst_UserEditor::vpnUserIds(qint64 p_iVpnId)
{
    QList<UserObject *> l_users;
    // The id must belong to a VPN in the store, since the looked-up entry is used at once.
    DataManager::instance()->GetVpns().value(p_iVpnId)->GetUsers(l_users);
    // Ids keep the order GetUsers gives. The create test takes the last one as the new user, and
    // the failed create compares the exact sequence.
    QList<qint64> l_ids;
    for (UserObject *l_pUser : l_users)
        l_ids.append(l_pUser->GetId());
    return l_ids;
}

void tst_UserEditor::newUserIsCreatedInCurrentVpn()
{
    // Filling with an existing user first gives the null fill something to undo: a read-only
    // address, a company text and a visible reset button. On an untouched editor the checks below
    // would prove little.
    m_pEditor->fillEditor(user(22));
    m_pEditor->fillEditor(nullptr);
    QVERIFY(!field<QLineEdit>("lineEditMail")->isReadOnly());
    QCOMPARE(field<QLineEdit>("lineEditMail")->text(), QString());
    QCOMPARE(field<QLineEdit>("lineEditCompany")->text(), QString());
    QVERIFY(field<QCheckBox>("checkBoxEnabled")->isChecked());
    // isHidden reads the button's own flag, so the check holds whether or not the editor window is
    // on screen.
    QVERIFY(field<QPushButton>("pushButResetPwd")->isHidden());

    field<QLineEdit>("lineEditMail")->setText("Nina.Tech@Kervale.test");
    field<QLineEdit>("lineEditCompany")->setText("Kervale Service");
    // The spy has to exist before the click, or a signal sent early would be missed.
    QSignalSpy l_changed(m_pEditor.get(), &UserEditor::UserChanged);
    field<QPushButton>("pushButtonApply")->click();
    QTRY_COMPARE(l_changed.count(), 1);

    const QList<EditorSession::Request> l_requests = m_session.requests();
    QCOMPARE(l_requests.size(), 1);
    QCOMPARE(l_requests.first().sLine, QStringLiteral("POST user"));
    // The whole body is compared, so an extra or missing key fails as well. Numbers and flags
    // travel as strings: "1", not 1.
    const QJsonObject l_expected{
        {"vpnid", "1"}, {"email", "Nina.Tech@Kervale.test"}, {"company", "Kervale Service"}, {"enabled", "1"}};
    QCOMPARE(l_requests.first().body, l_expected);

    const QList<qint64> l_ids = vpnUserIds(1);
    // VPN 1 starts with the users 21, 22 and 23, so one successful create makes four.
    QCOMPARE(l_ids.size(), 4);
    UserObject *l_pNew = user(l_ids.last());
    QVERIFY(l_pNew);
    QCOMPARE(l_pNew->GetValue("username"), QStringLiteral("Nina.Tech@Kervale.test"));
    QCOMPARE(l_pNew->GetValue("status"), QStringLiteral("DISCONNECTED"));
    QCOMPARE(l_pNew->GetValue("enabled"), QStringLiteral("1"));
    UserVpnStatus l_record;
    // Only the presence of a record for VPN 1 is checked here, not what it holds.
    QVERIFY(l_pNew->GetVpnStatus(1, l_record));
    QList<UserObject *> l_orgUsers;
    DataManager::instance()->GetOrgUsers(l_orgUsers);
    QVERIFY(l_orgUsers.contains(l_pNew));
}

void tst_UserEditor::updateSendsOnlyTheUserFields()
{
    m_pEditor->fillEditor(user(22));
    QVERIFY(field<QLineEdit>("lineEditMail")->isReadOnly());
    QVERIFY(!field<QPushButton>("pushButResetPwd")->isHidden());
    QCOMPARE(field<QLineEdit>("lineEditCompany")->text(), QStringLiteral("Kervale Automation"));
    field<QLineEdit>("lineEditCompany")->setText("Kervale Field Service");
    field<QCheckBox>("checkBoxEnabled")->setChecked(false);
    QSignalSpy l_changed(m_pEditor.get(), &UserEditor::UserChanged);
    field<QPushButton>("pushButtonApply")->click();
    QTRY_COMPARE(l_changed.count(), 1);

    const QList<EditorSession::Request> l_requests = m_session.requests();
    QCOMPARE(l_requests.size(), 1);
    // The store id and the id in the path differ: user 22 of the store is updated as user/2.
    QCOMPARE(l_requests.first().sLine, QStringLiteral("PUT user/2"));
    // Unlike a create, an update carries no vpnid. The address goes along although its field is
    // read-only.
    const QJsonObject l_expected{
        {"email", "paolo.user@kervale.test"}, {"company", "Kervale Field Service"}, {"enabled", "0"}};
    QCOMPARE(l_requests.first().body, l_expected);
    QCOMPARE(user(22)->GetValue("company"), QStringLiteral("Kervale Field Service"));
    QCOMPARE(user(22)->GetValue("enabled"), QStringLiteral("0"));
}

void tst_UserEditor::invalidInputSendsNothing_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("text");
    const QString l_sMail = "Please, enter a valid e-mail address.";
    // Each row breaks one field and leaves the other valid, so the warning can only come from the
    // field under test. The ending .abcde is refused for its five letters, while the four of .test
    // pass in the other tests.
    QTest::newRow("five-letter tld") << "a@kervale.abcde" << "Kervale" << l_sMail;
    QTest::newRow("domain without dot") << "a@kervale" << "Kervale" << l_sMail;
    QTest::newRow("empty e-mail") << "" << "Kervale" << l_sMail;
    QTest::newRow("empty company") << "a.b@kervale.test" << "" << "Please, enter a valid company name.";
}

void tst_UserEditor::invalidInputSendsNothing()
{
    QFETCH(QString, email);
    QFETCH(QString, company);
    m_pEditor->fillEditor(nullptr);
    field<QLineEdit>("lineEditMail")->setText(email);
    field<QLineEdit>("lineEditCompany")->setText(company);
    // The slot is called directly and nothing is waited for: the warning must already be recorded
    // when it returns.
    m_pEditor->applyClicked();
    QCOMPARE(m_boxes.calls().size(), 1);
    QCOMPARE(m_boxes.calls().first().kind, IMessageBox::Kind::Warning);
    QCOMPARE(m_boxes.calls().first().sTitle, QStringLiteral("Warning"));
    // QTEST compares with the "text" column of the current data row, which is why that column is
    // not fetched above.
    QTEST(m_boxes.calls().first().sText, "text");
    // Both checks are needed, because a request that has started but not reached the backend would
    // be missing from its log.
    QCOMPARE(m_pEditor->pendingRequests(), 0);
    QVERIFY(m_session.requestLines().isEmpty());
}

void tst_UserEditor::passwordResetAsksFirst()
{
    m_pEditor->fillEditor(user(22));
    QSignalSpy l_changed(m_pEditor.get(), &UserEditor::UserChanged);
    m_boxes.answer(QMessageBox::No);
    field<QPushButton>("pushButResetPwd")->click();
    QCOMPARE(m_boxes.calls().size(), 1);
    QCOMPARE(m_boxes.calls().first().kind, IMessageBox::Kind::Question);
    QCOMPARE(m_boxes.calls().first().sTitle, QStringLiteral("Confirm"));
    QCOMPARE(m_boxes.calls().first().sText, QStringLiteral("Reset password?"));
    QCOMPARE(m_pEditor->pendingRequests(), 0);

    m_boxes.answer(QMessageBox::Yes);
    field<QPushButton>("pushButResetPwd")->click();
    QTRY_COMPARE(l_changed.count(), 1);
    // A single line also proves that the click answered with No sent nothing, even late.
    QCOMPARE(m_session.requestLines(), QStringList{"POST user/2/resetpwd"});
    // Three calls so far: the question answered No, the question answered Yes and the information
    // box after the reply.
    QCOMPARE(m_boxes.calls().size(), 3);
    QCOMPARE(m_boxes.calls().last().kind, IMessageBox::Kind::Information);
    QCOMPARE(m_boxes.calls().last().sTitle, QStringLiteral("Info"));
    QCOMPARE(m_boxes.calls().last().sText, QStringLiteral("User password reset"));

    // An account without a user id is asked about, and nothing goes out.
    UserObject l_noUserId;
    l_noUserId.SetValue("idacc", "77");
    l_noUserId.SetValue("email", "x@kervale.test");
    m_pEditor->fillEditor(&l_noUserId);
    m_boxes.answer(QMessageBox::Yes);
    m_pEditor->resetPwdClicked();
    // The count goes from three to four, so the question is the only box and no success message
    // follows it.
    QCOMPARE(m_boxes.calls().size(), 4);
    QCOMPARE(m_pEditor->pendingRequests(), 0);
    QCOMPARE(m_session.requestLines().size(), 1);
}

void tst_UserEditor::failedCreateLeavesStore()
{
    // Has to be armed before the apply, as it makes the next POST to user fail with HTTP status
    // 500.
    QVERIFY(m_session.backend().failNext("user", 500, 0, "POST"));
    m_pEditor->fillEditor(nullptr);
    field<QLineEdit>("lineEditMail")->setText("late.user@kervale.test");
    field<QLineEdit>("lineEditCompany")->setText("Kervale");
    QSignalSpy l_changed(m_pEditor.get(), &UserEditor::UserChanged);
    QSignalSpy l_released(m_pEditor.get(), &UserEditor::deleteReplay);
    m_pEditor->applyClicked();
    // UserChanged is not expected on a failure, so deleteReplay marks the end of the request.
    // Checking for zero changes any earlier would pass before the reply was in.
    QTRY_COMPARE(l_released.count(), 1);
    QCOMPARE(l_changed.count(), 0);
    // The parentheses keep the commas of the braced list from splitting the macro's arguments.
    QCOMPARE(vpnUserIds(1), (QList<qint64>{21, 22, 23}));
    QCOMPARE(field<QLineEdit>("lineEditMail")->text(), QStringLiteral("late.user@kervale.test"));
}

QString tst_UserEditor::cell(int p_iRow, int p_iColumn) const
{
    // A cell shows its text through a label widget or a plain table item, and the label wins. A
    // cell with neither reads as an empty string, as does one holding a chooser without an item
    // behind it.
    if (auto *l_pLabel = qobject_cast<QLabel *>(rules()->cellWidget(p_iRow, p_iColumn)))
        return l_pLabel->text();
    QTableWidgetItem *l_pItem = rules()->item(p_iRow, p_iColumn);
    return l_pItem ? l_pItem->text() : QString();
}

QComboBox *tst_UserEditor::chooser(int p_iRow, int p_iColumn) const
{
    // Null when the cell holds no combo box, so a non-null result also tells that the row is being
    // edited.
    return qobject_cast<QComboBox *>(rules()->cellWidget(p_iRow, p_iColumn));
}

void tst_UserEditor::clickStrip(int p_iRow, const char *p_pButton)
{
    auto *l_pStrip = qobject_cast<ActionWidget *>(rules()->cellWidget(p_iRow, 4));
    QVERIFY(l_pStrip);
    auto *l_pButton = l_pStrip->findChild<QPushButton *>(QString::fromLatin1(p_pButton));
    // click() works on a hidden button too, so visibility is checked first. A failed QVERIFY
    // returns only from this helper; the calling test is marked failed but goes on.
    QVERIFY(l_pButton && !l_pButton->isHidden());
    l_pButton->click();
}

void tst_UserEditor::rulesTableRows()
{
    // The rules are never sent, so nothing shows their table.
    QVERIFY(rules()->isHidden());
    QVERIFY(field<QPushButton>("pushButAddRule")->isHidden());
    QCOMPARE(rules()->columnCount(), 5);
    QCOMPARE(rules()->horizontalHeaderItem(4)->text(), QStringLiteral("ACTIONS"));

    m_pEditor->fillEditor(user(22));
    QCOMPARE(rules()->rowCount(), 3);
    // Columns 0 to 3 are row number, level, subject and policy. After a fill the subject is the
    // bare id, as 11 for the gateway, and a DEFAULT rule shows the word default.
    const QStringList l_expected{"0|DEFAULT|default|DROP", "1|GATEWAY|11|ACCEPT", "2|DEVICE|1001|ACCEPT"};
    for (int l_iRow = 0; l_iRow < 3; ++l_iRow) {
        QCOMPARE(QStringList({cell(l_iRow, 0), cell(l_iRow, 1), cell(l_iRow, 2), cell(l_iRow, 3)}).join('|'),
                 l_expected.at(l_iRow));
    }
    QCOMPARE(DataManager::instance()->GetObject(ObjectPermission, 4)->GetValue("row_id"), QStringLiteral("2"));

    // A strip keeps reporting the row it was made for.
    m_pEditor->deleteRule(0);
    QCOMPARE(rules()->rowCount(), 2);
    auto *l_pStrip = qobject_cast<ActionWidget *>(rules()->cellWidget(0, 4));
    QSignalSpy l_edit(l_pStrip, &ActionWidget::sigEditClicked);
    clickStrip(0, "pushButEdit");
    // Deleting row 0 moves the gateway rule from row 1 to row 0, but its strip still reports 1.
    QCOMPARE(l_edit.value(0).value(0).toInt(), 1);

    m_pEditor->fillEditor(nullptr);
    // Filling for a new user replaces the two rows left over with a single DEFAULT rule.
    QCOMPARE(rules()->rowCount(), 1);
    QCOMPARE(QStringList({cell(0, 1), cell(0, 2), cell(0, 3)}).join('|'), QStringLiteral("DEFAULT|default|DROP"));
}

void tst_UserEditor::ruleEditSaveAndCancel()
{
    m_pEditor->fillEditor(user(22));
    auto *l_pAdd = field<QPushButton>("pushButAddRule");
    // Permissions 2, 3 and 4 of the store stand in rows 0, 1 and 2. Keeping this pointer across
    // the save shows that the stored object itself is changed.
    BaseObject *l_pGatewayRule = DataManager::instance()->GetObject(ObjectPermission, 3);

    clickStrip(1, "pushButEdit");
    QVERIFY(!l_pAdd->isEnabled());
    QCOMPARE(chooser(1, 1)->currentText(), QStringLiteral("GATEWAY"));
    QCOMPARE(chooser(1, 2)->count(), 2);
    QCOMPARE(chooser(1, 2)->itemText(0), QStringLiteral("North Plant Line 1"));
    QCOMPARE(chooser(1, 3)->currentText(), QStringLiteral("ACCEPT"));
    // The level has to be chosen before the subject, because changing it refills the subject
    // chooser: two gateways give way to four subnets.
    chooser(1, 1)->setCurrentText("SUBNET");
    QCOMPARE(chooser(1, 2)->count(), 4);
    chooser(1, 2)->setCurrentIndex(3);
    chooser(1, 3)->setCurrentText("DROP");
    clickStrip(1, "pushButSave");
    QVERIFY(l_pAdd->isEnabled());
    QCOMPARE(l_pGatewayRule->GetValue("level"), QStringLiteral("SUBNET"));
    // The rule stores the id of the fourth subnet, 104, while the table shows that subnet's
    // address.
    QCOMPARE(l_pGatewayRule->GetValue("subject"), QStringLiteral("104"));
    QCOMPARE(l_pGatewayRule->GetValue("policy"), QStringLiteral("DROP"));
    QCOMPARE(QStringList({cell(1, 1), cell(1, 2), cell(1, 3)}).join('|'),
             QStringLiteral("SUBNET|172.16.5.0/24|DROP"));

    // Cancelling names a device subject again and leaves others blank.
    clickStrip(2, "pushButEdit");
    clickStrip(2, "pushButCancel");
    QCOMPARE(cell(2, 2), QStringLiteral("Line 1 PLC"));
    clickStrip(1, "pushButEdit");
    clickStrip(1, "pushButCancel");
    // Only the display goes blank; the stored subject is still 104, as the next check shows.
    QCOMPARE(cell(1, 2), QString());
    QCOMPARE(l_pGatewayRule->GetValue("subject"), QStringLiteral("104"));

    // A saved DEFAULT rule has no subject.
    clickStrip(0, "pushButEdit");
    QVERIFY(!chooser(0, 2)->isEnabled());
    clickStrip(0, "pushButSave");
    QCOMPARE(DataManager::instance()->GetObject(ObjectPermission, 2)->GetValue("subject"), QString());

    m_pEditor->addRuleClicked();
    QCOMPARE(rules()->rowCount(), 4);
    // An added rule is open for editing at once, so its level cell already holds a chooser.
    QVERIFY(chooser(3, 1));
    QList<BaseObject *> l_rules;
    // The cast is needed because workingCopy() hands out a const reference. The new rule hangs
    // under the editor's copy of the user, as its parent shows.
    const_cast<UserObject &>(m_pEditor->workingCopy()).GetChildren(l_rules, ObjectPermission, 1);
    QCOMPARE(l_rules.size(), 1);
    QCOMPARE(l_rules.first()->GetParentObject(), &m_pEditor->workingCopy());
}

void tst_UserEditor::ruleOfUnknownLevel()
{
    UserObject l_user;
    l_user.SetValue("idacc", "88");
    PermissionObject l_rule;
    l_rule.SetValue("level", "SITE");
    l_rule.SetValue("subject", "3");
    l_rule.SetValue("policy", "MAYBE");
    l_user.AddChild(&l_rule);
    m_pEditor->fillEditor(&l_user);
    // A policy outside the known ones, here MAYBE, is displayed as UNKNOWN, yet the chooser below
    // opens on DROP.
    QCOMPARE(cell(0, 3), QStringLiteral("UNKNOWN"));
    clickStrip(0, "pushButEdit");
    // An unknown level falls back to the first entry, and the subject chooser is then empty and
    // disabled.
    QCOMPARE(chooser(0, 1)->currentIndex(), 0);
    QVERIFY(!chooser(0, 2)->isEnabled());
    QCOMPARE(chooser(0, 2)->count(), 0);
    QCOMPARE(chooser(0, 3)->currentText(), QStringLiteral("DROP"));
}

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_UserEditor)
#include "tst_UserEditor.moc"
