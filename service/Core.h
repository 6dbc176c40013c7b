#pragma once

#include "RESTServer.h"

#include <QObject>

class ControlInterface;
class TessalRestApi;
class VpnTcpServer;

// The service's top object: creates the working objects in a fixed order when
// the service starts, each with Core as its Qt parent. None of them is torn
// down while the process runs.
class Core final : public QObject
{
    Q_OBJECT
public:
    explicit Core(QObject *p_pParent = nullptr);

    // Creates and starts the working objects; the result is the request
    // router's listen result.
    bool start();

private:
    Q_DISABLE_COPY(Core)
    RESTServer m_RestServer;
    TessalRestApi *m_pRestApi = nullptr;
    VpnTcpServer *m_pTcpServer = nullptr;
    ControlInterface *m_pControl = nullptr;
};
