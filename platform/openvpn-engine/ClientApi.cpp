/*
 * Links a subclass's callbacks to one openvpn run at a time. eval_config and provide_creds store
 * their input under the lock; connect copies it and lets a Connection work on the caller's thread
 * until it ends. stop reaches that run through an atomic flag and a wake pipe. It stays in force
 * until an eval_config made while no connect runs, so a connect after a stop needs a new
 * evaluation first.
 */
#include "ClientApi.h"

#include "Connection.h"
#include "ProfileEvaluator.h"
#include "ProfileMerger.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace openvpn {
namespace ClientAPI {

namespace {
std::mutex g_ProcessLock;
int g_iProcessUsers = 0;
} // namespace

struct OpenVPNClient::Private
{
    std::mutex lock; // guards profile and creds against a concurrent stop()
    OpenvpnEngine::EvaluatedProfile profile;
    bool evaluated = false;
    ProvideCreds creds;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> connecting{false};
    // Read end, then write end. Both stay -1 when the pipe cannot be made; poll ignores a negative
    // descriptor, so a stop is then noticed only at the loop's next turn.
    int wake[2] = {-1, -1};
};

OpenVPNClient::OpenVPNClient()
    : d(new Private)
{
    // Non-blocking at both ends: the loop reads until the pipe is empty, and stop must not wait on
    // a full one.
    if (::pipe2(d->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        d->wake[0] = d->wake[1] = -1;
}

OpenVPNClient::~OpenVPNClient()
{
    for (int fd : d->wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

void OpenVPNClient::init_process()
{
    std::lock_guard<std::mutex> guard(g_ProcessLock);
    if (g_iProcessUsers++ == 0)
        OpenvpnEngine::Connection::removeStaleFolders();
}

void OpenVPNClient::uninit_process()
{
    std::lock_guard<std::mutex> guard(g_ProcessLock);
    if (g_iProcessUsers > 0)
        --g_iProcessUsers;
}

MergeConfig OpenVPNClient::merge_config(const std::string &p_sPath, bool p_boFollowReferences)
{
    try {
        return OpenvpnEngine::ProfileMerger::merge(p_sPath, p_boFollowReferences);
    } catch (const std::exception &e) {
        MergeConfig out;
        out.status = "MERGE_EXCEPTION";
        out.errorText = e.what();
        return out;
    }
}

EvalConfig OpenVPNClient::eval_config(const Config &p_Config)
{
    OpenvpnEngine::EvaluatedProfile profile = OpenvpnEngine::ProfileEvaluator::evaluate(p_Config.content);
    std::lock_guard<std::mutex> guard(d->lock);
    d->profile = profile;
    d->evaluated = !profile.eval.error;
    // Clearing the flag during a running connect could lose a stop meant for that run.
    if (!d->connecting.load())
        d->stopRequested = false;
    return profile.eval;
}

Status OpenVPNClient::provide_creds(const ProvideCreds &p_Creds)
{
    Status status;
    // Only the check counts here; the quoted text is thrown away, and refused credentials leave
    // the earlier ones in place.
    std::string quoted;
    if (!OpenvpnEngine::Connection::quoteForManagement(p_Creds.username, quoted)
        || !OpenvpnEngine::Connection::quoteForManagement(p_Creds.password, quoted)) {
        status.error = true;
        status.status = "NEED_CREDS";
        status.message = "user name or password holds a line break";
        return status;
    }
    std::lock_guard<std::mutex> guard(d->lock);
    d->creds = p_Creds;
    return status;
}

Status OpenVPNClient::connect()
{
    Status status;
    OpenvpnEngine::EvaluatedProfile profile;
    ProvideCreds creds;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        if (!d->evaluated) {
            status.error = true;
            status.status = "NO_PROFILE";
            status.message = "no evaluated profile";
            return status;
        }
        if (d->connecting.exchange(true)) {
            status.error = true;
            status.status = "BUSY";
            status.message = "a connection of this client is running";
            return status;
        }
        // Copies, because the lock must not be held while callbacks run and the connection blocks.
        profile = d->profile;
        creds = d->creds;
    }

    auto onEvent = [this](const Event &p_Event) { event(p_Event); };
    auto onLog = [this](const std::string &p_sLine) { log(LogInfo{p_sLine + "\n"}); };

    if (d->stopRequested.load()) {
        // Stopped before it began.
    } else if (profile.eval.externalPki) {
        // The subclass is asked, but its certificate is not used: the run ends with EPKI_ERROR
        // either way.
        ExternalPKICertRequest request;
        external_pki_cert_request(request);
        status.error = true;
        status.status = "EPKI_ERROR";
        status.message = request.error ? request.errorText
                                       : std::string("external PKI signing is not supported");
        onEvent(Event{true, true, "EPKI_ERROR", status.message});
    } else {
        try {
            OpenvpnEngine::Connection connection(profile.openvpnConfig, profile.needsCredentials, creds,
                                                 d->stopRequested, d->wake[0], {onEvent, onLog});
            status = connection.run();
        } catch (...) {
            d->connecting = false;
            throw;
        }
    }
    // Any Connection has been cleaned up by now. connecting is still set, so a connect called from
    // within this event gets BUSY.
    onEvent(Event{false, false, "DISCONNECTED", std::string()});
    d->connecting = false;
    return status;
}

void OpenVPNClient::stop()
{
    // Flag before byte: the woken loop must find it set. A write that fails on a full pipe loses
    // nothing, as the bytes already there wake the loop.
    d->stopRequested = true;
    if (d->wake[1] >= 0) {
        const char c = 's';
        [[maybe_unused]] const ssize_t n = ::write(d->wake[1], &c, 1);
    }
}

} // namespace ClientAPI
} // namespace openvpn
