#pragma once

#include "ConnectionStatus.h"
#include "ObjectType.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

class QMenu;
class QWidget;
class TrayMenu;

// The client's tray icon: its image and its menu (TrayMenu) follow the
// connection, a click on it asks for the window, and the menu's "Quit" sends
// the service "disconnect" and ends the process only once that is answered
// (or after a bounded wait).
class ClientTray : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ClientTray)
public:
    // The menu is made on the first update, as a child of p_pOwner.
    explicit ClientTray(QWidget *p_pOwner);

    QSystemTrayIcon *icon() { return &m_icon; }
    QMenu *menu() const;

    // Rebuilds the menu from the store, the VPN that is up ticked, and
    // shows the image for the VPN's link.
    void update(const ConnectionStatus &p_status);
    // A message from the icon; a custom image goes before p_icon.
    void showMessage(const QString &p_sTitle, const QString &p_sText, QSystemTrayIcon::MessageIcon p_icon,
                     const QIcon &p_custom, int p_iMs);

signals:
    void vpnChosen(ObjectId p_iVpnId);
    void showLogRequested();
    void windowRequested();

private:
    void quitClient();
    void quitWhenSent();

    QWidget *m_pOwner;
    QSystemTrayIcon m_icon;
    TrayMenu *m_pMenu = nullptr;
    QTimer m_quitTimer;
    QElapsedTimer m_quitClock;
};
