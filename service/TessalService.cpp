/*
 * Fixes the service's identity and start mode in the constructor and creates Core there, but
 * starts Core only in start(). pause() and resume() write log entries and nothing else, so Core
 * and its connections are not told of a suspension.
 */
#include "TessalService.h"

#include "Core.h"
#include "ServiceLog.h"

#include <QDebug>

const char *const TessalService::kServiceName = "TESSAL Client Service";
const char *const TessalService::kServiceDescription =
    "Windows service for the TESSAL remote access solution";
const char *const TessalService::kVersion = "v1.3.8";

TessalService::TessalService(int argc, char **argv)
    : QtService<QCoreApplication>(argc, argv, QString::fromLatin1(kServiceName))
{
    setStartupType(QtServiceBase::AutoStartup);
    setServiceDescription(QString::fromLatin1(kServiceDescription));
    // This flag is what makes the service manager offer the pause and resume handled below.
    setServiceFlags(QtServiceBase::CanBeSuspended);
    // "-v" prints it, before any application object exists.
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    m_pCore = new Core(nullptr);
}

TessalService::~TessalService() = default;

void TessalService::start()
{
    // Comes first so that the settings are loaded before the first log line and before Core
    // starts.
    loadSettings(QCoreApplication::applicationDirPath());
    qInfo() << "tessal client service " << kVersion << " start";
    m_pCore->start();
}

void TessalService::pause()
{
    qInfo() << "tessal client service pause";
    logMessage(QStringLiteral("tessal service pause"), QtServiceBase::Information, 0, 0);
}

void TessalService::resume()
{
    qInfo() << "tessal client service resume";
    logMessage(QStringLiteral("tessal service resume"), QtServiceBase::Information, 0, 0);
}
