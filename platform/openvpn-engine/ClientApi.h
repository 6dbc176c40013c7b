#pragma once

#include "ClientApiTypes.h"

#include <memory>
#include <string>

namespace openvpn {
namespace ClientAPI {

// The client engine. A subclass receives the callbacks. Each connect() runs
// Debian's openvpn 2.6 as a child process, driven over a management socket in
// the service's root-only runtime folder, and blocks until it has ended.
//
// Profiles pass an allow-list of client directives (eval_config); openvpn
// runs with --script-security 1, gets the user name and password only over
// the management socket, and never outlives the connection or the process.
class OpenVPNClient
{
public:
    OpenVPNClient();
    virtual ~OpenVPNClient();
    OpenVPNClient(const OpenVPNClient &) = delete;
    OpenVPNClient &operator=(const OpenVPNClient &) = delete;

    // Process-wide set-up and tear-down; calls may nest.
    static void init_process();
    static void uninit_process();

    // Reads a profile file; with p_boFollowReferences the files it names for
    // certificates and keys become inline blocks.
    static MergeConfig merge_config(const std::string &p_sPath, bool p_boFollowReferences);

    // Checks the profile and keeps it for connect(). A new evaluation also
    // forgets a stop() that was meant for an earlier connection.
    EvalConfig eval_config(const Config &p_Config);

    // Keeps user name and password for connect(); refused (error status) when
    // either holds CR, LF or NUL.
    Status provide_creds(const ProvideCreds &p_Creds);

    // Runs one connection to its end. Calls event() and log() on this thread;
    // the last event is always DISCONNECTED.
    Status connect();

    // Ends the connect() that runs, from any thread; a stop that arrives
    // before connect() starts ends it at once.
    void stop();

protected:
    virtual void event(const Event &p_Event) = 0;
    virtual void log(const LogInfo &p_Log) = 0;
    virtual void external_pki_cert_request(ExternalPKICertRequest &p_Request) = 0;
    virtual void external_pki_sign_request(ExternalPKISignRequest &p_Request) = 0;
    virtual bool pause_on_connection_timeout() = 0;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ClientAPI
} // namespace openvpn
