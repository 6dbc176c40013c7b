/*
 * Drives a mosquitto client on its own thread and turns the broker's messages into changes of the
 * object store. The constructor sets up the handle, TLS and a first connection; run() then keeps
 * the library's network loop going, and that loop calls onConnect, onDisconnect and onMessage with
 * this object as their user pointer. onConnect subscribes to the topics of the organisations and
 * VPNs in the store, and onMessage hands payloads through HandleMessage to handleStatus or
 * handleChangeLog. The store is used under DataManager::StoreLock(), while the connection and
 * reconnect flags are atomics because several threads touch them.
 */
#include "MqttClient.h"

#include "DataManager.h"
#include "ObjectType.h"
#include "RestApiManager.h"
#include "SharedSettings.h"
#include "UserSettings.h"
#include "UserObject.h"

#include <QDebug>
#include <QMutexLocker>
#include <QUrl>
#include <QtEndian>
#include <mosquitto.h>

namespace {

quint32 readU32(const char *p_pData)
{
    // Reads from plain bytes, so the address needs no alignment and the host's byte order does not
    // matter.
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(p_pData));
}

} // namespace

QString MqttClient::BrokerHost()
{
    const QString host = UserSettings::open()->value(UserSettings::kMqttBrokerHost).toString();
    if (!host.isEmpty())
        return host;
    const QString api = SharedSettings::open()
                            ->value(SharedSettings::kBackendApiUrl,
                                    SharedSettings::kDefaultBackendApiUrl)
                            .toString();
    // Only the host name is kept, without scheme, port or path; a setting without a scheme parses
    // as a path and gives an empty host.
    return QUrl(api).host();
}

MqttClient::MqttClient()
    : QThread(nullptr)
{
    mosquitto_lib_init();
    // A null client id makes the library choose one, which it accepts only with a clean session
    // (true). The last argument comes back as p_pObj in the callbacks.
    m_pMosq = mosquitto_new(nullptr, true, this);
    if (!m_pMosq) {
        qDebug() << "mosquitto_new failed";
        return;
    }
    // Tells the library that threads are managed here and not by mosquitto_loop_start, as its
    // functions are called from other threads while run() is in the loop.
    mosquitto_threaded_set(m_pMosq, true);

    const QString account =
        SharedSettings::accountGroupName(RestApiManager::instance()->GetLoggedUser());
    QString caFile, certFile, keyFile;
    {
        auto settings = SharedSettings::open();
        caFile = settings->value(SharedSettings::kCaFile).toString();
        certFile = settings->value(account + QStringLiteral("/cert_file")).toString();
        keyFile = settings->value(account + QStringLiteral("/key_file")).toString();
    }

    mosquitto_message_callback_set(m_pMosq, &MqttClient::onMessage);
    mosquitto_connect_callback_set(m_pMosq, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_pMosq, &MqttClient::onDisconnect);

    // Named variables keep the path bytes alive during mosquitto_tls_set. Empty paths are passed
    // as null; the call refuses a missing CA file, as no CA directory is given, and a certificate
    // without its key.
    const QByteArray ca = caFile.toUtf8();
    const QByteArray cert = certFile.toUtf8();
    const QByteArray key = keyFile.toUtf8();
    // The broker's certificate and host name are always verified.
    const int result = mosquitto_tls_set(m_pMosq, ca.isEmpty() ? nullptr : ca.constData(), nullptr,
                                         cert.isEmpty() ? nullptr : cert.constData(),
                                         key.isEmpty() ? nullptr : key.constData(), nullptr);
    if (result != MOSQ_ERR_SUCCESS) {
        qDebug().noquote() << "Error on mosquitto_tls_set:" << mosquitto_strerror(result);
        return;
    }
    // The thread has not started yet, so connecting from here cannot collide with the loop.
    connectNow();
}

MqttClient::~MqttClient()
{
    // The order matters: the interruption is requested first so that run() does not start another
    // pass, the disconnect makes mosquitto_loop_forever return, and the handle is destroyed only
    // after wait(), when the loop no longer uses it.
    m_boStopping = true;
    requestInterruption();
    if (m_pMosq)
        mosquitto_disconnect(m_pMosq);
    wait();
    if (m_pMosq)
        mosquitto_destroy(m_pMosq);
    mosquitto_lib_cleanup();
}

bool MqttClient::connectNow()
{
    if (!m_pMosq) {
        qDebug().noquote() << "Error on mosquitto_connect:" << mosquitto_strerror(MOSQ_ERR_INVAL);
        return false;
    }
    const QByteArray host = BrokerHost().toUtf8();
    // Success means only that the request went out. The broker's answer is read later by the loop,
    // and IsConnected() turns true in onConnect.
    const int result = mosquitto_connect(m_pMosq, host.constData(), kBrokerPort, kKeepaliveSeconds);
    if (result != MOSQ_ERR_SUCCESS) {
        qDebug().noquote() << "Error on mosquitto_connect:" << mosquitto_strerror(result);
        return false;
    }
    return true;
}

bool MqttClient::Connect()
{
    if (!m_pMosq) {
        qDebug().noquote() << "Error on mosquitto_connect:" << mosquitto_strerror(MOSQ_ERR_INVAL);
        return false;
    }
    // The library's connection belongs to the thread that runs its loop.
    if (isRunning()) {
        // True says only that the attempt was asked for: run() sees the flag once
        // mosquitto_loop_forever has returned.
        m_boReconnect = true;
        return true;
    }
    return connectNow();
}

void MqttClient::run()
{
    while (!isInterruptionRequested()) {
        // Reads and clears the flag in one step, so a request made during connectNow() is kept for
        // the next pass.
        if (m_boReconnect.exchange(false))
            connectNow();
        if (m_pMosq)
            mosquitto_loop_forever(m_pMosq, -1, 1);
        // Waits up to a second (10 times 100 ms) between passes, so that a missing connection does
        // not spin the thread; a stop or a new request ends the wait within about 100 ms.
        for (int i = 0; i < 10 && !isInterruptionRequested() && !m_boReconnect; ++i)
            msleep(100);
    }
}

void MqttClient::onConnect(mosquitto *p_pMosq, void *p_pObj, int p_iResult)
{
    auto *self = static_cast<MqttClient *>(p_pObj);
    if (p_iResult != 0) {
        // Refused by the broker: not connected; the main window tries again.
        qDebug().noquote() << "Error on mosquitto_connect:" << mosquitto_connack_string(p_iResult);
        self->m_boConnected = false;
        // Marks the end as wanted, so that mosquitto_loop_forever returns instead of reconnecting
        // by itself.
        mosquitto_disconnect(p_pMosq);
        return;
    }
    self->m_boConnected = true;
    // A clean session starts without subscriptions, so they are made anew on each accepted
    // connection. The ids are copied under the lock, which is released before the library calls.
    QList<ObjectId> orgIds;
    {
        QMutexLocker lock(DataManager::StoreLock());
        orgIds = DataManager::instance()->GetOrganisations().keys();
    }
    for (ObjectId id : qAsConst(orgIds)) {
        // Id 42 gives "org42/changelog".
        const QByteArray topic = "org" + QByteArray::number(id) + "/changelog";
        const int result = mosquitto_subscribe(p_pMosq, nullptr, topic.constData(), 0);
        if (result != MOSQ_ERR_SUCCESS) {
            qDebug().noquote() << "Error on mosquitto_subscribe:" << mosquitto_strerror(result);
            return;
        }
    }
    self->SubscribeVpnStatus(true);
}

void MqttClient::onDisconnect(mosquitto *p_pMosq, void *p_pObj, int /*p_iReason*/)
{
    auto *self = static_cast<MqttClient *>(p_pObj);
    self->m_boConnected = false;
    // No reconnection by the library: the main window decides when.
    mosquitto_disconnect(p_pMosq);
}

void MqttClient::onMessage(mosquitto * /*p_pMosq*/, void *p_pObj, const mosquitto_message *p_pMsg)
{
    auto *self = static_cast<MqttClient *>(p_pObj);
    // The library frees the message when the callback returns, so the bytes are copied. An empty
    // message has a null payload and becomes an empty array.
    const QByteArray payload(static_cast<const char *>(p_pMsg->payload),
                             p_pMsg->payload ? p_pMsg->payloadlen : 0);
    self->HandleMessage(QString::fromUtf8(p_pMsg->topic), payload);
}

void MqttClient::SubscribeVpnStatus(bool p_boSubscribe)
{
    if (!m_pMosq)
        return;
    QList<ObjectId> vpnIds;
    {
        QMutexLocker lock(DataManager::StoreLock());
        // As in onConnect, the lock covers only the copying of the ids.
        vpnIds = DataManager::instance()->GetVpns().keys();
    }
    for (ObjectId id : qAsConst(vpnIds)) {
        const QByteArray topic = "vpn" + QByteArray::number(id) + "/status";
        if (p_boSubscribe) {
            const int result = mosquitto_subscribe(m_pMosq, nullptr, topic.constData(), 0);
            if (result != MOSQ_ERR_SUCCESS) {
                qDebug().noquote() << "Error on mosquitto_subscribe:" << mosquitto_strerror(result);
                return;
            }
        } else {
            const int result = mosquitto_unsubscribe(m_pMosq, nullptr, topic.constData());
            if (result != MOSQ_ERR_SUCCESS) {
                qDebug().noquote() << "Error on mosquitto_unsubscribe:" << result
                                   << mosquitto_strerror(result);
                return;
            }
        }
    }
}

void MqttClient::HandleMessage(const QString &p_sTopic, const QByteArray &p_payload)
{
    // "vpn7/status" gives "vpn7" and then id 7. A topic without a slash leaves first empty,
    // matches neither prefix and is dropped. The organisation's id is not passed on, since
    // change-log lines name their objects themselves.
    const int slash = p_sTopic.indexOf(QLatin1Char('/'));
    const QString first = slash < 0 ? QString() : p_sTopic.left(slash);
    if (first.startsWith(QLatin1String("vpn")))
        handleStatus(first.mid(3).toLongLong(), p_payload);
    else if (first.startsWith(QLatin1String("org")))
        handleChangeLog(p_payload);
}

void MqttClient::handleStatus(ObjectId p_iVpnId, const QByteArray &p_payload)
{
    DataManager *store = DataManager::instance();
    {
        QMutexLocker lock(DataManager::StoreLock());
        // The reset comes before the payload is looked at: a payload of the wrong length leaves
        // the VPN reset and returns without a signal.
        store->ResetVpnStatus(p_iVpnId);
        // The whole length is checked before any field is read.
        if (p_payload.size() < 4)
            return;
        const char *data = p_payload.constData();
        const uint devices = qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(data));
        const uint links = qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(data + 2));
        // Links take 12 bytes and devices 4 after the 4-byte header: 2 links and 3 devices need 4
        // + 24 + 12 = 40 bytes. With the exact size proven here, the loops below need no bounds
        // checks.
        if (qint64(p_payload.size()) != 4 + 12 * qint64(links) + 4 * qint64(devices))
            return;
        const char *record = data + 4;
        for (uint i = 0; i < links; ++i, record += 12) {
            // The top bit tells gateway from user, the next one connected from connecting, and the
            // low 29 bits are the id: 0xC0000005 is gateway 5, connected.
            const quint32 word = readU32(record);
            const int type = (word & 0x80000000u) ? ObjectGateway : ObjectUser;
            const int status = (word & 0x40000000u) ? StatusConnected : StatusConnecting;
            const int id = int(word & 0x1FFFFFFFu);
            // Unlike the other fields the two addresses are big-endian: bytes 0A 00 00 01 give
            // 0x0A000001. The record holds the public one first, SetObjectStatus takes it last.
            const quint32 publicIp = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(record + 4));
            const quint32 vpnIp = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(record + 8));
            store->SetObjectStatus(p_iVpnId, type, id, status, vpnIp, publicIp);
        }
        // The device records follow the links directly, so record goes on from where the first
        // loop left it.
        for (uint i = 0; i < devices; ++i, record += 4) {
            const int id = qint32(readU32(record));
            store->SetObjectStatus(p_iVpnId, ObjectDevice, id, StatusConnected, 0, 0);
        }
    }
    // Sent after the lock's block has ended, so a slot that runs directly can take the store lock
    // itself.
    emit messageReceived();
}

void MqttClient::handleChangeLog(const QByteArray &p_payload)
{
    DataManager *store = DataManager::instance();
    QMutexLocker lock(DataManager::StoreLock());
    // Without a current user no line can be told to be the client's own.
    const ObjectId ownId = store->GetCurrentUser() ? store->GetCurrentUserId() : -1;
    const QStringList lines = QString::fromUtf8(p_payload).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(','));
        // Also skips the empty piece after a final line break.
        if (fields.size() != 4)
            continue;
        bool isNumber = false;
        const ObjectId author = fields.at(0).trimmed().toLongLong(&isNumber);
        // An author that is not a number is taken as somebody else, so the line is still looked
        // at.
        if (isNumber && author == ownId)
            continue;
        QString path;
        // An INSERT line is judged by its fourth field, other lines by their second:
        // "9,gw/12,UPDATE,org/1" looks for gateway 12, but "9,gw/12,INSERT,org/1" for organisation
        // 1.
        if (fields.at(2).trimmed() == QLatin1String("INSERT")) {
            path = fields.at(3).trimmed();
            if (path.isEmpty())
                continue;
        } else {
            path = fields.at(1).trimmed();
        }
        const QString word = path.section(QLatin1Char('/'), 0, 0);
        const ObjectId id = path.section(QLatin1Char('/'), 1, 1).toLongLong();
        bool counts = false;
        // ObjectBase is 0, so a word without a type code falls through to the "vpn" and "org"
        // tests.
        if (const int type = objectTypeOfWord(word))
            counts = store->HasObject(type, id);
        else if (word == QLatin1String("vpn"))
            counts = store->GetVpns().contains(id);
        else if (word == QLatin1String("org"))
            counts = store->GetOrganisations().contains(id);
        if (counts) {
            // One known object is enough: the lock is released before the signal, and the
            // remaining lines are not read, so a message gives at most one signal.
            lock.unlock();
            emit changesReceived();
            return;
        }
    }
}
