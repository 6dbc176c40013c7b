/*
 * Turns one program into both a service and the tool that controls it. The first argument picks
 * the role: with none, or with -e, the process builds the application, opens a control socket,
 * calls start() and stays in the event loop, while the other options manage the unit file, print
 * text or send one line to the running process. Both roles derive the socket path from the service
 * name, which is how the tool finds the service. Inside the service, socket requests and
 * termination signals meet in handleControl, which calls the virtual hooks. Name, description and
 * startup type have to be set before exec(), which reads them.
 */
#include "QtServiceBase.h"

#include "RuntimePaths.h"
#include "ServiceControlChannel.h"
#include "SystemdUnit.h"
#include "UnitTemplate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLocalSocket>

#include <cstdio>
#include <syslog.h>

namespace {

// One pointer for the whole process: the constructor overwrites it and the destructor clears it,
// so instance() is null before and after the wrapper's life.
QtServiceBase *g_pInstance = nullptr;

void printOut(const QString &p_sText)
{
    std::fputs(p_sText.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printErr(const QString &p_sText)
{
    std::fputs(p_sText.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The link target is an absolute path whatever the working directory or the way the program was
// called. The fallback resolves argv[0] against the current directory, so it fits only a call by
// path.
QString executablePath(char **argv)
{
    // Resolved before the application object exists, so from /proc.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString target = self.symLinkTarget();
    if (!target.isEmpty())
        return target;
    return QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
}

} // namespace

QtServiceBase::QtServiceBase(int argc, char **argv, const QString &name)
    : m_iArgc(argc)
    , m_ppArgv(argv)
    , m_sName(name)
{
    // A decoded copy: QCoreApplication may drop arguments it recognises from argc and argv, while
    // m_slArgs keeps the positions as typed.
    for (int i = 0; i < argc; ++i)
        m_slArgs << QString::fromLocal8Bit(argv[i]);
    g_pInstance = this;
}

QtServiceBase::~QtServiceBase()
{
    g_pInstance = nullptr;
}

QtServiceBase *QtServiceBase::instance()
{
    return g_pInstance;
}

// Used by the service to listen and by the control options to connect, so a change here moves both
// ends together. "My Service" becomes "my-service.ctl" in the runtime folder. Without a runtime
// folder the result is empty, which callers must take as "no control socket" and not as a path.
QString QtServiceBase::controlSocketPath(const QString &p_sServiceName)
{
    QString safe;
    for (const QChar c : p_sServiceName)
        safe += c.isLetterOrNumber() ? c.toLower() : QLatin1Char('-');
    const QString dir = RuntimePaths::runtimeDir();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + safe + QStringLiteral(".ctl");
}

// The optional hooks do nothing by default, so a service overrides only those it supports. With an
// empty stop(), a terminate request still ends the event loop through quitApplication().
void QtServiceBase::stop() {}
void QtServiceBase::pause() {}
void QtServiceBase::resume() {}
void QtServiceBase::processCommand(int) {}

// The id, category and data arguments are accepted but not logged; only the text and the priority
// reach syslog. Success and Information both map to LOG_INFO.
void QtServiceBase::logMessage(const QString &p_sMessage, MessageType p_eType, int, uint,
                               const QByteArray &)
{
    int priority = LOG_INFO;
    switch (p_eType) {
    case Error: priority = LOG_ERR; break;
    case Warning: priority = LOG_WARNING; break;
    case Success:
    case Information: priority = LOG_INFO; break;
    }
    // openlog keeps the pointer it is given instead of copying the text, so the bytes have to
    // outlive the call.
    static QByteArray ident;
    ident = m_sName.toLocal8Bit();
    openlog(ident.constData(), LOG_PID, LOG_DAEMON);
    // The message goes in as an argument of "%s", so a percent sign in it is not read as a format.
    syslog(priority, "%s", p_sMessage.toLocal8Bit().constData());
    closelog();
}

int QtServiceBase::exec()
{
    // value() gives an empty string for an index that does not exist, so a missing option or
    // option argument needs no size check of its own.
    const QString opt = m_slArgs.value(1);
    if (m_slArgs.size() <= 1 || opt == QLatin1String("-e") || opt == QLatin1String("-exec"))
        return runService();

    if (opt == QLatin1String("-i") || opt == QLatin1String("-install")) {
        // Without an account this is empty, and render() then writes no User= line into the unit.
        const QString account = m_slArgs.value(2);
        // A password is accepted for the option's sake; systemd runs a unit
        // as a user without one.
        const QString unit = SystemdUnit::render(QString::fromUtf8(kUnitTemplate),
                                                 executablePath(m_ppArgv), m_sDescription,
                                                 m_eStartupType == AutoStartup, account);
        // SystemdUnit reports success as an empty string; any other text is the reason shown to
        // the user.
        const QString err = SystemdUnit::install(m_sName, unit, m_eStartupType == AutoStartup);
        if (!err.isEmpty()) {
            printErr(QStringLiteral("The service %1 could not be installed: %2").arg(m_sName, err));
            return -1;
        }
        printOut(QStringLiteral("The service %1 has been installed under: %2")
                     .arg(m_sName, SystemdUnit::unitPath(m_sName)));
        return 0;
    }
    if (opt == QLatin1String("-u") || opt == QLatin1String("-uninstall")) {
        const QString err = SystemdUnit::uninstall(m_sName);
        if (!err.isEmpty()) {
            printErr(QStringLiteral("The service %1 could not be uninstalled: %2").arg(m_sName, err));
            return -1;
        }
        printOut(QStringLiteral("The service %1 has been uninstalled.").arg(m_sName));
        return 0;
    }
    if (opt == QLatin1String("-t") || opt == QLatin1String("-terminate"))
        return sendControl("terminate", QStringLiteral("The service %1 has been stopped."),
                           QStringLiteral("The service %1 could not be stopped."));
    if (opt == QLatin1String("-p") || opt == QLatin1String("-pause"))
        return sendControl("pause", QStringLiteral("The service %1 has been paused."),
                           QStringLiteral("The service %1 could not be paused."));
    if (opt == QLatin1String("-r") || opt == QLatin1String("-resume"))
        return sendControl("resume", QStringLiteral("The service %1 has been resumed."),
                           QStringLiteral("The service %1 could not be resumed."));
    if (opt == QLatin1String("-c") || opt == QLatin1String("-command")) {
        bool ok = false;
        // A missing number reads as an empty string, fails the conversion and ends in the error
        // below, like "abc" does.
        const int code = m_slArgs.value(2).toInt(&ok);
        if (!ok) {
            printErr(QStringLiteral("The option %1 needs a number.").arg(opt));
            return -1;
        }
        // The texts keep a place for the name, which sendControl fills in.
        return sendControl("command " + QByteArray::number(code),
                           QStringLiteral("The command %1 has been sent to the service %2.").arg(code),
                           QStringLiteral("The command %1 could not be sent to the service %2.").arg(code));
    }
    if (opt == QLatin1String("-v") || opt == QLatin1String("-version"))
        return printVersion();
    if (opt == QLatin1String("-h") || opt == QLatin1String("-help"))
        return printHelp();

    printErr(QStringLiteral("Unknown option %1").arg(opt));
    printHelp();
    return -1;
}

// The channel lives on this stack frame, so the socket is served only while this method runs. If
// the socket cannot be set up the service carries on.
int QtServiceBase::runService()
{
    // The application comes first because the channel's sockets and notifier need it for their
    // events. QCoreApplication keeps a reference to the argc it gets, so the member is passed and
    // not a local copy.
    createApplication(m_iArgc, m_ppArgv);
    ServiceControlChannel channel(this);
    m_pChannel = &channel;
    const QString path = controlSocketPath(m_sName);
    if (path.isEmpty() || !channel.listen(path))
        qWarning().noquote() << "Service control socket unavailable; only signals can stop the service";
    // Runs before the event loop: requests and signals that arrive during start() wait and are
    // handled once executeApplication() dispatches events.
    start();
    const int rc = executeApplication();
    m_pChannel = nullptr;
    return rc;
}

// Called by the channel for socket lines and, as "terminate", for signals. Requests that match
// nothing are ignored without any report to the sender.
void QtServiceBase::handleControl(const QByteArray &p_baRequest)
{
    if (p_baRequest == "terminate") {
        // stop() runs while the application and its event loop still exist; only then is the loop
        // told to end.
        stop();
        quitApplication();
    } else if (p_baRequest == "pause") {
        // Pausing needs the CanBeSuspended flag and a service that is not paused yet, so a
        // repeated "pause" calls the hook once. "resume" mirrors this.
        if ((m_iFlags & CanBeSuspended) && !m_boPaused) {
            m_boPaused = true;
            pause();
        }
    } else if (p_baRequest == "resume") {
        if ((m_iFlags & CanBeSuspended) && m_boPaused) {
            m_boPaused = false;
            resume();
        }
    } else if (p_baRequest.startsWith("command ")) {
        bool ok = false;
        // "command " is 8 characters long, so "command 42" leaves "42". Text that is no number is
        // dropped.
        const int code = p_baRequest.mid(8).toInt(&ok);
        if (ok)
            processCommand(code);
    }
}

// Both texts must hold exactly one open place marker, filled with the service name. For command 5,
// exec has already turned "%1" into "5", and arg() here fills the lowest marker left, "%2". No
// event loop runs on this side; the waitFor calls drive the socket.
int QtServiceBase::sendControl(const QByteArray &p_baRequest, const QString &p_sDone,
                               const QString &p_sFailed)
{
    const QString path = controlSocketPath(m_sName);
    QLocalSocket socket;
    if (!path.isEmpty())
        socket.connectToServer(path);
    if (path.isEmpty() || !socket.waitForConnected(3000)) {
        printErr(p_sFailed.arg(m_sName) + QStringLiteral(" It is not running, or you lack the rights."));
        return -1;
    }
    // The newline ends the request: the service acts only once it can read a whole line.
    socket.write(p_baRequest + '\n');
    socket.waitForBytesWritten(3000);
    // The service answers once it has handled the request.
    if (!socket.waitForReadyRead(10000) || !socket.readAll().startsWith("ok")) {
        printErr(p_sFailed.arg(m_sName));
        return -1;
    }
    printOut(p_sDone.arg(m_sName));
    return 0;
}

int QtServiceBase::printVersion()
{
    // Looks for the unit file only; systemd is not asked.
    const bool installed = SystemdUnit::isInstalled(m_sName);
    // "Running" means that something accepts a connection on the control socket within a second. A
    // service that runs without its socket, or one the caller has no rights to reach, shows as not
    // running.
    bool running = false;
    const QString path = controlSocketPath(m_sName);
    if (!path.isEmpty()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        running = socket.waitForConnected(1000);
    }
    // The version is the application's, which the service sets before any
    // application object exists.
    const QString version = QCoreApplication::applicationVersion();
    // All four texts go into one arg() call, which replaces the markers in a single pass, so a
    // "%2" inside a name or path stays as it is.
    printOut(QStringLiteral("The service\n\t%1\n\t%2\n\nis %3 and %4.")
                 .arg(version.isEmpty() ? m_sName : m_sName + QLatin1Char(' ') + version, executablePath(m_ppArgv),
                      installed ? QStringLiteral("installed") : QStringLiteral("not installed"),
                      running ? QStringLiteral("running") : QStringLiteral("not running")));
    return 0;
}

int QtServiceBase::printHelp()
{
    // Only the file name is shown: "/opt/x/svc" gives "svc".
    const QString exe = QFileInfo(m_slArgs.value(0)).fileName();
    printOut(QStringLiteral("%1 -[i|u|e|t|p|r|c|v|h]\n"
                            "\t-i(nstall) [account] [password]\t: Install the service, optionally using given account and password\n"
                            "\t-u(ninstall)\t: Uninstall the service.\n"
                            "\t-e(xec)\t\t: Run as a regular application. Useful for debugging.\n"
                            "\t-t(erminate)\t: Stop the service.\n"
                            "\t-p(ause)\t: Pause the service.\n"
                            "\t-r(esume)\t: Resume a paused service.\n"
                            "\t-c(ommand) num\t: Send command code num to the service.\n"
                            "\t-v(ersion)\t: Print version and status information.\n"
                            "\t-h(elp)   \t: Show this help\n"
                            "\tNo arguments\t: Start the service.")
                 .arg(exe));
    return 0;
}
