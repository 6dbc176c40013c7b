#include "DeviceActionTable.h"

#include "ActionObject.h"
#include "ActionWidget.h"
#include "AppObject.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "EditorBase.h"
#include "IMessageBox.h"
#include "RestApiReply.h"
#include "RestMethod.h"
#include "RestPath.h"
#include "UiStyle.h"

#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPushButton>
#include <QTableWidget>

namespace {

enum ActionColumn { COL_NAME = 0, COL_APPLICATION, COL_COMMAND, COL_MODIFY };

constexpr int MASK_DISPLAY = ActionWidget::BUTTON_DELETE | ActionWidget::BUTTON_EDIT;
constexpr int MASK_EDIT = ActionWidget::BUTTON_SAVE | ActionWidget::BUTTON_CANCEL;
const char *const ACTION_PROPERTY = "action";
const char *const QSS_CLASS = "qssClass";

QString commandHelp()
{
    const QString l_sRule(31, QLatin1Char('-'));
    return QStringList{
        QStringLiteral("Build-in command"),
        l_sRule,
        QStringLiteral("file://targeturl: open \"targeturl\" using default file explorer application"),
        QStringLiteral("http://targeturl: open \"targeturl\" using default browser application"),
        QString(),
        QStringLiteral("Available environment variables"),
        l_sRule,
        QStringLiteral("${BIN} : application filename"),
        QStringLiteral("${DEVADDR} : device ip address"),
        QStringLiteral("${GWADDR} : device's gateway vpn address"),
        QStringLiteral("${SUBNETCIDR} : subnet address in CIDR format (es. 192.168.1.0/24)"),
        QStringLiteral("${SUBNETADDR} : subnet address (es. 192.168.1.0)"),
        QStringLiteral("${SUBNETMASK} : subnet mask (es. 255.255.255.0)"),
    }.join(QLatin1Char('\n'));
}

} // namespace

DeviceActionTable::DeviceActionTable(QTableWidget *p_pTable, QPushButton *p_pAdd, DeviceObject &p_device,
                                     Send p_send, std::function<IMessageBox *()> p_messageBox, QObject *p_pParent)
    : QObject(p_pParent)
    , m_pTable(p_pTable)
    , m_pAdd(p_pAdd)
    , m_device(p_device)
    , m_send(std::move(p_send))
    , m_messageBox(std::move(p_messageBox))
{
    connect(m_pAdd, &QPushButton::clicked, this, [this]() {
        m_pAdd->setEnabled(false);
        createRow(nullptr);
    });
}

void DeviceActionTable::setUp()
{
    QTableWidget *l_pTable = m_pTable;
    l_pTable->setHorizontalHeaderLabels({tr("ACTION NAME"), tr("APPLICATION TYPE"), tr("COMMAND"), tr("EDIT")});
    l_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    l_pTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l_pTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    l_pTable->verticalHeader()->setDefaultSectionSize(40);
    l_pTable->setAlternatingRowColors(true);
    // The look of the other tables. Inside a styled window only a polished
    // widget passes a new sheet on to its children, and the header has been
    // polished already (sizing its sections in the form does that).
    l_pTable->ensurePolished();
    l_pTable->setStyleSheet(TABLE_STYLE);
}

void DeviceActionTable::fill()
{
    QTableWidget *l_pTable = m_pTable;
    l_pTable->clear();
    l_pTable->setRowCount(0);
    l_pTable->setHorizontalHeaderLabels({tr("Action Name"), tr("Application"), tr("Command"), tr("Modify")});
    QList<BaseObject *> l_actions;
    m_device.GetChildren(l_actions, ObjectAction, 0);
    for (BaseObject *l_pAction : qAsConst(l_actions))
        createRow(static_cast<ActionObject *>(l_pAction));
    m_pAdd->setEnabled(true);
}

void DeviceActionTable::createRow(ActionObject *p_pActionObj)
{
    QTableWidget *l_pTable = m_pTable;
    const int l_iRow = l_pTable->rowCount();
    l_pTable->insertRow(l_iRow);

    auto *l_pName = new QLineEdit();
    l_pName->setProperty(QSS_CLASS, QStringLiteral("actTableElem"));
    l_pName->setProperty(ACTION_PROPERTY, QVariant::fromValue<QObject *>(p_pActionObj));
    auto *l_pApplication = new QComboBox();
    l_pApplication->setProperty(QSS_CLASS, QStringLiteral("actTableElem"));
    const QMap<ObjectId, BaseObject *> l_apps = DataManager::instance()->GetObjects(ObjectApp);
    for (BaseObject *l_pApp : l_apps)
        l_pApplication->addItem(l_pApp->GetValue(QStringLiteral("name")),
                                l_pApp->GetValue(QStringLiteral("idapplication")));
    auto *l_pCommand = new QLineEdit();
    l_pCommand->setProperty(QSS_CLASS, QStringLiteral("actTableElem"));
    l_pCommand->setToolTip(commandHelp());
    if (p_pActionObj) {
        l_pName->setText(p_pActionObj->GetValue(QStringLiteral("name")));
        const int l_iApp = l_pApplication->findData(p_pActionObj->GetValue(QStringLiteral("app_id")));
        if (l_iApp >= 0)
            l_pApplication->setCurrentIndex(l_iApp);
        l_pCommand->setText(p_pActionObj->GetValue(QStringLiteral("cmd")));
    }
    l_pTable->setCellWidget(l_iRow, COL_NAME, l_pName);
    l_pTable->setCellWidget(l_iRow, COL_APPLICATION, l_pApplication);
    l_pTable->setCellWidget(l_iRow, COL_COMMAND, l_pCommand);
    l_pTable->setItem(l_iRow, COL_MODIFY, new QTableWidgetItem());
    auto *l_pStrip = new ActionWidget(m_pTable, l_iRow);
    l_pStrip->setProperty(QSS_CLASS, QStringLiteral("actTableElem"));
    l_pTable->setCellWidget(l_iRow, COL_MODIFY, l_pStrip);
    if (p_pActionObj) {
        l_pStrip->setButtons(MASK_DISPLAY);
        connect(l_pStrip, &ActionWidget::sigDeleteClicked, this, &DeviceActionTable::deleteClicked);
        connect(l_pStrip, &ActionWidget::sigEditClicked, this, &DeviceActionTable::editClicked);
        setRowEditing(l_iRow, false);
    } else {
        setRowEditing(l_iRow, true);
    }
}

void DeviceActionTable::setRowEditing(int p_iRow, bool p_boEditing)
{
    QTableWidget *l_pTable = m_pTable;
    for (int l_iColumn : {COL_NAME, COL_APPLICATION, COL_COMMAND}) {
        if (QWidget *l_pField = l_pTable->cellWidget(p_iRow, l_iColumn))
            l_pField->setEnabled(p_boEditing);
    }
    if (QTableWidgetItem *l_pItem = l_pTable->item(p_iRow, COL_MODIFY))
        l_pItem->setBackground(QColor(p_boEditing ? QStringLiteral("#e3f3ff") : QStringLiteral("#ffffff")));
    if (!p_boEditing)
        return;
    auto *l_pStrip = qobject_cast<ActionWidget *>(l_pTable->cellWidget(p_iRow, COL_MODIFY));
    if (l_pStrip) {
        l_pStrip->setButtons(MASK_EDIT);
        connect(l_pStrip, &ActionWidget::sigSaveClicked, this, &DeviceActionTable::saveClicked,
                Qt::UniqueConnection);
        connect(l_pStrip, &ActionWidget::sigCancelClicked, this, &DeviceActionTable::cancelClicked,
                Qt::UniqueConnection);
    }
}

ActionObject *DeviceActionTable::actionOfRow(int p_iRow) const
{
    QWidget *l_pName = m_pTable->cellWidget(p_iRow, COL_NAME);
    return l_pName ? qobject_cast<ActionObject *>(l_pName->property(ACTION_PROPERTY).value<QObject *>())
                   : nullptr;
}

QString DeviceActionTable::path() const
{
    const QString l_sDevice = m_device.GetValue(QStringLiteral("iddevice"));
    return RestPath::isId(l_sDevice) ? QStringLiteral("device/") + l_sDevice + QStringLiteral("/action")
                                     : QString();
}

void DeviceActionTable::editClicked(int p_iRow)
{
    // One row at a time: while a row is added or edited the others wait.
    if (!m_pAdd->isEnabled() || !m_pTable->cellWidget(p_iRow, COL_NAME))
        return;
    m_pAdd->setEnabled(false);
    setRowEditing(p_iRow, true);
}

void DeviceActionTable::cancelClicked(int)
{
    fill();
}

void DeviceActionTable::saveClicked(int p_iRow)
{
    QTableWidget *l_pTable = m_pTable;
    auto *l_pName = qobject_cast<QLineEdit *>(l_pTable->cellWidget(p_iRow, COL_NAME));
    auto *l_pApplication = qobject_cast<QComboBox *>(l_pTable->cellWidget(p_iRow, COL_APPLICATION));
    auto *l_pCommand = qobject_cast<QLineEdit *>(l_pTable->cellWidget(p_iRow, COL_COMMAND));
    if (!l_pName || !l_pApplication || !l_pCommand)
        return;
    ActionObject *l_pAction = actionOfRow(p_iRow);
    if (l_pName->text().isEmpty()) {
        m_messageBox()->warning(nullptr, tr("Warning"), tr("Please, insert a valid name for the action."));
        return;
    }
    // What is sent: a new object, never the stored one.
    ActionObject l_action;
    l_action.SetValue(QStringLiteral("name"), l_pName->text());
    l_action.SetValue(QStringLiteral("app_id"), l_pApplication->currentData().toString());
    l_action.SetValue(QStringLiteral("cmd"), l_pCommand->text());

    const QString l_sPath = path();
    if (l_sPath.isEmpty())
        return;
    QByteArray l_body;
    if (l_pAction) {
        const QString l_sActionId = l_pAction->GetValue(QStringLiteral("id"));
        if (!RestPath::isId(l_sActionId))
            return;
        l_action.SetValue(QStringLiteral("id"), l_sActionId);
        l_action.ToJson(l_body);
        const QMap<QString, QString> l_sent = l_action.GetValues();
        m_send(RestPatch, l_sPath + QStringLiteral("/") + l_sActionId, &l_body,
                    [this, l_sent](RestApiReply *p_pReply) { updateFinished(p_pReply, l_sent); });
        return;
    }
    l_action.ToJson(l_body);
    const ObjectId l_iDeviceId = m_device.GetId();
    const QString l_sName = l_action.GetValue(QStringLiteral("name"));
    m_send(RestPost, l_sPath, &l_body, [this, l_iDeviceId, l_sName](RestApiReply *p_pReply) {
        createFinished(p_pReply, l_iDeviceId, l_sName);
    });
}

void DeviceActionTable::createFinished(RestApiReply *p_pReply, ObjectId p_iDeviceId, const QString &p_sName)
{
    BaseObject *l_pDevice =
        EditorBase::succeeded(p_pReply) ? EditorBase::storeObject(ObjectDevice, p_iDeviceId) : nullptr;
    if (l_pDevice) {
        // The device's actions come back; the newest of the saved name is ours.
        const QJsonArray l_actions = p_pReply->GetJson()
                                         .value(QStringLiteral("action"))
                                         .toObject()
                                         .value(QStringLiteral("data"))
                                         .toArray();
        for (int l_i = l_actions.size() - 1; l_i >= 0; --l_i) {
            const QJsonObject l_element = l_actions.at(l_i).toObject();
            if (l_element.value(QStringLiteral("name")).toString() != p_sName)
                continue;
            BaseObject *l_pAction = DataManager::instance()->CreateObject(ObjectAction, l_element, l_pDevice);
            if (l_pAction && m_device.GetId() == p_iDeviceId)
                m_device.AddChild(l_pAction);
            break;
        }
    }
    fill();
}

void DeviceActionTable::updateFinished(RestApiReply *p_pReply, const QMap<QString, QString> &p_sent)
{
    if (EditorBase::succeeded(p_pReply)) {
        BaseObject *l_pAction = EditorBase::storeObject(ObjectAction, p_sent.value(QStringLiteral("id")).toLongLong());
        if (l_pAction) {
            QMutexLocker l_lock(DataManager::StoreLock());
            for (const char *l_pKey : {"name", "cmd", "app_id"})
                l_pAction->SetValue(QString::fromLatin1(l_pKey), p_sent.value(QString::fromLatin1(l_pKey)));
        }
    }
    fill();
}

void DeviceActionTable::deleteClicked(int p_iRow)
{
    ActionObject *l_pAction = actionOfRow(p_iRow);
    if (!l_pAction)
        return;
    ActionObject l_action;
    l_action = *l_pAction;
    const QString l_sPath = path();
    const QString l_sActionId = l_action.GetValue(QStringLiteral("id"));
    if (l_sPath.isEmpty() || !RestPath::isId(l_sActionId))
        return;
    const ObjectId l_iDeviceId = m_device.GetId();
    const ObjectId l_iActionId = l_action.GetId();
    m_send(RestDelete, l_sPath + QStringLiteral("/") + l_sActionId, nullptr,
                [this, l_iDeviceId, l_iActionId](RestApiReply *p_pReply) {
                    deleteFinished(p_pReply, l_iDeviceId, l_iActionId);
                });
}

void DeviceActionTable::deleteFinished(RestApiReply *p_pReply, ObjectId p_iDeviceId, ObjectId p_iActionId)
{
    if (EditorBase::succeeded(p_pReply)) {
        if (m_device.GetId() == p_iDeviceId)
            m_device.RemoveChild(ObjectAction, p_iActionId);
        DataManager::instance()->RemoveSaved(ObjectDevice, p_iDeviceId, ObjectAction, p_iActionId);
    }
    fill();
}
