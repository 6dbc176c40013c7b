/*
 * Drives the device form from a private copy of the device, so edits reach the store after the
 * backend has accepted them. fillEditor loads m_workingCopy first and then builds the subnet list,
 * the categories and the action table from it, so the copy must be in place before those run.
 * applyClicked reads the form back into the copy, checks it and sends it; the two finish handlers
 * carry the answer into the store and emit DevChanged. The action table holds a reference to the
 * same m_workingCopy and sends its requests through this editor.
 */
#include "DevEditor.h"
#include "ui_DevEditor.h"

#include "DataManager.h"
#include "DeviceActionTable.h"
#include "EditorStyle.h"
#include "Ipv4Text.h"
#include "EditorsComboBoxDelegate.h"
#include "GatewayObject.h"
#include "GroupedChooser.h"
#include "IMessageBox.h"
#include "RestApiReply.h"
#include "SubnetObject.h"
#include "VpnObject.h"
#include "VpnScope.h"

#include <QHostAddress>
#include <QIcon>
#include <QMutexLocker>
#include <QStandardItemModel>

namespace {

// Row of GENERIC in s_categories, counted from 0; it has to follow when that table is reordered or
// extended in front of it.
constexpr int CATEGORY_GENERIC = 4;

QString subnetText(SubnetObject *p_pSubnet)
{
    QString l_sText = p_pSubnet->GetValue(QStringLiteral("cidr"));
    BaseObject *l_pGateway = p_pSubnet->GetParentObject();
    if (l_pGateway && l_pGateway->GetType() == ObjectGateway)
        l_sText += QStringLiteral(" (") + l_pGateway->GetValue(QStringLiteral("description"))
            + QStringLiteral(")");
    return l_sText;
}

} // namespace

DevEditor::DevEditor(QWidget *p_pParent)
    : EditorBase(p_pParent)
    , m_pUi(std::make_unique<Ui::DevEditor>())
{
    m_pUi->setupUi(this);
    setStyleSheet(EditorStyle::deviceEditorSheet());
    m_pUi->pushButtonCancel->setStyleSheet(EditorStyle::pushButtonRules());
    m_pUi->pushButtonApply->setStyleSheet(EditorStyle::pushButtonRules());
    m_pSubnetModel = new QStandardItemModel(this);
    m_pUi->comboBoxSubnet->setModel(m_pSubnetModel);
    m_pUi->comboBoxSubnet->setItemDelegate(new EditorsComboBoxDelegate(m_pUi->comboBoxSubnet));
    // The table gets m_workingCopy by reference and sees each device that fillEditor puts there.
    // The two lambdas give it access to sendRequest and messageBox, which are protected in the
    // base class; the box is looked up at each use, so a later setMessageBox applies to the table
    // too.
    m_pActions = new DeviceActionTable(
        m_pUi->tableWidget_ActionEditor, m_pUi->pushButtonAddAction, m_workingCopy,
        [this](int p_iMethod, const QString &p_sPath, const QByteArray *p_pBody, ReplyHandler p_handler) {
            return sendRequest(p_iMethod, p_sPath, p_pBody, std::move(p_handler));
        },
        [this]() { return messageBox(); }, this);
    m_pActions->setUp();

    connect(m_pUi->pushButtonApply, &QPushButton::clicked, this, &DevEditor::applyClicked);
    connect(m_pUi->pushButtonCancel, &QPushButton::clicked, this, &DevEditor::cancelClicked);
}

// Defined here because the unique_ptr needs the complete Ui::DevEditor to delete it, and the
// header only declares that class.
DevEditor::~DevEditor() = default;

void DevEditor::createActionRow(ActionObject *p_pActionObj) { m_pActions->createRow(p_pActionObj); }
void DevEditor::createActionRow() { m_pActions->createRow(nullptr); }
void DevEditor::deleteActionClicked(int p_iRow) { m_pActions->deleteClicked(p_iRow); }
void DevEditor::editActionClicked(int p_iRow) { m_pActions->editClicked(p_iRow); }
void DevEditor::cancelActionClicked(int p_iRow) { m_pActions->cancelClicked(p_iRow); }
void DevEditor::saveActionClicked(int p_iRow) { m_pActions->saveClicked(p_iRow); }
void DevEditor::fillActionTable() { m_pActions->fill(); }

void DevEditor::fillEditor(DeviceObject *p_pDev, bool p_boShowOrg)
{
    const bool l_boExisting = p_pDev != nullptr;
    if (l_boExisting) {
        // Copied under the store lock; from here on the form works on the copy and p_pDev is not
        // used again.
        copyFromStore(m_workingCopy, *p_pDev);
    } else {
        // A new device carries nothing of the previous edit.
        m_workingCopy = DeviceObject();
        // No iddevice is set here: its absence is what makes applyClicked treat the copy as a new
        // device and send POST instead of PUT.
        for (const char *l_pKey : {"ipaddr", "mac", "hostname", "description", "subnet_id"})
            m_workingCopy.SetValue(QString::fromLatin1(l_pKey), QString());
        // UNKNOWN is the type of the GENERIC row, so a new device starts in that category.
        m_workingCopy.SetValue(QStringLiteral("type"), QStringLiteral("UNKNOWN"));
    }
    // A device gets actions only once it exists.
    m_pUi->label_ActionEditor->setVisible(l_boExisting);
    m_pUi->tableWidget_ActionEditor->setVisible(l_boExisting);
    m_pUi->pushButtonAddAction->setVisible(l_boExisting);

    m_pUi->lineEditName->setText(m_workingCopy.GetValue(QStringLiteral("hostname")));
    m_pUi->lineEditDescr->setText(m_workingCopy.GetValue(QStringLiteral("description")));
    m_pUi->lineEditAddress->setText(m_workingCopy.GetValue(QStringLiteral("ipaddr")));
    // The subnet list, the categories and the action rows are all derived from m_workingCopy, so
    // these calls must stay behind the branch that fills it.
    fillSubnetList(p_boShowOrg);
    fillCategories();
    fillActionTable();
}

// Rebuilds the category box and selects the row whose type equals the working copy's. A type that
// is not in the table ends up on GENERIC, and applying the form then stores UNKNOWN.
void DevEditor::fillCategories()
{
    static const struct {
        const char *pText;
        const char *pType;
        const char *pIcon;
    } s_categories[] = {
        {"PC", "PC_DESKTOP", ":/images/ic_desktop.png"},
        {"PLC", "PLC", ":/images/ic_plc.png"},
        {"HMI", "HMI", ":/images/ic_hmi.png"},
        {"EL.BOARD", "BOARD", ":/images/pcb_icon.png"},
        {"GENERIC", "UNKNOWN", ":/images/device_icon.png"},
    };
    QComboBox *l_pCategory = m_pUi->comboBoxCategory;
    l_pCategory->clear();
    const QString l_sType = m_workingCopy.GetValue(QStringLiteral("type"));
    int l_iCurrent = CATEGORY_GENERIC;
    for (const auto &l_category : s_categories) {
        // Before addItem, count() is the index the entry is about to get: for type HMI the box
        // already holds PC and PLC, so the current row becomes 2.
        if (l_sType == QLatin1String(l_category.pType))
            l_iCurrent = l_pCategory->count();
        l_pCategory->addItem(QIcon(QString::fromLatin1(l_category.pIcon)),
                             QString::fromLatin1(l_category.pText), QString::fromLatin1(l_category.pType));
    }
    l_pCategory->setCurrentIndex(l_iCurrent);
}

void DevEditor::fillSubnetList(bool p_boShowOrg)
{
    m_pSubnetModel->clear();
    // -1 means no subnet is wanted. The parent object decides first; the subnet_id attribute is
    // the fallback for a copy that has no subnet as parent.
    ObjectId l_iWanted = -1;
    BaseObject *l_pParent = m_workingCopy.GetParentObject();
    if (l_pParent && l_pParent->GetType() == ObjectSubnet) {
        l_iWanted = l_pParent->GetId();
    } else {
        // Empty or non-numeric text fails the conversion and leaves l_iWanted at -1, so no row is
        // preselected for a new device.
        bool l_boOk = false;
        const ObjectId l_iId = m_workingCopy.GetValue(QStringLiteral("subnet_id")).toLongLong(&l_boOk);
        if (l_boOk)
            l_iWanted = l_iId;
    }

    DataManager *l_pStore = DataManager::instance();
    VpnObject *l_pCurrent = l_pStore->GetCurrentVpn();
    // Without a current VPN there is nothing to list, and the model has already been emptied
    // above.
    if (!l_pCurrent) {
        m_pUi->comboBoxSubnet->setCurrentIndex(-1);
        return;
    }
    int l_iCurrent = -1;
    // Takes the store lock once per list, because reading the ids and texts touches stored
    // objects.
    const auto l_appendSubnets = [this, l_iWanted, &l_iCurrent](const QList<SubnetObject *> &p_subnets) {
        QMutexLocker l_lock(DataManager::StoreLock());
        for (SubnetObject *l_pSubnet : p_subnets) {
            const ObjectId l_iId = l_pSubnet->GetId();
            // The row count before the append is the new entry's row, headers included: with a
            // header in row 0 and one subnet in row 1, a match on the next subnet gives 2. The
            // test for l_iCurrent < 0 keeps the first match.
            if (l_iId == l_iWanted && l_iCurrent < 0)
                l_iCurrent = m_pSubnetModel->rowCount();
            GroupedChooser::appendEntry(m_pSubnetModel, subnetText(l_pSubnet), l_iId, false);
        }
    };
    if (!p_boShowOrg) {
        QList<SubnetObject *> l_subnets;
        l_pCurrent->GetSubnets(l_subnets);
        l_appendSubnets(l_subnets);
    } else {
        for (const VpnScope::ListedVpn &l_listed : VpnScope::listedVpns(true)) {
            VpnObject *l_pVpn = l_listed.pVpn;
            QList<SubnetObject *> l_subnets;
            if (l_pVpn)
                l_pVpn->GetSubnets(l_subnets);
            // Skips VPNs without subnets, so no header stands alone. It also covers a null l_pVpn,
            // whose list stays empty, and so protects the dereference in the header call below.
            if (l_subnets.isEmpty())
                continue;
            QStandardItem *l_pHeader =
                GroupedChooser::appendHeader(m_pSubnetModel, l_pVpn->GetValue(QStringLiteral("name")));
            // The header carries the VPN's id in the same role from which chosenSubnet reads a
            // subnet id, which is why chosenSubnet checks the row's group first.
            l_pHeader->setData(l_listed.iId, ROLE_ID);
            l_pHeader->setData(true, ROLE_INDENT);
            l_appendSubnets(l_subnets);
        }
    }
    // Stays at -1, no selection, when the wanted subnet is not among the listed ones.
    m_pUi->comboBoxSubnet->setCurrentIndex(l_iCurrent);
}

// Goes from the current row to the id and from there to the store, so it gives the object held now
// and not the one present when the list was filled. Null for no selection, a header row, an
// unusable id or a subnet that has since gone.
SubnetObject *DevEditor::chosenSubnet() const
{
    const int l_iRow = m_pUi->comboBoxSubnet->currentIndex();
    if (l_iRow < 0 || m_pSubnetModel->item(l_iRow)->data(ROLE_GROUP).toString() != GROUP_CHILD)
        return nullptr;
    bool l_boOk = false;
    const ObjectId l_iId = m_pSubnetModel->item(l_iRow)->data(ROLE_ID).toLongLong(&l_boOk);
    if (!l_boOk || l_iId < 0)
        return nullptr;
    return static_cast<SubnetObject *>(storeObject(ObjectSubnet, l_iId));
}

// Takes the form into the working copy before checking it, so the copy keeps the typed values even
// when a check stops the save. The checks run in the order name, address, subnet, membership, and
// the first that fails ends the call with nothing sent.
void DevEditor::applyClicked()
{
    m_workingCopy.SetValue(QStringLiteral("ipaddr"), m_pUi->lineEditAddress->text());
    m_workingCopy.SetValue(QStringLiteral("hostname"), m_pUi->lineEditName->text());
    m_workingCopy.SetValue(QStringLiteral("description"), m_pUi->lineEditDescr->text());
    m_workingCopy.SetValue(QStringLiteral("type"), m_pUi->comboBoxCategory->currentData().toString());
    SubnetObject *l_pSubnet = chosenSubnet();
    // Without a chosen subnet the copy keeps its former parent and subnet_id; the check further
    // down then stops the save.
    if (l_pSubnet) {
        m_workingCopy.SetValue(QStringLiteral("subnet_id"), QString::number(l_pSubnet->GetId()));
        m_workingCopy.SetParentObject(l_pSubnet);
    }

    const QString l_sAddress = m_workingCopy.GetValue(QStringLiteral("ipaddr"));
    if (m_workingCopy.GetValue(QStringLiteral("hostname")).isEmpty()) {
        messageBox()->warning(nullptr, tr("Warning"), tr("Please, insert a valid name for the device."));
        return;
    }
    if (!Ipv4Text::isAddress(l_sAddress)) {
        messageBox()->warning(nullptr, tr("Warning"), tr("Please, insert a valid IPv4 address."));
        return;
    }
    if (!l_pSubnet) {
        messageBox()->critical(nullptr, tr("Alert"), tr("No subnet available"));
        return;
    }
    // The CIDR is copied in its own block so that the store lock is released before a message box
    // waits for the user.
    QString l_sCidr;
    {
        QMutexLocker l_lock(DataManager::StoreLock());
        l_sCidr = l_pSubnet->GetValue(QStringLiteral("cidr"));
    }
    if (!l_sCidr.isEmpty()
        && !QHostAddress(l_sAddress).isInSubnet(QHostAddress::parseSubnet(l_sCidr))
        && messageBox()->warning(nullptr, tr("Warning"),
                                 l_sAddress + tr(" does not belong to ") + l_sCidr + tr("\nProceed anyway?"),
                                 QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
        return;

    const bool l_boNew = !m_workingCopy.GetValues().contains(QStringLiteral("iddevice"));
    if (l_boNew) {
        // A new device is sent without a status attribute.
        m_workingCopy.RemoveValue(QStringLiteral("status"));
        if (!DataManager::instance()->GetCurrentVpn())
            return;
    }
    const ObjectId l_iSubnetId = l_pSubnet->GetId();
    // The update handler shares ownership of this copy, so it still has the values that were sent
    // when the reply arrives, even if the form has loaded another device by then.
    auto l_pSent = std::make_shared<DeviceObject>();
    *l_pSent = m_workingCopy;
    // Only one of the handlers can run: the first after POST to "device" for a new device, the
    // second after PUT to "device/" plus the id.
    sendSave(
        m_workingCopy, l_boNew, QStringLiteral("device"), m_workingCopy.GetValue(QStringLiteral("iddevice")),
        [this, l_iSubnetId](RestApiReply *p_pReply) { createApiFinished(p_pReply, l_iSubnetId); },
        [this, l_pSent](RestApiReply *p_pReply) { updateApiFinished(p_pReply, l_pSent); });
}

// The stored device is built from the reply's JSON, not from the form, and goes under the subnet
// chosen at sending. DevChanged stays silent when the request failed or the store created nothing.
void DevEditor::createApiFinished(RestApiReply *p_pReply, ObjectId p_iSubnetId)
{
    if (succeeded(p_pReply)
        && DataManager::instance()->CreateSaved(ObjectDevice, p_pReply->GetJson(), ObjectSubnet, p_iSubnetId))
        emit DevChanged();
}

// The stored device takes over the values that were sent; when the store no longer holds it,
// DevChanged is not emitted.
void DevEditor::updateApiFinished(RestApiReply *p_pReply, const std::shared_ptr<DeviceObject> &p_pSent)
{
    if (succeeded(p_pReply) && storeTakeSaved(*p_pSent, ObjectSubnet))
        emit DevChanged();
}

// Loads the device into m_workingCopy, replacing what was being edited there, because sendDelete
// takes the parent and ids from that copy.
void DevEditor::deleteDevice(DeviceObject *p_pDevObj)
{
    if (!p_pDevObj)
        return;
    copyFromStore(m_workingCopy, *p_pDevObj);
    sendDelete(QStringLiteral("device"), m_workingCopy.GetValue(QStringLiteral("iddevice")), m_workingCopy,
               ObjectSubnet, [this](bool p_boHadSubnet) {
                   // False when the device's parent was missing or not a subnet; the delete has
                   // then succeeded, but no DevChanged follows.
                   if (p_boHadSubnet)
                       emit DevChanged();
               });
}
