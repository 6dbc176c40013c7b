#pragma once

#include "EditorBase.h"
#include "UserObject.h"

#include <memory>

class PermissionObject;
class PermissionRuleTable;
class QComboBox;

namespace Ui {
class UserEditor;
}

// Page 5: creates a user of the current VPN, changes a user's company and
// enabled flag, and has the backend reset a user's password. It also
// carries the table of the user's permission rules, which stays hidden:
// rules are edited in the working copy only and never sent.
class UserEditor final : public EditorBase
{
    Q_OBJECT
public:
    explicit UserEditor(QWidget *p_pParent = nullptr);
    ~UserEditor() override;

    // Loads a user (null: a new one) into the form.
    void fillEditor(UserObject *p_pUser);

    // Rules table (PermissionRuleTable).
    void createRuleRow(PermissionObject *p_pRule, bool p_boEdit);
    void createRuleEditors(PermissionObject *p_pRule, QComboBox **p_ppLevel, QComboBox **p_ppSubject,
                           QComboBox **p_ppPolicy);
    void fillSubjectList(int p_iLevel, QComboBox *p_pSubject);
    void closeRuleRow(int p_iRow, bool p_boSave);

    const UserObject &workingCopy() const { return m_workingCopy; }

signals:
    void UserChanged();

public slots:
    void applyClicked();
    void resetPwdClicked();
    void addRuleClicked();
    void comboLevelChanged();
    void editRule(int p_iRow);
    void deleteRule(int p_iRow);
    void saveRule(int p_iRow);
    void cancelRule(int p_iRow);
    void upRule(int p_iRow);
    void downRule(int p_iRow);

private:
    void createApiFinished(RestApiReply *p_pReply, ObjectId p_iVpnId, const QString &p_sEnabled);
    void updateApiFinished(RestApiReply *p_pReply, const QMap<QString, QString> &p_sent);
    void apiResetPwdFinished(RestApiReply *p_pReply);

    std::unique_ptr<Ui::UserEditor> m_pUi;
    UserObject m_workingCopy;
    PermissionRuleTable *m_pRules = nullptr;
};
