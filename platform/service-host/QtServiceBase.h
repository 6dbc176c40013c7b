#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class ServiceControlChannel;

// The service wrapper: parses the command line, runs the service in the
// foreground, installs or removes its systemd unit and forwards control
// requests (terminate, pause, resume, custom command) to a running instance.
class QtServiceBase
{
public:
    enum MessageType { Success = 0, Error, Warning, Information };

    enum ServiceFlag {
        Default = 0x00,
        CanBeSuspended = 0x01,
        CannotBeStopped = 0x02,
        NeedsStopOnShutdown = 0x04,
    };
    using ServiceFlags = int;

    enum StartupType { AutoStartup = 0, ManualStartup };

    QtServiceBase(int argc, char **argv, const QString &name);
    virtual ~QtServiceBase();

    QString serviceName() const { return m_sName; }
    QString serviceDescription() const { return m_sDescription; }
    void setServiceDescription(const QString &p_sDescription) { m_sDescription = p_sDescription; }
    StartupType startupType() const { return m_eStartupType; }
    void setStartupType(StartupType p_eType) { m_eStartupType = p_eType; }
    ServiceFlags serviceFlags() const { return m_iFlags; }
    void setServiceFlags(ServiceFlags p_iFlags) { m_iFlags = p_iFlags; }

    // Runs the action the command line asks for and returns the exit code.
    int exec();

    // The event log: syslog, under the service's name.
    void logMessage(const QString &p_sMessage, MessageType p_eType = Success, int p_iId = 0,
                    uint p_uiCategory = 0, const QByteArray &p_baData = QByteArray());

    static QtServiceBase *instance();

    // Name of the local control socket of a service in the runtime folder.
    static QString controlSocketPath(const QString &p_sServiceName);

protected:
    virtual void start() = 0;
    virtual void stop();
    virtual void pause();
    virtual void resume();
    virtual void processCommand(int p_iCode);

    virtual void createApplication(int &argc, char **argv) = 0;
    virtual int executeApplication() = 0;
    virtual void quitApplication() = 0;

private:
    friend class ServiceControlChannel;
    int runService();
    int sendControl(const QByteArray &p_baRequest, const QString &p_sDone, const QString &p_sFailed);
    int printVersion();
    int printHelp();
    void handleControl(const QByteArray &p_baRequest);

    Q_DISABLE_COPY(QtServiceBase)

    int m_iArgc;
    char **m_ppArgv;
    QStringList m_slArgs;
    QString m_sName;
    QString m_sDescription;
    StartupType m_eStartupType = AutoStartup;
    ServiceFlags m_iFlags = Default;
    bool m_boPaused = false;
    ServiceControlChannel *m_pChannel = nullptr;
};
