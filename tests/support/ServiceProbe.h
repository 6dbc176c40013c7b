#pragma once

#include "FakeService.h"
#include "VpnTcpClient.h"

// Whether the code under test sent the scripted service anything since its
// last take(): a command that changes no state ("help") is sent now and
// must be the first thing the service sees. Answers it, so the link is idle
// again.
inline bool nothingSentTo(FakeService &p_service)
{
    VpnTcpClient::instance()->SendCommand(QStringLiteral("help"));
    if (!p_service.waitFor("help \n\r"))
        return false;
    const QByteArray got = p_service.take();
    p_service.send(QStringLiteral("OK"));
    return got == "help \n\r";
}
