#include "Core.h"

#include "ControlInterface.h"
#include "SharedSettings.h"
#include "TessalRestApi.h"
#include "VpnTcpServer.h"

#include <QDebug>

Core::Core(QObject *p_pParent)
    : QObject(p_pParent)
{
}

bool Core::start()
{
    // 1. control facade (owns the OpenVPN worker and the PPTP dialer)
    m_pControl = new ControlInterface(this);
    // 2. HTTP API listener, registered with the request router
    m_pRestApi = new TessalRestApi(m_pControl, this);
    m_RestServer.addListener(m_pRestApi);
    // 3. text control server
    m_pTcpServer = new VpnTcpServer(m_pControl, this);
    const auto settings = SharedSettings::open();
    qInfo().noquote() << QStringLiteral("Server listen on Port %1")
                             .arg(settings->value(SharedSettings::kHttpApiPort).toString());
    // 6. text control server listens on tcp_server_port
    m_pTcpServer->startServer(static_cast<quint16>(settings->value(SharedSettings::kTcpServerPort).toInt()));
    // 7. request router listens on http_api_port; its result is returned
    return m_RestServer.listen(static_cast<quint16>(settings->value(SharedSettings::kHttpApiPort).toInt()));
}
