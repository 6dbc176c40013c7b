// The service's HTTP JSON API: the HTTP layer over http_parser (framing,
// pipelining, bodies and their cap, keep-alive), the request router and every
// route of the API, through a real loopback connection.
//
// Requests are allowed only with the server's own Host, so the seeds write
// "$PORT" where the port goes; the harness puts in the real one. Inputs that
// would reach /connect or /pptpconnect are never sent: a fuzzer must not
// start tunnels or dial out.
#include "FuzzSupport.h"

#include "ControlInterface.h"
#include "RESTServer.h"
#include "TessalRestApi.h"

#include <QUrl>

namespace {

ControlInterface *g_pControl = nullptr;
RESTServer *g_pServer = nullptr;
TessalRestApi *g_pApi = nullptr;
QByteArray g_baPort;

// "connect" anywhere outside "disconnect", also behind percent-encoding.
bool startsAConnection(const QByteArray &p_baInput)
{
    QByteArray text = p_baInput.toLower();
    for (int round = 0; round < 4; ++round) {
        const QByteArray decoded = QByteArray::fromPercentEncoding(text).toLower();
        if (decoded == text)
            break;
        text = decoded;
    }
    // Anything past the ASCII range could fold to letters somewhere on the way.
    int from = 0;
    for (;;) {
        const int at = text.indexOf("connect", from);
        if (at < 0)
            return false;
        if (at < 3 || text.mid(at - 3, 3) != "dis")
            return true;
        from = at + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::setUp(argc, argv);
    FuzzSupport::writeSharedSettings({QStringLiteral("log_level=Debug"),
                                      QStringLiteral("http_allowed_origin=http://127.0.0.1:8000")});
    g_pControl = new ControlInterface();
    g_pServer = new RESTServer();
    g_pApi = new TessalRestApi(g_pControl, g_pServer);
    g_pServer->addListener(g_pApi);
    if (!g_pServer->listen(0))
        FuzzSupport::fail("the HTTP API does not listen");
    g_baPort = QByteArray::number(g_pServer->serverPort());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::beginInput();
    QByteArray input = FuzzSupport::bytes(data, size);
    input.replace("$PORT", g_baPort);
    if (startsAConnection(input))
        return -1;
    const QByteArray answer = FuzzSupport::exchange(g_pServer->serverPort(), input);
    if (!answer.isEmpty())
        FuzzSupport::check(answer.startsWith("HTTP/1."), "an answer that is not HTTP",
                           QString::fromLatin1(answer.left(200)));
    return 0;
}
