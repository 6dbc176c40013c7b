#pragma once

#include <QList>
#include <QObject>

class DeviceObject;
class GatewayObject;
class PermissionObject;
class QComboBox;
class QPushButton;
class QTableWidget;
class SubnetObject;
class UserObject;
class VpnObject;

// The permission rules table of the user editor: one row per rule of the
// working copy, shown as text or edited with three choosers. Rows keep the
// rule they were made for in their first-column item. Rules are edited in
// the working copy only; nothing here talks to the backend.
class PermissionRuleTable final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(PermissionRuleTable)
public:
    // p_user is the editor's working copy.
    PermissionRuleTable(QTableWidget *p_pTable, QPushButton *p_pAdd, UserObject &p_user,
                        QObject *p_pParent = nullptr);

    // Columns, sizes and look; once, when the form is built.
    void setUp();
    // No rows; with p_boHeaders the header texts go as well.
    void clear(bool p_boHeaders);
    // The subjects the choosers offer: p_pVpn's gateways, subnets and the
    // subnets' devices, as the store holds them now.
    void loadSubjects(VpnObject *p_pVpn);
    // One row, shown as text, per rule of the working copy.
    void fill();

    // A rule object made by this table (the default rule of a new user,
    // added rules); freed by the next releaseOwnRules.
    PermissionObject *newRule();
    // Rules made for an earlier edit belong to nobody now.
    void releaseOwnRules();

    void createRow(PermissionObject *p_pRule, bool p_boEdit);
    void createEditors(PermissionObject *p_pRule, QComboBox **p_ppLevel, QComboBox **p_ppSubject,
                       QComboBox **p_ppPolicy);
    void fillSubjectList(int p_iLevel, QComboBox *p_pSubject);
    // Back to text: with p_boSave the choosers' values go into the rule.
    void closeRow(int p_iRow, bool p_boSave);

    // The subject chooser follows a level chooser made by createEditors.
    void levelChanged(QComboBox *p_pLevel);
    void editRow(int p_iRow);
    void deleteRow(int p_iRow);
    void saveRow(int p_iRow);
    void cancelRow(int p_iRow);
    void addRule();

private:
    // The rule a row is bound to (its first-column item keeps it).
    PermissionObject *ruleOfRow(int p_iRow) const;
    void putDisplayCells(int p_iRow, const QString &p_sPolicy);
    void putEditCells(int p_iRow, PermissionObject *p_pRule);
    void connectStrip(QWidget *p_pStrip, bool p_boEdit);

    QTableWidget *m_pTable;
    QPushButton *m_pAdd;
    UserObject &m_user;
    QList<GatewayObject *> m_gateways;
    QList<SubnetObject *> m_subnets;
    QList<DeviceObject *> m_devices;
    QList<PermissionObject *> m_ownRules;
};
