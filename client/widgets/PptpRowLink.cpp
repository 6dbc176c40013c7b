/*
 * Turns button presses into link requests and snapshots into button states around one remembered
 * gateway id, which press() sets ahead of any snapshot and stateAfter() needs unchanged until each
 * row has been asked.
 */
#include "PptpRowLink.h"

#include "ActionWidget.h"
#include "ConnectionStatus.h"

PptpRowLink::Request PptpRowLink::press(ObjectId p_iGatewayId, int p_iState)
{
    Request l_request;
    if (m_iGatewayId >= 0) {
        if (p_iState != ActionWidget::PPTP_IDLE) {
            // The id stays remembered here, so further busy presses repeat the request until a
            // snapshot replaces it.
            l_request.kind = Request::Disconnect;
            l_request.iGatewayId = m_iGatewayId;
        }
    } else if (p_iState == ActionWidget::PPTP_IDLE) {
        m_iGatewayId = p_iGatewayId;
        l_request.kind = Request::Connect;
        l_request.iGatewayId = p_iGatewayId;
    }
    return l_request;
}

int PptpRowLink::stateAfter(ObjectId p_iGatewayId, const ConnectionStatus &p_status) const
{
    if (p_iGatewayId == p_status.pptpGwId || p_iGatewayId == p_status.pendingGwId) {
        switch (p_status.pptpStatus) {
        case LinkConnected:
            return ActionWidget::PPTP_CONNECTED;
        case LinkConnecting:
            return ActionWidget::PPTP_CONNECTING;
        default:
            return ActionWidget::PPTP_IDLE;
        }
    }
    // With 5 remembered and a snapshot naming only 7, row 5 falls back to idle while row 3 gets
    // -1.
    if (p_iGatewayId == m_iGatewayId && m_iGatewayId != p_status.pptpGwId
        && m_iGatewayId != p_status.pendingGwId)
        return ActionWidget::PPTP_IDLE;
    return -1;
}

void PptpRowLink::snapshotApplied(const ConnectionStatus &p_status)
{
    // Taking over -1 as well is what lets an idle button connect again.
    m_iGatewayId = p_status.pptpGwId;
}
