/*
 * Edits a subnet through a private working copy: loading fills the copy, then the gateway list,
 * then the fields, and applying writes the fields back, checks them and sends the copy. The chosen
 * gateway supplies the account, organisation and parent of the subnet. Replies update the shared
 * store, and NetworkChanged is emitted only when that update took effect. The routing type
 * controls the remapped address: its visibility decides whether the address is checked on apply.
 */
#include "NetworkEditor.h"
#include "ui_NetworkEditor.h"

#include "DataManager.h"
#include "EditorStyle.h"
#include "Ipv4Text.h"
#include "EditorsComboBoxDelegate.h"
#include "GatewayObject.h"
#include "GroupedChooser.h"
#include "IMessageBox.h"
#include "RestApiReply.h"
#include "VpnObject.h"
#include "VpnScope.h"

#include <QStandardItemModel>

namespace {

// Gives text such as "Pump room (GW12)" from description and username. The pointer must not be
// null.
QString gatewayText(GatewayObject *p_pGateway)
{
    return p_pGateway->GetValue(QStringLiteral("description")) + QStringLiteral(" (")
        + p_pGateway->GetValue(QStringLiteral("username")) + QStringLiteral(")");
}

} // namespace

NetworkEditor::NetworkEditor(QWidget *p_pParent)
    : EditorBase(p_pParent)
    , m_pUi(std::make_unique<Ui::NetworkEditor>())
{
    m_pUi->setupUi(this);
    setStyleSheet(EditorStyle::editorSheet());
    m_pGatewayModel = new QStandardItemModel(this);
    m_pUi->comboBoxGateway->setModel(m_pGatewayModel);
    m_pUi->comboBoxGateway->setItemDelegate(new EditorsComboBoxDelegate(m_pUi->comboBoxGateway));
    m_pUi->comboBoxGateway->setCurrentIndex(-1);
    // The row number is saved as the subnet's type, so the order of these three rows, 0 to 2, must
    // not change.
    m_pUi->comboBoxType->addItem(tr("GLOBAL SUBNET"));
    m_pUi->comboBoxType->addItem(tr("GW ONLY SUBNET"));
    m_pUi->comboBoxType->addItem(tr("REMAPPED SUBNET"));

    connect(m_pUi->pushButtonApply, &QPushButton::clicked, this, &NetworkEditor::applyClicked);
    connect(m_pUi->pushButtonCancel, &QPushButton::clicked, this, &NetworkEditor::cancelClicked);
    // Connected after the rows are added, because adding the first row already moves the current
    // index from -1 to 0 and would call the slot.
    connect(m_pUi->comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &NetworkEditor::routingTypeChanged);
}

// Defined here, where the form class is complete, as the unique_ptr requires.
NetworkEditor::~NetworkEditor() = default;

void NetworkEditor::fillEditor(SubnetObject *p_pNetObj, bool p_boShowOrg)
{
    if (p_pNetObj) {
        copyFromStore(m_workingCopy, *p_pNetObj);
    } else {
        // A new subnet carries nothing of the previous edit.
        m_workingCopy = SubnetObject();
        // With no idsubnet and no parent object, applyClicked sees a new subnet and insists on a
        // chosen gateway.
        m_workingCopy.SetValue(QStringLiteral("cidr"), QString());
        m_workingCopy.SetValue(QStringLiteral("mapped_cidr"), QString());
        m_workingCopy.SetValue(QStringLiteral("description"), QString());
        m_workingCopy.SetValue(QStringLiteral("enabled"), QStringLiteral("1"));
        m_workingCopy.SetValue(QStringLiteral("type"), QStringLiteral("0"));
    }
    // Comes after the copy is loaded, because the preselected row is found by the copy's acc_id.
    fillGatewayList(p_boShowOrg);

    m_pUi->lineEditOrigAddress->setText(m_workingCopy.GetValue(QStringLiteral("cidr")));
    m_pUi->lineEditRemapAddress->setText(m_workingCopy.GetValue(QStringLiteral("mapped_cidr")));
    m_pUi->lineEditDescription->setText(m_workingCopy.GetValue(QStringLiteral("description")));
    // Any value other than 1, a missing one included, leaves the box unchecked.
    m_pUi->checkBoxEnabled->setChecked(m_workingCopy.GetValue(QStringLiteral("enabled")).toInt() == 1);
    m_pUi->comboBoxType->setCurrentIndex(m_workingCopy.GetValue(QStringLiteral("type")).toInt());
    // Setting an unchanged index emits no signal, so routingTypeChanged may not have run. On a
    // first fill with type 0 the box is already at row 0, and only this block hides the address.
    if (m_pUi->comboBoxType->currentIndex() != SubnetObject::RoutingRemapped) {
        m_pUi->lineEditRemapAddress->setEnabled(false);
        m_pUi->lineEditRemapAddress->hide();
        m_pUi->labelRemappedAddress->hide();
    }
}

// Without a current VPN the list stays empty. The selection is then restored from the working
// copy, so calling this again drops a choice the user has not applied.
void NetworkEditor::fillGatewayList(bool p_boShowOrg)
{
    m_pGatewayModel->clear();
    DataManager *l_pStore = DataManager::instance();
    VpnObject *l_pCurrent = l_pStore->GetCurrentVpn();
    if (l_pCurrent) {
        // Each row carries the gateway's idacc as its id; the subnet keeps the same value as
        // acc_id.
        const auto l_appendGateways = [this](const QList<GatewayObject *> &p_gateways) {
            for (GatewayObject *l_pGateway : p_gateways)
                GroupedChooser::appendEntry(m_pGatewayModel, gatewayText(l_pGateway),
                                            l_pGateway->GetValue(QStringLiteral("idacc")), false);
        };
        if (!p_boShowOrg) {
            QList<GatewayObject *> l_gateways;
            l_pCurrent->GetGateways(l_gateways);
            l_appendGateways(l_gateways);
        } else {
            for (const VpnScope::ListedVpn &l_listed : VpnScope::listedVpns(true)) {
                QList<GatewayObject *> l_gateways;
                if (l_listed.pVpn)
                    l_listed.pVpn->GetGateways(l_gateways);
                // A listed VPN with no object or no gateways gets no header, so no heading stands
                // over an empty group.
                if (l_gateways.isEmpty())
                    continue;
                GroupedChooser::appendHeader(m_pGatewayModel, l_listed.sName,
                                             Qt::ItemIsSelectable | Qt::ItemIsEditable);
                l_appendGateways(l_gateways);
            }
        }
    }

    const QString l_sAccId = m_workingCopy.GetValue(QStringLiteral("acc_id"));
    int l_iCurrent = -1;
    for (int l_iRow = 0; l_iRow < m_pGatewayModel->rowCount() && l_iCurrent < 0; ++l_iRow) {
        const QVariant l_id = m_pGatewayModel->item(l_iRow)->data(ROLE_ID);
        // The validity test matters for a new subnet: a row without an id reads as empty text and
        // would otherwise match the empty acc_id. With acc_id 17 and rows header, 12, 17, the
        // result is row 2.
        if (l_id.isValid() && l_id.toString() == l_sAccId)
            l_iCurrent = l_iRow;
    }
    m_pUi->comboBoxGateway->setCurrentIndex(l_iCurrent);
}

// Looks the gateway up in the store each time instead of keeping a pointer in the row. No
// selection, a non-numeric id and a negative id all give null.
GatewayObject *NetworkEditor::chosenGateway() const
{
    bool l_boOk = false;
    const ObjectId l_iId = m_pUi->comboBoxGateway->currentData(ROLE_ID).toLongLong(&l_boOk);
    if (!l_boOk || l_iId < 0)
        return nullptr;
    // The cast relies on the lookup being made for ObjectGateway; a null result stays null.
    return static_cast<GatewayObject *>(storeObject(ObjectGateway, l_iId));
}

void NetworkEditor::applyClicked()
{
    reparentRestClient();
    // The copy is updated before the checks, so a refused form leaves its values in the copy as
    // well as in the fields.
    m_workingCopy.SetValue(QStringLiteral("cidr"), m_pUi->lineEditOrigAddress->text());
    m_workingCopy.SetValue(QStringLiteral("mapped_cidr"), m_pUi->lineEditRemapAddress->text());
    m_workingCopy.SetValue(QStringLiteral("description"), m_pUi->lineEditDescription->text());
    m_workingCopy.SetValue(QStringLiteral("enabled"),
                           m_pUi->checkBoxEnabled->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    m_workingCopy.SetValue(QStringLiteral("type"), QString::number(m_pUi->comboBoxType->currentIndex()));
    // Taken out before sending, so neither the request nor the snapshot below carries a status.
    m_workingCopy.RemoveValue(QStringLiteral("status"));

    GatewayObject *l_pGateway = chosenGateway();
    // If no gateway can be resolved, the account, organisation and parent of an existing subnet
    // stay as loaded.
    if (l_pGateway) {
        m_workingCopy.SetValue(QStringLiteral("acc_id"), l_pGateway->GetValue(QStringLiteral("idacc")));
        m_workingCopy.SetValue(QStringLiteral("org_id"), QString::number(l_pGateway->GetOrgId()));
        m_workingCopy.SetParentObject(l_pGateway);
    }

    if (!Ipv4Text::isNetwork(m_workingCopy.GetValue(QStringLiteral("cidr")))) {
        messageBox()->warning(nullptr, tr("Warning"),
                              tr("Please, insert a valid subnet CIDR address.\ne.g.\t192.168.0.0/24"));
        return;
    }
    // isHidden() reflects the explicit hide of this field, whereas isVisible() would also be false
    // while a parent window is not shown. A hidden address is not checked.
    if (!m_pUi->lineEditRemapAddress->isHidden()
        && !Ipv4Text::isNetwork(m_workingCopy.GetValue(QStringLiteral("mapped_cidr")))) {
        messageBox()->warning(nullptr, tr("Warning"),
                              tr("Please, insert a valid re-mapped subnet CIDR address.\ne.g.\t192.168.0.0/24"));
        return;
    }
    const bool l_boNew = !m_workingCopy.GetValues().contains(QStringLiteral("idsubnet"));
    // A new subnet needs a gateway chosen now; an existing one keeps its own.
    if ((l_boNew && !l_pGateway) || !m_workingCopy.GetParentObject()) {
        messageBox()->critical(nullptr, tr("Alert"), tr("No gateway selected."));
        return;
    }

    // Only the create callback uses this id, so it stays -1 for an update.
    ObjectId l_iGatewayId = -1;
    if (l_boNew) {
        const ObjectId l_iVpnId = l_pGateway->GetVpnId();
        if (l_iVpnId >= 0)
            m_workingCopy.SetValue(QStringLiteral("vpn_id"), QString::number(l_iVpnId));
        l_iGatewayId = l_pGateway->GetId();
    }
    // The update callback applies these sent values even if the form has been refilled in the
    // meantime.
    auto l_pSent = std::make_shared<SubnetObject>();
    *l_pSent = m_workingCopy;
    sendSave(
        m_workingCopy, l_boNew, QStringLiteral("subnet"), m_workingCopy.GetValue(QStringLiteral("idsubnet")),
        [this, l_iGatewayId](RestApiReply *p_pReply) { createApiFinished(p_pReply, l_iGatewayId); },
        [this, l_pSent](RestApiReply *p_pReply) { updateApiFinished(p_pReply, l_pSent); });
}

// The store is touched only after a successful reply, and a subnet it cannot place under the
// gateway raises no signal.
void NetworkEditor::createApiFinished(RestApiReply *p_pReply, ObjectId p_iGatewayId)
{
    // Under the gateway chosen when the request went out, as the store holds it now.
    if (succeeded(p_pReply)
        && DataManager::instance()->CreateSaved(ObjectSubnet, p_pReply->GetJson(), ObjectGateway, p_iGatewayId))
        emit NetworkChanged();
}

void NetworkEditor::updateApiFinished(RestApiReply *p_pReply, const std::shared_ptr<SubnetObject> &p_pSent)
{
    if (succeeded(p_pReply) && storeTakeSaved(*p_pSent, ObjectGateway))
        emit NetworkChanged();
}

// Loads the subnet into the working copy first, replacing any edit in progress, because the
// request takes its id from there.
void NetworkEditor::deleteSubnet(SubnetObject *p_pNetObj)
{
    if (!p_pNetObj)
        return;
    copyFromStore(m_workingCopy, *p_pNetObj);
    sendDelete(QStringLiteral("subnet"), m_workingCopy.GetValue(QStringLiteral("idsubnet")), m_workingCopy,
               ObjectGateway, [this](bool p_boHadGateway) {
                   // Unlike the gateway editor, this one signals only when the callback is given
                   // true.
                   if (p_boHadGateway)
                       emit NetworkChanged();
               });
}

// Leaving the remapped type clears the field, so apply then stores an empty mapped_cidr. Coming
// back restores the address from the working copy, not text typed since the last load or apply.
void NetworkEditor::routingTypeChanged(int p_iIndex)
{
    const bool l_boRemapped = p_iIndex == SubnetObject::RoutingRemapped;
    if (l_boRemapped)
        m_pUi->lineEditRemapAddress->setText(m_workingCopy.GetValue(QStringLiteral("mapped_cidr")));
    else
        m_pUi->lineEditRemapAddress->clear();
    m_pUi->lineEditRemapAddress->setEnabled(l_boRemapped);
    m_pUi->lineEditRemapAddress->setVisible(l_boRemapped);
    m_pUi->labelRemappedAddress->setVisible(l_boRemapped);
}
