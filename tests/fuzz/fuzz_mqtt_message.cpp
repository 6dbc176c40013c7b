// What the broker delivers to the client: the binary status payload of
// "vpn<id>/status" (its length checked against its counts before any field
// is read) and the change-log lines of "org<id>/changelog", applied to an
// object store loaded from a fixed dump; then the store read back.
//
// Input: the first byte picks the topic (VPN 0-3 status, the change log, or
// with 0xFF a topic of its own up to the first NUL); the rest is the payload.
#include "FuzzSupport.h"
#include "StoreWalk.h"

#include "DataManager.h"
#include "MqttClient.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

MqttClient *g_pClient = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::setUp(argc, argv);
    QFile dump(QStringLiteral(TESSAL_FUZZ_FILES) + QStringLiteral("/store-dump.json"));
    if (!dump.open(QIODevice::ReadOnly))
        FuzzSupport::fail("fixture dump missing", dump.fileName());
    DataManager::instance()->LoadVpnData(QJsonDocument::fromJson(dump.readAll()).object());
    if (DataManager::instance()->GetVpns().isEmpty())
        FuzzSupport::fail("fixture dump loads no VPN");
    g_pClient = new MqttClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::beginInput();
    QByteArray input = FuzzSupport::bytes(data, size);
    const int selector = input.isEmpty() ? 0 : uchar(input.at(0));
    input.remove(0, 1);
    QString topic;
    if (selector == 0xFF) {
        const int end = input.indexOf('\0');
        topic = QString::fromUtf8(end < 0 ? input : input.left(end));
        input.remove(0, end < 0 ? input.size() : end + 1);
    } else if (selector & 0x80) {
        topic = QStringLiteral("org1/changelog");
    } else {
        topic = QStringLiteral("vpn%1/status").arg(selector & 3);
    }
    g_pClient->HandleMessage(topic, input);
    walkStore();
    return 0;
}
