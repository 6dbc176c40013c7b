/*
 * Turns one JSON status element into a status number and two IPv4 numbers. A missing or mistyped
 * member does not stop read(): it falls back to 0 or to the word UNKNOWN before the translation.
 */
#include "StatusElement.h"

#include "DataManager.h"

#include <QHostAddress>

StatusElement StatusElement::read(const QJsonObject &p_json)
{
    StatusElement l_element;
    // A JSON boolean is not a whole number and counts as 0 (disabled).
    const int l_iEnabled = p_json.value(QStringLiteral("enabled")).toInt(0);
    const QJsonValue l_word = p_json.value(QStringLiteral("status"));
    const QString l_sWord = l_word.isString() ? l_word.toString() : QStringLiteral("UNKNOWN");
    l_element.iStatus = DataManager::StatusFromText(l_sWord, l_iEnabled == 1, true);
    l_element.uiPublicIp = parseIpv4(p_json.value(QStringLiteral("remote_real_ip")).toString());
    l_element.uiVpnIp = parseIpv4(p_json.value(QStringLiteral("remote_vpn_ip")).toString());
    return l_element;
}

uint StatusElement::parseIpv4(const QString &p_sText)
{
    if (p_sText.isEmpty())
        return 0;
    bool l_boOk = false;
    const QHostAddress l_address(p_sText);
    const quint32 l_uiIp = l_address.toIPv4Address(&l_boOk);
    return l_boOk ? l_uiIp : 0;
}
