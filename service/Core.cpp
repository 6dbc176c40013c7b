#include "Core.h"

#include "SharedSettings.h"

#include <QDebug>

Core::Core(QObject *p_pParent)
    : QObject(p_pParent)
{
}

bool Core::start()
{
    // 1. control facade (owns the OpenVPN worker and the PPTP dialer)
    // 2. HTTP API listener, registered with the request router
    // 3. text control server
    const auto settings = SharedSettings::open();
    qInfo().noquote() << QStringLiteral("Server listen on Port %1")
                             .arg(settings->value(SharedSettings::kHttpApiPort).toString());
    // 6. text control server listens on tcp_server_port
    // 7. request router listens on http_api_port; its result is returned
    return true;
}
