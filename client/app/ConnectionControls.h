#pragma once

#include "ConnectionStatus.h"

#include <QString>

// What the main window's connect button, state label and tray show for a
// connection snapshot. Kept apart from the window so the whole table can be
// read in one place.
namespace ConnectionControls {

// Grey, red and green are the shared state colours; the yellow with dark
// text and the error red belong to the state label alone.
inline const QString kStyleBusy = QStringLiteral("background-color: #f0f000; color: #404040;");
inline const QString kStyleError = QStringLiteral("background-color: #f00000; color: #ffffff;");

struct View
{
    bool setButton = false; // false: the button keeps its text and state
    QString buttonText;
    bool buttonEnabled = false;
    bool setLabel = false; // false: the label keeps its style and text
    QString labelStyle;
    QString labelText;
    bool trayMessage = false;
};

// The row of the table for a snapshot; p_sVpnName and p_sGwName are the
// names already looked up ("unknown network" and "?" when there is none).
View viewOf(const ConnectionStatus &p_status, const QString &p_sVpnName, const QString &p_sGwName);

// The tray icon's image for the VPN's link status.
QString trayIconOf(int p_iVpnStatus);

} // namespace ConnectionControls
