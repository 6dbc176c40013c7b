// The desktop client's side of the text control protocol: cutting replies
// and notifications at the end marker across reads, matching replies to the
// command in flight and reading state, log and PPTP notifications, through a
// real loopback connection from a scripted service.
//
// Input: the first byte picks the command in flight (low 3 bits) and how the
// stream is cut into reads (high bits); the rest is what the service sends.
// A closing end marker and a sync notification follow, so every input ends
// with the client's buffer empty and in step with the harness.
#include "FuzzSupport.h"

#include "ControlProtocol.h"
#include "VpnTcpClient.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

QTcpServer *g_pServer = nullptr;
QPointer<QTcpSocket> g_pLink;
QString g_sLastLog;
int g_iRound = 0;

void acceptLink()
{
    FuzzSupport::waitFor([] { return g_pServer->hasPendingConnections(); },
                         "the client does not (re)connect", 10000);
    g_pLink = g_pServer->nextPendingConnection();
    // What the client sends is not looked at.
    QObject::connect(g_pLink, &QTcpSocket::readyRead, g_pLink, [] { g_pLink->readAll(); });
}

void sendCommand(int p_iWhich)
{
    VpnTcpClient *client = VpnTcpClient::instance();
    switch (p_iWhich) {
    case 1: client->VpnStatus(); break;
    case 2: client->PptpStatus(); break;
    case 3: client->Hello(QStringLiteral("default_user=fuzz@example")); break;
    case 4: client->SetSettings(QStringLiteral("mqtt_update=false")); break;
    case 5: client->VpnDisconnect(); break;
    case 6: client->PptpDisconnect(); break;
    case 7: client->LoadCfgData(QStringLiteral("client\ndev tun")); break;
    default: break; // nothing in flight: every message is unsolicited
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::setUp(argc, argv);
    g_pServer = new QTcpServer();
    if (!g_pServer->listen(QHostAddress::LocalHost, 0))
        FuzzSupport::fail("the scripted service does not listen");
    FuzzSupport::writeSharedSettings({QStringLiteral("tcp_server_port=%1").arg(g_pServer->serverPort())});
    QObject::connect(VpnTcpClient::instance(), &VpnTcpClient::VpnLogEvent,
                     [](const QString &p_sMsg) { g_sLastLog = p_sMsg; });
    acceptLink();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::beginInput();
    if (!g_pLink || g_pLink->state() != QAbstractSocket::ConnectedState)
        acceptLink();
    const QByteArray input = FuzzSupport::bytes(data, size);
    const int control = input.isEmpty() ? 0 : uchar(input.at(0));
    const QByteArray stream = input.mid(1);
    sendCommand(control & 7);

    // Reads of 1, 2, 4, ... 128 bytes, or everything at once.
    const int chunk = (control >> 3) >= 8 ? stream.size() : 1 << (control >> 3);
    for (int at = 0; at < stream.size() && g_pLink; at += qMax(chunk, 1)) {
        g_pLink->write(stream.mid(at, chunk));
        g_pLink->flush();
        FuzzSupport::processEventsFor(0);
    }
    const QString sync = QStringLiteral("fuzz-sync-%1").arg(++g_iRound);
    const QByteArray marker = ControlProtocol::endMarkerBytes();
    if (g_pLink) {
        g_pLink->write("\n\r" + marker + "<<LOG, " + sync.toUtf8() + "\n\r" + marker);
        g_pLink->flush();
    }
    FuzzSupport::waitFor([&] { return g_sLastLog.contains(sync) || !g_pLink || g_pLink->state() != QAbstractSocket::ConnectedState; },
                         "the client never read the sync notification");
    return 0;
}
