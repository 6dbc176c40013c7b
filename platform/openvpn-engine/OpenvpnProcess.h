#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace OpenvpnEngine {

// One openvpn child: standard output and error on one pipe, standard input
// from /dev/null, no other descriptor inherited. It gets SIGTERM when the
// thread that started it goes away, so a dying service takes it along.
class OpenvpnProcess final
{
public:
    OpenvpnProcess() = default;
    ~OpenvpnProcess();
    OpenvpnProcess(const OpenvpnProcess &) = delete;
    OpenvpnProcess &operator=(const OpenvpnProcess &) = delete;

    // The openvpn program from the system folders; empty when missing.
    static std::string program();

    bool start(const std::string &p_sProgram, const std::vector<std::string> &p_Args, std::string &p_sError);

    pid_t pid() const { return m_Pid; }
    int outputFd() const { return m_iOutFd; }
    // Readable when the child has ended; -1 when the kernel has no pidfd.
    int exitFd() const { return m_iPidFd; }
    void closeOutput();

    void signal(int p_iSignal);
    // Reaps the child without blocking; true once it has ended.
    bool poll();
    // Ends the child: SIGTERM, then SIGKILL after p_iGraceMs; reaps it.
    void terminate(int p_iGraceMs);

    bool exited() const { return m_boExited; }
    // Exit code, or -1 when it ended by a signal.
    int exitCode() const { return m_iExitCode; }
    int exitSignal() const { return m_iExitSignal; }

private:
    pid_t m_Pid = -1;
    int m_iOutFd = -1;
    int m_iPidFd = -1;
    bool m_boExited = false;
    int m_iExitCode = -1;
    int m_iExitSignal = 0;
};

} // namespace OpenvpnEngine
