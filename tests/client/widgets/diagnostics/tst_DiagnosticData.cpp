/*
 * Feeds JSON documents to a DiagnosticData record and compares what its getters then give back.
 * Replies of an LTE modem to AT commands go through one table: a row names a command, the raw
 * reply and the fields it should set, and the test reads the whole list of fields, so a reply that
 * spills into another field fails too. Other tests cover identity and interfaces, mistyped
 * members, one document replacing another, raw datagrams and modem error texts. No test shares a
 * record with another, so their order does not matter.
 */
#include "DiagnosticData.h"
#include "TestDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Wraps one reply the way a gateway document carries it: an array "lte_module" holding one object,
// whose single key is the command and whose value is the raw reply.
QJsonObject lteDocument(const QString &p_sCommand, const QString &p_sReply)
{
    return QJsonObject{{"lte_module", QJsonArray{QJsonObject{{p_sCommand, p_sReply}}}}};
}

// One field of the record as text, so that a single table covers them all.
QString field(const DiagnosticData &p_data, const QString &p_sField)
{
    if (p_sField == "model") return p_data.lteModel();
    if (p_sField == "imei") return p_data.lteImei();
    if (p_sField == "inserted") return p_data.simCard().inserted ? "true" : "false";
    if (p_sField == "pin") return p_data.simCard().pinState;
    if (p_sField == "iccid") return p_data.simCard().iccid;
    if (p_sField == "imsi") return p_data.simCard().imsi;
    if (p_sField == "registration") return p_data.mobileNetwork().registration;
    if (p_sField == "technology") return p_data.mobileNetwork().accessTechnology;
    if (p_sField == "operator") return p_data.mobileNetwork().networkOperator;
    if (p_sField == "signal") return QString::number(p_data.mobileNetwork().signalQuality);
    // A misspelt name must stop the run: returned as empty text it would pass for a field that was
    // not set.
    qFatal("unknown field %s", qPrintable(p_sField));
    return {};
}

// The tests loop over this list, so a field is checked only if it is named here. A new field needs
// an entry here and a branch in field(), and one in emptyValue() if its empty text is not "".
const QStringList kAllFields = {"model", "imei", "inserted", "pin", "iccid", "imsi",
                                "registration", "technology", "operator", "signal"};

// What an empty record shows for each field.
QString emptyValue(const QString &p_sField)
{
    // The flag and the number have no empty state of their own, so field() turns them into "false"
    // and "0".
    if (p_sField == "inserted") return "false";
    if (p_sField == "signal") return "0";
    return QString();
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot
// named before the suffix, which then runs once per row.
class tst_DiagnosticData : public QObject
{
    Q_OBJECT
private slots:
    void lteReply_data();
    void lteReply();
    void identityAndInterfaces();
    void mistypedMembersReadAsEmpty_data();
    void mistypedMembersReadAsEmpty();
    void commandIsFirstKeyInKeyOrder();
    void registrationKeptWhenReplyIsShort();
    void secondDocumentReplacesFirst();
    void errorTable_data();
    void errorTable();
    void parseDocument_data();
    void parseDocument();
};

void tst_DiagnosticData::lteReply_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    // "field=value" pairs that the reply sets; every other field stays empty.
    QTest::addColumn<QStringList>("expected");

    // The modem echoes the command before its answer. The echo and the closing OK go, and the line
    // breaks between the remaining lines become single blanks.
    QTest::newRow("ATI echo and OK removed")
        << "ATI" << "ATI\r\r\nQuectel\r\nEC25\r\nRevision: EC25EFAR06A06M4G\r\n\r\nOK\r\n"
        << QStringList{"model=Quectel EC25 Revision: EC25EFAR06A06M4G"};
    QTest::newRow("GSN") << "AT+GSN" << "AT+GSN\r\r\n867962041234567\r\n\r\nOK\r\n"
                         << QStringList{"imei=867962041234567"};
    QTest::newRow("CPIN ready") << "AT+CPIN?" << "AT+CPIN?\r\r\n+CPIN: READY\r\n\r\nOK\r\n"
                                << QStringList{"pin=READY"};
    QTest::newRow("CPIN modem error 10") << "AT+CPIN?" << "AT+CPIN?\r\r\n+CME ERROR: 10\r\n"
                                         << QStringList{"pin=SIM not inserted"};
    // No echo here: the reply must be understood with or without the command in front. A code that
    // has no text of its own is shown as its number.
    QTest::newRow("CPIN unknown error code") << "AT+CPIN?" << "+CME ERROR: 99"
                                             << QStringList{"pin=Unknown error: code 99"};
    // "busy" does not convert to a number and counts as 0, which has no text in the table either.
    QTest::newRow("CPIN error code not a number") << "AT+CPIN?" << "+CME ERROR: busy"
                                                  << QStringList{"pin=Unknown error: code 0"};
    QTest::newRow("QCCID") << "AT+QCCID" << "AT+QCCID\r\r\n+QCCID: 89882280666027595366\r\n\r\nOK\r\n"
                           << QStringList{"iccid=89882280666027595366"};
    QTest::newRow("CIMI") << "AT+CIMI" << "AT+CIMI\r\r\n295050901234567\r\n\r\nOK\r\n"
                          << QStringList{"imsi=295050901234567"};
    QTest::newRow("QSIMSTAT inserted") << "AT+QSIMSTAT?" << "AT+QSIMSTAT?\r\r\n+QSIMSTAT: 0,1\r\n\r\nOK\r\n"
                                       << QStringList{"inserted=true"};
    // Not inserted is also the empty value, so the row expects no field to change.
    QTest::newRow("QSIMSTAT not inserted") << "AT+QSIMSTAT?" << "+QSIMSTAT: 0,0" << QStringList{};
    // With no comma to split at, the whole reply is taken as the inserted flag.
    QTest::newRow("QSIMSTAT without comma") << "AT+QSIMSTAT?" << "1" << QStringList{"inserted=true"};
    QTest::newRow("QSIMSTAT modem error") << "AT+QSIMSTAT?" << "+CME ERROR: 13" << QStringList{};
    // Split at the commas, the reply gives 2, 1, "1A2B", "01C2D3E4" and 7. The second part, 1, is
    // the registration and the fifth, 7, the access technology.
    QTest::newRow("CGREG registered LTE")
        << "AT+CGREG?" << "AT+CGREG?\r\r\n+CGREG: 2,1,\"1A2B\",\"01C2D3E4\",7\r\n\r\nOK\r\n"
        << QStringList{"registration=REGISTERED", "technology=LTE"};
    // Two parts are enough for the registration. The fifth is absent, so the technology reads
    // UNKNOWN rather than empty.
    QTest::newRow("CGREG searching, two fields") << "AT+CGREG?" << "+CGREG: 0,2"
                                                 << QStringList{"registration=SEARCHING", "technology=UNKNOWN"};
    QTest::newRow("CGREG roaming UMTS") << "AT+CGREG?" << "+CGREG: 2,5,\"1A2B\",\"01C2D3E4\",6"
                                        << QStringList{"registration=ROAMING", "technology=UMTS"};
    QTest::newRow("CGREG denied GSM") << "AT+CGREG?" << "+CGREG: 2,3,\"1A2B\",\"01C2D3E4\",3"
                                      << QStringList{"registration=REGISTRATION DENIED", "technology=GSM"};
    // Codes without a text of their own give UNKNOWN in both fields.
    QTest::newRow("CGREG code 4, technology 1") << "AT+CGREG?" << "+CGREG: 2,4,\"1A2B\",\"01C2D3E4\",1"
                                                << QStringList{"registration=UNKNOWN", "technology=UNKNOWN"};
    // The empty parts must be counted: 2, 0, empty, empty, 0 puts the technology fifth. Dropping
    // them would leave three parts, and the result would be UNKNOWN instead of GSM.
    QTest::newRow("CGREG not registered, empty parts kept") << "AT+CGREG?" << "+CGREG: 2,0,,,0"
                                                            << QStringList{"registration=NOT REGISTERED", "technology=GSM"};
    // One part is too short for a registration, which stays as it was, here empty. The technology
    // is still set to UNKNOWN.
    QTest::newRow("CGREG one field") << "AT+CGREG?" << "+CGREG: 2" << QStringList{"technology=UNKNOWN"};
    // The scale runs from 0 to 31 and is shown as a percentage cut to a whole number: 20 * 100 /
    // 31 = 64.5 gives 64. Rounding would give 65 and fail.
    QTest::newRow("CSQ 20") << "AT+CSQ" << "AT+CSQ\r\r\n+CSQ: 20,99\r\n\r\nOK\r\n" << QStringList{"signal=64"};
    // 99 means unknown and has to be told apart before the range is limited, since other values
    // above 31, such as 50 below, give 100.
    QTest::newRow("CSQ 99 unknown") << "AT+CSQ" << "+CSQ: 99,99" << QStringList{};
    QTest::newRow("CSQ 31 strongest") << "AT+CSQ" << "+CSQ: 31,0" << QStringList{"signal=100"};
    QTest::newRow("CSQ out of range high") << "AT+CSQ" << "+CSQ: 50,0" << QStringList{"signal=100"};
    QTest::newRow("CSQ negative") << "AT+CSQ" << "+CSQ: -3,0" << QStringList{};
    // Multiplying this by 100 does not fit an int, so the value must be limited before the
    // percentage is worked out, or computed in a wider type.
    QTest::newRow("CSQ largest int") << "AT+CSQ" << "+CSQ: 2147483647,0" << QStringList{"signal=100"};
    QTest::newRow("CSQ modem error") << "AT+CSQ" << "+CME ERROR: 30" << QStringList{};
    // The operator is the first quoted part, without its quotes.
    QTest::newRow("QSPN") << "AT+QSPN" << "AT+QSPN\r\r\n+QSPN: \"Vodafone.de\",\"Vodafone.de\",\"\",0,\"26202\"\r\n\r\nOK\r\n"
                          << QStringList{"operator=Vodafone.de"};
    QTest::newRow("unknown command") << "AT+COPS?" << "+COPS: 0,0,\"Vodafone.de\",7" << QStringList{};
    QTest::newRow("command is case-sensitive") << "ati" << "Quectel" << QStringList{};
    // Once the line break is a blank, the text is "Quectel OKAPI OK". Taking out each " OK", also
    // the one that begins a word, leaves "QuectelAPI".
    QTest::newRow("every blank-OK removed") << "ATI" << "Quectel OKAPI\r\nOK" << QStringList{"model=QuectelAPI"};
}

// Compares the full list of fields, not just the expected ones, so a reply that also changes
// something else fails.
void tst_DiagnosticData::lteReply()
{
    QFETCH(QString, command);
    QFETCH(QString, reply);
    QFETCH(QStringList, expected);

    // Split at the first "=" only: the second section takes all that follows, so a value may
    // itself contain "=".
    QMap<QString, QString> wanted;
    for (const QString &pair : expected)
        wanted.insert(pair.section('=', 0, 0), pair.section('=', 1));

    DiagnosticData data;
    data.fromJson(lteDocument(command, reply));
    for (const QString &name : kAllFields)
        QCOMPARE(field(data, name), wanted.value(name, emptyValue(name)));
}

// Also shows that a member the record has no use for, "uptime", does no harm, and that an
// interface without "ip_vector" is kept with no addresses.
void tst_DiagnosticData::identityAndInterfaces()
{
    DiagnosticData data;
    data.fromJson(parse(R"({
        "serial_number": "GW-0042", "hw_part_number": "PN-7", "hw_revision": "C",
        "sw_version": "4.2.1", "uptime": 1234,
        "interfaces_vector": [
            {"if_name": "eth0", "link_state": "UP", "ip_vector": [
                {"type": "IPv4", "ip": "192.168.1.10", "netmask": "255.255.255.0"},
                {"type": "IPv6", "ip": "fe80::1", "netmask": "ffff:ffff:ffff:ffff::"}]},
            {"if_name": "wwan0", "link_state": "DOWN"}
        ]})"));

    QCOMPARE(data.serialNumber(), QString("GW-0042"));
    QCOMPARE(data.partNumber(), QString("PN-7"));
    QCOMPARE(data.hwRevision(), QString("C"));
    QCOMPARE(data.swVersion(), QString("4.2.1"));
    // The sizes are compared before the elements are read. A failed QCOMPARE leaves the function,
    // so at() is not reached with an index past the end.
    QCOMPARE(data.interfaces().size(), 2);
    const DiagnosticData::NetworkInterface &eth0 = data.interfaces().at(0);
    QCOMPARE(eth0.name, QString("eth0"));
    QCOMPARE(eth0.linkState, QString("UP"));
    QCOMPARE(eth0.addresses.size(), 2);
    QCOMPARE(eth0.addresses.at(0).ip, QString("192.168.1.10"));
    QCOMPARE(eth0.addresses.at(0).netmask, QString("255.255.255.0"));
    QCOMPARE(eth0.addresses.at(1).type, QString("IPv6"));
    QCOMPARE(data.interfaces().at(1).name, QString("wwan0"));
    QVERIFY(data.interfaces().at(1).addresses.isEmpty());
}

void tst_DiagnosticData::mistypedMembersReadAsEmpty_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("interfaceCount");

    QTest::newRow("empty object") << QByteArray("{}") << 0;
    // An object where an array belongs counts as no array at all, so its "if_name" makes no
    // interface.
    QTest::newRow("wrong types everywhere")
        << QByteArray(R"({"serial_number": 42, "hw_part_number": null, "hw_revision": [],
                          "sw_version": {}, "interfaces_vector": {"if_name": "eth0"},
                          "lte_module": {"ATI": "x"}})")
        << 0;
    // Inside a real array each element counts, whatever its type: 7, "eth0" and the object give
    // three interfaces with empty names. The elements of "lte_module" set nothing.
    QTest::newRow("elements of the wrong type")
        << QByteArray(R"({"interfaces_vector": [7, "eth0", {"if_name": 5, "ip_vector": [1, {"ip": 3}]}],
                          "lte_module": [1, "ATI", [], {}, {"ATI": 12}, {"AT+CSQ": {"r": 1}}]})")
        << 3;
}

void tst_DiagnosticData::mistypedMembersReadAsEmpty()
{
    QFETCH(QByteArray, json);
    QFETCH(int, interfaceCount);

    DiagnosticData data;
    data.fromJson(parse(json));
    QVERIFY(data.serialNumber().isEmpty());
    QVERIFY(data.partNumber().isEmpty());
    QVERIFY(data.hwRevision().isEmpty());
    QVERIFY(data.swVersion().isEmpty());
    QCOMPARE(data.interfaces().size(), interfaceCount);
    for (const DiagnosticData::NetworkInterface &networkInterface : data.interfaces()) {
        QVERIFY(networkInterface.name.isEmpty());
        for (const DiagnosticData::IpAddress &address : networkInterface.addresses)
            QVERIFY(address.ip.isEmpty() && address.type.isEmpty());
    }
    for (const QString &name : kAllFields)
        QCOMPARE(field(data, name), emptyValue(name));
}

// Only the first key of each "lte_module" object is taken as a command. "+" sorts before "I", so
// the signal is read and the "ATI" reply beside it is passed over, though it was written first.
void tst_DiagnosticData::commandIsFirstKeyInKeyOrder()
{
    // Keys are kept sorted: "AT+CSQ" comes before "ATI".
    DiagnosticData data;
    data.fromJson(parse(R"({"lte_module": [{"ATI": "Quectel", "AT+CSQ": "+CSQ: 31,0"}]})"));
    QCOMPARE(data.mobileNetwork().signalQuality, 100);
    QVERIFY(data.lteModel().isEmpty());
}

// Replies are applied in array order onto the same record. The second has one part: it leaves the
// registration of the first alone but overwrites LTE with UNKNOWN.
void tst_DiagnosticData::registrationKeptWhenReplyIsShort()
{
    DiagnosticData data;
    data.fromJson(parse(R"({"lte_module": [{"AT+CGREG?": "+CGREG: 2,1,\"1A\",\"2B\",7"},
                                            {"AT+CGREG?": "+CGREG: 2"}]})"));
    QCOMPARE(data.mobileNetwork().registration, QString("REGISTERED"));
    QCOMPARE(data.mobileNetwork().accessTechnology, QString("UNKNOWN"));
}

// fromJson() starts from an empty record. The second document has no "lte_module", so the SIM,
// signal and model of the first must go back to their empty values, not linger.
void tst_DiagnosticData::secondDocumentReplacesFirst()
{
    DiagnosticData data;
    data.fromJson(parse(R"({"serial_number": "A", "interfaces_vector": [{"if_name": "eth0"}, {"if_name": "eth1"}],
                            "lte_module": [{"AT+QSIMSTAT?": "+QSIMSTAT: 0,1"}, {"AT+CSQ": "+CSQ: 20,99"},
                                           {"ATI": "Quectel"}]})"));
    // Makes sure the first document did fill the record; otherwise the checks for empty fields
    // below would prove nothing.
    QCOMPARE(data.interfaces().size(), 2);
    QVERIFY(data.simCard().inserted);

    data.fromJson(parse(R"({"serial_number": "B", "interfaces_vector": [{"if_name": "lan"}]})"));
    QCOMPARE(data.serialNumber(), QString("B"));
    QCOMPARE(data.interfaces().size(), 1);
    QCOMPARE(data.interfaces().at(0).name, QString("lan"));
    for (const QString &name : kAllFields)
        QCOMPARE(field(data, name), emptyValue(name));
}

// "read" is the expected return value. "serial" counts only in rows where it is true.
void tst_DiagnosticData::parseDocument_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("serial");
    QTest::newRow("document") << QByteArray("{\"serial_number\": \"GW-1\"}") << true << "GW-1";
    QTest::newRow("not JSON") << QByteArray("GW-1") << false << "";
    // Valid JSON that is not an object is still read; it yields an object without members, so the
    // serial number is empty.
    QTest::newRow("no object") << QByteArray("[1, 2]") << true << "";
    // Anyone on the network may send it; Qt's parser would lose memory.
    QTest::newRow("key named twice") << QByteArray("{\"serial_number\": [1], \"serial_number\": \"GW-2\"}")
                                     << false << "";
    // The first key of the outer object is fine, so the search for repeated keys has to go down
    // into arrays and nested objects.
    QTest::newRow("key named twice deep inside")
        << QByteArray("{\"serial_number\": \"GW-3\", \"lte_module\": [{\"ATI\": \"a\", \"ATI\": \"b\"}]}")
        << false << "";
    // The JSON text holds "\}", which is no standard escape, but Qt takes it as "}". The key
    // search must step over it and stay in step with the string, or it would miss the repeated key
    // that follows.
    QTest::newRow("key named twice behind an escape Qt reads as its character")
        << QByteArray("{\"x\": \"\\}\", \"serial_number\": [1], \"serial_number\": \"GW-4\"}") << false << "";
    // The same escape without a repeated key must not get the document refused.
    QTest::newRow("such an escape alone") << QByteArray("{\"serial_number\": \"GW\\}5\"}") << true << "GW}5";
}

void tst_DiagnosticData::parseDocument()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, read);
    QFETCH(QString, serial);
    // Starts with a member of its own, so the last check can tell replacing the object from
    // merging into it.
    QJsonObject object{{"left", "alone"}};
    QCOMPARE(DiagnosticData::parseDocument(datagram, &object), read);
    if (!read)
        return;
    QCOMPARE(object.value("serial_number").toString(), serial);
    QVERIFY(!object.contains("left"));
}

// Codes with a gap between them, such as 16, and negative ones fall back to a text that contains
// the number.
void tst_DiagnosticData::errorTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("3") << 3 << "Operation not allowed";
    QTest::newRow("4") << 4 << "Operation not supported";
    QTest::newRow("10") << 10 << "SIM not inserted";
    QTest::newRow("11") << 11 << "SIM PIN required";
    QTest::newRow("12") << 12 << "SIM PUK required";
    QTest::newRow("13") << 13 << "SIM failure";
    QTest::newRow("14") << 14 << "SIM busy";
    QTest::newRow("15") << 15 << "SIM wrong";
    QTest::newRow("16 not in table") << 16 << "Unknown error: code 16";
    QTest::newRow("17") << 17 << "SIM PIN2 required";
    QTest::newRow("18") << 18 << "SIM PUK2 required";
    QTest::newRow("30") << 30 << "No network service";
    QTest::newRow("31") << 31 << "Network timeout";
    QTest::newRow("negative") << -1 << "Unknown error: code -1";
}

// Checks each code twice: looked up directly, and through a "+CME ERROR" reply that ends up in the
// PIN state. For -1 the sign must survive the parsing as well.
void tst_DiagnosticData::errorTable()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    DiagnosticData data;
    data.clear(); // the table survives clearing
    QCOMPARE(data.cmeErrorText(code), text);
    data.fromJson(lteDocument("AT+CPIN?", QString("+CME ERROR: %1").arg(code)));
    QCOMPARE(data.simCard().pinState, text);
}

// Runs with a QCoreApplication, so these tests need no display. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(tst_DiagnosticData)
#include "tst_DiagnosticData.moc"
