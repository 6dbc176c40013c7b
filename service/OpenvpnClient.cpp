/*
 * Passes the engine's events and log lines on to m_pSignalIf, dropping them while none is set, and
 * merges profile files without needing a client object.
 */
#include "OpenvpnClient.h"

#include "QtSignalIf.h"

std::string OpenvpnClient::MergeProfileFile(const std::string &p_sPath, openvpn::ClientAPI::MergeConfig *p_pOut)
{
    const openvpn::ClientAPI::MergeConfig merged = merge_config(p_sPath, true);
    if (p_pOut)
        *p_pOut = merged;
    return merged.profileContent;
}

void OpenvpnClient::event(const openvpn::ClientAPI::Event &p_Event)
{
    if (m_pSignalIf)
        m_pSignalIf->SignalEvent("[" + p_Event.name + "]");
}

void OpenvpnClient::log(const openvpn::ClientAPI::LogInfo &p_Log)
{
    if (m_pSignalIf)
        m_pSignalIf->SignalLog(p_Log.text);
}

void OpenvpnClient::external_pki_cert_request(openvpn::ClientAPI::ExternalPKICertRequest &p_Request)
{
    // Setting error refuses the request, so a connection that relies on an external certificate
    // fails with this text.
    p_Request.error = true;
    p_Request.errorText = "external_pki_cert_request not implemented";
}

void OpenvpnClient::external_pki_sign_request(openvpn::ClientAPI::ExternalPKISignRequest &)
{
}

bool OpenvpnClient::pause_on_connection_timeout()
{
    // False lets the core give up with a CONNECTION_TIMEOUT event; true would make it pause.
    return false;
}
