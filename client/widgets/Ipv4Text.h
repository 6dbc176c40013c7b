#pragma once

#include <QString>

// Strict checks of IPv4 text taken from the backend or typed by a user:
// four dot-separated decimal octets 0-255 without leading zeros (which other
// parsers read as octal), and for a network "/" with a prefix length 0-32.
// Nothing else passes: no blanks, no host names, no shortened forms.
namespace Ipv4Text {

// "192.168.1.10"
bool isAddress(const QString &p_sText);
// "192.168.1.0/24"
bool isNetwork(const QString &p_sText);

} // namespace Ipv4Text
