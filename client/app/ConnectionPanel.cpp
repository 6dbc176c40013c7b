/*
 * Connects the panel's widgets with the connection state machine in both directions. show() looks
 * up the names for a snapshot, applies the View that ConnectionControls makes of it and remembers
 * the snapshot. press() decides by the button's present text, choose() by the remembered snapshot,
 * and both then ask ConnectionManager.
 */
#include "ConnectionPanel.h"

#include "ConnectionControls.h"
#include "ConnectionManager.h"
#include "DataManager.h"
#include "GatewayObject.h"
#include "ObjectType.h"
#include "VpnObject.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

ConnectionPanel::ConnectionPanel(QPushButton *p_pButton, QLabel *p_pLabel, QComboBox *p_pSelector,
                                 ConnectionManager &p_connections)
    : m_pButton(p_pButton)
    , m_pLabel(p_pLabel)
    , m_pSelector(p_pSelector)
    , m_connections(p_connections)
{
}

bool ConnectionPanel::show(const ConnectionStatus &p_status)
{
    m_last = p_status;
    // These stay in place when an id is negative or the store does not know it.
    QString vpnName = QStringLiteral("unknown network");
    QString gwName = QStringLiteral("?");
    if (p_status.serviceConnected) {
        DataManager *store = DataManager::instance();
        if (p_status.vpnId >= 0) {
            if (VpnObject *vpn = store->GetVpns().value(p_status.vpnId, nullptr)) {
                vpnName = vpn->GetValue(QStringLiteral("name"));
                // The selector's rows carry the VPN id as their data. findData() gives -1 for an
                // id without a row, and passing that on would clear the selection.
                const int row = m_pSelector->findData(p_status.vpnId, Qt::UserRole, Qt::MatchExactly);
                if (row >= 0)
                    m_pSelector->setCurrentIndex(row);
            }
        }
        if (p_status.pptpGwId >= 0) {
            // The cast gives null for a missing object as well as for one of another type; the
            // name then stays "?".
            if (auto *gw = qobject_cast<GatewayObject *>(store->GetObject(ObjectGateway, p_status.pptpGwId)))
                gwName = gw->GetValue(QStringLiteral("description"));
        }
    }

    const ConnectionControls::View view = ConnectionControls::viewOf(p_status, vpnName, gwName);
    if (view.setButton) {
        m_pButton->setText(view.buttonText);
        m_pButton->setEnabled(view.buttonEnabled);
    }
    if (view.setLabel) {
        m_pLabel->setStyleSheet(view.labelStyle);
        m_pLabel->setText(view.labelText);
    }
    return view.trayMessage;
}

bool ConnectionPanel::beforeFirstState() const
{
    // The case matters: the rows of ConnectionControls write "Connect", so this turns false once
    // one of them has been shown.
    return m_pButton->text() == QLatin1String("CONNECT");
}

void ConnectionPanel::press()
{
    // Ignoring case lets the initial "CONNECT" connect as well. "Abort" and "Disconnect" go to
    // Disconnect(), whose argument is true unless the PPTP link is down.
    if (m_pButton->text().compare(QLatin1String("Connect"), Qt::CaseInsensitive) == 0)
        m_connections.ConnectVpn(DataManager::instance()->GetCurrentVpnId());
    else
        m_connections.Disconnect(m_connections.GetStatus().pptpStatus != LinkDisconnected);
}

void ConnectionPanel::choose(ObjectId p_iVpnId)
{
    // With VPN 3 connected, choosing 3 disconnects it and choosing 5 does nothing; while a link is
    // being set up or ended, or is in error, no choice has an effect.
    if (m_last.vpnId == p_iVpnId && m_last.vpnStatus == LinkConnected)
        m_connections.Disconnect(false);
    else if (m_last.vpnStatus == LinkDisconnected)
        m_connections.ConnectVpn(p_iVpnId);
}
