#pragma once

#include "ObjectType.h"

#include <QObject>

class QMenu;
class QWidget;

// The tray icon's menu: the VPNs the user is a member of (flat for one
// organisation, else under a submenu per organisation), the connected one
// ticked, then "Show log", "About Qt" and "Quit". Built again from the store
// on every change; the menu itself stays the same object.
class TrayMenu : public QObject
{
    Q_OBJECT
public:
    // The menu is a child of p_pOwner.
    explicit TrayMenu(QWidget *p_pOwner);

    QMenu *menu() const { return m_pMenu; }

    // Fills the menu from the store; p_iConnectedVpn (-1: none) is ticked.
    void rebuild(ObjectId p_iConnectedVpn);

signals:
    void vpnChosen(ObjectId p_iVpnId);
    void showLogRequested();
    void quitRequested();

private:
    QMenu *m_pMenu;
};
