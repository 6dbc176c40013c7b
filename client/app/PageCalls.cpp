/*
 * Decides which page calls run, in which order and for whom, for a full fill, a status update, a
 * link snapshot and an editor's change. Every call goes through call(), so absent pages drop out.
 * The Refill tables are data that hasPagesOf checks and refill carries out; both leave showing the
 * page to their caller.
 */
#include "PageCalls.h"

#include "PageNumbers.h"

void PageCalls::fillAll(bool p_boShowOrg, bool p_boAdmin, int p_iShownPage) const
{
    call(fillDevices, p_boShowOrg);
    call(fillNetworks, p_boShowOrg);
    if (p_boAdmin) {
        call(fillUsers, p_boShowOrg);
        call(fillGateways, p_boShowOrg);
    }
    call(fillSettings);
    call(fillMap, p_boShowOrg);
    call(fillConnections, p_boShowOrg);
    if (p_iShownPage == PAGE_EDITOR_NET)
        call(fillGatewayList, p_boShowOrg);
    else if (p_iShownPage == PAGE_EDITOR_DEV)
        call(fillSubnetList, p_boShowOrg);
}

void PageCalls::updateAll(ConnectionStatus p_status, bool p_boShowAll, bool p_boAdmin) const
{
    if (p_boAdmin) {
        call(updateUsers, p_boShowAll);
        // The pages get the address of this function's own copy, which ends with the call, so they
        // must not keep it.
        call(updateGateways, &p_status);
    }
    call(updateNetworks);
    call(updateDevices);
    // The markers shown take the new statuses; a refill would rebuild every
    // marker and keep the window busy with a large organisation.
    call(updateMap);
    call(updateConnections, &p_status);
}

void PageCalls::showLink(ConnectionStatus p_status) const
{
    call(updateGateways, &p_status);
    call(updateConnections, &p_status);
}

// Which pages an editor's change refills, and which page then shows.
const PageCalls::Refill PageCalls::kNetworkChanged{
    {&PageCalls::fillNetworks}, false, false, {&PageCalls::fillNetworks, &PageCalls::fillConnections}, PAGE_PREVIOUS};
const PageCalls::Refill PageCalls::kUserChanged{{&PageCalls::fillUsers}, false, false, {&PageCalls::fillUsers},
                                                PAGE_USERS};
// The single table with showWithoutPages set: its page may be shown even when hasPagesOf finds the
// gateways or connections page absent.
const PageCalls::Refill PageCalls::kGatewayChanged{
    {&PageCalls::fillGateways, &PageCalls::fillConnections},
    true,
    false,
    {&PageCalls::fillDevices, &PageCalls::fillNetworks, &PageCalls::fillConnections, &PageCalls::fillGateways},
    PAGE_PREVIOUS};
const PageCalls::Refill PageCalls::kDeviceChanged{
    {&PageCalls::fillDevices}, false, false, {&PageCalls::fillConnections, &PageCalls::fillDevices}, PAGE_PREVIOUS};
const PageCalls::Refill PageCalls::kMapChanged{{&PageCalls::fillMap}, false, true, {&PageCalls::fillMap}, kShowNoPage};

bool PageCalls::hasPagesOf(const Refill &p_refill) const
{
    // Each entry is a pointer to a member, so this->*page reads the function of this object at the
    // time of the check.
    for (const PageFill page : p_refill.required) {
        if (!(this->*page))
            return false;
    }
    return true;
}

void PageCalls::refill(const Refill &p_refill, bool p_boShowAll, int p_iVpnRow) const
{
    // The map must know the VPN row before fillMap runs in the loop below.
    if (p_refill.mapVpnFirst)
        call(emitMapVpnChanged, p_iVpnRow);
    for (const PageFill page : p_refill.pages)
        call(this->*page, p_boShowAll);
}
