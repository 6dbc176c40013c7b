#include "ClientTray.h"

#include "ConnectionControls.h"
#include "TrayMenu.h"
#include "VpnTcpClient.h"

#include <QCoreApplication>
#include <QMenu>

namespace {

// How long quitting waits for the "disconnect" to be answered (the reply
// time-out of a command in flight, then that of the disconnect).
constexpr int kQuitWaitMs = 2500;
constexpr int kQuitPollMs = 10;

} // namespace

ClientTray::ClientTray(QWidget *p_pOwner)
    : m_pOwner(p_pOwner)
{
    connect(&m_quitTimer, &QTimer::timeout, this, &ClientTray::quitWhenSent);
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason p_reason) {
        if (p_reason == QSystemTrayIcon::Trigger)
            emit windowRequested();
    });
}

QMenu *ClientTray::menu() const
{
    return m_pMenu ? m_pMenu->menu() : nullptr;
}

void ClientTray::update(const ConnectionStatus &p_status)
{
    if (!m_pMenu) {
        m_pMenu = new TrayMenu(m_pOwner);
        connect(m_pMenu, &TrayMenu::vpnChosen, this, &ClientTray::vpnChosen);
        connect(m_pMenu, &TrayMenu::showLogRequested, this, &ClientTray::showLogRequested);
        connect(m_pMenu, &TrayMenu::quitRequested, this, &ClientTray::quitClient);
    }
    m_pMenu->rebuild(p_status.vpnStatus == LinkConnected ? p_status.vpnId : -1);
    m_icon.setIcon(QIcon(ConnectionControls::trayIconOf(p_status.vpnStatus)));
    m_icon.setContextMenu(m_pMenu->menu());
}

void ClientTray::showMessage(const QString &p_sTitle, const QString &p_sText, QSystemTrayIcon::MessageIcon p_icon,
                             const QIcon &p_custom, int p_iMs)
{
    if (!p_custom.isNull())
        m_icon.showMessage(p_sTitle, p_sText, p_custom, p_iMs);
    else
        m_icon.showMessage(p_sTitle, p_sText, p_icon, p_iMs);
}

void ClientTray::quitClient()
{
    VpnTcpClient::instance()->VpnDisconnect();
    // The command must reach the service before the process ends: wait for
    // its answer (or its time-out), bounded.
    m_quitClock.start();
    m_quitTimer.start(kQuitPollMs);
}

void ClientTray::quitWhenSent()
{
    if (!VpnTcpClient::instance()->IsIdle() && m_quitClock.elapsed() < kQuitWaitMs)
        return;
    m_quitTimer.stop();
    QCoreApplication::quit();
}
