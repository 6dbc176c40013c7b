#pragma once

#include "ConnectionStatus.h"
#include "ObjectType.h"

class ConnectionManager;
class QComboBox;
class QLabel;
class QPushButton;

// The side panel's connection controls. For a snapshot the connect button
// and the state label take their row of the ConnectionControls table, with
// the VPN's and the PPTP gateway's names looked up in the store, and the VPN
// selector moves to the VPN the service reports. A press of the button, or
// a VPN chosen in the tray, asks the connection state machine.
class ConnectionPanel
{
public:
    // The widgets and the state machine are the window's and outlive the panel.
    ConnectionPanel(QPushButton *p_pButton, QLabel *p_pLabel, QComboBox *p_pSelector,
                    ConnectionManager &p_connections);

    // Shows p_status; true when the tray should tell the new state.
    bool show(const ConnectionStatus &p_status);
    // The snapshot shown last.
    const ConnectionStatus &last() const { return m_last; }
    // True while the button still reads "CONNECT": no state shown yet.
    bool beforeFirstState() const;

    // "Connect" connects the store's current VPN; otherwise a PPTP link that
    // is up or being set up goes first, and the next press ends the VPN.
    void press();
    // A VPN chosen in the tray: the one that is up is disconnected; another
    // one is connected only while no VPN is up or on its way.
    void choose(ObjectId p_iVpnId);

private:
    QPushButton *m_pButton;
    QLabel *m_pLabel;
    QComboBox *m_pSelector;
    ConnectionManager &m_connections;
    ConnectionStatus m_last;
};
