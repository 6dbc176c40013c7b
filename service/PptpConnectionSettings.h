#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

// What one PPTP dial needs; the dialer keeps a copy of the last one.
struct PptpConnectionSettings
{
    // Reported back with every state change.
    QString name;
    // Dialled as its text form: an address, never a host name.
    QHostAddress server;
    // Next hop of the subnet routes until the link reports the server's
    // own PPP address.
    QHostAddress gateway;
    QString user;
    // Never logged.
    QString password;
    // Networks behind the server, "a.b.c.d/n" (any form QHostAddress::parseSubnet takes).
    QStringList subnets;
};
