// The backend's JSON as the client takes it: the data objects of every kind
// built from a VPN list ("data" with gateways, subnets, devices, users and
// permissions nested), the applications and device actions, the "client"
// block, and a VPN's configuration object turned into profile text; then the
// store read back the way the pages read it.
//
// The client parses backend replies with Qt's parser itself; documents that
// would make that parser leak (a repeated key) are left out here, as the
// guard of the service's own inputs finds them.
//
// The same VPN list is also read from its text (DataManager::LoadVpnData of
// the bytes): it must refuse what Qt refuses, read what Qt reads and the JSON
// guard lets through, and file the same objects as the load of the parsed
// document; and read as it arrives, in pieces, it must do what the read of
// the whole text does.
//
// The store never destroys an object it handed out, so every load adds to
// the process: scripts/fuzz.sh runs this harness in libFuzzer's fork mode.
#include "FuzzSupport.h"
#include "StoreWalk.h"

#include "BaseObject.h"
#include "DataManager.h"
#include "JsonGuard.h"
#include "VpnListLoad.h"
#include "VpnObject.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::beginInput();
    const QByteArray input = FuzzSupport::bytes(data, size);
    DataManager *store = DataManager::instance();
    QString textError;
    const bool readFromText = store->LoadVpnData(input, &textError);
    QMap<int, QList<ObjectId>> filedFromText;
    for (int type = ObjectGateway; type <= ObjectPermission; ++type)
        filedFromText[type] = store->GetObjects(type).keys();

    // The same text read as it arrives, in pieces of a size the input
    // chooses, reads and files the same, or fails the same way.
    {
        const int piece = 1 + (size > 0 ? data[0] % 97 : 0);
        // With the length announced, the last piece is the whole text.
        const qint64 length = size > 0 && data[0] % 2 ? input.size() : -1;
        VpnListLoad load;
        QByteArray soFar;
        soFar.reserve(input.size());
        for (int end = piece; end < input.size() + (length < 0 ? 0 : piece); end += piece) {
            end = qMin(end, input.size());
            soFar.append(input.constData() + soFar.size(), end - soFar.size());
            load.arrived(soFar, length);
        }
        soFar.append(input.constData() + soFar.size(), input.size() - soFar.size());
        QString pieceError;
        FuzzSupport::check(load.finish(soFar, &pieceError) == readFromText, "the load in pieces answered otherwise",
                           pieceError);
        FuzzSupport::check(pieceError == textError, "the load in pieces failed otherwise", pieceError);
        for (int type = ObjectGateway; type <= ObjectPermission; ++type)
            FuzzSupport::check(!readFromText || store->GetObjects(type).keys() == filedFromText.value(type),
                               "the load in pieces filed other objects", QString::number(type));
    }
    if (JsonGuard::isSuspicious(input))
        return -1;
    const QJsonDocument doc = QJsonDocument::fromJson(input);
    FuzzSupport::check(!readFromText || doc.isObject(), "the text load took what Qt refuses", textError);
    if (!doc.isObject())
        return 0;
    // What the guard lets through and Qt reads, the text load reads too.
    FuzzSupport::check(readFromText, "the text load refused what Qt reads", textError);
    const QJsonObject json = doc.object();
    if (json.contains(QStringLiteral("data")) || json.contains(QStringLiteral("client")))
        store->LoadVpnData(json);
    if (readFromText) {
        for (int type = ObjectGateway; type <= ObjectPermission; ++type)
            FuzzSupport::check(store->GetObjects(type).keys() == filedFromText.value(type),
                               "the text load filed other objects", QString::number(type));
    }
    if (json.contains(QStringLiteral("applications")) || json.contains(QStringLiteral("dev_actions")))
        store->LoadApplications(json);
    walkStore();

    // A VPN's configuration object becomes profile text: one line per
    // usable member, never a line broken inside a key or a value.
    const QJsonObject config = json.value(QStringLiteral("config")).toObject();
    if (!config.isEmpty()) {
        VpnObject vpn(QJsonObject{{QStringLiteral("idvpn"), 1}}, nullptr);
        vpn.userConfigFromJson(config, false);
        const QStringList lines = vpn.GetProfileText().split(QLatin1Char('\n'));
        FuzzSupport::check(lines.last().isEmpty(), "profile text does not end with a line feed",
                           vpn.GetProfileText());
        FuzzSupport::check(lines.size() - 1 <= config.size(), "more profile lines than members",
                           vpn.GetProfileText());
        for (int i = 0; i + 1 < lines.size(); ++i) {
            const QString key = lines.at(i).section(QLatin1Char(' '), 0, 0);
            FuzzSupport::check(config.contains(key), "a profile line does not start with a member's key",
                               lines.at(i));
            FuzzSupport::check(!lines.at(i).contains(QLatin1Char('\r')), "a profile line holds a CR", lines.at(i));
        }
    }
    return 0;
}
