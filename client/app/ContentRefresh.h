#pragma once

#include "RestReplyBook.h"
#include "VpnListLoad.h"

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

class MqttClient;
class QLabel;
class QMovie;
class QPushButton;
class RestApiReply;

// The main window's content refresh. The refresh button fetches the VPN list
// again (the logo spins meanwhile) and then the applications; the VPN status
// is asked for at start and every ten seconds while no broker brings it.
// With MQTT updates on (the shared setting), the broker listener feeds the
// store's status and a change made elsewhere lights the refresh button until
// the next refresh; only then does the button refresh.
class ContentRefresh : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ContentRefresh)
public:
    // The button and the logo are the window's and outlive the refresh.
    ContentRefresh(QPushButton *p_pButton, QLabel *p_pLogo, QObject *p_pParent = nullptr);
    ~ContentRefresh() override;

    // Asks for the applications, starts the listener (or asks for the
    // status once) and the status timer.
    void start();
    // Fetches the VPN list again; its reply is handled by vpnListReply.
    void refresh();
    // Fetches the applications; the reply is handled by applicationsReply.
    void requestApplications();
    void vpnListReply(RestApiReply *p_pReply);
    void applicationsReply(RestApiReply *p_pReply);
    // The status timer: the listener connects again or the status is asked for.
    void pollStatus();

signals:
    // The store holds the new VPN list: the selector and the pages show it.
    void vpnListLoaded();
    // The store holds the applications (or kept them when none came).
    void applicationsLoaded();
    void trayMessage(const QString &p_sTitle, const QString &p_sText, QSystemTrayIcon::MessageIcon p_icon,
                     const QIcon &p_custom, int p_iMs);
    // Releases the replies still on their way.
    void deleteReplay();

private:
    void changesReceived();

    QPushButton *m_pButton;
    QLabel *m_pLogo;
    QMovie *m_pMovie;
    QTimer m_statusTimer;
    RestReplyBook m_replies;
    // The latest refresh's VPN list, read as its reply arrives.
    std::unique_ptr<VpnListLoad> m_pListLoad;
    std::unique_ptr<MqttClient> m_pMqttClient;
    bool m_boMqttUpdates = true;
};
