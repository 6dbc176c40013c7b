#pragma once

#include <QJsonObject>

// One element of the backend's status list as gateways and users read it.
struct StatusElement
{
    int iStatus = 0;
    uint uiPublicIp = 0;
    uint uiVpnIp = 0;

    static StatusElement read(const QJsonObject &p_json);
    // An IPv4 address in host order; 0 for an empty text or no address.
    static uint parseIpv4(const QString &p_sText);
};
