/*
 * Shows a device's actions as table rows of live input widgets and saves them one by one. fill
 * rebuilds the rows from m_device through createRow, and setRowEditing switches a row between
 * display and input. The Add button doubles as the state flag: disabled means a row is being added
 * or edited, and fill enables it again. Save and delete send through m_send, and their finish
 * handlers bring store and working copy up to date before calling fill, also after a failed
 * request.
 */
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

// The order must match the header labels in setUp and fill, which are given by position.
enum ActionColumn { COL_NAME = 0, COL_APPLICATION, COL_COMMAND, COL_MODIFY };

// A row at rest offers delete and edit; a row being edited offers save and cancel instead.
constexpr int MASK_DISPLAY = ActionWidget::BUTTON_DELETE | ActionWidget::BUTTON_EDIT;
constexpr int MASK_EDIT = ActionWidget::BUTTON_SAVE | ActionWidget::BUTTON_CANCEL;
// Dynamic property on the name field that ties a row to its ActionObject; createRow writes it and
// actionOfRow reads it.
const char *const ACTION_PROPERTY = "action";
const char *const QSS_CLASS = "qssClass";

// Tooltip text of the command fields. The placeholders are shown literally; nothing is replaced
// here.
QString commandHelp()
{
    const QString rule(31, QLatin1Char('-'));
    return QStringList{
        QStringLiteral("Build-in command"),
        rule,
        QStringLiteral("file://targeturl: open \"targeturl\" using default file explorer application"),
        QStringLiteral("http://targeturl: open \"targeturl\" using default browser application"),
        QString(),
        QStringLiteral("Available environment variables"),
        rule,
        QStringLiteral("${BIN} : application filename"),
        QStringLiteral("${DEVADDR} : device ip address"),
        QStringLiteral("${GWADDR} : device's gateway vpn address"),
        QStringLiteral("${SUBNETCIDR} : subnet address in CIDR format (es. 192.168.1.0/24)"),
        QStringLiteral("${SUBNETADDR} : subnet address (es. 192.168.1.0)"),
        QStringLiteral("${SUBNETMASK} : subnet mask (es. 255.255.255.0)"),
    }.join(QLatin1Char('\n'));
}

} // namespace

// Keeps p_device as a reference, so the device must outlive the use of this table, and a new
// device assigned to it shows up with the next fill.
DeviceActionTable::DeviceActionTable(QTableWidget *p_pTable, QPushButton *p_pAdd, DeviceObject &p_device,
                                     Send p_send, std::function<IMessageBox *()> p_messageBox, QObject *p_pParent)
    : QObject(p_pParent)
    , m_pTable(p_pTable)
    , m_pAdd(p_pAdd)
    , m_device(p_device)
    , m_send(std::move(p_send))
    , m_messageBox(std::move(p_messageBox))
{
    // Disabling the button before the row is made blocks a second new row and, through the check
    // in editClicked, the editing of other rows until fill runs.
    connect(m_pAdd, &QPushButton::clicked, this, [this]() {
        m_pAdd->setEnabled(false);
        createRow(nullptr);
    });
}

void DeviceActionTable::setUp()
{
    QTableWidget *table = m_pTable;
    table->setHorizontalHeaderLabels({tr("ACTION NAME"), tr("APPLICATION TYPE"), tr("COMMAND"), tr("EDIT")});
    // Stretch lets the columns share the table's width, while the row height below is fixed at 40
    // pixels.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(40);
    table->setAlternatingRowColors(true);
    // The look of the other tables. Inside a styled window only a polished
    // widget passes a new sheet on to its children, and the header has been
    // polished already (sizing its sections in the form does that).
    table->ensurePolished();
    table->setStyleSheet(TABLE_STYLE);
}

// Discards all rows with whatever was typed in them and builds them again from the working copy,
// which makes it the common end of cancel, save and delete.
void DeviceActionTable::fill()
{
    QTableWidget *table = m_pTable;
    // clear() removes the header labels as well but keeps the table's dimensions, hence the
    // separate setRowCount and the labels being set again.
    table->clear();
    table->setRowCount(0);
    table->setHorizontalHeaderLabels({tr("Action Name"), tr("Application"), tr("Command"), tr("Modify")});
    QList<BaseObject *> actions;
    m_device.GetChildren(actions, ObjectAction, 0);
    for (BaseObject *stored : qAsConst(actions))
        createRow(static_cast<ActionObject *>(stored));
    // With all rows back at rest, adding and editing are allowed again.
    m_pAdd->setEnabled(true);
}

// Rows are appended at the end and removed only all together by fill, so the row number handed to
// the ActionWidget stays right for as long as the row exists.
void DeviceActionTable::createRow(ActionObject *p_pActionObj)
{
    QTableWidget *table = m_pTable;
    // The count before the insertion is the index of the new last row.
    const int row = table->rowCount();
    table->insertRow(row);

    auto *name = new QLineEdit();
    name->setProperty(QSS_CLASS, QStringLiteral("actTableElem"));
    // Stored as QObject pointer, since actionOfRow asks the property for that type; a new row
    // stores null.
    name->setProperty(ACTION_PROPERTY, QVariant::fromValue<QObject *>(p_pActionObj));
    auto *application = new QComboBox();
    application->setProperty(QSS_CLASS, QStringLiteral("actTableElem"));
    // Each entry shows the application's name and carries its idapplication as data, which
    // saveClicked sends as app_id.
    const QMap<ObjectId, BaseObject *> apps = DataManager::instance()->GetObjects(ObjectApp);
    for (BaseObject *app : apps)
        application->addItem(app->GetValue(QStringLiteral("name")),
                                app->GetValue(QStringLiteral("idapplication")));
    auto *command = new QLineEdit();
    command->setProperty(QSS_CLASS, QStringLiteral("actTableElem"));
    command->setToolTip(commandHelp());
    if (p_pActionObj) {
        name->setText(p_pActionObj->GetValue(QStringLiteral("name")));
        // findData gives -1 for an application that is not in the list; the selection is then left
        // as it is.
        const int appIndex = application->findData(p_pActionObj->GetValue(QStringLiteral("app_id")));
        if (appIndex >= 0)
            application->setCurrentIndex(appIndex);
        command->setText(p_pActionObj->GetValue(QStringLiteral("cmd")));
    }
    table->setCellWidget(row, COL_NAME, name);
    table->setCellWidget(row, COL_APPLICATION, application);
    table->setCellWidget(row, COL_COMMAND, command);
    // This item lies beneath the button strip and exists so that setRowEditing has something to
    // colour.
    table->setItem(row, COL_MODIFY, new QTableWidgetItem());
    auto *strip = new ActionWidget(m_pTable, row);
    strip->setProperty(QSS_CLASS, QStringLiteral("actTableElem"));
    table->setCellWidget(row, COL_MODIFY, strip);
    // A stored action starts at rest with delete and edit connected. A new row has nothing to
    // delete yet, so it goes straight into editing, where setRowEditing supplies save and cancel.
    if (p_pActionObj) {
        strip->setButtons(MASK_DISPLAY);
        connect(strip, &ActionWidget::sigDeleteClicked, this, &DeviceActionTable::deleteClicked);
        connect(strip, &ActionWidget::sigEditClicked, this, &DeviceActionTable::editClicked);
        setRowEditing(row, false);
    } else {
        setRowEditing(row, true);
    }
}

// Switching on enables the fields, colours the row's last cell and swaps the buttons. Switching
// off resets the fields and the colour but not the buttons, so a row leaves editing by being
// rebuilt in fill.
void DeviceActionTable::setRowEditing(int p_iRow, bool p_boEditing)
{
    QTableWidget *table = m_pTable;
    // COL_MODIFY is left out because its buttons must stay clickable while the fields are locked.
    for (int column : {COL_NAME, COL_APPLICATION, COL_COMMAND}) {
        if (QWidget *field = table->cellWidget(p_iRow, column))
            field->setEnabled(p_boEditing);
    }
    if (QTableWidgetItem *item = table->item(p_iRow, COL_MODIFY))
        item->setBackground(QColor(p_boEditing ? QStringLiteral("#e3f3ff") : QStringLiteral("#ffffff")));
    if (!p_boEditing)
        return;
    auto *strip = qobject_cast<ActionWidget *>(table->cellWidget(p_iRow, COL_MODIFY));
    if (strip) {
        strip->setButtons(MASK_EDIT);
        // UniqueConnection keeps one click from saving twice should the same strip be put into
        // editing again.
        connect(strip, &ActionWidget::sigSaveClicked, this, &DeviceActionTable::saveClicked,
                Qt::UniqueConnection);
        connect(strip, &ActionWidget::sigCancelClicked, this, &DeviceActionTable::cancelClicked,
                Qt::UniqueConnection);
    }
}

// Null also for a row number outside the table, since there is no name widget to ask;
// deleteClicked relies on this to ignore such rows.
ActionObject *DeviceActionTable::actionOfRow(int p_iRow) const
{
    QWidget *name = m_pTable->cellWidget(p_iRow, COL_NAME);
    return name ? qobject_cast<ActionObject *>(name->property(ACTION_PROPERTY).value<QObject *>())
                   : nullptr;
}

// Evaluated at each request from the working copy, so it names the device loaded at that moment.
// Callers treat an empty result as nothing to send.
QString DeviceActionTable::path() const
{
    const QString deviceText = m_device.GetValue(QStringLiteral("iddevice"));
    return RestPath::isId(deviceText) ? QStringLiteral("device/") + deviceText + QStringLiteral("/action")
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

// The row number does not matter: rebuilding from the working copy drops both a new row and
// changed text, and no request is sent.
void DeviceActionTable::cancelClicked(int)
{
    fill();
}

// Reads the row's widgets, builds an action from them and sends it: PATCH when the row belongs to
// a stored action, POST when it is new. For device 12 that is "device/12/action/7" for action 7
// and "device/12/action" for a new one.
void DeviceActionTable::saveClicked(int p_iRow)
{
    QTableWidget *table = m_pTable;
    auto *name = qobject_cast<QLineEdit *>(table->cellWidget(p_iRow, COL_NAME));
    auto *application = qobject_cast<QComboBox *>(table->cellWidget(p_iRow, COL_APPLICATION));
    auto *command = qobject_cast<QLineEdit *>(table->cellWidget(p_iRow, COL_COMMAND));
    if (!name || !application || !command)
        return;
    ActionObject *stored = actionOfRow(p_iRow);
    // The name is the one field that must be filled; an empty command passes. After the warning
    // the row remains in editing with its text.
    if (name->text().isEmpty()) {
        m_messageBox()->warning(nullptr, tr("Warning"), tr("Please, insert a valid name for the action."));
        return;
    }
    // What is sent: a new object, never the stored one.
    ActionObject action;
    action.SetValue(QStringLiteral("name"), name->text());
    action.SetValue(QStringLiteral("app_id"), application->currentData().toString());
    action.SetValue(QStringLiteral("cmd"), command->text());

    const QString actionsPath = path();
    if (actionsPath.isEmpty())
        return;
    QByteArray body;
    if (stored) {
        const QString actionIdText = stored->GetValue(QStringLiteral("id"));
        if (!RestPath::isId(actionIdText))
            return;
        action.SetValue(QStringLiteral("id"), actionIdText);
        action.ToJson(body);
        // The handler gets the values by copy because action is a local object and gone when the
        // reply arrives.
        const QMap<QString, QString> sent = action.GetValues();
        m_send(RestPatch, actionsPath + QStringLiteral("/") + actionIdText, &body,
                    [this, sent](RestApiReply *p_pReply) { updateFinished(p_pReply, sent); });
        return;
    }
    action.ToJson(body);
    // Remembered now because the working copy may hold another device when the reply arrives;
    // createFinished compares the two.
    const ObjectId deviceId = m_device.GetId();
    const QString savedName = action.GetValue(QStringLiteral("name"));
    m_send(RestPost, actionsPath, &body, [this, deviceId, savedName](RestApiReply *p_pReply) {
        createFinished(p_pReply, deviceId, savedName);
    });
}

// Searches the returned list from its end: with the names ping, web, ping and the saved name ping,
// index 2 is taken. A reply without the expected JSON members yields an empty array, and the loop
// does not run.
void DeviceActionTable::createFinished(RestApiReply *p_pReply, ObjectId p_iDeviceId, const QString &p_sName)
{
    if (EditorBase::succeeded(p_pReply)) {
        // The device's actions come back; the newest of the saved name is ours.
        const QJsonArray actions = p_pReply->GetJson()
                                         .value(QStringLiteral("action"))
                                         .toObject()
                                         .value(QStringLiteral("data"))
                                         .toArray();
        for (int i = actions.size() - 1; i >= 0; --i) {
            const QJsonObject element = actions.at(i).toObject();
            if (element.value(QStringLiteral("name")).toString() != p_sName)
                continue;
            // Under the device as the store holds it now.
            BaseObject *stored =
                DataManager::instance()->CreateSaved(ObjectAction, element, ObjectDevice, p_iDeviceId);
            // The store gets the action in either case, the working copy only while it still holds
            // the device the action was saved for.
            if (stored && m_device.GetId() == p_iDeviceId)
                m_device.AddChild(stored);
            break;
        }
    }
    // Runs after a failure too, so a refused new row disappears and the Add button is usable
    // again.
    fill();
}

void DeviceActionTable::updateFinished(RestApiReply *p_pReply, const QMap<QString, QString> &p_sent)
{
    if (EditorBase::succeeded(p_pReply)) {
        // Looked up by id at this point, because the object may have left the store while the
        // request was running; then there is nothing to write.
        BaseObject *stored = EditorBase::storeObject(ObjectAction, p_sent.value(QStringLiteral("id")).toLongLong());
        if (stored) {
            // The three attributes change under one lock, so another thread that takes the store
            // lock does not see a half-updated action.
            QMutexLocker lock(DataManager::StoreLock());
            for (const char *key : {"name", "cmd", "app_id"})
                stored->SetValue(QString::fromLatin1(key), p_sent.value(QString::fromLatin1(key)));
        }
    }
    fill();
}

// Works on rows of stored actions; a new row has none and is left alone. Nothing leaves the table
// until the reply has come.
void DeviceActionTable::deleteClicked(int p_iRow)
{
    ActionObject *stored = actionOfRow(p_iRow);
    if (!stored)
        return;
    ActionObject action;
    action = *stored;
    const QString actionsPath = path();
    const QString actionIdText = action.GetValue(QStringLiteral("id"));
    if (actionsPath.isEmpty() || !RestPath::isId(actionIdText))
        return;
    // The handler keeps ids instead of the pointer, because the stored object may be gone by the
    // time of the reply.
    const ObjectId deviceId = m_device.GetId();
    const ObjectId actionId = action.GetId();
    m_send(RestDelete, actionsPath + QStringLiteral("/") + actionIdText, nullptr,
                [this, deviceId, actionId](RestApiReply *p_pReply) {
                    deleteFinished(p_pReply, deviceId, actionId);
                });
}

void DeviceActionTable::deleteFinished(RestApiReply *p_pReply, ObjectId p_iDeviceId, ObjectId p_iActionId)
{
    if (EditorBase::succeeded(p_pReply)) {
        // If the editor has moved to another device, its children must not be touched; the removal
        // from the store below goes by the remembered ids and is needed either way.
        if (m_device.GetId() == p_iDeviceId)
            m_device.RemoveChild(ObjectAction, p_iActionId);
        DataManager::instance()->RemoveSaved(ObjectDevice, p_iDeviceId, ObjectAction, p_iActionId);
    }
    // After a failed delete this shows the action again, since the working copy still has it.
    fill();
}
