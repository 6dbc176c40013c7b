/*
 * Publishes hand-built MQTT messages through a separate mosquitto connection and checks what the
 * client under test does with them, by its signals and by the statuses in the shared DataManager.
 * initTestCase builds the whole chain once: certificates, broker, backend login, loaded VPNs,
 * settings, publisher, then the client. The cases share that one client and store, so each sets
 * the statuses it depends on before it publishes. Where a message should have no visible effect, a
 * marker message sent after it shows when it has been handled. The whole run needs a private
 * network namespace, which main() sets up before Qt starts.
 */
#include "BackendFixture.h"
#include "BackendSession.h"
#include "BrokerFixture.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "Fixtures.h"
#include "GatewayObject.h"
#include "MqttClient.h"
#include "ObjectType.h"
#include "SharedSettings.h"
#include "UserObject.h"

#include <QHostAddress>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <mosquitto.h>
#include <sched.h>
#include <unistd.h>

// The change listener against the real broker fixture over TLS, logged in
// to the backend fixture as a seed account: its subscriptions, the status
// payloads it applies to the object store and the change-log lines it
// reports.
class tst_MqttClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void subscriptions_data();
    void subscriptions();
    void statusPayloads_data();
    void statusPayloads();
    void longPayload();
    void changeLog_data();
    void changeLog();
    void otherTopicIgnored();
    // Qt Test runs the slots in the order of declaration. This one stays last, since it stops the
    // broker that the other cases publish through.
    void noReconnectUntilAsked();

private:
    // True means that the library accepted the message, not that it was delivered; callers wait
    // for the effect instead.
    bool publish(const QByteArray &p_topic, const QByteArray &p_payload, bool p_boRetain = false);
    // The marker: a status of VPN 4 too short to hold any record, which no
    // case looks at. The client resets that VPN's statuses on it and reports
    // nothing. The broker delivers one publisher's messages in order, so once
    // a marker shows, everything published before it has been handled.
    static void armMarker();
    static bool markerSeen();
    // Arms the marker, publishes it and waits up to 5 seconds for the client to reset it. Call it
    // after the message under test, on the same publisher connection.
    bool allHandled();
    bool startBroker();
    // Builds a status message. Each link is {id with its flag bits on top, public address, VPN
    // address}, with the addresses as host-order numbers.
    static QByteArray payload(const QList<QList<quint32>> &p_links, const QList<qint32> &p_devices);

    // Declared before the fixtures because their initialisers use its path; it is also destroyed
    // after them, so the folder outlives both.
    QTemporaryDir m_dir;
    BackendFixture m_backend{m_dir.path()};
    BrokerFixture m_broker{m_dir.filePath("broker")};
    MqttClient *m_pClient = nullptr;
    mosquitto *m_pPublisher = nullptr;
};

// Set in main() before the test object exists; stays false unless both the namespace and its
// loopback interface are ready.
static bool s_boIsolated = false;
static constexpr ObjectId kMarkerVpn = 4;
static const QByteArray kMarkerTopic = "vpn4/status";

bool tst_MqttClient::startBroker()
{
    return m_broker.start(8883, m_dir.filePath("pki"));
}

void tst_MqttClient::initTestCase()
{
    // A skip here skips all the cases too, so none of them runs with the null client and
    // publisher.
    if (!s_boIsolated)
        QSKIP("needs root for a private network namespace (the client's broker port is fixed)");
    QVERIFY(m_dir.isValid());
    // Set before any settings are opened, so that the files written below land in the temporary
    // folder and not in the configuration of whoever runs the test.
    qputenv("XDG_CONFIG_DIRS", m_dir.filePath("xdg").toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("home").toUtf8());
    qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());

    const QString pki = m_dir.filePath("pki");
    QVERIFY(Fixtures::makePki(pki));
    QVERIFY(startBroker());
    QVERIFY(m_backend.start()); // its PKI is <folder>/pki, the broker's too
    const QString user = m_backend.value("BACKEND_ADMIN_USER"); // member of both organisations
    QVERIFY(BackendSession::login(m_backend.value("BACKEND_URL"), m_backend.value("BACKEND_CA"), user,
                                  m_backend.value("BACKEND_ADMIN_PASSWORD")));
    QVERIFY(BackendSession::loadVpns());
    // markerSeen() dereferences the current user without a check, so it has to exist from here on.
    QVERIFY(DataManager::instance()->GetCurrentUser());

    // The account's certificate, as the credentials tool would record it.
    QVERIFY(Fixtures::makePki(pki, {user}));
    {
        auto settings = SharedSettings::open();
        settings->setValue(SharedSettings::kCaFile, pki + "/ca.crt");
        settings->setValue(SharedSettings::accountKey(user, SharedSettings::kCertFile), pki + "/" + user + ".crt");
        settings->setValue(SharedSettings::accountKey(user, SharedSettings::kKeyFile), pki + "/" + user + ".key");
        // QSettings writes its pending changes when destroyed. The block ends its life before the
        // client is created, so the host name is in the file by then.
        QSettings usr(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
        usr.setValue(MqttClient::kBrokerHostKey, "localhost");
    }

    mosquitto_lib_init();
    m_pPublisher = mosquitto_new(nullptr, true, nullptr);
    QVERIFY(m_pPublisher);
    QCOMPARE(mosquitto_tls_set(m_pPublisher, qPrintable(pki + "/ca.crt"), nullptr,
                               qPrintable(pki + "/tessal-publisher.crt"),
                               qPrintable(pki + "/tessal-publisher.key"), nullptr),
             int(MOSQ_ERR_SUCCESS));
    QCOMPARE(mosquitto_connect(m_pPublisher, "localhost", 8883, 10), int(MOSQ_ERR_SUCCESS));
    // Starts the library's own network thread, which keeps the publisher connection served while
    // the test thread waits.
    QCOMPARE(mosquitto_loop_start(m_pPublisher), int(MOSQ_ERR_SUCCESS));

    // A retained marker reaches the client once it has subscribed to VPN 4's
    // status, the last of its subscriptions: then they all reached the broker.
    armMarker();
    // Proves that arming took effect; otherwise a status that was already disconnected would pass
    // for a received marker.
    QVERIFY(!markerSeen());
    QVERIFY(publish(kMarkerTopic, QByteArray(1, '\0'), true));
    m_pClient = new MqttClient();
    m_pClient->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_pClient->IsConnected(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(markerSeen(), 5000);
    // Cleared again; the empty message that clears it is delivered as well.
    armMarker();
    QVERIFY(publish(kMarkerTopic, QByteArray(), true));
    QTRY_VERIFY_WITH_TIMEOUT(markerSeen(), 5000);
}

void tst_MqttClient::cleanupTestCase()
{
    // Deleting a null client is harmless, which covers a skipped or early failed setup. The client
    // goes before the broker it is connected to.
    delete m_pClient;
    if (m_pPublisher) {
        mosquitto_disconnect(m_pPublisher);
        // The network thread has to be gone before the handle it works on is destroyed.
        mosquitto_loop_stop(m_pPublisher, true);
        mosquitto_destroy(m_pPublisher);
    }
    m_broker.stop();
}

bool tst_MqttClient::publish(const QByteArray &p_topic, const QByteArray &p_payload, bool p_boRetain)
{
    // The 0 is the quality of service: sent at most once, with no acknowledgement to wait for.
    return mosquitto_publish(m_pPublisher, nullptr, p_topic.constData(), p_payload.size(),
                             p_payload.constData(), 0, p_boRetain)
        == MOSQ_ERR_SUCCESS;
}

void tst_MqttClient::armMarker()
{
    DataManager *store = DataManager::instance();
    // Any status other than StatusDisconnected would do, as markerSeen() waits for the change to
    // that value.
    store->SetObjectStatus(kMarkerVpn, ObjectUser, store->GetCurrentUserId(), StatusConnected, 0, 0);
}

bool tst_MqttClient::markerSeen()
{
    UserVpnStatus status;
    return DataManager::instance()->GetCurrentUser()->GetVpnStatus(kMarkerVpn, status)
        && status.iStatus == StatusDisconnected;
}

bool tst_MqttClient::allHandled()
{
    // Arm first, then publish: the other way round, arming could overwrite a reset that had
    // already been applied, and the wait would run out.
    armMarker();
    return publish(kMarkerTopic, QByteArray(1, '\0')) && QTest::qWaitFor(&tst_MqttClient::markerSeen, 5000);
}

QByteArray tst_MqttClient::payload(const QList<QList<quint32>> &p_links, const QList<qint32> &p_devices)
{
    QByteArray out(4, '\0');
    // Layout: device count and link count as 16-bit numbers, then 12 bytes for each link, then 4
    // bytes for each device. The device count comes first although the link records do. One link
    // and two devices give 4 + 12 + 8 = 24 bytes.
    qToLittleEndian<quint16>(quint16(p_devices.size()), reinterpret_cast<uchar *>(out.data()));
    qToLittleEndian<quint16>(quint16(p_links.size()), reinterpret_cast<uchar *>(out.data() + 2));
    for (const auto &link : p_links) {
        uchar record[12];
        qToLittleEndian<quint32>(link.at(0), record);
        qToBigEndian<quint32>(link.at(1), record + 4);
        qToBigEndian<quint32>(link.at(2), record + 8);
        out.append(reinterpret_cast<const char *>(record), 12);
    }
    for (qint32 id : p_devices) {
        uchar bytes[4];
        qToLittleEndian<qint32>(id, bytes);
        out.append(reinterpret_cast<const char *>(bytes), 4);
    }
    return out;
}

void tst_MqttClient::subscriptions_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("status");
    QTest::addColumn<bool>("changes");
    const QByteArray empty = payload({}, {});
    // The admin holds VPNs of organisations 1 and 2.
    QTest::newRow("vpn1") << QByteArray("vpn1/status") << empty << true << false;
    QTest::newRow("vpn4") << QByteArray("vpn4/status") << empty << true << false;
    // For the two rows with neither flag set, the test expects no report of either kind.
    QTest::newRow("vpn99 not in the store") << QByteArray("vpn99/status") << empty << false << false;
    QTest::newRow("org1") << QByteArray("org1/changelog") << QByteArray("22,vpn/1,UPDATE,") << false << true;
    QTest::newRow("org2") << QByteArray("org2/changelog") << QByteArray("22,org/2,UPDATE,") << false << true;
    QTest::newRow("org9 not in the store") << QByteArray("org9/changelog") << QByteArray("22,vpn/1,UPDATE,")
                                           << false << false;
}

void tst_MqttClient::subscriptions()
{
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, body);
    QFETCH(bool, status);
    QFETCH(bool, changes);
    QSignalSpy statusSpy(m_pClient, &MqttClient::messageReceived);
    QSignalSpy changesSpy(m_pClient, &MqttClient::changesReceived);
    QVERIFY(publish(topic, body));
    // Waits for one signal of either kind, so a message reported as the wrong kind fails at once
    // in the compares below and not by timeout. The marker itself is not reported, so allHandled()
    // doesn't disturb the counts.
    if (status || changes)
        QTRY_COMPARE(statusSpy.count() + changesSpy.count(), 1);
    else
        QVERIFY(allHandled());
    QCOMPARE(statusSpy.count(), status ? 1 : 0);
    QCOMPARE(changesSpy.count(), changes ? 1 : 0);
}

void tst_MqttClient::statusPayloads_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<int>("gatewayStatus");
    QTest::addColumn<int>("userStatus");
    const quint32 vpnIp = QHostAddress("10.8.0.2").toIPv4Address();
    const quint32 publicIp = QHostAddress("203.0.113.10").toIPv4Address();
    // Gateway 11 connected (bits 31 and 30), user 22 connecting (neither, bit 29 ignored).
    const QByteArray good = payload({{0xC0000000u | 11, publicIp, vpnIp}, {0x20000000u | 22, 0, 0}}, {1001, 1002});
    // The numbers are the raw status values expected, 5 for connected and 4 for connecting. This
    // body is 4 + 2 * 12 + 2 * 4 = 36 bytes, and the next two rows miss that size by one byte each
    // way.
    QTest::newRow("two links and two devices") << good << true << 5 << 4;
    QTest::newRow("one byte short") << good.left(good.size() - 1) << false << 0 << 0;
    QTest::newRow("one byte long") << good + QByteArray(1, '\0') << false << 0 << 0;
    // Only two bytes, so the message ends before the link count.
    QTest::newRow("shorter than its counts") << QByteArray("\x01\x00", 2) << false << 0 << 0;
    QTest::newRow("empty") << QByteArray() << false << 0 << 0;
    // Bit 31 without bit 30 means connecting for the gateway. User 22 is not in this message; its
    // 0 makes the test leave the user's status unchecked.
    QTest::newRow("24 bytes: L=1 D=2") << payload({{0x80000000u | 11, publicIp, vpnIp}}, {1001, 1002})
                                       << true << 4 << 0;
}

void tst_MqttClient::statusPayloads()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, applied);
    QFETCH(int, gatewayStatus);
    QFETCH(int, userStatus);
    DataManager *store = DataManager::instance();
    auto *gateway = qobject_cast<GatewayObject *>(store->GetObject(ObjectGateway, 11));
    auto *user = qobject_cast<UserObject *>(store->GetObject(ObjectUser, 22));
    auto *device = qobject_cast<DeviceObject *>(store->GetObject(ObjectDevice, 1002));
    QVERIFY(gateway && user && device);
    // Statuses set by an earlier valid message, which a bad one resets.
    gateway->SetStatus(StatusConnected, 1, 1);
    device->SetStatus(StatusConnected);

    QSignalSpy spy(m_pClient, &MqttClient::messageReceived);
    QVERIFY(publish("vpn1/status", body));
    if (applied) {
        QTRY_COMPARE(spy.count(), 1);
    } else {
        // A rejected body still resets the statuses of its VPN, and that is the first visible sign
        // of it. The marker afterwards gives a wrongly sent signal time to show before the count
        // is checked.
        QTRY_VERIFY(gateway->GetStatus() != StatusConnected);
        QVERIFY(allHandled());
        QCOMPARE(spy.count(), 0);
        QVERIFY(device->GetStatus() != StatusConnected);
        return;
    }
    QCOMPARE(gateway->GetStatus(), gatewayStatus == 4 ? int(StatusConnecting) : gatewayStatus);
    if (gatewayStatus == 5) {
        QCOMPARE(QHostAddress(gateway->GetVpnIp()).toString(), QStringLiteral("10.8.0.2"));
        QCOMPARE(QHostAddress(gateway->GetPublicIp()).toString(), QStringLiteral("203.0.113.10"));
    }
    UserVpnStatus userStatusOut;
    if (userStatus) {
        QVERIFY(user->GetVpnStatus(1, userStatusOut));
        QCOMPARE(userStatusOut.iStatus, userStatus);
    }
    // Device 1002 is the last id in both valid bodies, so it is reached only if the offsets after
    // the link records are right.
    QCOMPARE(device->GetStatus(), int(StatusConnected));
}

void tst_MqttClient::longPayload()
{
    // Many links and devices, most unknown to the store: the known ones are applied.
    QList<QList<quint32>> links;
    // Ids 100000 to 100499 are the unknown links. The known gateway 11 comes after them, and
    // device 1001 after 3000 unknown devices, so stopping at the first unknown id would fail the
    // test.
    for (quint32 i = 0; i < 500; ++i)
        links.append({0x80000000u | (100000 + i), 0, 0});
    links.append({0xC0000000u | 11, 0, QHostAddress("10.8.0.9").toIPv4Address()});
    QList<qint32> devices;
    for (qint32 i = 0; i < 3000; ++i)
        devices.append(500000 + i);
    devices.append(1001);
    const QByteArray body = payload(links, devices);
    // 4 + 6012 + 12004 = 18020 bytes.
    QCOMPARE(body.size(), 4 + 12 * 501 + 4 * 3001);
    QSignalSpy spy(m_pClient, &MqttClient::messageReceived);
    QVERIFY(publish("vpn1/status", body));
    QTRY_COMPARE(spy.count(), 1);
    auto *gateway = qobject_cast<GatewayObject *>(DataManager::instance()->GetObject(ObjectGateway, 11));
    QCOMPARE(QHostAddress(gateway->GetVpnIp()).toString(), QStringLiteral("10.8.0.9"));
    auto *device = qobject_cast<DeviceObject *>(DataManager::instance()->GetObject(ObjectDevice, 1001));
    QCOMPARE(device->GetStatus(), int(StatusConnected));
}

void tst_MqttClient::changeLog_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("reported");
    // Taken from the store, which works because Qt Test calls the data functions after
    // initTestCase has logged in.
    const QByteArray own = QByteArray::number(DataManager::instance()->GetCurrentUserId());
    // A line has four comma-separated fields: user id, path, operation and a second path, which is
    // empty except for inserts. Changes by the logged-in account itself are not reported.
    QTest::newRow("own change") << own + ",gw/11,UPDATE," << false;
    QTest::newRow("other's change of a held gateway") << QByteArray("22,gw/11,UPDATE,") << true;
    QTest::newRow("object not held") << QByteArray("22,gw/999,UPDATE,") << false;
    QTest::newRow("insert with empty path") << QByteArray("22,subnet/101,INSERT,") << false;
    // For an insert the fourth field is looked up and not the second: x/1 names nothing known, yet
    // subnet/101 is held and the line is reported. The rows before and after show the reverse, a
    // held object in the second field that doesn't count.
    QTest::newRow("insert names the looked-up path") << QByteArray("22,x/1,INSERT,subnet/101") << true;
    QTest::newRow("insert of an object not held") << QByteArray("22,subnet/101,INSERT,subnet/999") << false;
    QTest::newRow("unknown table word") << QByteArray("22,foo/11,UPDATE,") << false;
    QTest::newRow("three fields") << QByteArray("22,gw/11,UPDATE") << false;
    QTest::newRow("five fields") << QByteArray("22,gw/11,UPDATE,,") << false;
    QTest::newRow("device") << QByteArray("22,device/1001,DELETE,") << true;
    // The malformed line and the account's own change must not end the reading, since only the
    // third line gives the report.
    QTest::newRow("skipped lines, then a match")
        << QByteArray("bad line\n" + own + ",gw/11,UPDATE,\n22,user/22,UPDATE,") << true;
}

void tst_MqttClient::changeLog()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, reported);
    QSignalSpy spy(m_pClient, &MqttClient::changesReceived);
    QVERIFY(publish("org1/changelog", body));
    if (reported)
        QTRY_COMPARE(spy.count(), 1);
    // Needed for reported rows as well: it leaves time for a second, unwanted signal, which the
    // exact count would then catch.
    QVERIFY(allHandled());
    QCOMPARE(spy.count(), reported ? 1 : 0);
}

void tst_MqttClient::otherTopicIgnored()
{
    QSignalSpy status(m_pClient, &MqttClient::messageReceived);
    QSignalSpy changes(m_pClient, &MqttClient::changesReceived);
    // Several matching lines: one report.
    QVERIFY(publish("org1/changelog", "22,gw/11,UPDATE,\n22,vpn/1,UPDATE,\n22,org/1,UPDATE,"));
    QTRY_COMPARE(changes.count(), 1);
    // Handed straight to the client, so the outcome doesn't depend on which topics it has
    // subscribed to.
    m_pClient->HandleMessage("abc1/status", payload({}, {}));
    m_pClient->HandleMessage("vpn1", payload({}, {})); // no "/": empty first segment
    QVERIFY(allHandled());
    QCOMPARE(status.count(), 0);
    // Still the one report from the three lines above; neither direct call added another.
    QCOMPARE(changes.count(), 1);
}

void tst_MqttClient::noReconnectUntilAsked()
{
    QVERIFY(m_broker.stop());
    // The longer limit leaves the client time to notice that the connection is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!m_pClient->IsConnected(), 15000);
    // The broker has to be back before the wait, or a reconnect attempt would fail and go unseen.
    QVERIFY(startBroker());
    // Nothing shows an attempt that is not made: the client's loop, which
    // would reconnect, runs about once a second; two and a half pass.
    QTest::qWait(2500);
    QVERIFY(!m_pClient->IsConnected());
    // An explicit Connect() must still work after the loss, which also shows that the restarted
    // broker was reachable.
    QVERIFY(m_pClient->Connect());
    QTRY_VERIFY_WITH_TIMEOUT(m_pClient->IsConnected(), 5000);
}

int main(int argc, char **argv)
{
    // Before any thread exists: a network namespace of our own, with lo up.
    if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0)
        s_boIsolated = system("ip link set lo up") == 0;
    QCoreApplication app(argc, argv);
    tst_MqttClient test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mqttclient.moc"
