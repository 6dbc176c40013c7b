#pragma once

#include "ConnectionStatus.h"

class QComboBox;
class QLabel;
class QPushButton;

// The side panel's view of the connection: the connect button and the state
// label take their row of the ConnectionControls table for a snapshot, with
// the VPN's and the PPTP gateway's names looked up in the store, and the VPN
// selector moves to the VPN the service reports.
class ConnectionPanel
{
public:
    // The widgets are the window's and outlive the panel.
    ConnectionPanel(QPushButton *p_pButton, QLabel *p_pLabel, QComboBox *p_pSelector);

    // Shows p_status; true when the tray should tell the new state.
    bool show(const ConnectionStatus &p_status);

private:
    QPushButton *m_pButton;
    QLabel *m_pLabel;
    QComboBox *m_pSelector;
};
