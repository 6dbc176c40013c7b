/*
 * Gives the harnesses a private environment, a captured log and a loopback client that runs on the
 * same thread as the server it talks to. setUp() comes first: it starts the clock, installs the
 * log handler and points the environment at a temporary folder before creating the application
 * object. exchange() is built on waitFor(), which turns the event loop in short slices and ends in
 * fail() when the time is up. The sandbox, message list and clock are globals shared by the whole
 * process.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>

namespace FuzzSupport {

namespace {

QTemporaryDir *g_pSandbox = nullptr;
QStringList g_messages;
bool g_boVerbose = false;
QElapsedTimer g_clock;

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &p_sMessage)
{
    // Enough to check what reached the log; a harness that logs a lot must
    // not grow without end.
    if (g_messages.size() < 10000)
        g_messages << p_sMessage;
    if (g_boVerbose)
        std::fprintf(stderr, "%s\n", qPrintable(p_sMessage));
}

} // namespace

void setUp(int *p_pArgc, char ***p_pArgv, bool p_boGui)
{
    // Until the clock runs, nowMs() returns 0 and no wait could time out.
    g_clock.start();
    g_boVerbose = qEnvironmentVariableIntValue("TESSAL_FUZZ_VERBOSE") == 1;
    qInstallMessageHandler(keepMessage);
    g_pSandbox = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tessal-fuzz.XXXXXX"));
    const QString root = g_pSandbox->path();
    // QFile creates no missing folders, so writeSharedSettings() needs etc/Kervale to exist
    // already.
    for (const char *sub : {"etc/Kervale", "home", "data", "run", "ppp"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/etc")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("TESSAL_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/run")));
    qputenv("TESSAL_PPP_PEERS_DIR", QFile::encodeName(root + QStringLiteral("/ppp")));
    // Read while QGuiApplication is being constructed, so it must be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (QCoreApplication::instance())
        return;
    // Qt keeps a reference to argc, so the caller's argc and argv must outlive the application
    // object.
    if (p_boGui)
        new QGuiApplication(*p_pArgc, *p_pArgv);
    else
        new QCoreApplication(*p_pArgc, *p_pArgv);
}

QString sandbox()
{
    return g_pSandbox ? g_pSandbox->path() : QString();
}

// Each call replaces the whole file. Lines go out as given after [General], so a line such as
// [fuzz_example] starts another group for those that follow it.
void writeSharedSettings(const QStringList &p_slLines)
{
    QFile file(sandbox() + QStringLiteral("/etc/Kervale/tessal_sys.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail("sandbox settings cannot be written", file.fileName());
    file.write("[General]\n");
    for (const QString &line : p_slLines)
        file.write(line.toUtf8() + '\n');
}

void beginInput()
{
    g_messages.clear();
}

// The reference is to the live list: later log output extends it and beginInput() empties it.
const QStringList &messages()
{
    return g_messages;
}

void fail(const char *p_pszWhat, const QString &p_sDetail)
{
    std::fprintf(stderr, "\n==fuzz== invariant broken: %s\n", p_pszWhat);
    if (!p_sDetail.isEmpty())
        std::fprintf(stderr, "==fuzz== detail: %s\n", p_sDetail.left(2000).toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        fail("no free loopback port");
    return probe.serverPort();
}

qint64 nowMs()
{
    return g_clock.isValid() ? g_clock.elapsed() : 0;
}

bool timedOut(qint64 p_iStartMs, int p_iTimeoutMs)
{
    // The limit itself still passes: with 20000 ms allowed, 20000 elapsed is in time and 20001 is
    // not.
    return nowMs() - p_iStartMs > p_iTimeoutMs;
}

void processEventsFor(int p_iMs)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, p_iMs);
}

QByteArray exchange(quint16 p_uiPort, const QByteArray &p_baData, int p_iTimeoutMs)
{
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError || e == QAbstractSocket::ConnectionRefusedError)
            closed = true;
    });
    socket.connectToHost(QHostAddress::LocalHost, p_uiPort);
    waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState || closed; },
            "connecting to the server under test", p_iTimeoutMs);
    if (closed)
        fail("the server under test refused the connection");
    socket.write(p_baData);
    // The server runs on this thread: feed it while the kernel takes the bytes.
    waitFor([&] { return socket.bytesToWrite() == 0 || closed; }, "writing the input", p_iTimeoutMs);
    // Closing only the write side tells the server that the input has ended while its answer can
    // still arrive.
    if (!closed)
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    waitFor([&] { return closed; }, "the server keeps the connection open after the input ended",
            p_iTimeoutMs);
    received += socket.readAll();
    socket.abort();
    return received;
}

} // namespace FuzzSupport
