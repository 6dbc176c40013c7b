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

enum RuleColumn { COL_RULE = 0, COL_LEVEL, COL_SUBJECT, COL_POLICY, COL_ACTIONS };

constexpr int RULE_ROLE = Qt::UserRole;
constexpr int MASK_DISPLAY =
    ActionWidget::BUTTON_DELETE | ActionWidget::BUTTON_EDIT | ActionWidget::BUTTON_UP | ActionWidget::BUTTON_DOWN;
constexpr int MASK_EDIT = ActionWidget::BUTTON_SAVE | ActionWidget::BUTTON_CANCEL;
// The level chooser names its subject chooser in this property.
const char *const SUBJECT_PROPERTY = "subjectChooser";

QLabel *policyLabel(const QString &p_sPolicy)
{
    auto *l_pLabel = new QLabel();
    l_pLabel->setFixedSize(90, 40);
    l_pLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    l_pLabel->setFont(QFont(QStringLiteral("Franklin Gothic Medium Cond"), 10, QFont::Normal));
    QString l_sColours = STYLE_STATE_UNKNOWN;
    QString l_sText = QStringLiteral("UNKNOWN");
    if (p_sPolicy == QLatin1String("DROP")) {
        l_sColours = STYLE_STATE_RED;
        l_sText = p_sPolicy;
    } else if (p_sPolicy == QLatin1String("ACCEPT")) {
        l_sColours = STYLE_STATE_GREEN;
        l_sText = p_sPolicy;
    }
    l_pLabel->setStyleSheet(STYLE_STATUS_FRAME + l_sColours);
    l_pLabel->setText(l_sText);
    return l_pLabel;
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
    QTableWidget *l_pTable = m_pTable;
    l_pTable->setColumnCount(5);
    l_pTable->setHorizontalHeaderLabels(
        {tr("RULES"), tr("LEVEL"), tr("SUBJECT"), tr("POLICY"), tr("ACTIONS")});
    l_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    l_pTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l_pTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    l_pTable->verticalHeader()->setDefaultSectionSize(40);
    // Polished first, so that the sheet reaches the header inside a styled
    // window (the header has been polished while the form was built).
    l_pTable->ensurePolished();
    l_pTable->setStyleSheet(EditorStyle::rulesTableSheet());
}

void PermissionRuleTable::clear(bool p_boHeaders)
{
    m_pTable->clearContents();
    m_pTable->setRowCount(0);
    if (p_boHeaders)
        m_pTable->clear();
}

void PermissionRuleTable::loadSubjects(VpnObject *p_pVpn)
{
    if (!p_pVpn)
        return;
    QMutexLocker l_lock(DataManager::StoreLock());
    m_gateways.clear();
    m_subnets.clear();
    m_devices.clear();
    p_pVpn->GetGateways(m_gateways);
    p_pVpn->GetSubnets(m_subnets);
    for (SubnetObject *l_pSubnet : qAsConst(m_subnets))
        l_pSubnet->GetDevices(m_devices);
}

void PermissionRuleTable::fill()
{
    QList<BaseObject *> l_rules;
    m_user.GetChildren(l_rules, ObjectPermission, 2);
    for (BaseObject *l_pRule : qAsConst(l_rules))
        createRow(static_cast<PermissionObject *>(l_pRule), false);
}

PermissionObject *PermissionRuleTable::newRule()
{
    auto *l_pRule = new PermissionObject(this);
    m_ownRules.append(l_pRule);
    return l_pRule;
}

void PermissionRuleTable::releaseOwnRules()
{
    for (PermissionObject *l_pRule : qAsConst(m_ownRules))
        l_pRule->deleteLater();
    m_ownRules.clear();
}

PermissionObject *PermissionRuleTable::ruleOfRow(int p_iRow) const
{
    QTableWidget *l_pTable = m_pTable;
    if (p_iRow < 0 || p_iRow >= l_pTable->rowCount() || !l_pTable->item(p_iRow, COL_RULE))
        return nullptr;
    return qobject_cast<PermissionObject *>(
        l_pTable->item(p_iRow, COL_RULE)->data(RULE_ROLE).value<QObject *>());
}

void PermissionRuleTable::connectStrip(QWidget *p_pStrip, bool p_boEdit)
{
    auto *l_pStrip = static_cast<ActionWidget *>(p_pStrip);
    if (p_boEdit) {
        l_pStrip->setButtons(MASK_EDIT);
        connect(l_pStrip, &ActionWidget::sigSaveClicked, this, &PermissionRuleTable::saveRow);
        connect(l_pStrip, &ActionWidget::sigCancelClicked, this, &PermissionRuleTable::cancelRow);
    } else {
        l_pStrip->setButtons(MASK_DISPLAY);
        connect(l_pStrip, &ActionWidget::sigEditClicked, this, &PermissionRuleTable::editRow);
        // Rules keep their order: up and down move nothing.
        connect(l_pStrip, &ActionWidget::sigDeleteClicked, this, &PermissionRuleTable::deleteRow);
    }
}

void PermissionRuleTable::putDisplayCells(int p_iRow, const QString &p_sPolicy)
{
    QTableWidget *l_pTable = m_pTable;
    l_pTable->setCellWidget(p_iRow, COL_POLICY, policyLabel(p_sPolicy));
    auto *l_pStrip = new ActionWidget(m_pTable, p_iRow);
    connectStrip(l_pStrip, false);
    l_pTable->setCellWidget(p_iRow, COL_ACTIONS, l_pStrip);
}

void PermissionRuleTable::createRow(PermissionObject *p_pRule, bool p_boEdit)
{
    if (!p_pRule)
        return;
    QTableWidget *l_pTable = m_pTable;
    const int l_iRow = l_pTable->rowCount();
    l_pTable->insertRow(l_iRow);
    auto *l_pItem = new QTableWidgetItem(QString::number(l_iRow));
    l_pItem->setData(RULE_ROLE, QVariant::fromValue<QObject *>(p_pRule));
    l_pTable->setItem(l_iRow, COL_RULE, l_pItem);
    p_pRule->SetValue(QStringLiteral("row_id"), QString::number(l_iRow));

    if (!p_boEdit) {
        l_pTable->setItem(l_iRow, COL_LEVEL, new QTableWidgetItem(p_pRule->GetValue(QStringLiteral("level"))));
        l_pTable->setItem(l_iRow, COL_SUBJECT,
                          new QTableWidgetItem(p_pRule->GetValue(QStringLiteral("subject"))));
        putDisplayCells(l_iRow, p_pRule->GetValue(QStringLiteral("policy")));
        return;
    }
    putEditCells(l_iRow, p_pRule);
}

void PermissionRuleTable::putEditCells(int p_iRow, PermissionObject *p_pRule)
{
    QTableWidget *l_pTable = m_pTable;
    QComboBox *l_pLevel = nullptr;
    QComboBox *l_pSubject = nullptr;
    QComboBox *l_pPolicy = nullptr;
    createEditors(p_pRule, &l_pLevel, &l_pSubject, &l_pPolicy);
    l_pTable->setCellWidget(p_iRow, COL_LEVEL, l_pLevel);
    l_pTable->setCellWidget(p_iRow, COL_SUBJECT, l_pSubject);
    l_pTable->setCellWidget(p_iRow, COL_POLICY, l_pPolicy);
    auto *l_pStrip = new ActionWidget(m_pTable, p_iRow);
    connectStrip(l_pStrip, true);
    l_pTable->setCellWidget(p_iRow, COL_ACTIONS, l_pStrip);
}

void PermissionRuleTable::createEditors(PermissionObject *p_pRule, QComboBox **p_ppLevel,
                                        QComboBox **p_ppSubject, QComboBox **p_ppPolicy)
{
    QTableWidget *l_pTable = m_pTable;
    const int l_iLevel = PermissionObject::LevelFromName(p_pRule->GetValue(QStringLiteral("level")));

    auto *l_pLevel = new QComboBox(l_pTable);
    l_pLevel->addItems({QString(), QStringLiteral("DEFAULT"), QStringLiteral("GATEWAY"),
                        QStringLiteral("SUBNET"), QStringLiteral("DEVICE")});
    l_pLevel->setCurrentIndex(l_iLevel);

    auto *l_pSubject = new QComboBox(l_pTable);
    l_pLevel->setProperty(SUBJECT_PROPERTY, QVariant::fromValue<QObject *>(l_pSubject));
    fillSubjectList(l_iLevel, l_pSubject);

    auto *l_pPolicy = new QComboBox(l_pTable);
    l_pPolicy->addItems({QStringLiteral("ACCEPT"), QStringLiteral("DROP")});
    l_pPolicy->setCurrentIndex(p_pRule->GetValue(QStringLiteral("policy")) == QLatin1String("ACCEPT") ? 0 : 1);

    connect(l_pLevel, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this, l_pLevel]() { levelChanged(l_pLevel); });
    *p_ppLevel = l_pLevel;
    *p_ppSubject = l_pSubject;
    *p_ppPolicy = l_pPolicy;
}

void PermissionRuleTable::fillSubjectList(int p_iLevel, QComboBox *p_pSubject)
{
    if (!p_pSubject)
        return;
    p_pSubject->clear();
    QMutexLocker l_lock(DataManager::StoreLock());
    switch (p_iLevel) {
    case 1:
        // A DEFAULT rule has no subject to choose.
        p_pSubject->setCurrentText(QStringLiteral("default"));
        p_pSubject->setEnabled(false);
        return;
    case 2:
        for (GatewayObject *l_pGateway : qAsConst(m_gateways))
            p_pSubject->addItem(l_pGateway->GetValue(QStringLiteral("description")), l_pGateway->GetId());
        break;
    case 3:
        for (SubnetObject *l_pSubnet : qAsConst(m_subnets))
            p_pSubject->addItem(l_pSubnet->GetValue(QStringLiteral("cidr")), l_pSubnet->GetId());
        break;
    case 4:
        for (DeviceObject *l_pDevice : qAsConst(m_devices))
            p_pSubject->addItem(l_pDevice->GetValue(QStringLiteral("description")), l_pDevice->GetId());
        break;
    default:
        p_pSubject->setCurrentText(QString());
        p_pSubject->setEnabled(false);
        return;
    }
    p_pSubject->setEnabled(true);
}

void PermissionRuleTable::levelChanged(QComboBox *p_pLevel)
{
    QComboBox *l_pLevel = p_pLevel;
    if (!l_pLevel)
        return;
    auto *l_pSubject = qobject_cast<QComboBox *>(l_pLevel->property(SUBJECT_PROPERTY).value<QObject *>());
    fillSubjectList(PermissionObject::LevelFromName(l_pLevel->currentText()), l_pSubject);
}

void PermissionRuleTable::editRow(int p_iRow)
{
    PermissionObject *l_pRule = ruleOfRow(p_iRow);
    if (!l_pRule)
        return;
    putEditCells(p_iRow, l_pRule);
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

void PermissionRuleTable::closeRow(int p_iRow, bool p_boSave)
{
    PermissionObject *l_pRule = ruleOfRow(p_iRow);
    if (!l_pRule)
        return;
    QTableWidget *l_pTable = m_pTable;
    auto *l_pLevel = qobject_cast<QComboBox *>(l_pTable->cellWidget(p_iRow, COL_LEVEL));
    auto *l_pSubject = qobject_cast<QComboBox *>(l_pTable->cellWidget(p_iRow, COL_SUBJECT));
    auto *l_pPolicy = qobject_cast<QComboBox *>(l_pTable->cellWidget(p_iRow, COL_POLICY));

    QString l_sPolicy = l_pRule->GetValue(QStringLiteral("policy"));
    if (p_boSave && l_pLevel && l_pSubject && l_pPolicy) {
        l_pRule->SetValue(QStringLiteral("level"), l_pLevel->currentText());
        l_pTable->setItem(p_iRow, COL_LEVEL, new QTableWidgetItem(l_pLevel->currentText()));
        const QVariant l_subject = l_pSubject->currentData();
        l_pRule->SetValue(QStringLiteral("subject"), l_subject.isValid() ? l_subject.toString() : QString());
        l_pTable->setItem(p_iRow, COL_SUBJECT, new QTableWidgetItem(l_pSubject->currentText()));
        l_sPolicy = l_pPolicy->currentText();
        l_pRule->SetValue(QStringLiteral("policy"), l_sPolicy);
    } else {
        l_pTable->setItem(p_iRow, COL_LEVEL, new QTableWidgetItem(l_pRule->GetValue(QStringLiteral("level"))));
        // Only a device subject is named again; others stay blank.
        BaseObject *l_pDevice =
            EditorBase::storeObject(ObjectDevice, l_pRule->GetValue(QStringLiteral("subject")).toLongLong());
        QString l_sSubject;
        if (l_pDevice) {
            QMutexLocker l_lock(DataManager::StoreLock());
            l_sSubject = l_pDevice->GetValue(QStringLiteral("description"));
        }
        l_pTable->setItem(p_iRow, COL_SUBJECT, new QTableWidgetItem(l_sSubject));
    }
    l_pTable->removeCellWidget(p_iRow, COL_LEVEL);
    l_pTable->removeCellWidget(p_iRow, COL_SUBJECT);
    putDisplayCells(p_iRow, l_sPolicy);
    m_pAdd->setEnabled(true);
}

void PermissionRuleTable::deleteRow(int p_iRow)
{
    if (p_iRow >= 0 && p_iRow < m_pTable->rowCount())
        m_pTable->removeRow(p_iRow);
}

void PermissionRuleTable::addRule()
{
    PermissionObject *l_pRule = newRule();
    l_pRule->SetParentObject(&m_user);
    m_user.AddChild(l_pRule);
    createRow(l_pRule, true);
}
