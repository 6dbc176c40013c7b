/*
 * Turns a connection snapshot into what the button, the state label and the tray show, without
 * keeping any state. The link to the service is decided first, then the VPN's link, and the PPTP
 * link counts only while the VPN is connected. The result is a View whose flags tell the caller
 * which widgets to touch, so a default View changes nothing.
 */
#include "ConnectionControls.h"

#include "UiStyle.h"

namespace ConnectionControls {

namespace {

// Sets both flags, so the whole row replaces what was shown, and enables the button; a case that
// needs it disabled clears that afterwards.
View row(const QString &p_sButton, const QString &p_sStyle, const QString &p_sText, bool p_boTray)
{
    View view;
    view.setButton = true;
    view.buttonText = p_sButton;
    view.buttonEnabled = true;
    view.setLabel = true;
    view.labelStyle = p_sStyle;
    view.labelText = p_sText;
    view.trayMessage = p_boTray;
    return view;
}

// ConnectionPanel::press() chooses its action by this text, ignoring case: "Connect" connects and
// other texts disconnect. Rewording or translating it here changes what a press does.
const QString kConnect = QStringLiteral("Connect");
const QString kAbort = QStringLiteral("Abort");
const QString kDisconnect = QStringLiteral("Disconnect");
const QString kConnectingTo = QStringLiteral("Connecting to\n");
const QString kDisconnectingFrom = QStringLiteral("Disconnecting from\n");
const QString kConnectedTo = QStringLiteral("Connected to\n");

} // namespace

View viewOf(const ConnectionStatus &p_status, const QString &p_sVpnName, const QString &p_sGwName)
{
    // Without the service the link fields are ignored, whatever they last held.
    if (!p_status.serviceConnected) {
        View view = row(kConnect, STYLE_STATE_GREY, QStringLiteral("Service disconnected"), true);
        view.buttonEnabled = false;
        return view;
    }
    switch (p_status.vpnStatus) {
    case LinkDisconnected:
        return row(kConnect, STYLE_STATE_RED, QStringLiteral("Disconnected"), true);
    case LinkConnecting:
        return row(kAbort, kStyleBusy, kConnectingTo + p_sVpnName, false);
    case LinkDisconnecting:
        return row(kAbort, kStyleBusy, kDisconnectingFrom + p_sVpnName, false);
    case LinkConnected:
        // A negative gateway id means there is no gateway to name, so the VPN's row is shown even
        // if pptpStatus says otherwise: LinkConnecting with id -1 still reads "Connected to" and
        // the VPN's name.
        if (p_status.pptpStatus == LinkDisconnected || p_status.pptpGwId < 0)
            return row(kDisconnect, STYLE_STATE_GREEN, kConnectedTo + p_sVpnName, true);
        switch (p_status.pptpStatus) {
        case LinkConnecting:
            return row(kAbort, kStyleBusy, kConnectingTo + p_sGwName, false);
        case LinkConnected:
            return row(kDisconnect, STYLE_STATE_GREEN, kConnectedTo + p_sGwName, true);
        case LinkDisconnecting:
            return row(kAbort, kStyleBusy, kDisconnectingFrom + p_sGwName, false);
        case LinkError:
            return row(kAbort, kStyleError, p_sGwName + QStringLiteral(" connection error"), false);
        // An unlisted PPTP status gives an empty View: button and label stay as they are and the
        // tray is silent.
        default:
            return View();
        }
    default: {
        // An error: the state machine resets itself; the label keeps its text.
        View view;
        view.setButton = true;
        view.buttonText = kDisconnect;
        view.buttonEnabled = true;
        return view;
    }
    }
}

// Looks at the VPN's link alone, so a PPTP error leaves the icon green while the VPN is up.
// LinkDisconnected and unlisted values get the white image.
QString trayIconOf(int p_iVpnStatus)
{
    switch (p_iVpnStatus) {
    case LinkConnecting:
    case LinkDisconnecting:
    case LinkError:
        return QStringLiteral(":/images/logo_ico_64x64_Yellow.png");
    case LinkConnected:
        return QStringLiteral(":/images/logo_ico_64x64_Green.png");
    default:
        return QStringLiteral(":/images/logo_ico_64x64_White.png");
    }
}

} // namespace ConnectionControls
