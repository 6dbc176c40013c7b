/*
 * Rebuilds a combo box's rows from the store while holding on to the selection. refill() notes the
 * selected row and id, empties and fills the model, then looks for the same id with vpnRow() and,
 * failing that, for a neighbour with vpnRowNear().
 */
#include "VpnSelector.h"

#include "DataManager.h"
#include "GroupedChooser.h"
#include "ItemRoles.h"
#include "VpnScope.h"

#include <QComboBox>
#include <QStandardItemModel>

VpnSelector::VpnSelector(QComboBox *p_pCombo, QObject *p_pModelParent)
    : m_pCombo(p_pCombo)
    , m_pModel(new QStandardItemModel(p_pModelParent))
{
}

ObjectId VpnSelector::refill()
{
    // These three must be read before the clearing below, which loses the selection.
    const int index = m_pCombo->currentIndex();
    const bool onVpn = m_pCombo->currentData(ROLE_GROUP).toString() == GROUP_CHILD;
    const ObjectId vpnId = m_pCombo->currentData(ROLE_ID).toLongLong();

    m_pModel->clear();
    m_pCombo->clear();
    const QMap<ObjectId, QMap<ObjectId, QString>> organisations = DataManager::instance()->GetOrganisations();
    const bool headers = organisations.size() > 1;
    for (auto org = organisations.constBegin(); org != organisations.constEnd(); ++org) {
        if (headers)
            GroupedChooser::appendHeader(m_pModel, VpnScope::organisationName(org.key()));
        for (auto vpn = org.value().constBegin(); vpn != org.value().constEnd(); ++vpn)
            GroupedChooser::appendEntry(m_pModel, vpn.value(), vpn.key(), true);
    }

    // When the current VPN is gone the row at its old place is shown instead
    // (a VPN of the same organisation where there is one), so the selector
    // always shows what CONNECT uses.
    if (index == -1)
        return -1;
    int row = onVpn ? vpnRow(vpnId) : -1;
    if (row >= 0) {
        m_pCombo->setCurrentIndex(row);
        DataManager::instance()->SetCurrentVpn(vpnId);
        return -1;
    }
    row = vpnRowNear(index);
    m_pCombo->setCurrentIndex(row);
    // The store is not told of the replacement here; the caller has to act on the returned id.
    if (row >= 0)
        return m_pCombo->itemData(row, ROLE_ID).toLongLong();
    DataManager::instance()->SetCurrentVpn(vpnId);
    return -1;
}

// The group is tested as well as the id, because a row without an id reads as 0 and could match a
// VPN numbered 0.
int VpnSelector::vpnRow(ObjectId p_iVpnId) const
{
    for (int row = 0; row < m_pModel->rowCount(); ++row) {
        const QModelIndex item = m_pModel->index(row, 0);
        if (item.data(ROLE_GROUP).toString() == GROUP_CHILD && item.data(ROLE_ID).toLongLong() == p_iVpnId)
            return row;
    }
    return -1;
}

int VpnSelector::vpnRowNear(int p_iRow) const
{
    auto isVpn = [this](int p_iAt) {
        return m_pModel->index(p_iAt, 0).data(ROLE_GROUP).toString() == GROUP_CHILD;
    };
    // The old row may lie past the new end: 5 with three rows left becomes 2. An empty model gives
    // -1, and both loops are skipped. With rows header, A, B, header, C, losing B at row 2 puts
    // the second header there, and the backward search finds A.
    const int start = qMin(p_iRow, m_pModel->rowCount() - 1);
    // Backwards first: a header row starts the next organisation.
    for (int row = start; row >= 0; --row) {
        if (isVpn(row))
            return row;
    }
    for (int row = start + 1; row < m_pModel->rowCount(); ++row) {
        if (isVpn(row))
            return row;
    }
    return -1;
}
