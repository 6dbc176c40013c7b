/*
 * Brings two sources of control requests, a local socket and the signals SIGTERM and SIGINT, to
 * QtServiceBase::handleControl. A signal handler only writes a byte into a socket pair; a notifier
 * on the other end picks it up in the event loop, where ordinary code may run. Socket clients send
 * one line and get "ok" back.
 */
#include "ServiceControlChannel.h"

#include "QtServiceBase.h"

#include <QDebug>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to [0] and the notifier watches [1]. Global because a signal handler receives
// no object.
int g_signalFds[2] = {-1, -1};

extern "C" void onTerminationSignal(int)
{
    const char c = 1;
    // Only async-signal-safe work here: wake the main thread.
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &c, 1);
}

} // namespace

ServiceControlChannel::ServiceControlChannel(QtServiceBase *p_pService, QObject *p_pParent)
    : QObject(p_pParent)
    , m_pService(p_pService)
    , m_pServer(new QLocalServer(this))
{
    // The handlers are installed only once the pair exists, so they never write to -1; if it
    // fails, the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) == 0) {
        m_pSignalNotifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
        connect(m_pSignalNotifier, &QSocketNotifier::activated, this, &ServiceControlChannel::onSignal);
        struct sigaction sa = {};
        sa.sa_handler = onTerminationSignal;
        sigemptyset(&sa.sa_mask);
        // Lets system calls that a signal interrupts resume where the kernel supports it, instead
        // of failing with EINTR.
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
    }
    connect(m_pServer, &QLocalServer::newConnection, this, &ServiceControlChannel::onNewConnection);
}

ServiceControlChannel::~ServiceControlChannel()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    m_pServer->close();
    // Set only after a successful listen(), so an instance that was turned away does not delete
    // the socket of the one running.
    if (!m_sPath.isEmpty())
        QFile::remove(m_sPath);
}

bool ServiceControlChannel::listen(const QString &p_sPath)
{
    // The folder is root-only; the socket itself is owner-only as well.
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file may be left over from a process that crashed. Only when nobody answers within
    // 200 ms is it removed, since a leftover file would make listen() fail.
    QLocalSocket probe;
    probe.connectToServer(p_sPath);
    if (probe.waitForConnected(200)) {
        qWarning().noquote() << "Another instance already answers on" << p_sPath;
        return false;
    }
    QLocalServer::removeServer(p_sPath);
    if (!m_pServer->listen(p_sPath))
        return false;
    m_sPath = p_sPath;
    return true;
}

void ServiceControlChannel::onNewConnection()
{
    while (QLocalSocket *socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            // A line may arrive in pieces, so nothing happens until its newline is there. More
            // than 256 bytes without one end the connection, which bounds what a client can make
            // the service buffer.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 256)
                    socket->abort();
                return;
            }
            const QByteArray request = socket->readLine().trimmed();
            // The answer goes out before the request is handled, because "terminate" ends the
            // event loop that serves this socket. It confirms that a line arrived, not what came
            // of it.
            socket->write("ok\n");
            socket->flush();
            socket->waitForBytesWritten(1000);
            m_pService->handleControl(request);
        });
    }
}

void ServiceControlChannel::onSignal()
{
    char c;
    // The byte must be taken out, or the notifier would fire again for the same signal.
    [[maybe_unused]] const ssize_t n = ::read(g_signalFds[1], &c, 1);
    m_pService->handleControl("terminate");
}
