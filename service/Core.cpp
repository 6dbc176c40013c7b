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
    // The facade first: it owns the OpenVPN worker and the PPTP dialer, and
    // both front ends carry out every request through it.
    m_pControl = new ControlInterface(this);
    m_pRestApi = new TessalRestApi(m_pControl, this);
    m_RestServer.addListener(m_pRestApi);
    m_pTcpServer = new VpnTcpServer(m_pControl, this);
    const auto settings = SharedSettings::open();
    qInfo().noquote() << QStringLiteral("Server listen on Port %1")
                             .arg(settings->value(SharedSettings::kHttpApiPort).toString());
    m_pTcpServer->startServer(static_cast<quint16>(settings->value(SharedSettings::kTcpServerPort).toInt()));
    // Whether the service started is the HTTP API's listen result alone.
    return m_RestServer.listen(static_cast<quint16>(settings->value(SharedSettings::kHttpApiPort).toInt()));
}
