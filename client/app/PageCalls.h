#pragma once

#include "ConnectionStatus.h"

#include <functional>
#include <utility>
#include <vector>

class DeviceObject;
class GatewayObject;
class SubnetObject;
class UserObject;

// What the main window calls on its pages and editors, and the rules of
// when. Each call is set by the wiring of a page that exists
// (MainWindowWiring.h) and stays empty otherwise; an empty one is skipped.
class PageCalls
{
public:
    std::function<void(bool)> fillDevices, fillNetworks, fillUsers, fillGateways, fillMap, fillConnections,
        fillGatewayList, fillSubnetList;
    std::function<void()> fillSettings, fillExternalToolEditor, updateDevices, updateNetworks, updateMap;
    std::function<void(bool)> updateUsers;
    std::function<void(ConnectionStatus *)> updateGateways, updateConnections;
    std::function<void(int)> emitMapVpnChanged;
    // Editors get the show-all flag of the moment they are opened.
    std::function<void(SubnetObject *)> editNetwork;
    std::function<void(UserObject *)> editUser;
    std::function<void(GatewayObject *)> editGateway;
    std::function<void(DeviceObject *)> editDevice;
    std::function<void(SubnetObject *)> deleteSubnet;
    std::function<void(GatewayObject *)> deleteGw;
    std::function<void(DeviceObject *)> deleteDevice;

    // Calls a page's function when the page exists.
    template <class T, class... Args> static void call(const std::function<T> &p_fn, Args &&...p_args)
    {
        if (p_fn)
            p_fn(std::forward<Args>(p_args)...);
    }

    // Fills every page with the show-all flag (the users and gateways pages
    // only for an administrator of the current organisation), then the
    // chooser of the editor shown on page p_iShownPage.
    void fillAll(bool p_boShowOrg, bool p_boAdmin, int p_iShownPage) const;
    // A status update: what every page shows takes the new statuses (users
    // and gateways only for an administrator); no page is filled again.
    void updateAll(ConnectionStatus p_status, bool p_boShowAll, bool p_boAdmin) const;
    // A connection snapshot, for the pages that show the link.
    void showLink(ConnectionStatus p_status) const;

    // What an editor's change refills: the pages that must exist, the pages
    // refilled in order with the show-all flag, then the page shown.
    using PageFill = std::function<void(bool)> PageCalls::*;
    struct Refill
    {
        std::vector<PageFill> required;
        // Without the required pages: show the page anyway.
        bool showWithoutPages;
        // The map learns the selector's row first.
        bool mapVpnFirst;
        std::vector<PageFill> pages;
        int show; // a page number, or kShowNoPage
    };
    static constexpr int kShowNoPage = -100;
    static const Refill kNetworkChanged, kUserChanged, kGatewayChanged, kDeviceChanged, kMapChanged;

    // Whether the pages a refill needs are there.
    bool hasPagesOf(const Refill &p_refill) const;
    // Refills the pages of p_refill; p_iVpnRow is the selector's row.
    void refill(const Refill &p_refill, bool p_boShowAll, int p_iVpnRow) const;
};
