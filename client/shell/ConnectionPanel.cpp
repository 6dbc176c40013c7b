/*
 * Puts a connection snapshot onto the window's button, label and selector. It resolves the ids to
 * names through DataManager, has ConnectionControls::viewOf choose the texts and styles, and
 * applies the parts that the view marks as set.
 */
#include "ConnectionPanel.h"

#include "ConnectionControls.h"
#include "DataManager.h"
#include "GatewayObject.h"
#include "ObjectType.h"
#include "VpnObject.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

ConnectionPanel::ConnectionPanel(QPushButton *p_pButton, QLabel *p_pLabel, QComboBox *p_pSelector)
    : m_pButton(p_pButton)
    , m_pLabel(p_pLabel)
    , m_pSelector(p_pSelector)
{
}

bool ConnectionPanel::show(const ConnectionStatus &p_status)
{
    // These placeholders stay when the service is not connected, an id is negative or the store
    // does not hold the object.
    QString vpnName = QStringLiteral("unknown network");
    QString gwName = QStringLiteral("?");
    if (p_status.serviceConnected) {
        DataManager *store = DataManager::instance();
        if (p_status.vpnId >= 0) {
            if (VpnObject *vpn = store->GetVpns().value(p_status.vpnId, nullptr)) {
                vpnName = vpn->GetValue(QStringLiteral("name"));
                const int row = m_pSelector->findData(p_status.vpnId, Qt::UserRole, Qt::MatchExactly);
                // A VPN the selector does not list gives row -1, and setting that index would
                // clear the current selection.
                if (row >= 0)
                    m_pSelector->setCurrentIndex(row);
            }
        }
        if (p_status.pptpGwId >= 0) {
            if (auto *gw = qobject_cast<GatewayObject *>(store->GetObject(ObjectGateway, p_status.pptpGwId)))
                gwName = gw->GetValue(QStringLiteral("description"));
        }
    }

    const ConnectionControls::View view = ConnectionControls::viewOf(p_status, vpnName, gwName);
    // A part that is not set keeps what an earlier snapshot showed.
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
