#pragma once

#include "ObjectType.h"

struct ConnectionStatus;

// The one PPTP link that a page's gateway rows ask for. It remembers the
// gateway the page asked a link for (or that the last snapshot named), turns
// a press on a row's PPTP button into a connect or a disconnect request, and
// a connection snapshot into the state of each gateway's PPTP button.
class PptpRowLink
{
public:
    struct Request
    {
        enum Kind { None, Connect, Disconnect };
        Kind kind = None;
        ObjectId iGatewayId = -1;
    };

    // A press on the PPTP button of gateway p_iGatewayId showing p_iState.
    // While a gateway is remembered only a busy button asks, and it asks to
    // end the remembered link (whichever row was pressed); an idle button
    // does nothing, so one link exists at a time. Otherwise an idle button
    // asks to connect its gateway, which is then remembered.
    Request press(ObjectId p_iGatewayId, int p_iState);
    // The state that the button of gateway p_iGatewayId takes from the
    // snapshot, or -1 when it keeps its state.
    int stateAfter(ObjectId p_iGatewayId, const ConnectionStatus &p_status) const;
    // After every gateway row took its state: the snapshot's PPTP gateway is
    // the one remembered from now on (-1: none).
    void snapshotApplied(const ConnectionStatus &p_status);
    ObjectId rememberedGatewayId() const { return m_iGatewayId; }

private:
    ObjectId m_iGatewayId = -1;
};
