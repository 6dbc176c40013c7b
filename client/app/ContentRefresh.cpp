/*
 * Keeps the VPN list, the applications and the statuses up to date while the main window is in
 * use. start() requests the applications and, if the setting allows, starts an MQTT listener whose
 * change messages highlight the refresh button. A click runs refresh(), which holds back the
 * store's updates and requests the list; vpnListReply() loads it, releases the updates and
 * restores the widgets. A timer polls the statuses whenever the listener is not connected.
 */
#include "ContentRefresh.h"

#include "DataManager.h"
#include "MqttClient.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestMethod.h"
#include "SharedSettings.h"
#include "UiStyle.h"

#include <QDebug>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

namespace {

const QString kVpnListPath = QStringLiteral("vpn?include=gw,user");
const QString kApplicationsPath = QStringLiteral("user/devactions");
constexpr int kStatusTimerMs = 10000;
constexpr int kTrayMessageMs = 1000;

} // namespace

ContentRefresh::ContentRefresh(QPushButton *p_pButton, QLabel *p_pLogo, QObject *p_pParent)
    : QObject(p_pParent)
    , m_pButton(p_pButton)
    , m_pLogo(p_pLogo)
    , m_pMovie(new QMovie(this))
{
    m_statusTimer.setInterval(kStatusTimerMs);
    connect(&m_statusTimer, &QTimer::timeout, this, &ContentRefresh::pollStatus);
    m_pMovie->setFileName(QStringLiteral(":/images/loading.gif"));
    // This is the look alone; whether the button takes clicks is set separately with setEnabled().
    m_pButton->setStyleSheet(BUTTON_STYLE_DISABLED);
    // Read once here, so a later change of the setting does not affect this object. Updates
    // through MQTT are on when the setting is absent.
    m_boMqttUpdates = SharedSettings::open()->value(SharedSettings::kMqttUpdate, true).toBool();
}

ContentRefresh::~ContentRefresh()
{
    // The listener's thread ends before the refresh's objects go.
    m_pMqttClient.reset();
}

void ContentRefresh::start()
{
    requestApplications();

    if (m_boMqttUpdates) {
        m_pMqttClient = std::make_unique<MqttClient>();
        // The listener's signals are connected before start(), so none sent after it begins is
        // missed. start() is meant for a single call: a second one would connect the button again
        // and run refresh() twice for each click.
        connect(m_pMqttClient.get(), &MqttClient::messageReceived, DataManager::instance(),
                &DataManager::StatusUpdated);
        connect(m_pButton, &QPushButton::clicked, this, &ContentRefresh::refresh);
        connect(m_pMqttClient.get(), &MqttClient::changesReceived, this, &ContentRefresh::changesReceived);
        m_pMqttClient->start();
    } else {
        // Without the listener, the first statuses are requested now rather than at the first
        // timer tick, 10 seconds later.
        DataManager::instance()->RequestStatusUpdate();
    }

    // Runs in both modes; pollStatus() decides at each tick whether a request is needed.
    m_statusTimer.start();
}

void ContentRefresh::changesReceived()
{
    // The highlight stays until a refresh succeeds; a failed one leaves it, since the changes are
    // still to be fetched.
    m_pButton->setStyleSheet(BUTTON_STYLE_ENABLED);
    m_pButton->setIcon(QIcon(QStringLiteral(":/images/refresh_alert.png")));
}

void ContentRefresh::requestApplications()
{
    RestApiReply *reply = m_replies.send(RestGet, kApplicationsPath, nullptr,
                                         [this](RestApiReply *p_pReply) { applicationsReply(p_pReply); });
    // Emitting deleteReplay frees the replies gathered so far. deleteLater puts the deletion off
    // to the event loop, so a reply is not destroyed while its handler is running.
    if (reply)
        connect(this, &ContentRefresh::deleteReplay, reply, &QObject::deleteLater);
}

void ContentRefresh::applicationsReply(RestApiReply *p_pReply)
{
    // An error leaves the applications loaded earlier in place. The signal below follows in either
    // case, so it tells that the request has ended, not that it succeeded.
    if (p_pReply->GetErrorCode() == 0)
        DataManager::instance()->LoadApplications(p_pReply->GetJson());
    emit applicationsLoaded();
}

void ContentRefresh::refresh()
{
    // The updates stay off until vpnListReply() turns them on again, which it does whether or not
    // the list was loaded.
    DataManager::instance()->SetUpdatesEnabled(false);
    // Keeps a second click from starting another refresh while this one waits for its reply.
    m_pButton->setEnabled(false);
    RestApiManager::instance()->login();
    RestApiReply *reply = m_replies.send(RestGet, kVpnListPath, nullptr,
                                         [this](RestApiReply *p_pReply) { vpnListReply(p_pReply); });
    if (!reply)
        return;
    // Read while it arrives, as at login.
    m_pListLoad = std::make_unique<VpnListLoad>(reply);
    m_pLogo->setMovie(m_pMovie);
    m_pMovie->start();
    connect(this, &ContentRefresh::deleteReplay, reply, &QObject::deleteLater);
}

void ContentRefresh::vpnListReply(RestApiReply *p_pReply)
{
    // What was read as a reply arrived belongs to the latest refresh's.
    std::unique_ptr<VpnListLoad> listLoad;
    // A load that reads another reply is left alone. Moving the matching one out empties the
    // member and frees the load when this function returns.
    if (m_pListLoad && m_pListLoad->reads(p_pReply))
        listLoad = std::move(m_pListLoad);
    // Without a matching load an unattached one takes its place; finish() is given the reply's
    // body in both cases.
    if (!listLoad)
        listLoad = std::make_unique<VpnListLoad>();
    QString loadError;
    // The list is read from the reply's text, without a document of the
    // whole list; one that cannot be read leaves the store as it was.
    const bool loaded = p_pReply->GetErrorCode() == 0 && listLoad->finish(p_pReply->GetReplyBody(), &loadError);
    // A request that failed never gets to finish(), so loadError is empty and nothing is logged
    // here; the tray message below covers both kinds of failure.
    if (!loadError.isEmpty())
        qWarning().noquote() << "VPN list not loaded:" << loadError;
    if (!loaded) {
        emit trayMessage(QStringLiteral("Error"), QStringLiteral("Content not refreshed"), QSystemTrayIcon::Warning,
                         QIcon(), kTrayMessageMs);
    } else {
        emit vpnListLoaded();
        emit trayMessage(QStringLiteral("Success"), QStringLiteral("Content refreshed"), QSystemTrayIcon::NoIcon,
                         QIcon(QStringLiteral(":/images/logo_ico_64x64_White.png")), kTrayMessageMs);
        // Requested after the new list has been read, so that the answer meets the VPNs now in the
        // store.
        DataManager::instance()->RequestStatusUpdate();
        // Takes back the highlight set by changesReceived().
        m_pButton->setIcon(QIcon(QStringLiteral(":/images/refresh.png")));
        m_pButton->setStyleSheet(BUTTON_STYLE_DISABLED);
        requestApplications();
    }
    // From here on success and failure share the way back from refresh(): updates on, animation
    // stopped, button usable and the still logo in place of the movie.
    DataManager::instance()->SetUpdatesEnabled(true);
    m_pMovie->stop();
    m_pButton->setEnabled(true);
    m_pLogo->setPixmap(QPixmap(QStringLiteral(":/images/logo_tessal.png")));
}

void ContentRefresh::pollStatus()
{
    if (m_boMqttUpdates) {
        // A connected listener delivers the statuses itself, so polling would only repeat them.
        if (m_pMqttClient && m_pMqttClient->IsConnected())
            return;
        // While the connection is down, each tick tries to connect again and also polls below: an
        // outage of 30 seconds means about three attempts and three status requests.
        if (m_pMqttClient)
            m_pMqttClient->Connect();
    }
    DataManager::instance()->RequestStatusUpdate();
}
