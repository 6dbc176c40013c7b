#include "OpenvpnProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace OpenvpnEngine {

OpenvpnProcess::~OpenvpnProcess()
{
    if (m_Pid > 0 && !m_boExited)
        terminate(2000);
    closeOutput();
    if (m_iPidFd >= 0)
        ::close(m_iPidFd);
}

std::string OpenvpnProcess::program()
{
    // Fixed system folders only: the service runs as root and must not pick
    // up an openvpn from a folder on someone's PATH.
    for (const char *p : {"/usr/sbin/openvpn", "/usr/bin/openvpn", "/sbin/openvpn"}) {
        if (::access(p, X_OK) == 0)
            return p;
    }
    return std::string();
}

bool OpenvpnProcess::start(const std::string &p_sProgram, const std::vector<std::string> &p_Args,
                           std::string &p_sError)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        p_sError = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> args;
    args.push_back(p_sProgram);
    args.insert(args.end(), p_Args.begin(), p_Args.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    // Every signal stays blocked from before the fork until the child has
    // put back the default handlers: a SIGTERM meant for openvpn that came
    // earlier would run the service's own handler in the child, and that
    // handler tells the service to quit.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        p_sError = std::string("fork: ") + std::strerror(err);
        ::close(out[0]);
        ::close(out[1]);
        if (devNull >= 0)
            ::close(devNull);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        for (int s = 1; s < NSIG; ++s) {
            if (s != SIGKILL && s != SIGSTOP)
                ::signal(s, SIG_DFL);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        // A stop that already came now ends the child the default way.
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (devNull >= 0)
            ::dup2(devNull, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(out[1]);
    if (devNull >= 0)
        ::close(devNull);
    m_Pid = pid;
    m_iOutFd = out[0];
    ::fcntl(m_iOutFd, F_SETFL, ::fcntl(m_iOutFd, F_GETFL) | O_NONBLOCK);
    m_iPidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (m_iPidFd >= 0)
        ::fcntl(m_iPidFd, F_SETFD, FD_CLOEXEC);
    m_boExited = false;
    return true;
}

void OpenvpnProcess::closeOutput()
{
    if (m_iOutFd >= 0) {
        ::close(m_iOutFd);
        m_iOutFd = -1;
    }
}

void OpenvpnProcess::signal(int p_iSignal)
{
    if (m_Pid > 0 && !m_boExited)
        ::kill(m_Pid, p_iSignal);
}

bool OpenvpnProcess::poll()
{
    if (m_Pid <= 0 || m_boExited)
        return true;
    int status = 0;
    const pid_t r = ::waitpid(m_Pid, &status, WNOHANG);
    if (r == m_Pid || (r < 0 && errno == ECHILD)) {
        m_boExited = true;
        if (r == m_Pid && WIFEXITED(status)) {
            m_iExitCode = WEXITSTATUS(status);
        } else if (r == m_Pid && WIFSIGNALED(status)) {
            m_iExitCode = -1;
            m_iExitSignal = WTERMSIG(status);
        }
    }
    return m_boExited;
}

void OpenvpnProcess::terminate(int p_iGraceMs)
{
    if (poll())
        return;
    signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_iGraceMs);
    while (!poll()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            signal(SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
            m_boExited = true;
            m_iExitCode = -1;
            m_iExitSignal = SIGKILL;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace OpenvpnEngine
