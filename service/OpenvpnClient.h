#pragma once

#include "ClientApi.h"

#include <string>

class QtSignalIf;

// Receives the engine's callbacks and hands events and log lines to the
// worker thread through QtSignalIf.
class OpenvpnClient final : public openvpn::ClientAPI::OpenVPNClient
{
public:
    OpenvpnClient() = default;

    void SetSignalIf(QtSignalIf *p_pSignalIf) { m_pSignalIf = p_pSignalIf; }

    // Merges a profile file with the files it references; the whole result
    // goes to p_pOut when given. Returns the merged profile text.
    static std::string MergeProfileFile(const std::string &p_sPath,
                                        openvpn::ClientAPI::MergeConfig *p_pOut);

private:
    void event(const openvpn::ClientAPI::Event &p_Event) override;
    void log(const openvpn::ClientAPI::LogInfo &p_Log) override;
    void external_pki_cert_request(openvpn::ClientAPI::ExternalPKICertRequest &p_Request) override;
    void external_pki_sign_request(openvpn::ClientAPI::ExternalPKISignRequest &p_Request) override;
    bool pause_on_connection_timeout() override;

    QtSignalIf *m_pSignalIf = nullptr;
};
