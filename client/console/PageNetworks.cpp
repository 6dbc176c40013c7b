/*
 * Lists subnets with routing type and status, and turns the edit and delete buttons into signals.
 * fillContent queues a head step per VPN and then its subnets in parts, so that a long list is not
 * built in a single step. Each row is bound to its SubnetObject, from which makeRowCells later
 * makes the texts and rowStatus reads the state. The rights are checked twice: for the add button
 * against the current VPN's organisation, for a row against the subnet's own.
 */
#include "PageNetworks.h"

#include "ActionWidget.h"
#include "DataManager.h"
#include "GatewayObject.h"
#include "SubnetObject.h"
#include "VpnObject.h"
#include "VpnTcpClient.h"

#include <QPushButton>
#include <QTableWidget>

namespace {

// Positions in the constructor's title list; the status and actions values are also handed to the
// form.
enum Column { ColSite = 0, ColSubnet = 1, ColDescription = 2, ColRouting = 3, ColStatus = 4, ColActions = 5 };

// The routing type of a subnet's "type" (a text that is no number reads 0).
QString routingText(const QString &p_sType)
{
    switch (p_sType.toInt()) {
    case SubnetObject::RoutingGlobal:
        return QStringLiteral("GLOBAL");
    case SubnetObject::RoutingGatewayOnly:
        return QStringLiteral("GW ONLY");
    case SubnetObject::RoutingRemapped:
        return QStringLiteral("REMAPPED");
    // A number outside the three known types still gets a visible text instead of an empty cell.
    default:
        return QStringLiteral("Unknown");
    }
}

} // namespace

PageNetworks::PageNetworks(QWidget *p_pParent)
    : ListPageBase(p_pParent)
{
    PageForm l_form;
    l_form.sObjectName = QStringLiteral("PageNetworks");
    l_form.size = QSize(545, 437);
    l_form.sTitle = tr("SUBNET");
    l_form.sAddButtonName = QStringLiteral("pushButAddNet");
    l_form.sAddButtonText = tr("NEW SUBNET");
    l_form.sTableName = QStringLiteral("tableWidgetNetworks");
    l_form.columns = QStringList{tr("SITE"),         tr("SUBNET"), tr("DESCRIPTION"),
                                 tr("ROUTING TYPE"), tr("STATUS"), tr("ACTIONS")};
    l_form.titleStripMargins = QMargins(0, 0, 0, 10);
    l_form.titleVerticalPolicy = QSizePolicy::Fixed;
    l_form.iStatusColumn = ColStatus;
    l_form.iActionsColumn = ColActions;
    setupForm(l_form);
    connect(addButton(), &QPushButton::clicked, this, &PageNetworks::addNet);
}

void PageNetworks::fillContent(bool p_boShowOrg)
{
    // Begun before the check below, so that without a VPN or a token the begin and end pair still
    // runs and leaves a list with no rows of its own.
    beginFill();
    VpnObject *l_pCurrent = DataManager::instance()->GetCurrentVpn();
    if (!l_pCurrent || !hasToken()) {
        endFill();
        setAddButton(false, QString());
        return;
    }
    // Set before the steps are queued, so the button does not wait for the rows.
    setAddButton(isAdministrator(l_pCurrent->GetOrgId()), tr("NEW SUBNET"));
    for (const ListedVpn &l_vpn : listedVpns(p_boShowOrg)) {
        QList<SubnetObject *> l_subnets;
        if (l_vpn.pVpn)
            l_vpn.pVpn->GetSubnets(l_subnets);
        const QString l_sName = l_vpn.sName;
        // Decided now and carried into the step as a flag, so the step needs no access to the
        // list.
        const bool l_boNone = l_subnets.isEmpty();
        addFillStep([this, p_boShowOrg, l_sName, l_boNone]() {
            if (p_boShowOrg)
                appendVpnTitleRow(l_sName, table()->columnCount());
            if (l_boNone)
                appendMessageRow(tr("no networks available"));
        });
        // A hundred subnets at a time.
        for (int l_iFrom = 0; l_iFrom < l_subnets.size(); l_iFrom += 100) {
            // mid cuts the last part short: 250 subnets give steps of 100, 100 and 50. An empty
            // list queues no part at all, only the head step with its message.
            const QList<SubnetObject *> l_part = l_subnets.mid(l_iFrom, 100);
            addFillStep([this, l_part]() {
                for (SubnetObject *l_pSubnet : l_part)
                    addSubnetRow(l_pSubnet);
            });
        }
    }
    // Asks for a repaint of the whole visible area once all rows are in.
    endFill([this]() { table()->viewport()->update(); });
}

void PageNetworks::addSubnetRow(SubnetObject *p_pSubnet)
{
    // The subnet bound here is what rowSubnet returns to the slots.
    const int l_iRow = appendRow(KindSubnet, 50, p_pSubnet);
    deferRowCells(l_iRow);
    setRowStatus(l_iRow);
    // Without the right the strip shows the forbidden icon only, so no
    // request can be made from the row.
    setRowStrip(l_iRow, isAdministrator(p_pSubnet->GetOrgId()) ? ActionWidget::BUTTON_DELETE | ActionWidget::BUTTON_EDIT : 0);
}

// Makes the four text cells of a deferred row; status and actions are set up in addSubnetRow.
void PageNetworks::makeRowCells(int p_iRow)
{
    SubnetObject *l_pSubnet = rowSubnet(p_iRow);
    if (!l_pSubnet)
        return;
    // The site is the description of the gateway that owns the subnet. With no parent, or one of
    // another type, the cell stays empty.
    BaseObject *l_pParent = l_pSubnet->GetParentObject();
    setRowItem(p_iRow, ColSite,
               makeItem(l_pParent && l_pParent->GetType() == ObjectGateway
                            ? l_pParent->GetValue(QStringLiteral("description"))
                            : QString()));
    // A mapped range takes the place of the subnet's own one and is marked: a mapped value "M"
    // shows as "M (*)". Without a mapping the plain cidr is shown.
    const QString l_sMapped = l_pSubnet->GetValue(QStringLiteral("mapped_cidr"));
    setRowItem(p_iRow, ColSubnet,
               makeItem(l_sMapped.isEmpty() ? l_pSubnet->GetValue(QStringLiteral("cidr"))
                                            : l_sMapped + QStringLiteral(" (*)")));
    setRowItem(p_iRow, ColDescription, makeItem(l_pSubnet->GetValue(QStringLiteral("description"))));
    setRowItem(p_iRow, ColRouting, makeItem(routingText(l_pSubnet->GetValue(QStringLiteral("type")))));
}

void PageNetworks::setupStrip(ActionWidget *p_pStrip, int p_iRow)
{
    // A mask of 0 has no buttons to serve, so nothing is connected.
    if (rowMask(p_iRow) == 0)
        return;
    connect(p_pStrip, &ActionWidget::sigDeleteClicked, this, &PageNetworks::deleteNet);
    connect(p_pStrip, &ActionWidget::sigEditClicked, this, &PageNetworks::editNet);
}

SubnetObject *PageNetworks::rowSubnet(int p_iRow) const
{
    return rowObjectOf<SubnetObject>(p_iRow, ObjectSubnet);
}

// Gives status and VPN of a row; on false the outputs are left as they were.
bool PageNetworks::rowStatus(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId)
{
    SubnetObject *l_pSubnet = rowSubnet(p_iRow);
    if (!l_pSubnet)
        return false;
    p_iStatus = l_pSubnet->GetStatus();
    // Looked up per subnet, since with show-all the rows belong to different VPNs.
    p_iVpnId = BaseObject::FindVpnId(l_pSubnet);
    return true;
}

void PageNetworks::updateStatus()
{
    // While rows are still being added the refresh is put off and runs after the fill.
    if (deferUntilFilled([this]() { updateStatus(); }))
        return;
    refreshStatusLabels(GetConnectedVpnId());
}

void PageNetworks::addNet()
{
    // Null asks for a new subnet.
    emit sigEditNetwork(nullptr);
}

void PageNetworks::editNet(int p_iRow)
{
    if (SubnetObject *l_pSubnet = rowSubnet(p_iRow))
        emit sigEditNetwork(l_pSubnet);
}

void PageNetworks::deleteNet(int p_iRow)
{
    SubnetObject *l_pSubnet = rowSubnet(p_iRow);
    // Without a subnet in the row the question is not asked; the deletion itself is left to
    // whoever receives the signal.
    if (l_pSubnet && confirm(QStringLiteral("Confirm"), QStringLiteral("Delete subnet?")))
        emit sigDeleteNetwork(l_pSubnet);
}
