/*
 * Lists gateways with status and addresses, and filters them by hiding rows rather than by
 * refilling. fillContent queues two steps per VPN, one for its head and one for its gateway rows,
 * and ends with filterRows so that new rows obey the filters already set. A row is bound to its
 * GatewayObject, which rowGateway returns to the cell maker, the filter, the status refresh and
 * the button slots. The PPTP state is kept in m_pptp: updateStatus feeds it snapshots and
 * connectPptp turns a press into a connect or disconnect signal.
 */
#include "PageGateways.h"

#include "ActionWidget.h"
#include "ConnectionStatus.h"
#include "DataManager.h"
#include "DeviceTableDelegate.h"
#include "GatewayObject.h"
#include "ItemRoles.h"
#include "SubnetObject.h"
#include "VpnObject.h"
#include "VpnTcpClient.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

namespace {

// Positions in the constructor's title list. Status comes before address here, the other way round
// from the devices page.
enum Column { ColSite = 0, ColDevice = 1, ColStatus = 2, ColAddress = 3, ColActions = 4 };

// Used both to make the address cell and to refresh it, so the two give the same text.
QString addressText(GatewayObject *p_pGateway)
{
    return BaseObject::GetIpInfo(p_pGateway->GetVpnIp(), p_pGateway->GetPublicIp());
}

} // namespace

PageGateways::PageGateways(QWidget *p_pParent)
    : ListPageBase(p_pParent)
{
    PageForm l_form;
    l_form.sObjectName = QStringLiteral("PageGateways");
    l_form.size = QSize(720, 501);
    l_form.sTitle = tr("GATEWAYS LIST");
    l_form.sAddButtonName = QStringLiteral("pushButtonAdd");
    l_form.sAddButtonText = tr("NEW GW");
    l_form.sTableName = QStringLiteral("tableWidgetGw");
    l_form.columns = QStringList{tr("SITE"), tr("DEVICE"), tr("STATUS"), tr("ADDRESS"), tr("ACTIONS")};
    l_form.boFilterStrip = true;
    l_form.filterStripMargins = QMargins(0, 5, 0, 5);
    l_form.iStatusColumn = ColStatus;
    l_form.iActionsColumn = ColActions;
    setupForm(l_form);

    m_pOnlineOnly = addFilterCheckBox(QStringLiteral("checkBoxOnlineOnly"), tr("Connected Only"));
    addFilterSpacer();
    m_pSearch = addSearchField(tr("SEARCH:"));

    table()->setItemDelegateForColumn(ColDevice, new DeviceTableDelegate(table(), DeviceTableDelegate::KIND_DEVICE));
    connect(addButton(), &QPushButton::clicked, this, &PageGateways::addGw);
    // Both filters lead to the same slot, which reads them afresh; the text that textChanged
    // carries is not used.
    connect(m_pSearch, &QLineEdit::textChanged, this, &PageGateways::filterRows);
    connect(m_pOnlineOnly, &QCheckBox::toggled, this, &PageGateways::filterRows);
}

void PageGateways::fillContent(bool p_boShowOrg)
{
    beginFill();
    for (const ListedVpn &l_vpn : listedVpns(p_boShowOrg)) {
        QList<GatewayObject *> l_gateways;
        if (l_vpn.pVpn)
            l_vpn.pVpn->GetGateways(l_gateways);
        // Name and flag are copied into the step because the loop's variables are gone when it
        // runs later.
        const QString l_sName = l_vpn.sName;
        const bool l_boNone = l_gateways.isEmpty();
        addFillStep([this, p_boShowOrg, l_sName, l_boNone]() {
            if (p_boShowOrg)
                appendVpnTitleRow(l_sName, table()->columnCount());
            if (l_boNone)
                appendMessageRow(tr("no gateways available"));
        });
        // The list is captured by value for the same reason. For a VPN without gateways this step
        // adds nothing, and the message of the step before it stands alone.
        addFillStep([this, l_gateways]() {
            for (GatewayObject *l_pGateway : l_gateways)
                addGatewayRow(l_pGateway);
        });
    }
    // Filtering waits for the last step, since filterRows returns at once while a fill is running.
    endFill([this]() { filterRows(); });
}

void PageGateways::addGatewayRow(GatewayObject *p_pGateway)
{
    const int l_iRow = appendRow(KindGateway, 50, p_pGateway);
    deferRowCells(l_iRow);
    setRowStatus(l_iRow);

    const int l_iMask = ActionWidget::BUTTON_DELETE | ActionWidget::BUTTON_EDIT | ActionWidget::BUTTON_CONNECT;
    // Only a gateway that offers PPTP gets the fourth button; setupStrip later reads this mask to
    // decide on the connection.
    if (!p_pGateway->OffersPptp()) {
        setRowStrip(l_iRow, l_iMask);
    } else {
        setRowStrip(l_iRow, l_iMask | ActionWidget::BUTTON_PPTP);
        // A new row starts as idle; a later updateStatus with a snapshot brings the PPTP buttons
        // up to date.
        setRowButtonState(l_iRow, ActionWidget::BUTTON_PPTP, ActionWidget::PPTP_IDLE);
    }
}

void PageGateways::makeRowCells(int p_iRow)
{
    GatewayObject *l_pGateway = rowGateway(p_iRow);
    if (!l_pGateway)
        return;
    // The description stands in the site column and the username in the device column; these are
    // the two texts that the search looks through.
    setRowItem(p_iRow, ColSite, makeItem(l_pGateway->GetValue(QStringLiteral("description"))));
    QTableWidgetItem *l_pDevice = makeItem(l_pGateway->GetValue(QStringLiteral("username")));
    l_pDevice->setData(ROLE_SECOND_LINE, l_pGateway->GetValue(QStringLiteral("hw_part_number")));
    l_pDevice->setData(ROLE_TYPE_TEXT, QStringLiteral("GW"));
    setRowItem(p_iRow, ColDevice, l_pDevice);
    setRowItem(p_iRow, ColAddress, makeItem(addressText(l_pGateway)));
}

void PageGateways::setupStrip(ActionWidget *p_pStrip, int p_iRow)
{
    connect(p_pStrip, &ActionWidget::sigDeleteClicked, this, &PageGateways::deleteGw);
    connect(p_pStrip, &ActionWidget::sigEditClicked, this, &PageGateways::editGw);
    connect(p_pStrip, &ActionWidget::sigConnectClicked, this, &PageGateways::connectDevice);
    if (rowMask(p_iRow) & ActionWidget::BUTTON_PPTP)
        connect(p_pStrip, &ActionWidget::sigPptpClicked, this, &PageGateways::connectPptp);
}

GatewayObject *PageGateways::rowGateway(int p_iRow) const
{
    return rowObjectOf<GatewayObject>(p_iRow, ObjectGateway);
}

bool PageGateways::rowStatus(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId)
{
    GatewayObject *l_pGateway = rowGateway(p_iRow);
    if (!l_pGateway)
        return false;
    p_iStatus = l_pGateway->GetStatus();
    p_iVpnId = BaseObject::FindVpnId(l_pGateway);
    return true;
}

void PageGateways::filterRows()
{
    // The fill's end filters with what the filters say then.
    if (isFilling())
        return;
    // Trimmed, so a search of blanks alone counts as no search.
    const QString l_sText = m_pSearch->text().trimmed();
    const bool l_boOnlineOnly = m_pOnlineOnly->isChecked();
    // Without a filter every row comes back, message rows included.
    if (l_sText.isEmpty() && !l_boOnlineOnly) {
        for (int l_iRow = 0; l_iRow < rowCount(); ++l_iRow)
            setRowShown(l_iRow, true);
        return;
    }
    // Bottom-up, so a VPN title row knows whether any gateway under it stays.
    int l_iShown = 0;
    // Example: title A, a gateway that fails, title B, a gateway that passes. From the bottom, the
    // last gateway makes the count 1, title B is shown and resets it to 0, the other gateway adds
    // nothing, and title A is hidden.
    for (int l_iRow = rowCount() - 1; l_iRow >= 0; --l_iRow) {
        switch (rowKind(l_iRow)) {
        case KindGateway: {
            GatewayObject *l_pGateway = rowGateway(l_iRow);
            // Both filters have to pass, but for the text a match in either column is enough,
            // whatever its case. A row without its gateway fails "Connected Only".
            const bool l_boHidden =
                (l_boOnlineOnly && (!l_pGateway || l_pGateway->GetStatus() != StatusConnected))
                || (!l_sText.isEmpty() && !cellText(l_iRow, ColSite).contains(l_sText, Qt::CaseInsensitive)
                    && !cellText(l_iRow, ColDevice).contains(l_sText, Qt::CaseInsensitive));
            setRowShown(l_iRow, !l_boHidden);
            if (!l_boHidden)
                ++l_iShown;
            break;
        }
        case KindVpnTitle:
            setRowShown(l_iRow, l_iShown > 0);
            // Starts the count anew for the VPN above.
            l_iShown = 0;
            break;
        // Rows of other kinds, such as "no gateways available", are hidden while a filter is set.
        default:
            setRowShown(l_iRow, false);
            break;
        }
    }
}

// Refreshes addresses and status labels, and the PPTP state when a snapshot is given; null leaves
// the PPTP state as it is.
void PageGateways::updateStatus(ConnectionStatus *p_pStatus)
{
    if (isFilling()) {
        // The caller's snapshot may be gone when the fill ends, so the deferred call works on a
        // copy. The lambda shares ownership of it, and a null snapshot stays null.
        const auto l_pCopy = p_pStatus ? std::make_shared<ConnectionStatus>(*p_pStatus) : nullptr;
        deferUntilFilled([this, l_pCopy]() { updateStatus(l_pCopy.get()); });
        return;
    }
    const ObjectId l_iConnectedVpnId = GetConnectedVpnId();
    if (p_pStatus)
        applyPptpSnapshot(m_pptp, *p_pStatus);
    for (int l_iRow = 0; l_iRow < rowCount(); ++l_iRow) {
        // Title and message rows give no gateway here and keep their text.
        if (GatewayObject *l_pGateway = rowGateway(l_iRow))
            setCellText(l_iRow, ColAddress, addressText(l_pGateway));
    }
    refreshStatusLabels(l_iConnectedVpnId);
}

void PageGateways::addGw()
{
    emit sigEditGw(nullptr);
}

void PageGateways::editGw(int p_iRow)
{
    if (GatewayObject *l_pGateway = rowGateway(p_iRow))
        emit sigEditGw(l_pGateway);
}

void PageGateways::deleteGw(int p_iRow)
{
    GatewayObject *l_pGateway = rowGateway(p_iRow);
    if (l_pGateway && confirm(tr("Confirm"), tr("Delete this gateway?")))
        emit sigDeleteGw(l_pGateway);
}

void PageGateways::connectDevice(int p_iRow)
{
    openLauncher(rowGateway(p_iRow), p_iRow);
}

void PageGateways::connectPptp(int p_iRow)
{
    // pressPptp decides from the link state and the row what the press means; a result of neither
    // kind sends nothing.
    const PptpRowLink::Request l_request = pressPptp(m_pptp, p_iRow);
    if (l_request.kind == PptpRowLink::Request::Connect)
        emit sigGwPpptConnectRequest(l_request.iGatewayId);
    else if (l_request.kind == PptpRowLink::Request::Disconnect)
        emit sigGwPpptDisconnectRequest(l_request.iGatewayId);
}
