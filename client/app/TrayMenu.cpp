#include "TrayMenu.h"

#include "DataManager.h"
#include "VpnScope.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>

TrayMenu::TrayMenu(QWidget *p_pOwner)
    : QObject(p_pOwner)
    , m_pMenu(new QMenu(p_pOwner))
{
}

void TrayMenu::rebuild(ObjectId p_iConnectedVpn)
{
    // clear() drops only the actions the menu owns: the organisation
    // submenus own their VPN actions and go with them. Later, as the menu
    // may be rebuilt from one of those actions' own trigger.
    const QList<QMenu *> submenus = m_pMenu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    m_pMenu->clear();
    for (QMenu *submenu : submenus)
        submenu->deleteLater();

    DataManager *store = DataManager::instance();
    const QMap<ObjectId, QMap<ObjectId, QString>> organisations = store->GetOrganisations();
    const bool flat = organisations.size() == 1;
    for (auto org = organisations.constBegin(); org != organisations.constEnd(); ++org) {
        QList<QAction *> actions;
        for (auto vpn = org.value().constBegin(); vpn != org.value().constEnd(); ++vpn) {
            if (!store->IsUserInVpn(vpn.key()))
                continue;
            auto *action = new QAction(vpn.value(), m_pMenu);
            if (p_iConnectedVpn >= 0 && p_iConnectedVpn == vpn.key())
                action->setIcon(QIcon(QStringLiteral(":/images/checked.png")));
            // Ids are 64-bit: the action carries its VPN id itself.
            const ObjectId vpnId = vpn.key();
            connect(action, &QAction::triggered, this, [this, vpnId]() { emit vpnChosen(vpnId); });
            actions << action;
        }
        if (flat) {
            m_pMenu->addActions(actions);
        } else if (!actions.isEmpty()) {
            QMenu *sub = m_pMenu->addMenu(VpnScope::organisationName(org.key()));
            for (QAction *action : qAsConst(actions)) {
                action->setParent(sub);
                sub->addAction(action);
            }
        }
    }

    m_pMenu->addSeparator();
    m_pMenu->addAction(tr("&Show log"), this, &TrayMenu::showLogRequested);
    m_pMenu->addSeparator();
    m_pMenu->addAction(tr("&About Qt"), qApp, &QApplication::aboutQt);
    m_pMenu->addSeparator();
    m_pMenu->addAction(QIcon(QStringLiteral(":/images/logo_ico_32x32.png")), tr("&Quit"), this,
                       &TrayMenu::quitRequested);
}
