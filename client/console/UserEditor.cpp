/*
 * Edits one user in a working copy and sends it to the backend, changing the store only when a
 * successful answer arrives. fillEditor loads the copy and the form, applyClicked puts the form
 * back into the copy, checks it and sends it as a creation or an update, and the matching handler
 * brings the store up to date and emits UserChanged. Whether the copy has an "idacc" value decides
 * between new and existing user. The rule table works on the same copy by reference.
 */
#include "UserEditor.h"
#include "ui_UserEditor.h"

#include "DataManager.h"
#include "EditorStyle.h"
#include "EditorValidators.h"
#include "IMessageBox.h"
#include "JsonText.h"
#include "PermissionObject.h"
#include "PermissionRuleTable.h"
#include "RestApiReply.h"
#include "RestMethod.h"
#include "RestPath.h"
#include "VpnObject.h"

#include <QComboBox>
#include <QJsonObject>
#include <QMutexLocker>

namespace {

// "idacc" marks a user as existing and finds it in the store, while "iduser" is the id used in
// request paths; the two are not interchangeable.
const QString KEY_IDACC = QStringLiteral("idacc");
const QString KEY_IDUSER = QStringLiteral("iduser");
const QString KEY_EMAIL = QStringLiteral("email");
const QString KEY_COMPANY = QStringLiteral("company");
const QString KEY_ENABLED = QStringLiteral("enabled");
const QString KEY_VPNID = QStringLiteral("vpnid");

// The account id of a user write's answer, a JSON string or number.
ObjectId replyAccountId(const QJsonObject &p_json)
{
    const QJsonValue l_value = p_json.value(KEY_IDACC);
    // Both "42" and 42 give 42; a string that is not a number gives 0.
    return l_value.isString() ? l_value.toString().toLongLong() : JsonText::wholeNumber(l_value, 0);
}

} // namespace

UserEditor::UserEditor(QWidget *p_pParent)
    : EditorBase(p_pParent)
    , m_pUi(std::make_unique<Ui::UserEditor>())
{
    m_pUi->setupUi(this);
    setStyleSheet(EditorStyle::userEditorSheet());
    for (QPushButton *l_pButton :
         {m_pUi->pushButResetPwd, m_pUi->pushButtonCancel, m_pUi->pushButtonApply})
        l_pButton->setStyleSheet(EditorStyle::pushButtonRules());
    // The table keeps a reference to m_workingCopy, so the copy may be assigned new content but
    // has to remain the same object.
    m_pRules = new PermissionRuleTable(m_pUi->tableWidgetRules, m_pUi->pushButAddRule, m_workingCopy, this);
    m_pRules->setUp();
    PermissionObject::InitLevelMaps();

    connect(m_pUi->pushButtonApply, &QPushButton::clicked, this, &UserEditor::applyClicked);
    connect(m_pUi->pushButtonCancel, &QPushButton::clicked, this, &UserEditor::cancelClicked);
    connect(m_pUi->pushButResetPwd, &QPushButton::clicked, this, &UserEditor::resetPwdClicked);
    // Rules are not sent to the backend, so their table stays out of sight.
    m_pUi->tableWidgetRules->hide();
    m_pUi->pushButAddRule->hide();
}

// Defined here because destroying the unique_ptr needs the complete Ui::UserEditor, which
// ui_UserEditor.h supplies.
UserEditor::~UserEditor() = default;

// Null means a new user. The order matters: the rows go first because they point to rules, then
// the copy is replaced, and only then are the earlier rules released.
void UserEditor::fillEditor(UserObject *p_pUser)
{
    m_pRules->clear(!p_pUser);
    if (p_pUser) {
        copyFromStore(m_workingCopy, *p_pUser);
        m_pUi->pushButResetPwd->setEnabled(true);
        m_pUi->pushButResetPwd->show();
        // The address can be entered only for a new user.
        m_pUi->lineEditMail->setReadOnly(true);
    } else {
        // A new user carries nothing of the previous edit, its rules included.
        m_workingCopy = UserObject();
        m_pUi->pushButResetPwd->setEnabled(false);
        m_pUi->pushButResetPwd->hide();
        m_pUi->lineEditMail->setReadOnly(false);
        m_workingCopy.SetValue(KEY_EMAIL, QString());
        m_workingCopy.SetValue(KEY_COMPANY, QString());
        m_workingCopy.SetValue(KEY_ENABLED, QStringLiteral("1"));
    }
    m_pRules->releaseOwnRules();
    if (!p_pUser) {
        // Made after releaseOwnRules, which would otherwise free this rule along with those of the
        // earlier edit.
        PermissionObject *l_pDefault = m_pRules->newRule();
        l_pDefault->SetValue(QStringLiteral("level"), QStringLiteral("DEFAULT"));
        l_pDefault->SetValue(QStringLiteral("subject"), QStringLiteral("default"));
        l_pDefault->SetValue(QStringLiteral("policy"), QStringLiteral("DROP"));
        m_workingCopy.AddChild(l_pDefault);
    }

    m_pUi->lineEditMail->setText(m_workingCopy.GetValue(KEY_EMAIL));
    m_pUi->lineEditCompany->setText(m_workingCopy.GetValue(KEY_COMPANY));
    // Only a value that reads as 1 ticks the box; "0", an empty value or a word leaves it clear.
    m_pUi->checkBoxEnabled->setChecked(m_workingCopy.GetValue(KEY_ENABLED).toInt() == 1);

    // The subjects come from the VPN that is current when the editor is filled; a later change of
    // VPN does not reload them.
    m_pRules->loadSubjects(DataManager::instance()->GetCurrentVpn());
    m_pRules->fill();
}

void UserEditor::applyClicked()
{
    reparentRestClient();
    DataManager *l_pStore = DataManager::instance();
    // The form goes into the copy before it is checked, so after a warning the copy already holds
    // the rejected input. Nothing has been sent then, and the next click overwrites it.
    m_workingCopy.SetValue(KEY_VPNID, QString::number(l_pStore->GetCurrentVpnId()));
    m_workingCopy.SetValue(KEY_EMAIL, m_pUi->lineEditMail->text());
    m_workingCopy.SetValue(KEY_COMPANY, m_pUi->lineEditCompany->text());
    m_workingCopy.SetValue(KEY_ENABLED,
                           m_pUi->checkBoxEnabled->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));

    if (!EditorValidators::isEmail(m_workingCopy.GetValue(KEY_EMAIL))) {
        messageBox()->warning(nullptr, tr("Warning"), tr("Please, enter a valid e-mail address."));
        return;
    }
    if (m_workingCopy.GetValue(KEY_COMPANY).isEmpty()) {
        messageBox()->warning(nullptr, tr("Warning"), tr("Please, enter a valid company name."));
        return;
    }

    // Relies on a fresh UserObject carrying no "idacc"; just having the key counts, whatever its
    // value.
    const bool l_boNew = !m_workingCopy.GetValues().contains(KEY_IDACC);
    if (l_boNew && !l_pStore->GetCurrentVpn())
        return;
    // An update carries no VPN id.
    if (!l_boNew)
        m_workingCopy.RemoveValue(KEY_VPNID);
    // Taken at sending time, so that the new user is linked to the VPN it was created in even if
    // another one is current when the answer arrives.
    const ObjectId l_iVpnId = l_pStore->GetCurrentVpnId();
    const QString l_sEnabled = m_workingCopy.GetValue(KEY_ENABLED);
    // A snapshot for the update handler, since the working copy may hold another user by the time
    // the answer comes.
    const QMap<QString, QString> l_sent = m_workingCopy.GetValues();
    sendSave(
        m_workingCopy, l_boNew, QStringLiteral("user"), m_workingCopy.GetValue(KEY_IDUSER),
        [this, l_iVpnId, l_sEnabled](RestApiReply *p_pReply) { createApiFinished(p_pReply, l_iVpnId, l_sEnabled); },
        [this, l_sent](RestApiReply *p_pReply) { updateApiFinished(p_pReply, l_sent); });
}

void UserEditor::createApiFinished(RestApiReply *p_pReply, ObjectId p_iVpnId, const QString &p_sEnabled)
{
    if (!succeeded(p_pReply))
        return;
    const QJsonObject l_json = p_pReply->GetJson();
    DataManager *l_pStore = DataManager::instance();
    QMutexLocker l_lock(DataManager::StoreLock());
    // Has to be asked before CreateSaved, after which the user would be known in either case. The
    // lock spans both calls, so the answer still holds when it is used below.
    const bool l_boKnown = l_pStore->HasObject(ObjectUser, replyAccountId(l_json));
    // The factory keeps one object per user: a known user is linked to the
    // VPN it was created in, as the store holds it now (with a status record
    // and among the organisation's users), a new one is built from the
    // answer first.
    auto *l_pUser = static_cast<UserObject *>(l_pStore->CreateSaved(ObjectUser, l_json, ObjectVpn, p_iVpnId));
    if (!l_pUser)
        return;
    // Only a user new to the store gets these starting values; one that is already known keeps its
    // status, name and enabled state.
    if (!l_boKnown) {
        l_pUser->SetValue(QStringLiteral("status"), QStringLiteral("DISCONNECTED"));
        l_pUser->SetValue(QStringLiteral("username"), l_pUser->GetValue(KEY_EMAIL));
        l_pUser->SetValue(KEY_ENABLED, p_sEnabled);
    }
    // Released before the signal, so that directly connected slots do not run with the store lock
    // held.
    l_lock.unlock();
    emit UserChanged();
}

// Writes the values that were sent, not those of the answer, into the store; the answer only
// supplies the account id.
void UserEditor::updateApiFinished(RestApiReply *p_pReply, const QMap<QString, QString> &p_sent)
{
    if (!succeeded(p_pReply))
        return;
    DataManager *l_pStore = DataManager::instance();
    if (!l_pStore->GetCurrentVpn())
        return;
    BaseObject *l_pUser = storeObject(ObjectUser, replyAccountId(p_pReply->GetJson()));
    // A user no longer in the store is skipped, but UserChanged is still emitted.
    if (l_pUser) {
        QMutexLocker l_lock(DataManager::StoreLock());
        const QString l_sEmail = p_sent.value(KEY_EMAIL);
        if (!l_sEmail.isEmpty()) {
            l_pUser->SetValue(KEY_EMAIL, l_sEmail);
            l_pUser->SetValue(QStringLiteral("username"), l_sEmail);
        }
        for (const QString &l_sKey : {KEY_COMPANY, KEY_ENABLED}) {
            // Empty values never overwrite the store. Disabling a user still gets through, because
            // "0" is a non-empty string.
            if (!p_sent.value(l_sKey).isEmpty())
                l_pUser->SetValue(l_sKey, p_sent.value(l_sKey));
        }
    }
    emit UserChanged();
}

// Works on an existing user only, and any reply to the question other than Yes ends it without a
// request.
void UserEditor::resetPwdClicked()
{
    reparentRestClient();
    if (!m_workingCopy.GetValues().contains(KEY_IDACC))
        return;
    if (messageBox()->question(this, tr("Confirm"), tr("Reset password?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        != QMessageBox::Yes)
        return;
    const QString l_sUserId = m_workingCopy.GetValue(KEY_IDUSER);
    // The id becomes part of the path, so it is checked first; 17 gives "user/17/resetpwd".
    if (!RestPath::isId(l_sUserId))
        return;
    sendRequest(RestPost, QStringLiteral("user/") + l_sUserId + QStringLiteral("/resetpwd"), nullptr,
                [this](RestApiReply *p_pReply) { apiResetPwdFinished(p_pReply); },
                QStringLiteral("resetPwd"));
}

// Changes nothing in the store; UserChanged follows once the message has been shown.
void UserEditor::apiResetPwdFinished(RestApiReply *p_pReply)
{
    if (!succeeded(p_pReply))
        return;
    messageBox()->information(this, tr("Info"), tr("User password reset"));
    emit UserChanged();
}

// The rule methods from here on only pass on to the table, which does the checks of rows and
// pointers itself.
void UserEditor::createRuleRow(PermissionObject *p_pRule, bool p_boEdit) { m_pRules->createRow(p_pRule, p_boEdit); }
void UserEditor::createRuleEditors(PermissionObject *p_pRule, QComboBox **p_ppLevel, QComboBox **p_ppSubject,
                                   QComboBox **p_ppPolicy)
{
    m_pRules->createEditors(p_pRule, p_ppLevel, p_ppSubject, p_ppPolicy);
}
void UserEditor::fillSubjectList(int p_iLevel, QComboBox *p_pSubject)
{
    m_pRules->fillSubjectList(p_iLevel, p_pSubject);
}
void UserEditor::closeRuleRow(int p_iRow, bool p_boSave) { m_pRules->closeRow(p_iRow, p_boSave); }
// sender() is set only while a signal of another object is being handled; in a direct call it is
// null and levelChanged does nothing. Choosers made by createEditors are connected to the table
// itself and do not come through here.
void UserEditor::comboLevelChanged() { m_pRules->levelChanged(qobject_cast<QComboBox *>(sender())); }
void UserEditor::editRule(int p_iRow) { m_pRules->editRow(p_iRow); }
void UserEditor::deleteRule(int p_iRow) { m_pRules->deleteRow(p_iRow); }
void UserEditor::saveRule(int p_iRow) { m_pRules->saveRow(p_iRow); }
void UserEditor::cancelRule(int p_iRow) { m_pRules->cancelRow(p_iRow); }
// Rules keep their order.
void UserEditor::upRule(int) {}
void UserEditor::downRule(int) {}
void UserEditor::addRuleClicked() { m_pRules->addRule(); }
