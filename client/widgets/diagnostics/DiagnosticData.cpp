/*
 * Turns a gateway's JSON into plain fields that a display can copy without further checks.
 * parseDocument() makes an object of the raw bytes; fromJson() empties the record, copies identity
 * and interfaces, and passes each modem entry to readLteReply(). That method strips the raw text,
 * swaps an error code for its words and files the result by command. The small functions at the
 * top translate the modem's numbers into text or a percentage.
 */
#include "DiagnosticData.h"

#include "JsonGuard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace {

const QString kCmeError = QStringLiteral("+CME ERROR:");

// The percentage for a "+CSQ" signal value: 99 means "not known", 31 is the
// strongest. Values the modem should never send are kept inside 0-100 so that
// the signal bar never refuses them (it would keep showing an older value).
int signalPercent(int p_iRssi)
{
    // This test has to come before the scaling, which would turn 99 into a full 100 percent.
    if (p_iRssi == 99)
        return 0;
    // The product is formed in 64 bits because a large int times 100 would overflow. A value of 15
    // gives 1500 / 31 = 48; 40 gives 129, which is then clamped to 100.
    const qint64 percent = qint64(p_iRssi) * 100 / 31;
    return int(std::clamp<qint64>(percent, 0, 100));
}

QString registrationText(int p_iCode)
{
    // Text that is no number reaches this switch as 0, since toInt() returns 0 on failure, and so
    // reads as not registered.
    switch (p_iCode) {
    case 0: return QStringLiteral("NOT REGISTERED");
    case 1: return QStringLiteral("REGISTERED");
    case 2: return QStringLiteral("SEARCHING");
    case 3: return QStringLiteral("REGISTRATION DENIED");
    case 5: return QStringLiteral("ROAMING");
    default: return QStringLiteral("UNKNOWN");
    }
}

QString technologyText(int p_iCode)
{
    // Several codes share one network generation; a code without a case, such as 1, gives UNKNOWN.
    switch (p_iCode) {
    case 0:
    case 3:
        return QStringLiteral("GSM");
    case 2:
    case 4:
    case 5:
    case 6:
        return QStringLiteral("UMTS");
    case 7:
        return QStringLiteral("LTE");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

} // namespace

DiagnosticData::DiagnosticData()
{
    m_cmeErrors = {
        {3, QStringLiteral("Operation not allowed")},
        {4, QStringLiteral("Operation not supported")},
        {10, QStringLiteral("SIM not inserted")},
        {11, QStringLiteral("SIM PIN required")},
        {12, QStringLiteral("SIM PUK required")},
        {13, QStringLiteral("SIM failure")},
        {14, QStringLiteral("SIM busy")},
        {15, QStringLiteral("SIM wrong")},
        {17, QStringLiteral("SIM PIN2 required")},
        {18, QStringLiteral("SIM PUK2 required")},
        {30, QStringLiteral("No network service")},
        {31, QStringLiteral("Network timeout")},
    };
}

void DiagnosticData::clear()
{
    m_sSerialNumber.clear();
    m_sPartNumber.clear();
    m_sHwRevision.clear();
    m_sSwVersion.clear();
    m_interfaces.clear();
    m_sLteModel.clear();
    m_sLteImei.clear();
    // Assigning fresh structs brings back their defaults: no SIM inserted and a signal of 0.
    m_simCard = SimCard();
    m_mobileNetwork = MobileNetwork();
}

QString DiagnosticData::cmeErrorText(int p_iCode) const
{
    // Looking the code up with constFind() tells a missing entry from a stored text, so an
    // unlisted code is still shown with its number.
    const auto it = m_cmeErrors.constFind(p_iCode);
    if (it != m_cmeErrors.constEnd())
        return it.value();
    return QStringLiteral("Unknown error: code ") + QString::number(p_iCode);
}

bool DiagnosticData::parseDocument(const QByteArray &p_baData, QJsonObject *p_pObject)
{
    QJsonParseError error;
    const QJsonDocument document = JsonGuard::parse(p_baData, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    // The caller's object is written only on success, and a null pointer is accepted when just the
    // verdict is wanted.
    if (p_pObject)
        *p_pObject = document.object();
    return true;
}

void DiagnosticData::fromJson(const QJsonObject &p_jsonDocument)
{
    // Clearing comes first because readLteReply() sets only the fields of commands that occur;
    // otherwise values from an earlier document would remain.
    clear();

    m_sSerialNumber = p_jsonDocument.value(QLatin1String("serial_number")).toString();
    m_sPartNumber = p_jsonDocument.value(QLatin1String("hw_part_number")).toString();
    m_sHwRevision = p_jsonDocument.value(QLatin1String("hw_revision")).toString();
    m_sSwVersion = p_jsonDocument.value(QLatin1String("sw_version")).toString();

    const QJsonArray interfaces = p_jsonDocument.value(QLatin1String("interfaces_vector")).toArray();
    for (const QJsonValue &interfaceValue : interfaces) {
        const QJsonObject interfaceObject = interfaceValue.toObject();
        NetworkInterface networkInterface;
        networkInterface.name = interfaceObject.value(QLatin1String("if_name")).toString();
        networkInterface.linkState = interfaceObject.value(QLatin1String("link_state")).toString();
        const QJsonArray addresses = interfaceObject.value(QLatin1String("ip_vector")).toArray();
        for (const QJsonValue &addressValue : addresses) {
            const QJsonObject addressObject = addressValue.toObject();
            networkInterface.addresses.append({addressObject.value(QLatin1String("type")).toString(),
                                               addressObject.value(QLatin1String("ip")).toString(),
                                               addressObject.value(QLatin1String("netmask")).toString()});
        }
        m_interfaces.append(networkInterface);
    }

    const QJsonArray lteReplies = p_jsonDocument.value(QLatin1String("lte_module")).toArray();
    for (const QJsonValue &replyValue : lteReplies) {
        const QJsonObject replyObject = replyValue.toObject();
        // An entry that is no object also arrives here as an empty one. It must be skipped, as
        // there would be no first key to read.
        if (replyObject.isEmpty())
            continue;
        // The command is the first key in the object's key order.
        const auto first = replyObject.constBegin();
        readLteReply(first.key(), first.value().toString());
    }
}

// Cleans one modem reply and stores it in the field that belongs to its command; an unlisted
// command stores nothing. For "AT+CSQ", the reply "AT+CSQ\r\r\n+CSQ: 15,99\r\n\r\nOK\r\n" is
// reduced to "+CSQ: 15,99" and ends as a signal of 48 percent.
void DiagnosticData::readLteReply(const QString &p_sCommand, const QString &p_sReply)
{
    // The raw reply echoes the command and ends with "OK" on lines of its own.
    QString reply = p_sReply;
    if (!p_sCommand.isEmpty())
        reply.remove(p_sCommand);
    reply.remove(QLatin1Char('\r'));
    // Line breaks must become blanks before the next step, whose pattern " OK" begins with a
    // blank.
    reply.replace(QLatin1Char('\n'), QLatin1Char(' '));
    reply.remove(QStringLiteral(" OK"));
    reply = reply.trimmed();

    // The error text takes the reply's place before the command is looked at, so it lands in the
    // text fields as their value: "+CME ERROR: 10" makes the PIN state "SIM not inserted". A code
    // that is no number counts as 0 and gives "Unknown error: code 0".
    if (reply.contains(kCmeError)) {
        reply.remove(kCmeError);
        bool ok = false;
        int code = reply.trimmed().toInt(&ok);
        if (!ok)
            code = 0;
        reply = cmeErrorText(code);
    }

    if (p_sCommand == QLatin1String("ATI")) {
        m_sLteModel = reply;
    } else if (p_sCommand == QLatin1String("AT+GSN")) {
        m_sLteImei = reply;
    } else if (p_sCommand == QLatin1String("AT+QSIMSTAT?")) {
        // The state is the number after the last comma: "+QSIMSTAT: 0,1" gives 1, inserted. An
        // error text does not convert to 1 and so means not inserted.
        const int comma = reply.lastIndexOf(QLatin1Char(','));
        const QString state = comma < 0 ? reply : reply.mid(comma + 1);
        m_simCard.inserted = state.toInt() == 1;
    } else if (p_sCommand == QLatin1String("AT+CPIN?")) {
        m_simCard.pinState = reply.remove(QStringLiteral("+CPIN: "));
    } else if (p_sCommand == QLatin1String("AT+QCCID")) {
        m_simCard.iccid = reply.remove(QStringLiteral("+QCCID: "));
    } else if (p_sCommand == QLatin1String("AT+CIMI")) {
        m_simCard.imsi = reply;
    } else if (p_sCommand == QLatin1String("AT+CGREG?")) {
        // The second field is the registration and the fifth the technology: 2,5,"1A2B","01C3",7
        // reads as ROAMING on LTE. A shorter reply leaves the technology UNKNOWN, and with fewer
        // than two fields the registration stays as it was.
        const QStringList parts = reply.remove(QStringLiteral("+CGREG: ")).split(QLatin1Char(','));
        if (parts.size() >= 2)
            m_mobileNetwork.registration = registrationText(parts.at(1).toInt());
        m_mobileNetwork.accessTechnology = parts.size() > 4 ? technologyText(parts.at(4).toInt())
                                                            : QStringLiteral("UNKNOWN");
    } else if (p_sCommand == QLatin1String("AT+CSQ")) {
        // Only the number before the first comma is the signal value; an error text converts to 0
        // and gives 0 percent.
        const QString rssi = reply.remove(QStringLiteral("+CSQ: ")).section(QLatin1Char(','), 0, 0);
        m_mobileNetwork.signalQuality = signalPercent(rssi.toInt());
    } else if (p_sCommand == QLatin1String("AT+QSPN")) {
        // Keeps the first of the comma-separated names, without its quotes.
        m_mobileNetwork.networkOperator = reply.remove(QStringLiteral("+QSPN: "))
                                              .section(QLatin1Char(','), 0, 0)
                                              .remove(QLatin1Char('"'));
    }
}
