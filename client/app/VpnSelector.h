#pragma once

#include "ObjectType.h"

class QComboBox;
class QObject;
class QStandardItemModel;

// The rows of the main window's VPN selector: the store's VPNs, under a
// header per organisation when there are several. A refill keeps the current
// VPN current wherever its row is now.
class VpnSelector
{
public:
    // The model is a child of p_pModelParent; the window puts it into the
    // selector when it starts.
    VpnSelector(QComboBox *p_pCombo, QObject *p_pModelParent);

    QStandardItemModel *model() const { return m_pModel; }

    // Fills the rows again from the store. The current VPN keeps its row and
    // stays the store's current VPN. When it is gone, the VPN row at its old
    // place or nearest to it is shown instead and its id returned, so the
    // window follows it as if it had been chosen; otherwise -1.
    ObjectId refill();

private:
    // The row of a VPN, -1 when it has none.
    int vpnRow(ObjectId p_iVpnId) const;
    // The VPN row at p_iRow or nearest to it, -1 when there is none.
    int vpnRowNear(int p_iRow) const;

    QComboBox *m_pCombo;
    QStandardItemModel *m_pModel;
};
