// The service's text control server: framing of lines and "%" blocks, the
// HTTP guard of a connection's first line, the receive cap and the parsing
// of every command's arguments, through a real loopback connection to the
// real server and control facade.
//
// Inputs whose commands would start openvpn, pppd or keyfetch (CONNECT,
// PPTPCONNECT, DOWNLOADCERTS) are only framed, never sent: a fuzzer must
// not start tunnels or dial out.
#include "FuzzSupport.h"

#include "ControlInterface.h"
#include "ControlProtocol.h"
#include "VpnTcpServer.h"

#include <QRegularExpression>

namespace {

ControlInterface *g_pControl = nullptr;
VpnTcpServer *g_pServer = nullptr;
quint16 g_uiPort = 0;

QString commandWord(const QByteArray &p_baCommand)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return QString::fromUtf8(p_baCommand)
        .section(whitespace, 0, 0, QString::SectionSkipEmpty)
        .trimmed()
        .toUpper();
}

// Cuts p_baData as the server does and checks what each frame may hold.
// False when a frame names a command that starts an outside program.
bool frameAll(QByteArray p_baData)
{
    bool safe = true;
    for (;;) {
        const int before = p_baData.size();
        const VpnTcpServer::Frame frame = VpnTcpServer::takeCommand(p_baData);
        if (!frame.complete) {
            FuzzSupport::check(p_baData.size() == before, "an incomplete command consumed bytes");
            break;
        }
        FuzzSupport::check(p_baData.size() < before, "a complete command consumed nothing");
        if (frame.block)
            FuzzSupport::check(!frame.command.contains('%'), "a block command kept a '%'",
                               QString::fromUtf8(frame.command));
        else
            FuzzSupport::check(!frame.command.contains('\n'), "a line command holds a line feed",
                               QString::fromUtf8(frame.command));
        const QString word = commandWord(frame.command);
        const auto found = ControlProtocol::commandTable().constFind(word);
        if (found != ControlProtocol::commandTable().cend()
            && (found.value() == ControlProtocol::CONNECT || found.value() == ControlProtocol::PPTPCONNECT
                || found.value() == ControlProtocol::DOWNLOADCERTS))
            safe = false;
    }
    return safe;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::setUp(argc, argv);
    g_uiPort = FuzzSupport::freePort();
    FuzzSupport::writeSharedSettings({QStringLiteral("tcp_server_port=%1").arg(g_uiPort),
                                      QStringLiteral("log_level=Debug")});
    g_pControl = new ControlInterface();
    g_pServer = new VpnTcpServer(g_pControl);
    if (!g_pServer->startServer(g_uiPort))
        FuzzSupport::fail("the text server does not listen");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::beginInput();
    const QByteArray input = FuzzSupport::bytes(data, size);
    VpnTcpServer::looksLikeHttp(input);
    if (!frameAll(input))
        return -1;
    const QByteArray replies = FuzzSupport::exchange(g_uiPort, input);
    // Replies are whole messages: each one ends with the end marker.
    if (!replies.isEmpty())
        FuzzSupport::check(replies.endsWith(ControlProtocol::endMarkerBytes()),
                           "a reply does not end with the end marker", QString::fromUtf8(replies.right(200)));
    return 0;
}
