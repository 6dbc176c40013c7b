/*
 * Builds the connections table and turns clicks on its rows into requests. fillContent reads the
 * user's rights and queues fill steps, each of which appends a VPN heading or one gateway with its
 * subnets and devices. Most rows start with an object, a kind and a button mask, and get their
 * text cells later through makeRowCells. setupStrip connects the buttons the mask allows; a click
 * comes back as a row number, is resolved to the row's object and leaves as a signal. Status
 * updates that arrive during a fill wait until it is done.
 */
#include "PageConnections.h"

#include "ActionWidget.h"
#include "ConnectionStatus.h"
#include "ConnectionTableDelegate.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "GatewayObject.h"
#include "IMessageBox.h"
#include "ItemRoles.h"
#include "PptpAccount.h"
#include "PptpAccountStore.h"
#include "SubnetObject.h"
#include "VpnObject.h"
#include "VpnTcpClient.h"

#include <QCheckBox>
#include <QTableWidget>

#include <memory>

namespace {

// The values are table column indexes and must keep the order of the column titles given to the
// form in the constructor.
enum Column { ColDevice = 0, ColAddress = 1, ColStatus = 2, ColActions = 3 };

constexpr int kGatewayTitleHeight = 20;
constexpr int kObjectRowHeight = 50;

const QString kOnlineOnlyStyle =
    QStringLiteral("QCheckBox {\n\tcolor: rgb(40, 40, 40);\n\tpadding: 4px;\n\tfont: 75 9pt \"Arial\";\n}");

// Gateways that "Only connected" leaves out, with everything below them.
bool isOffline(int p_iStatus)
{
    // Any status not named here passes the filter. Devices face a stricter test: addDeviceRow
    // keeps just those with StatusConnected.
    return p_iStatus == StatusOffline || p_iStatus == StatusDisconnected || p_iStatus == StatusDisabled;
}

// The column-0 item the delegate paints: first and second line, type text
// (the icon) and row kind.
QTableWidgetItem *deviceItem(const QString &p_sFirst, const QString &p_sSecond, const QString &p_sType, int p_iKind)
{
    auto *item = new QTableWidgetItem(p_sFirst);
    item->setData(ROLE_SECOND_LINE, p_sSecond);
    item->setData(ROLE_TYPE_TEXT, p_sType);
    item->setData(ROLE_ROW_KIND, p_iKind);
    // Leaving out Qt::ItemIsEditable, which a new item has by default, keeps the cell from being
    // edited in place.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

PageConnections::PageConnections(QWidget *p_pParent)
    : ListPageBase(p_pParent)
{
    PageForm l_form;
    l_form.sObjectName = QStringLiteral("PageConnections");
    l_form.size = QSize(720, 566);
    l_form.sTitle = tr("CONNECTIONS");
    l_form.sTableName = QStringLiteral("tableWidget");
    l_form.columns = QStringList{tr("DEVICE"), tr("ADDRESS"), tr("STATUS"), tr("ACTIONS")};
    l_form.boFilterStrip = true;
    l_form.iStatusColumn = ColStatus;
    l_form.iActionsColumn = ColActions;
    setupForm(l_form);
    m_pOnlineOnly = addFilterCheckBox(QStringLiteral("checkBoxOnlineOnly"), tr("Only connected"), kOnlineOnlyStyle);
    // A Qt view does not take ownership of its delegate, so the page is made its parent and
    // deletes it.
    table()->setItemDelegateForColumn(ColDevice, new ConnectionTableDelegate(this));
    // The filter is applied while rows are built, not by hiding them, so a toggle has to fill the
    // table again.
    connect(m_pOnlineOnly, &QCheckBox::toggled, this, &PageConnections::refreshContent);
}

void PageConnections::fillContent(bool p_boShowOrg)
{
    // Kept for refreshContent, which has no flag of its own when the check box triggers it.
    m_boShowAll = p_boShowOrg;
    // The rights over the VPNs listed, all of the current VPN's organisation,
    // as the other list pages read them (no current VPN: no rows, no rights).
    const VpnObject *current = DataManager::instance()->GetCurrentVpn();
    // Read once per fill, before any step is queued, so all rows of one fill are built with the
    // same rights. With no current VPN the result is false.
    m_boAdministrator = current && isAdministrator(current->GetOrgId());
    beginFill();
    for (const ListedVpn &vpn : listedVpns(p_boShowOrg)) {
        // A listed entry without a VPN object leaves this list empty and so gets the message row.
        QList<GatewayObject *> gateways;
        if (vpn.pVpn)
            vpn.pVpn->GetGateways(gateways);
        const QString name = vpn.sName;
        const bool none = gateways.isEmpty();
        // Values are captured by copy because a step may run after these loop variables are gone.
        // A VPN with three gateways makes four steps, this one and one per gateway; a VPN with
        // none makes just this one.
        addFillStep([this, p_boShowOrg, name, none]() {
            if (p_boShowOrg)
                appendVpnTitleRow(name, table()->columnCount());
            if (none) {
                QTableWidgetItem *message = appendMessageRow(tr("no content available"));
                message->setText(tr("no content available"));
                // The delegate chooses its painting by this role, so the message needs its own
                // kind to be drawn as one.
                message->setData(ROLE_ROW_KIND, int(ConnectionTableDelegate::ROW_MESSAGE));
            }
        });
        // A gateway's rows at a time.
        for (GatewayObject *gateway : qAsConst(gateways))
            addFillStep([this, gateway]() { addGatewayBlock(gateway); });
    }
    endFill();
}

void PageConnections::refreshContent()
{
    fillContent(m_boShowAll);
}

QString PageConnections::addressText(GatewayObject *p_pGateway) const
{
    // Follows the rights read by the last fill. updateStatus uses this function too, so a refresh
    // keeps the text hidden from users without administrator rights.
    if (!m_boAdministrator)
        return QStringLiteral("n/a");
    return BaseObject::GetIpInfo(p_pGateway->GetVpnIp(), p_pGateway->GetPublicIp());
}

void PageConnections::addGatewayBlock(GatewayObject *p_pGateway)
{
    // Returning before any row is appended drops the title, the gateway, its subnets and its
    // devices together.
    if (m_pOnlineOnly->isChecked() && isOffline(p_pGateway->GetStatus()))
        return;

    const int title = appendRow(KindGatewayTitle, kGatewayTitleHeight);
    auto *titleItem = new QTableWidgetItem(p_pGateway->GetValue(QStringLiteral("description")));
    titleItem->setData(ROLE_ROW_KIND, int(KindGatewayTitle));
    // Enabled but not selectable, so a click on the heading does not select it.
    titleItem->setFlags(Qt::ItemIsEnabled);
    setRowItem(title, ColDevice, titleItem);
    spanRow(title, ColDevice, table()->columnCount());

    // The object passed here is what the click handlers and makeRowCells get back through
    // rowObject; the title row above is appended without one.
    const int row = appendRow(KindGateway, kObjectRowHeight, p_pGateway);
    deferRowCells(row);
    setRowStatus(row);
    // An administrator gets delete and edit, any other user gets connect. The PPTP button is added
    // to either set when the gateway offers it, so a plain user may see connect and PPTP.
    int mask = m_boAdministrator ? ActionWidget::BUTTON_DELETE | ActionWidget::BUTTON_EDIT : ActionWidget::BUTTON_CONNECT;
    if (p_pGateway->OffersPptp()) {
        mask |= ActionWidget::BUTTON_PPTP;
        setRowButtonState(row, ActionWidget::BUTTON_PPTP, ActionWidget::PPTP_IDLE);
    }
    setRowStrip(row, mask);

    QList<SubnetObject *> subnets;
    p_pGateway->GetSubnets(subnets, -1);
    for (SubnetObject *subnet : qAsConst(subnets))
        addSubnetRows(subnet);
}

void PageConnections::addSubnetRows(SubnetObject *p_pSubnet)
{
    // A user who may not change the subnet gets no handle on it.
    const int row = appendRow(KindSubnet, kObjectRowHeight, m_boAdministrator ? p_pSubnet : nullptr);
    // A row without its subnet keeps its cells from the start.
    if (m_boAdministrator)
        deferRowCells(row);
    else
        addSubnetCells(row, p_pSubnet);
    // A mask of 0 offers no button, which matches the missing object: without it neither an edit
    // nor a delete could be carried out.
    setRowStrip(row, m_boAdministrator ? ActionWidget::BUTTON_DELETE | ActionWidget::BUTTON_EDIT : 0);

    QList<DeviceObject *> devices;
    p_pSubnet->GetDevices(devices);
    for (DeviceObject *device : qAsConst(devices))
        addDeviceRow(device);
}

void PageConnections::addDeviceRow(DeviceObject *p_pDevice)
{
    if (p_pDevice->IsFoundByDiscovery())
        return;
    // The subnet row is already in the table at this point, so with the filter on it can stand
    // there with no device below it.
    if (m_pOnlineOnly->isChecked() && p_pDevice->GetStatus() != StatusConnected)
        return;
    const int row = appendRow(KindDevice, kObjectRowHeight, p_pDevice);
    deferRowCells(row);
    // Unlike on gateway rows, an administrator keeps the connect button here beside delete and
    // edit.
    setRowStrip(row, m_boAdministrator
                         ? ActionWidget::BUTTON_DELETE | ActionWidget::BUTTON_EDIT | ActionWidget::BUTTON_CONNECT
                         : ActionWidget::BUTTON_CONNECT);
}

// Used on two paths: directly from addSubnetRows when the row has no object, and from makeRowCells
// when it has one. Both must yield the same cells.
void PageConnections::addSubnetCells(int p_iRow, SubnetObject *p_pSubnet)
{
    setRowItem(p_iRow, ColDevice,
               deviceItem(QStringLiteral("Subnet"), p_pSubnet->GetValue(QStringLiteral("description")),
                          QStringLiteral("SUBNET"), KindSubnet));
    // A mapped range takes the place of the real one and is marked: mapped range M shows as "M
    // (*)", while an empty mapped_cidr shows the plain cidr value.
    const QString mapped = p_pSubnet->GetValue(QStringLiteral("mapped_cidr"));
    setRowItem(p_iRow, ColAddress,
               makeItem(mapped.isEmpty() ? p_pSubnet->GetValue(QStringLiteral("cidr")) : mapped + QStringLiteral(" (*)")));
}

void PageConnections::makeRowCells(int p_iRow)
{
    BaseObject *object = rowObject(p_iRow);
    // Subnet rows of a user without administrator rights have no object; addSubnetRows has already
    // filled their cells.
    if (!object)
        return;
    switch (rowKind(p_iRow)) {
    case KindGateway: {
        // The casts in this switch rely on the row kind and the object having been set together in
        // appendRow; a kind paired with another class of object would make them invalid.
        auto *gateway = static_cast<GatewayObject *>(object);
        setRowItem(p_iRow, ColDevice,
                   deviceItem(gateway->GetValue(QStringLiteral("username")),
                              gateway->GetValue(QStringLiteral("hw_part_number")), QStringLiteral("GW"), KindGateway));
        setRowItem(p_iRow, ColAddress, makeItem(addressText(gateway)));
        break;
    }
    case KindSubnet:
        addSubnetCells(p_iRow, static_cast<SubnetObject *>(object));
        break;
    case KindDevice:
        setRowItem(p_iRow, ColDevice,
                   deviceItem(object->GetValue(QStringLiteral("description")),
                              object->GetValue(QStringLiteral("hostname")), object->GetValue(QStringLiteral("type")),
                              KindDevice));
        setRowItem(p_iRow, ColAddress, makeItem(object->GetValue(QStringLiteral("ipaddr"))));
        break;
    default:
        break;
    }
}

bool PageConnections::rowStatus(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId)
{
    BaseObject *object = rowObject(p_iRow);
    // Gateway rows alone report a status. For any other row the outputs stay untouched, so a
    // caller must check the result before reading them.
    if (rowKind(p_iRow) != KindGateway || !object)
        return false;
    p_iStatus = static_cast<GatewayObject *>(object)->GetStatus();
    p_iVpnId = BaseObject::FindVpnId(object);
    return true;
}

void PageConnections::setupStrip(ActionWidget *p_pStrip, int p_iRow)
{
    // The mask already says what the row offers to whom: every button shown
    // does what it shows.
    const int mask = rowMask(p_iRow);
    if (mask & ActionWidget::BUTTON_DELETE)
        connect(p_pStrip, &ActionWidget::sigDeleteClicked, this, &PageConnections::deleteObj);
    if (mask & ActionWidget::BUTTON_EDIT)
        connect(p_pStrip, &ActionWidget::sigEditClicked, this, &PageConnections::editObj);
    if (mask & ActionWidget::BUTTON_CONNECT)
        connect(p_pStrip, &ActionWidget::sigConnectClicked, this, &PageConnections::connectDevice);
    if (mask & ActionWidget::BUTTON_PPTP)
        connect(p_pStrip, &ActionWidget::sigPptpClicked, this, &PageConnections::connectPptp);
}

void PageConnections::deleteObj(int p_iRow)
{
    BaseObject *object = rowObject(p_iRow);
    // The object is tested first, so a row without one raises no question. The signal goes out
    // after the user has agreed.
    if (object && confirm(QStringLiteral("Confirm"), QStringLiteral("Delete this object?")))
        request(object, true);
}

void PageConnections::editObj(int p_iRow)
{
    if (BaseObject *object = rowObject(p_iRow))
        request(object, false);
}

void PageConnections::request(BaseObject *p_pObject, bool p_boDelete)
{
    // The object's own type decides the cast and the signal, not the row kind. Types other than
    // these three are ignored.
    switch (p_pObject->GetType()) {
    case ObjectGateway: {
        auto *gateway = static_cast<GatewayObject *>(p_pObject);
        // emit expands to nothing, so both arms are plain void calls and exactly one signal is
        // sent.
        p_boDelete ? emit sigDeleteGw(gateway) : emit sigEditGw(gateway);
        break;
    }
    case ObjectSubnet: {
        auto *subnet = static_cast<SubnetObject *>(p_pObject);
        p_boDelete ? emit sigDeleteNetwork(subnet) : emit sigEditNetwork(subnet);
        break;
    }
    case ObjectDevice: {
        auto *device = static_cast<DeviceObject *>(p_pObject);
        p_boDelete ? emit sigDeleteDevice(device) : emit sigEditDevice(device);
        break;
    }
    default:
        break;
    }
}

void PageConnections::connectDevice(int p_iRow)
{
    // Device rows carry the connect button for everyone, gateway rows for users without
    // administrator rights; both end up here.
    openLauncher(rowObject(p_iRow), p_iRow);
}

void PageConnections::connectPptp(int p_iRow)
{
    BaseObject *object = rowObject(p_iRow);
    if (!object || object->GetType() != ObjectGateway || rowMask(p_iRow) < 0)
        return;
    // A press that would dial needs the account to dial with.
    if (m_pptp.rememberedGatewayId() < 0
        && rowButtonState(p_iRow, ActionWidget::BUTTON_PPTP) == ActionWidget::PPTP_IDLE && !PptpAccountStore::isSet()) {
        // Reached when no gateway is remembered and the button is idle. A press on a link already
        // under way skips this check, so it can be ended even if the account has been removed
        // meanwhile.
        messageBox()->warning(this, tr("PPTP"),
                              tr("No PPTP account is set up, so no PPTP link can be made. Set it with "
                                 "\"TessalClient %1 <user>\", which reads the password from standard input.")
                                  .arg(PptpAccount::kSetOption));
        return;
    }
    // pressPptp works out from the remembered link and the row what the press means. A request of
    // neither kind below emits nothing.
    const PptpRowLink::Request request = pressPptp(m_pptp, p_iRow);
    if (request.kind == PptpRowLink::Request::Connect)
        emit sigGwPpptConnectRequest(request.iGatewayId);
    else if (request.kind == PptpRowLink::Request::Disconnect)
        emit sigGwPpptDisconnectRequest(request.iGatewayId);
}

void PageConnections::updateStatus(ConnectionStatus *p_pStatus)
{
    if (isFilling()) {
        // The caller's status may be gone by the time the fill ends, so the snapshot is copied.
        // The shared pointer lets the stored lambda own that copy, and a null argument stays null.
        const auto copy = p_pStatus ? std::make_shared<ConnectionStatus>(*p_pStatus) : nullptr;
        deferUntilFilled([this, copy]() { updateStatus(copy.get()); });
        return;
    }
    // Without a snapshot the PPTP buttons keep their state, while labels and addresses are still
    // refreshed.
    if (p_pStatus)
        applyPptpSnapshot(m_pptp, *p_pStatus);
    refreshStatusLabels(GetConnectedVpnId());
    for (int row = 0; row < rowCount(); ++row) {
        // The kind test makes the cast below valid and passes over title, subnet and device rows,
        // whose address cells this update leaves alone.
        if (rowKind(row) == KindGateway && rowObject(row))
            setCellText(row, ColAddress, addressText(static_cast<GatewayObject *>(rowObject(row))));
    }
}
