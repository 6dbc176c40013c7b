/*
 * Lists devices under a title row per gateway and turns the buttons of a row into signals.
 * fillContent queues steps between beginFill and endFill: one for the head of each VPN, then one
 * per gateway, which appends the gateway's title and those of its devices that pass the two check
 * boxes. Each device row is bound to its DeviceObject, and makeRowCells, rowStatus and the button
 * slots get it back through rowDevice. The filters act while rows are added, so a toggled check
 * box starts a new fill instead of hiding rows.
 */
#include "PageDevice.h"

#include "ActionWidget.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "DeviceTableDelegate.h"
#include "GatewayObject.h"
#include "ItemRoles.h"
#include "SubnetObject.h"
#include "VpnObject.h"
#include "VpnTcpClient.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

namespace {

// The values are positions in the column titles that the constructor lists, so both have to change
// together.
enum Column { ColSite = 0, ColDevice = 1, ColAddress = 2, ColStatus = 3, ColActions = 4 };

const QString kCheckBoxStyle = QStringLiteral(
    "QCheckBox {\n\tcolor: rgb(40, 40, 40);\n\tpadding: 4px;\n\tfont: 75 9pt \"Arial\";\n}");

} // namespace

PageDevice::PageDevice(QWidget *p_pParent)
    : ListPageBase(p_pParent)
{
    // The form is completed before setupForm gets it; the filter boxes, the delegate and the
    // connections come after it because they work on the widgets it describes.
    PageForm l_form;
    l_form.sObjectName = QStringLiteral("PageDevice");
    l_form.size = QSize(720, 497);
    l_form.sTitle = tr("DEVICE LIST");
    l_form.sAddButtonName = QStringLiteral("pushButton");
    l_form.sAddButtonText = tr("NEW DEVICE");
    l_form.sTableName = QStringLiteral("tableWidgetDevice");
    l_form.columns = QStringList{tr("SITE"), tr("DEVICE"), tr("ADDRESS"), tr("STATUS"), tr("ACTIONS")};
    l_form.titleHorizontalPolicy = QSizePolicy::Expanding;
    l_form.boTitleFont = true;
    l_form.boFilterStrip = true;
    l_form.iStatusColumn = ColStatus;
    l_form.iActionsColumn = ColActions;
    setupForm(l_form);

    m_pAutoDiscovery = addFilterCheckBox(QStringLiteral("checkBoxAutoDiscovery"), tr("Show found devices"),
                                         kCheckBoxStyle);
    m_pOnlineOnly = addFilterCheckBox(QStringLiteral("checkBoxOnlineOnly"), tr("Connected Only"), kCheckBoxStyle);
    addFilterSpacer();

    // A view does not take ownership of its delegate, so the table is handed over as the parent.
    table()->setItemDelegateForColumn(ColDevice, new DeviceTableDelegate(table(), DeviceTableDelegate::KIND_DEVICE));
    connect(addButton(), &QPushButton::clicked, this, &PageDevice::addDevice);
    connect(m_pAutoDiscovery, &QCheckBox::toggled, this, &PageDevice::updateContent);
    connect(m_pOnlineOnly, &QCheckBox::toggled, this, &PageDevice::updateContent);
}

void PageDevice::fillContent(bool p_boShowOrg)
{
    // Kept for updateContent, which refills with the same choice when a check box is toggled.
    m_boShowOrg = p_boShowOrg;
    VpnObject *l_pCurrent = DataManager::instance()->GetCurrentVpn();
    if (!l_pCurrent) {
        setAddButton(false, QString());
        return;
    }
    beginFill();
    for (const ListedVpn &l_vpn : listedVpns(p_boShowOrg))
        addVpnBlock(l_vpn);
    endFill();
    // The right to create follows the current VPN's organisation, even when the rows come from
    // several VPNs.
    setAddButton(isAdministrator(l_pCurrent->GetOrgId()), tr("NEW DEVICE"));
}

// Queues the steps of one VPN. An entry without a VPN object leaves the list empty and so gets the
// message row.
void PageDevice::addVpnBlock(const ListedVpn &p_vpn)
{
    QList<GatewayObject *> l_gateways;
    if (p_vpn.pVpn)
        p_vpn.pVpn->GetGateways(l_gateways);
    // Copied out of p_vpn because the step may run after that reference has ended.
    const QString l_sName = p_vpn.sName;
    const bool l_boNone = l_gateways.isEmpty();
    addFillStep([this, l_sName, l_boNone]() {
        if (m_boShowOrg)
            appendVpnTitleRow(l_sName, table()->columnCount());
        if (l_boNone)
            appendMessageRow(tr("no gateways available"));
    });
    // A gateway's rows at a time.
    for (GatewayObject *l_pGateway : qAsConst(l_gateways))
        addFillStep([this, l_pGateway]() { addGatewayBlock(l_pGateway); });
}

// Appends one gateway's title row and its devices from all its subnets. A username "gw7" with the
// description "Plant" gives the title "GW7 - PLANT".
void PageDevice::addGatewayBlock(GatewayObject *p_pGateway)
{
    const int l_iTitle = appendRow(KindGatewayTitle, 20);
    auto *l_pTitle = new QTableWidgetItem(p_pGateway->GetValue(QStringLiteral("username")).toUpper()
                                          + QStringLiteral(" - ")
                                          + p_pGateway->GetValue(QStringLiteral("description")).toUpper());
    l_pTitle->setBackground(QColor(207, 207, 207));
    QFont l_font = table()->font();
    l_font.setWeight(QFont::Bold);
    l_font.setPointSize(9);
    l_pTitle->setFont(l_font);
    // Enabled alone: the title is not greyed out, yet can be neither selected nor edited.
    l_pTitle->setFlags(Qt::ItemIsEnabled);
    setRowItem(l_iTitle, 0, l_pTitle);
    spanRow(l_iTitle, 0, table()->columnCount());

    QList<SubnetObject *> l_subnets;
    p_pGateway->GetSubnets(l_subnets, GatewayObject::kAnySubnetType);
    int l_iDevices = 0;
    const bool l_boFound = m_pAutoDiscovery->isChecked();
    const bool l_boOnlineOnly = m_pOnlineOnly->isChecked();
    for (SubnetObject *l_pSubnet : qAsConst(l_subnets)) {
        QList<DeviceObject *> l_devices;
        l_pSubnet->GetDevices(l_devices);
        // Counts before the filters apply. With three devices that are all filtered out the count
        // is 3, so the title stands alone; the message appears only for a gateway that has no
        // devices.
        l_iDevices += l_devices.size();
        for (DeviceObject *l_pDevice : qAsConst(l_devices)) {
            // The box adds found devices to the others; it does not restrict the list to them.
            if (!l_boFound && l_pDevice->IsFoundByDiscovery())
                continue;
            // Tested while the row is added; updateStatus does not repeat this test.
            if (l_boOnlineOnly && l_pDevice->GetStatus() != StatusConnected)
                continue;
            addDeviceRow(l_pDevice);
        }
    }
    if (l_iDevices == 0)
        appendMessageRow(tr("no devices available"));
}

// Appends the row and leaves its text cells to makeRowCells; the object given to appendRow is the
// one that rowDevice returns later.
void PageDevice::addDeviceRow(DeviceObject *p_pDevice)
{
    const int l_iRow = appendRow(KindDevice, 50, p_pDevice);
    deferRowCells(l_iRow);
    setRowStatus(l_iRow);
    // The right is checked against the device's own organisation, which with show-all need not be
    // tied to the add button's check.
    setRowStrip(l_iRow, isAdministrator(p_pDevice->GetOrgId())
                            ? ActionWidget::BUTTON_DELETE | ActionWidget::BUTTON_EDIT | ActionWidget::BUTTON_CONNECT
                            : int(ActionWidget::BUTTON_CONNECT));
}

// Makes the site, device and address cells of a row whose cells were deferred. Status and actions
// are set up in addDeviceRow.
void PageDevice::makeRowCells(int p_iRow)
{
    DeviceObject *l_pObject = rowDevice(p_iRow);
    if (!l_pObject)
        return;
    setRowItem(p_iRow, ColSite, makeItem(l_pObject->GetValue(QStringLiteral("site"))));
    QTableWidgetItem *l_pDevice = makeItem(l_pObject->GetValue(QStringLiteral("description")));
    // The extra texts go into item roles, so the cell's own text stays the description alone.
    l_pDevice->setData(ROLE_SECOND_LINE, l_pObject->GetValue(QStringLiteral("hostname")));
    l_pDevice->setData(ROLE_TYPE_TEXT, l_pObject->GetValue(QStringLiteral("type")));
    l_pDevice->setData(ROLE_AUTO_DISCOVERY, l_pObject->GetValue(QStringLiteral("auto_discovery")));
    setRowItem(p_iRow, ColDevice, l_pDevice);
    setRowItem(p_iRow, ColAddress, makeItem(l_pObject->GetValue(QStringLiteral("ipaddr"))));
}

void PageDevice::setupStrip(ActionWidget *p_pStrip, int)
{
    connect(p_pStrip, &ActionWidget::sigDeleteClicked, this, &PageDevice::deleteDevice);
    connect(p_pStrip, &ActionWidget::sigEditClicked, this, &PageDevice::editDevice);
    connect(p_pStrip, &ActionWidget::sigConnectClicked, this, &PageDevice::connectDevice);
}

DeviceObject *PageDevice::rowDevice(int p_iRow) const
{
    return rowObjectOf<DeviceObject>(p_iRow, ObjectDevice);
}

// Gives the status and the VPN of a row. On false neither output has been written.
bool PageDevice::rowStatus(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId)
{
    DeviceObject *l_pDevice = rowDevice(p_iRow);
    if (!l_pDevice)
        return false;
    p_iStatus = l_pDevice->GetStatus();
    p_iVpnId = BaseObject::FindVpnId(l_pDevice);
    return true;
}

void PageDevice::updateStatus()
{
    // During a fill the call is put off and made again once the rows are there.
    if (deferUntilFilled([this]() { updateStatus(); }))
        return;
    refreshStatusLabels(GetConnectedVpnId());
}

void PageDevice::updateContent()
{
    fillContent(m_boShowOrg);
}

void PageDevice::addDevice()
{
    // A null device asks for a new one.
    emit sigEditDevice(nullptr);
}

void PageDevice::editDevice(int p_iRow)
{
    if (DeviceObject *l_pDevice = rowDevice(p_iRow))
        emit sigEditDevice(l_pDevice);
}

void PageDevice::deleteDevice(int p_iRow)
{
    DeviceObject *l_pDevice = rowDevice(p_iRow);
    // The row is tested first, so a row without a device brings up no question.
    if (l_pDevice && confirm(QStringLiteral("Confirm"), QStringLiteral("Delete this device?")))
        emit sigDeleteDevice(l_pDevice);
}

void PageDevice::connectDevice(int p_iRow)
{
    openLauncher(rowDevice(p_iRow), p_iRow);
}
