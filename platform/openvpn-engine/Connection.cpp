/*
 * Runs one openvpn child from start to end on the thread that calls run. prepare puts the profile
 * into a private folder, run starts the program, and loop polls the wake pipe, the child's output,
 * its management socket and its exit. Management lines turn into events, answers and failures;
 * output lines go through m_Output to the log callback. Ending is a request: beginEnd sends
 * SIGTERM and sets a deadline, and loop goes on serving the child until it is gone. fail keeps the
 * first failure as the result, and the destructor clears up however run ends.
 */
#include "Connection.h"

#include "RuntimePaths.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using openvpn::ClientAPI::Event;
using openvpn::ClientAPI::Status;

namespace OpenvpnEngine {

namespace {

constexpr int kStopGraceMs = 5000;   // openvpn's own exit (exit-notify) before SIGKILL
constexpr int kMgmtWaitMs = 10000;   // socket must appear within this after start
// An array, so that sizeof gives the length: 6 with the closing NUL, and removeStaleFolders skips
// 5 characters to reach the pid.
const char kFolderPrefix[] = "ovpn-";
const size_t kPacketMarkRun = 256;
const size_t kMaxOutputLine = 64 * 1024;

// openvpn states that the service reports, by openvpn's name.
std::string mapState(const std::string &p_sName)
{
    if (p_sName == "RESOLVE" || p_sName == "WAIT" || p_sName == "RECONNECTING"
        || p_sName == "GET_CONFIG" || p_sName == "ASSIGN_IP" || p_sName == "CONNECTED")
        return p_sName;
    // Three states share one name, and handleState leaves out an event equal to the last, so
    // passing through them in a row is reported once.
    if (p_sName == "CONNECTING" || p_sName == "TCP_CONNECT" || p_sName == "AUTH")
        return "CONNECTING";
    return std::string();
}

bool startsWith(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }

// Cuts the first complete line (without CR LF) off p_sBuffer.
bool takeLine(std::string &p_sBuffer, std::string &p_sLine)
{
    const size_t nl = p_sBuffer.find('\n');
    if (nl == std::string::npos)
        return false;
    p_sLine = p_sBuffer.substr(0, nl);
    p_sBuffer.erase(0, nl + 1);
    if (!p_sLine.empty() && p_sLine.back() == '\r')
        p_sLine.pop_back();
    return true;
}

void removeTree(const std::string &p_sDir)
{
    if (DIR *d = ::opendir(p_sDir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                ::unlink((p_sDir + "/" + name).c_str());
        }
        ::closedir(d);
    }
    ::rmdir(p_sDir.c_str());
}

} // namespace

// The stop flag and the wake descriptor stay the caller's and must outlive this object; cleanup
// does not close the descriptor.
Connection::Connection(const std::string &p_sConfig, bool p_boNeedsCredentials,
                       const openvpn::ClientAPI::ProvideCreds &p_Creds, const std::atomic<bool> &p_StopFlag,
                       int p_iWakeFd, Callbacks p_Callbacks)
    : m_sConfig(p_sConfig)
    , m_boNeedsCredentials(p_boNeedsCredentials)
    , m_Creds(p_Creds)
    , m_StopFlag(p_StopFlag)
    , m_iWakeFd(p_iWakeFd)
    , m_Callbacks(std::move(p_Callbacks))
    , m_Output([this](const std::string &p_sLine) { m_Callbacks.log(p_sLine); })
{
}

Connection::~Connection()
{
    cleanup();
}

bool Connection::quoteForManagement(const std::string &p_sText, std::string &p_sOut)
{
    // A line break would end the management command early, and the rest would be read as a command
    // of its own. Quotes and backslashes get a backslash: a"b becomes "a\"b". After a false return
    // p_sOut holds an unfinished text.
    p_sOut = "\"";
    for (char c : p_sText) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
        if (c == '\\' || c == '"')
            p_sOut += '\\';
        p_sOut += c;
    }
    p_sOut += '"';
    return true;
}

void Connection::removeStaleFolders()
{
    const QString runtime = RuntimePaths::runtimeDir();
    if (runtime.isEmpty())
        return;
    const std::string base = QFile::encodeName(runtime).toStdString();
    DIR *d = ::opendir(base.c_str());
    if (!d)
        return;
    while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!startsWith(name, kFolderPrefix))
            continue;
        // ovpn-<pid>-XXXXXX: the folder of a service that no longer runs.
        const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + sizeof kFolderPrefix - 1));
        // Signal 0 sends nothing and only tests for the process; an error other than ESRCH, such
        // as EPERM, means that it exists, so its folder stays. ovpn-1234-AbCdEf yields owner 1234,
        // as atol stops at the dash.
        if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
            removeTree(base + "/" + name);
    }
    ::closedir(d);
}

bool Connection::prepare(std::string &p_sError)
{
    const QString runtime = RuntimePaths::runtimeDir();
    if (runtime.isEmpty()) {
        p_sError = "no private runtime folder";
        return false;
    }
    std::string templ = QFile::encodeName(runtime).toStdString() + "/" + kFolderPrefix
        + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        p_sError = std::string("cannot make a runtime folder: ") + std::strerror(errno);
        return false;
    }
    // Set before the steps that may still fail, so that cleanup finds the folder to remove.
    m_sDir = templ;
    m_sConfigPath = m_sDir + "/profile.conf";
    m_sSocketPath = m_sDir + "/mgmt.sock";
    // The path needs room for a closing NUL: with the 108 bytes of Linux, 107 characters pass and
    // 108 are refused.
    if (m_sSocketPath.size() >= sizeof(sockaddr_un::sun_path)) {
        p_sError = "runtime folder path too long for a socket";
        return false;
    }
    // The profile holds key material: 0600 in a 0700 folder, gone once read.
    const int fd = ::open(m_sConfigPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        p_sError = std::string("cannot write the profile: ") + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < m_sConfig.size()) {
        const ssize_t n = ::write(fd, m_sConfig.data() + done, m_sConfig.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            p_sError = std::string("cannot write the profile: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

Status Connection::run()
{
    std::string error;
    if (!prepare(error)) {
        fail("CONNECTION_FAILED", error);
        return m_Status;
    }
    const std::string program = OpenvpnProcess::program();
    if (program.empty()) {
        fail("CONNECTION_FAILED", "openvpn is not installed");
        return m_Status;
    }
    // The hold keeps openvpn waiting until this side has asked for state reports, and the query
    // option sends password prompts to the management socket. With auth-retry none a refused login
    // ends openvpn, which is why the AUTH_FAILED branches do not call beginEnd.
    const std::vector<std::string> args = {
        "--config", m_sConfigPath,
        "--management", m_sSocketPath, "unix",
        "--management-hold",
        "--management-query-passwords",
        // Nothing from a profile may run programs, whatever it says.
        "--script-security", "1",
        "--auth-retry", "none",
        "--suppress-timestamps",
    };
    if (!m_Process.start(program, args, error)) {
        fail("CONNECTION_FAILED", error);
        return m_Status;
    }
    m_MgmtGiveUpAt = Clock::now() + std::chrono::milliseconds(kMgmtWaitMs);
    loop();
    m_Output.flush();

    // After a stop, or a failure noted earlier, the way the child ended adds nothing. Otherwise
    // even exit code 0 is an error for the caller, since nobody asked for the end.
    if (!m_boFailed && !m_boStopped) {
        if (m_Process.exitSignal() != 0) {
            fail("CONNECTION_FAILED", "openvpn was ended by signal " + std::to_string(m_Process.exitSignal()));
        } else if (m_Process.exitCode() != 0) {
            std::string msg = "openvpn ended with exit code " + std::to_string(m_Process.exitCode());
            if (!m_sLastErrorLine.empty())
                msg += ": " + m_sLastErrorLine;
            fail("CONNECTION_FAILED", msg);
        } else {
            fail("CONNECTION_CLOSED", m_sExitReason.empty() ? "openvpn ended" : m_sExitReason);
        }
    }
    return m_Status;
}

void Connection::loop()
{
    for (;;) {
        if (m_StopFlag.load() && !m_boStopped) {
            m_boStopped = true;
            beginEnd(kStopGraceMs);
        }
        if (m_iMgmtFd < 0 && !m_boMgmtDone)
            tryConnectManagement();

        pollfd fds[4];
        int n = 0;
        fds[n++] = {m_iWakeFd, POLLIN, 0};
        const int outIdx = m_Process.outputFd() >= 0 ? n : -1;
        if (outIdx >= 0)
            fds[n++] = {m_Process.outputFd(), POLLIN, 0};
        const int mgmtIdx = m_iMgmtFd >= 0 ? n : -1;
        if (mgmtIdx >= 0)
            fds[n++] = {m_iMgmtFd, POLLIN, 0};
        if (m_Process.exitFd() >= 0)
            fds[n++] = {m_Process.exitFd(), POLLIN, 0};
        // 10 ms while the management socket is awaited, since no descriptor announces it. After
        // that 500 ms, or 50 ms when there is no exit descriptor and only m_Process.poll can find
        // the end.
        int timeout = (m_iMgmtFd < 0 && !m_boMgmtDone) ? 10 : (m_Process.exitFd() >= 0 ? 500 : 50);
        if (m_boHoldPending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_HoldReleaseAt - Clock::now());
            // With 120 ms left of a pause, a timeout of 500 becomes 120; an overdue pause gives 0,
            // where a negative value would make poll wait without limit.
            timeout = std::max(0, std::min(timeout, static_cast<int>(left.count())));
        }
        if (::poll(fds, static_cast<nfds_t>(n), timeout) < 0 && errno != EINTR)
            break;

        if (fds[0].revents & POLLIN) {
            char buf[64];
            // Emptied to the last byte, or poll would return at once on the next turn. This relies
            // on a non-blocking read end. The stop itself is handled at the top of the next turn.
            while (::read(m_iWakeFd, buf, sizeof buf) > 0) {
            }
        }
        // Any event counts, not just POLLIN: a hang-up must reach the read, which then sees the
        // end and closes the descriptor.
        if (outIdx >= 0 && fds[outIdx].revents)
            readOutput();
        if (mgmtIdx >= 0 && fds[mgmtIdx].revents)
            readManagement();

        if (m_Process.poll()) {
            // Whatever it still printed or reported belongs to this
            // connection: openvpn reports an authentication failure on the
            // management socket just before it exits, and this thread may
            // only get to it after the exit.
            while (m_Process.outputFd() >= 0)
                readOutput();
            while (m_iMgmtFd >= 0 && readManagement()) {
            }
            break;
        }
        const auto now = Clock::now();
        m_Output.tick(now);
        // The pause is a deadline rather than a sleep, so stops and output are still served
        // meanwhile. Once ending has begun, openvpn is not released into a restart.
        if (m_boHoldPending && now >= m_HoldReleaseAt && !m_boEnding) {
            m_boHoldPending = false;
            sendManagement("hold release");
        }
        if (m_iMgmtFd < 0 && !m_boMgmtDone && now >= m_MgmtGiveUpAt) {
            m_boMgmtDone = true;
            fail("CONNECTION_FAILED", "openvpn opened no management socket");
            beginEnd(0);
        }
        if (m_boEnding && now >= m_KillAt)
            m_Process.signal(SIGKILL);
    }
}

void Connection::beginEnd(int p_iGraceMs)
{
    // SIGTERM goes out once, and a later call cannot extend the deadline: a stop at 0 s and a
    // closed socket at 3 s still mean SIGKILL at 5 s. Only a grace of 0 moves it forward.
    if (!m_boEnding) {
        m_Process.signal(SIGTERM);
        m_boEnding = true;
        m_KillAt = Clock::now() + std::chrono::milliseconds(p_iGraceMs);
    } else if (p_iGraceMs == 0) {
        m_KillAt = Clock::now();
    }
}

void Connection::tryConnectManagement()
{
    struct stat st;
    // A missing socket is normal at first: loop tries again about every 10 ms until
    // m_MgmtGiveUpAt. The connect below may likewise fail while openvpn has bound the socket but
    // does not listen yet.
    if (::lstat(m_sSocketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_sSocketPath.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return;
    }
    m_iMgmtFd = fd;
    // openvpn has read its profile by now; the key material leaves the disk.
    ::unlink(m_sConfigPath.c_str());
    // Goes out before any hold is answered, so the first states are not missed.
    sendManagement("state on all");
}

void Connection::readOutput()
{
    char buf[4096];
    const ssize_t n = ::read(m_Process.outputFd(), buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // The last line may lack its line feed. The draining in loop ends only because closeOutput
        // leaves no output descriptor behind.
        if (!m_sOutBuf.empty()) {
            emitLog(m_sOutBuf);
            m_sOutBuf.clear();
        }
        m_Process.closeOutput();
        return;
    }
    const char *data = buf;
    size_t size = static_cast<size_t>(n);
    // The rest of an overlong line is dropped up to and including its line feed, over as many
    // reads as that takes.
    if (m_boSkipToLineEnd) {
        const char *nl = static_cast<const char *>(std::memchr(data, '\n', size));
        if (!nl)
            return;
        m_boSkipToLineEnd = false;
        size -= static_cast<size_t>(nl + 1 - data);
        data = nl + 1;
    }
    m_sOutBuf.append(data, size);
    std::string line;
    while (takeLine(m_sOutBuf, line)) {
        // Matches Error as well as error; run adds the last such line to its exit code message.
        if (line.find("rror") != std::string::npos)
            m_sLastErrorLine = line;
        emitLog(line);
    }
    // From verb 5 on openvpn writes one letter per packet (R, W, r, w) and
    // no line feed, so a busy tunnel would grow the buffer for ever: a run
    // of them goes out as a line of its own. A real line is never this long;
    // one that is gets dropped whole, never passed on in pieces that the
    // key filter could not recognise.
    if (m_sOutBuf.size() >= kPacketMarkRun && m_sOutBuf.find_first_not_of("RWrw") == std::string::npos) {
        // A shorter run stays in the buffer and ends up before the next text: RW followed by a
        // line abc comes out as RWabc.
        emitLog(m_sOutBuf);
        m_sOutBuf.clear();
    } else if (m_sOutBuf.size() > kMaxOutputLine) {
        m_sOutBuf.clear();
        m_boSkipToLineEnd = true;
    }
}

bool Connection::readManagement()
{
    char buf[4096];
    // The socket itself is blocking, so MSG_DONTWAIT keeps an empty one from halting the loop.
    // True means that data came and another call may bring more; false means nothing for now, or
    // closed.
    const ssize_t n = ::recv(m_iMgmtFd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    if (n <= 0) {
        // openvpn is on its way out; it must not outlive this connection.
        ::close(m_iMgmtFd);
        m_iMgmtFd = -1;
        m_boMgmtDone = true;
        beginEnd(kStopGraceMs);
        return false;
    }
    m_sMgmtBuf.append(buf, static_cast<size_t>(n));
    std::string line;
    while (takeLine(m_sMgmtBuf, line))
        handleManagementLine(line);
    return true;
}

void Connection::sendManagement(const std::string &p_sCommand)
{
    if (m_iMgmtFd < 0)
        return;
    const std::string data = p_sCommand + "\n";
    size_t done = 0;
    while (done < data.size()) {
        // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which by default ends the whole
        // process. A failed send is not reported; readManagement finds the closed socket.
        const ssize_t n = ::send(m_iMgmtFd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void Connection::handleManagementLine(const std::string &p_sLine)
{
    // The order matters: the 'Auth' prompt also begins with >PASSWORD:Need and must be tested
    // before the general case. The numbers given to substr are prefix lengths, such as 7 for
    // >STATE:.
    if (startsWith(p_sLine, ">HOLD:")) {
        handleHold(p_sLine);
    } else if (startsWith(p_sLine, ">STATE:")) {
        handleState(p_sLine.substr(7));
    } else if (startsWith(p_sLine, ">PASSWORD:Need 'Auth'")) {
        std::string user, pass;
        if (m_StopFlag.load() || m_boEnding)
            return;
        // An empty password is allowed, an empty user name is not.
        if (m_Creds.username.empty() || !quoteForManagement(m_Creds.username, user)
            || !quoteForManagement(m_Creds.password, pass)) {
            emitEvent("NEED_CREDS", "no usable user name and password", true);
            fail("NEED_CREDS", "no usable user name and password");
            beginEnd(kStopGraceMs);
            return;
        }
        sendManagement("username \"Auth\" " + user);
        sendManagement("password \"Auth\" " + pass);
    } else if (startsWith(p_sLine, ">PASSWORD:Verification Failed")) {
        const std::string info = p_sLine.substr(10);
        emitEvent("AUTH_FAILED", info, true);
        fail("AUTH_FAILED", info);
    } else if (startsWith(p_sLine, ">PASSWORD:Need ")) {
        // A private key password or a challenge: nothing here can answer it.
        const std::string info = "openvpn asks for " + p_sLine.substr(15);
        emitEvent("NEED_CREDS", info, true);
        fail("NEED_CREDS", info);
        beginEnd(kStopGraceMs);
    } else if (startsWith(p_sLine, ">FATAL:")) {
        const std::string info = p_sLine.substr(7);
        emitEvent("FATAL_ERROR", info, true);
        fail("FATAL_ERROR", info);
    }
    // >INFO:, SUCCESS:, ERROR: and END need nothing.
}

void Connection::handleHold(const std::string &p_sLine)
{
    // ">HOLD:Waiting for hold release:<seconds>". Held, openvpn leaves the
    // pause before a restart (connect-retry, doubled after every few
    // failures) to whoever releases it; released at once, it restarts in a
    // tight loop.
    const size_t colon = p_sLine.rfind(':');
    const std::string digits = p_sLine.substr(colon + 1);
    long seconds = 0;
    // Up to 6 digits: 999999 s is 999999000 ms, which still fits the int that loop casts to. Other
    // text counts as 0 and is released at once.
    if (!digits.empty() && digits.size() <= 6
        && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        seconds = std::atol(digits.c_str());
    if (seconds == 0) {
        sendManagement("hold release");
        return;
    }
    // What openvpn itself prints when nobody holds it.
    emitLog("Restart pause, " + std::to_string(seconds) + " second(s)");
    m_boHoldPending = true;
    m_HoldReleaseAt = Clock::now() + std::chrono::seconds(seconds);
}

void Connection::emitLog(const std::string &p_sLine)
{
    m_Output.add(p_sLine, Clock::now());
}

void Connection::handleState(const std::string &p_sLine)
{
    // time,NAME,description,local ip,remote ip,...
    std::vector<std::string> f;
    // Empty fields are kept, so positions do not shift: "1,WAIT,," gives 1, WAIT and two empty
    // fields.
    size_t pos = 0;
    for (;;) {
        const size_t c = p_sLine.find(',', pos);
        f.push_back(p_sLine.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
        if (c == std::string::npos)
            break;
        pos = c + 1;
    }
    if (f.size() < 2)
        return;
    const std::string &name = f[1];
    const std::string desc = f.size() > 2 ? f[2] : std::string();
    if (name == "EXITING") {
        m_sExitReason = desc;
        // The failure may already have come as a >PASSWORD: line; the check avoids a second event.
        if (desc == "auth-failure" && m_Status.status != "AUTH_FAILED") {
            emitEvent("AUTH_FAILED", desc, true);
            fail("AUTH_FAILED", desc);
        }
        return;
    }
    const std::string mapped = mapState(name);
    if (mapped.empty()) {
        emitLog("openvpn state " + name + (desc.empty() ? "" : " (" + desc + ")"));
        return;
    }
    if (mapped != m_sLastEvent)
        emitEvent(mapped, desc, false);
}

void Connection::emitEvent(const std::string &p_sName, const std::string &p_sInfo, bool p_boError)
{
    m_sLastEvent = p_sName;
    Event ev;
    ev.name = p_sName;
    ev.info = p_sInfo;
    ev.error = p_boError;
    ev.fatal = p_boError;
    m_Callbacks.event(ev);
}

void Connection::fail(const std::string &p_sStatus, const std::string &p_sMessage)
{
    // An AUTH_FAILED stays the result even when openvpn then ends with exit code 1. Only the
    // result is set here; ending the child is up to the caller.
    if (m_boFailed)
        return;
    m_boFailed = true;
    m_Status.error = true;
    m_Status.status = p_sStatus;
    m_Status.message = p_sMessage;
}

void Connection::cleanup()
{
    // The child has to be ended before its folder goes. Resetting the descriptor and the path lets
    // cleanup run twice. A profile that was not unlinked earlier goes with the folder.
    if (m_iMgmtFd >= 0) {
        ::close(m_iMgmtFd);
        m_iMgmtFd = -1;
    }
    m_Process.terminate(kStopGraceMs);
    if (!m_sDir.empty()) {
        removeTree(m_sDir);
        m_sDir.clear();
    }
}

} // namespace OpenvpnEngine
