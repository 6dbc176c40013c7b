#pragma once

#include "ObjectType.h"
#include "UserSettings.h"

#include <QByteArray>
#include <QString>
#include <QThread>
#include <atomic>

struct mosquitto;
struct mosquitto_message;

// Follows the backend's changes over its MQTT broker (TLS with the account's
// certificate): one change-log topic per organisation and one status topic
// per VPN of the object store. Status messages are applied to the store on
// this thread; the GUI thread is told through queued signals.
class MqttClient final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY(MqttClient)
public:
    MqttClient();
    ~MqttClient() override;

    // Asks for a new connection; once the thread runs the attempt is made
    // on it. False when the client could not be set up or the attempt failed.
    bool Connect();
    bool IsConnected() const { return m_boConnected.load(); }
    void SubscribeVpnStatus(bool p_boSubscribe);

    static constexpr int kBrokerPort = 8883;
    static constexpr int kKeepaliveSeconds = 10;
    // Key of the broker host in the user settings; when missing, the host
    // of the backend's API URL.
    static inline const QString &kBrokerHostKey = UserSettings::kMqttBrokerHost;
    static QString BrokerHost();

    // Applies one message as the broker delivered it (the message callback).
    void HandleMessage(const QString &p_sTopic, const QByteArray &p_payload);

signals:
    void messageReceived();
    void changesReceived();

protected:
    void run() override;

private:
    static void onConnect(mosquitto *p_pMosq, void *p_pObj, int p_iResult);
    static void onDisconnect(mosquitto *p_pMosq, void *p_pObj, int p_iReason);
    static void onMessage(mosquitto *p_pMosq, void *p_pObj, const mosquitto_message *p_pMsg);

    bool connectNow();
    void handleStatus(ObjectId p_iVpnId, const QByteArray &p_payload);
    void handleChangeLog(const QByteArray &p_payload);

    mosquitto *m_pMosq = nullptr;
    std::atomic<bool> m_boConnected{false};
    std::atomic<bool> m_boReconnect{false};
    std::atomic<bool> m_boStopping{false};
};
