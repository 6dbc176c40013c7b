/*
 * Ties table rows to the rule objects of a user's working copy and switches a row between plain
 * text and choosers. Control runs from fill or addRule into createRow, which keeps the rule
 * pointer in the row's first item; the signals of the action strips come back with a row number,
 * and ruleOfRow finds the rule from it. Editing lays choosers over the cells, and closeRow takes
 * them off again, changing the rule only on save. loadSubjects has to run before subject choosers
 * are filled, since they offer the gateways, subnets and devices it collected.
 */
#include "PermissionRuleTable.h"

#include "ActionWidget.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "EditorBase.h"
#include "EditorStyle.h"
#include "GatewayObject.h"
#include "PermissionObject.h"
#include "StatusColours.h"
#include "SubnetObject.h"
#include "UserObject.h"
#include "VpnObject.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QTableWidget>

namespace {

// The column order; the header labels and the column count of 5 in setUp have to follow it.
enum RuleColumn { COL_RULE = 0, COL_LEVEL, COL_SUBJECT, COL_POLICY, COL_ACTIONS };

// The item role that carries the rule pointer: createRow writes it and ruleOfRow reads it.
constexpr int RULE_ROLE = Qt::UserRole;
constexpr int MASK_DISPLAY =
    ActionWidget::BUTTON_DELETE | ActionWidget::BUTTON_EDIT | ActionWidget::BUTTON_UP | ActionWidget::BUTTON_DOWN;
constexpr int MASK_EDIT = ActionWidget::BUTTON_SAVE | ActionWidget::BUTTON_CANCEL;
// The level chooser names its subject chooser in this property.
const char *const SUBJECT_PROPERTY = "subjectChooser";

// Only the exact texts "DROP" and "ACCEPT" get their own colour; an empty policy, or one such as
// "drop" in lower case, shows as UNKNOWN. The label has no parent here and is owned by the table
// once it is set as a cell widget.
QLabel *policyLabel(const QString &p_sPolicy)
{
    auto *label = new QLabel();
    label->setFixedSize(90, 40);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setFont(QFont(QStringLiteral("Franklin Gothic Medium Cond"), 10, QFont::Normal));
    QString colours = STYLE_STATE_UNKNOWN;
    QString text = QStringLiteral("UNKNOWN");
    if (p_sPolicy == QLatin1String("DROP")) {
        colours = STYLE_STATE_RED;
        text = p_sPolicy;
    } else if (p_sPolicy == QLatin1String("ACCEPT")) {
        colours = STYLE_STATE_GREEN;
        text = p_sPolicy;
    }
    label->setStyleSheet(STYLE_STATUS_FRAME + colours);
    label->setText(text);
    return label;
}

} // namespace

PermissionRuleTable::PermissionRuleTable(QTableWidget *p_pTable, QPushButton *p_pAdd, UserObject &p_user,
                                         QObject *p_pParent)
    : QObject(p_pParent)
    , m_pTable(p_pTable)
    , m_pAdd(p_pAdd)
    , m_user(p_user)
{
}

void PermissionRuleTable::setUp()
{
    QTableWidget *table = m_pTable;
    table->setColumnCount(5);
    table->setHorizontalHeaderLabels(
        {tr("RULES"), tr("LEVEL"), tr("SUBJECT"), tr("POLICY"), tr("ACTIONS")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Equal to the fixed height of the policy label.
    table->verticalHeader()->setDefaultSectionSize(40);
    // Polished first, so that the sheet reaches the header inside a styled
    // window (the header has been polished while the form was built).
    table->ensurePolished();
    table->setStyleSheet(EditorStyle::rulesTableSheet());
}

void PermissionRuleTable::clear(bool p_boHeaders)
{
    // Items and cell widgets go with the rows, but the rules stay alive, because the items only
    // point to them.
    m_pTable->clearContents();
    m_pTable->setRowCount(0);
    if (p_boHeaders)
        m_pTable->clear();
}

// Without a VPN the lists of the previous call stay as they are. The lists hold plain pointers to
// store objects, not copies, so they are only as current as the last call.
void PermissionRuleTable::loadSubjects(VpnObject *p_pVpn)
{
    if (!p_pVpn)
        return;
    // Held over the whole collection, so that the subnets and the devices read from them belong to
    // the same state of the store. The subnets have to be read first, as the device loop walks
    // them.
    QMutexLocker lock(DataManager::StoreLock());
    m_gateways.clear();
    m_subnets.clear();
    m_devices.clear();
    p_pVpn->GetGateways(m_gateways);
    p_pVpn->GetSubnets(m_subnets);
    for (SubnetObject *subnet : qAsConst(m_subnets))
        subnet->GetDevices(m_devices);
}

void PermissionRuleTable::fill()
{
    QList<BaseObject *> rules;
    m_user.GetChildren(rules, ObjectPermission, 2);
    // The static cast relies on GetChildren having been asked for ObjectPermission children only.
    for (BaseObject *rule : qAsConst(rules))
        createRow(static_cast<PermissionObject *>(rule), false);
}

// The table is the QObject parent, so a rule is freed with the table at the latest. The rule is
// not yet part of the working copy; the caller adds it.
PermissionObject *PermissionRuleTable::newRule()
{
    auto *rule = new PermissionObject(this);
    m_ownRules.append(rule);
    return rule;
}

void PermissionRuleTable::releaseOwnRules()
{
    // deleteLater leaves the objects alive until control is back in the event loop. Clearing the
    // list afterwards keeps a second call from scheduling them again.
    for (PermissionObject *rule : qAsConst(m_ownRules))
        rule->deleteLater();
    m_ownRules.clear();
}

// Gives null for a row out of range, a row without a first item, or an item whose object is not a
// PermissionObject, so callers need only the one null check.
PermissionObject *PermissionRuleTable::ruleOfRow(int p_iRow) const
{
    QTableWidget *table = m_pTable;
    if (p_iRow < 0 || p_iRow >= table->rowCount() || !table->item(p_iRow, COL_RULE))
        return nullptr;
    return qobject_cast<PermissionObject *>(
        table->item(p_iRow, COL_RULE)->data(RULE_ROLE).value<QObject *>());
}

// Expects a newly made strip: connecting the same one twice would run each handler twice per
// click.
void PermissionRuleTable::connectStrip(QWidget *p_pStrip, bool p_boEdit)
{
    auto *strip = static_cast<ActionWidget *>(p_pStrip);
    if (p_boEdit) {
        strip->setButtons(MASK_EDIT);
        connect(strip, &ActionWidget::sigSaveClicked, this, &PermissionRuleTable::saveRow);
        connect(strip, &ActionWidget::sigCancelClicked, this, &PermissionRuleTable::cancelRow);
    } else {
        strip->setButtons(MASK_DISPLAY);
        connect(strip, &ActionWidget::sigEditClicked, this, &PermissionRuleTable::editRow);
        // Rules keep their order: up and down move nothing.
        connect(strip, &ActionWidget::sigDeleteClicked, this, &PermissionRuleTable::deleteRow);
    }
}

// Setting a cell widget replaces the one already in that cell, so this also ends the edit state of
// the policy and actions columns.
void PermissionRuleTable::putDisplayCells(int p_iRow, const QString &p_sPolicy)
{
    QTableWidget *table = m_pTable;
    table->setCellWidget(p_iRow, COL_POLICY, policyLabel(p_sPolicy));
    auto *strip = new ActionWidget(m_pTable, p_iRow);
    connectStrip(strip, false);
    table->setCellWidget(p_iRow, COL_ACTIONS, strip);
}

void PermissionRuleTable::createRow(PermissionObject *p_pRule, bool p_boEdit)
{
    if (!p_pRule)
        return;
    QTableWidget *table = m_pTable;
    // The row count before the insertion is the index of the new row: with three rows present the
    // new one gets 3, which is also its shown number and its "row_id". Numbering therefore starts
    // at 0.
    const int row = table->rowCount();
    table->insertRow(row);
    auto *item = new QTableWidgetItem(QString::number(row));
    // Stored as QObject pointer because ruleOfRow asks the variant for exactly that type and casts
    // down afterwards.
    item->setData(RULE_ROLE, QVariant::fromValue<QObject *>(p_pRule));
    table->setItem(row, COL_RULE, item);
    p_pRule->SetValue(QStringLiteral("row_id"), QString::number(row));

    if (!p_boEdit) {
        table->setItem(row, COL_LEVEL, new QTableWidgetItem(p_pRule->GetValue(QStringLiteral("level"))));
        table->setItem(row, COL_SUBJECT,
                          new QTableWidgetItem(p_pRule->GetValue(QStringLiteral("subject"))));
        putDisplayCells(row, p_pRule->GetValue(QStringLiteral("policy")));
        return;
    }
    putEditCells(row, p_pRule);
}

// Covers the cells with choosers and a save/cancel strip. The first-column item is left alone, so
// the row stays bound to its rule while it is edited.
void PermissionRuleTable::putEditCells(int p_iRow, PermissionObject *p_pRule)
{
    QTableWidget *table = m_pTable;
    QComboBox *levelChooser = nullptr;
    QComboBox *subjectChooser = nullptr;
    QComboBox *policyChooser = nullptr;
    createEditors(p_pRule, &levelChooser, &subjectChooser, &policyChooser);
    table->setCellWidget(p_iRow, COL_LEVEL, levelChooser);
    table->setCellWidget(p_iRow, COL_SUBJECT, subjectChooser);
    table->setCellWidget(p_iRow, COL_POLICY, policyChooser);
    auto *strip = new ActionWidget(m_pTable, p_iRow);
    connectStrip(strip, true);
    table->setCellWidget(p_iRow, COL_ACTIONS, strip);
}

// Hands back the three choosers through the out parameters, none of which may be null. They are
// children of the table, but the caller has to place them in cells.
void PermissionRuleTable::createEditors(PermissionObject *p_pRule, QComboBox **p_ppLevel,
                                        QComboBox **p_ppSubject, QComboBox **p_ppPolicy)
{
    QTableWidget *table = m_pTable;
    const int level = PermissionObject::LevelFromName(p_pRule->GetValue(QStringLiteral("level")));

    auto *levelChooser = new QComboBox(table);
    // The position in this list has to equal the level number, as the level is used directly as
    // index. A "SUBNET" rule, for instance, is level 3, selects the fourth entry and makes
    // fillSubjectList offer the subnets.
    levelChooser->addItems({QString(), QStringLiteral("DEFAULT"), QStringLiteral("GATEWAY"),
                        QStringLiteral("SUBNET"), QStringLiteral("DEVICE")});
    levelChooser->setCurrentIndex(level);

    auto *subjectChooser = new QComboBox(table);
    levelChooser->setProperty(SUBJECT_PROPERTY, QVariant::fromValue<QObject *>(subjectChooser));
    fillSubjectList(level, subjectChooser);

    auto *policyChooser = new QComboBox(table);
    policyChooser->addItems({QStringLiteral("ACCEPT"), QStringLiteral("DROP")});
    // Every policy other than "ACCEPT", an empty one included, preselects DROP.
    policyChooser->setCurrentIndex(p_pRule->GetValue(QStringLiteral("policy")) == QLatin1String("ACCEPT") ? 0 : 1);

    // Connected last, so that setting the initial index above does not already call levelChanged.
    connect(levelChooser, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this, levelChooser]() { levelChanged(levelChooser); });
    *p_ppLevel = levelChooser;
    *p_ppSubject = subjectChooser;
    *p_ppPolicy = policyChooser;
}

// Rebuilds the choices for a level number. Each entry shows a description or CIDR and carries the
// object's id as data, which closeRow later stores as the rule's subject.
void PermissionRuleTable::fillSubjectList(int p_iLevel, QComboBox *p_pSubject)
{
    if (!p_pSubject)
        return;
    p_pSubject->clear();
    // The names are read from store objects; the lock is released on every way out, the early
    // returns included.
    QMutexLocker lock(DataManager::StoreLock());
    switch (p_iLevel) {
    case 1:
        // A DEFAULT rule has no subject to choose.
        p_pSubject->setCurrentText(QStringLiteral("default"));
        p_pSubject->setEnabled(false);
        return;
    case 2:
        for (GatewayObject *gateway : qAsConst(m_gateways))
            p_pSubject->addItem(gateway->GetValue(QStringLiteral("description")), gateway->GetId());
        break;
    case 3:
        for (SubnetObject *subnet : qAsConst(m_subnets))
            p_pSubject->addItem(subnet->GetValue(QStringLiteral("cidr")), subnet->GetId());
        break;
    case 4:
        for (DeviceObject *device : qAsConst(m_devices))
            p_pSubject->addItem(device->GetValue(QStringLiteral("description")), device->GetId());
        break;
    default:
        p_pSubject->setCurrentText(QString());
        p_pSubject->setEnabled(false);
        return;
    }
    // Needed when the level goes from DEFAULT or blank to one with subjects, since the earlier
    // level left the chooser disabled.
    p_pSubject->setEnabled(true);
}

void PermissionRuleTable::levelChanged(QComboBox *p_pLevel)
{
    if (!p_pLevel)
        return;
    // A level chooser without the property yields null here, which fillSubjectList ignores.
    auto *subjectChooser = qobject_cast<QComboBox *>(p_pLevel->property(SUBJECT_PROPERTY).value<QObject *>());
    fillSubjectList(PermissionObject::LevelFromName(p_pLevel->currentText()), subjectChooser);
}

void PermissionRuleTable::editRow(int p_iRow)
{
    PermissionObject *rule = ruleOfRow(p_iRow);
    if (!rule)
        return;
    putEditCells(p_iRow, rule);
    // Adding stays disabled until closeRow ends the edit, by save or by cancel.
    m_pAdd->setEnabled(false);
}

void PermissionRuleTable::saveRow(int p_iRow)
{
    closeRow(p_iRow, true);
}

void PermissionRuleTable::cancelRow(int p_iRow)
{
    closeRow(p_iRow, false);
}

// Shared end of save and cancel. A row bound to no rule is left untouched, and the add button then
// keeps its state.
void PermissionRuleTable::closeRow(int p_iRow, bool p_boSave)
{
    PermissionObject *rule = ruleOfRow(p_iRow);
    if (!rule)
        return;
    QTableWidget *table = m_pTable;
    auto *levelChooser = qobject_cast<QComboBox *>(table->cellWidget(p_iRow, COL_LEVEL));
    auto *subjectChooser = qobject_cast<QComboBox *>(table->cellWidget(p_iRow, COL_SUBJECT));
    auto *policyChooser = qobject_cast<QComboBox *>(table->cellWidget(p_iRow, COL_POLICY));

    // Read before anything changes: cancel shows this old policy again, while save replaces it
    // with the chosen one.
    QString policy = rule->GetValue(QStringLiteral("policy"));
    // A row that shows text has no choosers, so the casts give null and even a save only rewrites
    // the cells from the rule.
    if (p_boSave && levelChooser && subjectChooser && policyChooser) {
        rule->SetValue(QStringLiteral("level"), levelChooser->currentText());
        table->setItem(p_iRow, COL_LEVEL, new QTableWidgetItem(levelChooser->currentText()));
        const QVariant subjectData = subjectChooser->currentData();
        // The rule gets the id and the cell gets the visible name. A subject list without entries
        // has no current data and stores an empty subject.
        rule->SetValue(QStringLiteral("subject"), subjectData.isValid() ? subjectData.toString() : QString());
        table->setItem(p_iRow, COL_SUBJECT, new QTableWidgetItem(subjectChooser->currentText()));
        policy = policyChooser->currentText();
        rule->SetValue(QStringLiteral("policy"), policy);
    } else {
        table->setItem(p_iRow, COL_LEVEL, new QTableWidgetItem(rule->GetValue(QStringLiteral("level"))));
        // Only a device subject is named again; others stay blank.
        BaseObject *device =
            EditorBase::storeObject(ObjectDevice, rule->GetValue(QStringLiteral("subject")).toLongLong());
        QString subjectText;
        if (device) {
            QMutexLocker lock(DataManager::StoreLock());
            subjectText = device->GetValue(QStringLiteral("description"));
        }
        table->setItem(p_iRow, COL_SUBJECT, new QTableWidgetItem(subjectText));
    }
    // Only now may the choosers go, because the table deletes a cell widget when it is removed and
    // their values were read above.
    table->removeCellWidget(p_iRow, COL_LEVEL);
    table->removeCellWidget(p_iRow, COL_SUBJECT);
    putDisplayCells(p_iRow, policy);
    m_pAdd->setEnabled(true);
}

void PermissionRuleTable::deleteRow(int p_iRow)
{
    if (p_iRow >= 0 && p_iRow < m_pTable->rowCount())
        m_pTable->removeRow(p_iRow);
}

// The rule joins the working copy at once, before its choosers are saved, and its row opens in
// edit state.
void PermissionRuleTable::addRule()
{
    PermissionObject *rule = newRule();
    rule->SetParentObject(&m_user);
    m_user.AddChild(rule);
    createRow(rule, true);
}
