#pragma once

#include "ClientApiTypes.h"
#include "OpenvpnProcess.h"
#include "OutputFilter.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace OpenvpnEngine {

// One connection: writes the evaluated config into a private folder, starts
// openvpn on it and drives it over its management socket until it ends.
// Events and log lines go to the callbacks on the calling thread.
class Connection final
{
public:
    struct Callbacks
    {
        std::function<void(const openvpn::ClientAPI::Event &)> event;
        std::function<void(const std::string &)> log; // one line, no line feed
    };

    Connection(const std::string &p_sConfig, bool p_boNeedsCredentials,
               const openvpn::ClientAPI::ProvideCreds &p_Creds, const std::atomic<bool> &p_StopFlag,
               int p_iWakeFd, Callbacks p_Callbacks);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Blocks until openvpn has ended (by itself or after the stop flag).
    openvpn::ClientAPI::Status run();

    // Removes folders of earlier services that died before cleaning up.
    static void removeStaleFolders();

    // The management protocol's quoting; false for text that holds CR, LF or NUL.
    static bool quoteForManagement(const std::string &p_sText, std::string &p_sOut);

private:
    using Clock = std::chrono::steady_clock;

    bool prepare(std::string &p_sError);
    void loop();
    void tryConnectManagement();
    void readOutput();
    // False when nothing more is to be read now (none waiting, or the end).
    bool readManagement();
    void handleManagementLine(const std::string &p_sLine);
    void handleState(const std::string &p_sLine);
    void handleHold(const std::string &p_sLine);
    void emitLog(const std::string &p_sLine);
    void sendManagement(const std::string &p_sCommand);
    void emitEvent(const std::string &p_sName, const std::string &p_sInfo, bool p_boError);
    void fail(const std::string &p_sStatus, const std::string &p_sMessage);
    void beginEnd(int p_iGraceMs);
    void cleanup();

    const std::string m_sConfig;
    const bool m_boNeedsCredentials;
    const openvpn::ClientAPI::ProvideCreds m_Creds;
    const std::atomic<bool> &m_StopFlag;
    const int m_iWakeFd;
    Callbacks m_Callbacks;
    OutputFilter m_Output;

    OpenvpnProcess m_Process;
    std::string m_sDir;
    std::string m_sConfigPath;
    std::string m_sSocketPath;
    int m_iMgmtFd = -1;
    bool m_boMgmtDone = false;
    std::string m_sOutBuf;
    bool m_boSkipToLineEnd = false;
    std::string m_sMgmtBuf;
    std::string m_sLastEvent;
    std::string m_sLastErrorLine;
    std::string m_sExitReason;
    bool m_boStopped = false;
    bool m_boEnding = false;
    Clock::time_point m_KillAt;
    Clock::time_point m_MgmtGiveUpAt;
    // A restart's hold is released after the pause openvpn asks for.
    bool m_boHoldPending = false;
    Clock::time_point m_HoldReleaseAt;
    bool m_boFailed = false;
    openvpn::ClientAPI::Status m_Status;
};

} // namespace OpenvpnEngine
