/*
 * Checks IPv4 text by cutting it at its separators and putting each number through one strict
 * decimal test.
 */
#include "Ipv4Text.h"

#include <QStringList>

namespace Ipv4Text {

namespace {

bool isDecimal(const QString &p_sText, int p_iMaxDigits)
{
    // The digit limit also keeps the callers' toInt far from overflow.
    if (p_sText.isEmpty() || p_sText.size() > p_iMaxDigits)
        return false;
    for (const QChar c : p_sText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // "0" passes, "01" does not.
    return p_sText.size() == 1 || p_sText.at(0) != QLatin1Char('0');
}

} // namespace

bool isAddress(const QString &p_sText)
{
    // Empty parts are kept, so "1..2.3" has four parts and fails on the empty one.
    const QStringList parts = p_sText.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (!isDecimal(part, 3) || part.toInt() > 255)
            return false;
    }
    return true;
}

bool isNetwork(const QString &p_sText)
{
    const int slash = p_sText.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    const QString prefix = p_sText.mid(slash + 1);
    return isAddress(p_sText.left(slash)) && isDecimal(prefix, 2) && prefix.toInt() <= 32;
}

} // namespace Ipv4Text
