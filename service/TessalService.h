#pragma once

#include "QtService.h"

#include <QCoreApplication>

class Core;

// The service object the wrapper drives: fixes the service's identity and
// starts Core when the service (or the console run) starts.
class TessalService final : public QtService<QCoreApplication>
{
public:
    TessalService(int argc, char **argv);
    ~TessalService() override;

    static const char *const kServiceName;
    static const char *const kServiceDescription;
    static const char *const kVersion;

protected:
    void start() override;
    void pause() override;
    void resume() override;

private:
    Q_DISABLE_COPY(TessalService)
    // Never deleted: the process ends with it.
    Core *m_pCore;
};
