/*
 * Drives a GatewayDiagnosticWidget the way its user would: a JSON document goes into the record
 * the widget holds, updateContent() carries the record over to the form, and the tests read the
 * child widgets back, found by object name. The two steps are separate, and the tests rely on that
 * order. A fresh widget is made for each test and each data row, so nothing shown by one reaches
 * the next. Most checks look at what remains when a fuller document is followed by a poorer one or
 * by clearContent().
 */
#include "GatewayDiagnosticWidget.h"
#include "TestDocument.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QtTest>

// Declared before the test documents: moc does not read raw string literals.
class tst_GatewayDiagnosticWidget : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for a test with data
    // around each row. They are not tests themselves.
    void init();
    void cleanup();
    void emptyForm();
    void interfaceRows_data();
    void interfaceRows();
    void fieldsShowRecord();
    void nothingShownBeforeUpdate();
    void secondDocumentLeavesNoRowsOfFirst();
    void clearContentEmptiesForm();
    void notADocumentShowsEmptyForm();

private:
    // The name must belong to an existing line edit: findChild() returns null for an unknown one,
    // and the text is read without a check. emptyForm() checks the names in kLineEdits.
    QString text(const QString &p_sName) const { return lineEdit(p_sName)->text(); }
    QLineEdit *lineEdit(const QString &p_sName) const { return m_pWidget->findChild<QLineEdit *>(p_sName); }
    QTableWidget *table() const { return m_pWidget->findChild<QTableWidget *>("tableWidget_Interfaces"); }
    QProgressBar *signalBar() const { return m_pWidget->findChild<QProgressBar *>("progressBar_signalStrength"); }
    QList<QStringList> tableRows() const;
    void show(const QByteArray &p_json);

    // Has no parent, so the test owns it and cleanup() must delete it.
    GatewayDiagnosticWidget *m_pWidget = nullptr;
};

namespace {

// Compared with the style sheet as plain text, so the line break and blanks have to match exactly,
// not just the colours.
const QString kGreen = "background-color: rgb(0, 200, 0);\ncolor: rgb(255, 255, 255);";
const QString kRed = "background-color: rgb(255, 0, 0);\ncolor: rgb(255, 255, 255);";

// The read-only fields by object name. All of them are empty in a cleared form except
// lineEdit_SimDetected, which then reads "NOT DETECTED"; loops over this list have to leave it
// out.
const QStringList kLineEdits = {
    "lineEdit_SerialNumber", "lineEdit_PartNumber", "lineEdit_SwVersion", "lineEdit_HwRevision",
    "lineEdit_LteModel", "lineEdit_LteImei", "lineEdit_SimDetected", "lineEdit_SimStatus",
    "lineEdit_SimCcid", "lineEdit_SimCimi", "lineEdit_SimNetworkStatus", "lineEdit_SimNetworkMode",
    "lineEdit_SimOperator"};

// Sets each field of the form to something other than its empty state, so that leftovers show up
// in later checks. In the raw literal, \r, \n and \" reach the JSON parser as written and are
// decoded there. Each command has an object of its own because the record reads just the first key
// of an object.
const QByteArray kFullDocument = R"({
    "serial_number": "GW-0042", "hw_part_number": "PN-7", "hw_revision": "C", "sw_version": "4.2.1",
    "interfaces_vector": [{"if_name": "eth0", "link_state": "UP",
                           "ip_vector": [{"type": "IPv4", "ip": "192.168.1.10", "netmask": "255.255.255.0"}]}],
    "lte_module": [
        {"ATI": "ATI\r\r\nQuectel\r\nEC25\r\n\r\nOK\r\n"},
        {"AT+GSN": "AT+GSN\r\r\n867962041234567\r\n\r\nOK\r\n"},
        {"AT+QSIMSTAT?": "AT+QSIMSTAT?\r\r\n+QSIMSTAT: 0,1\r\n\r\nOK\r\n"},
        {"AT+CPIN?": "AT+CPIN?\r\r\n+CPIN: READY\r\n\r\nOK\r\n"},
        {"AT+QCCID": "AT+QCCID\r\r\n+QCCID: 89882280666027595366\r\n\r\nOK\r\n"},
        {"AT+CIMI": "AT+CIMI\r\r\n295050901234567\r\n\r\nOK\r\n"},
        {"AT+CGREG?": "AT+CGREG?\r\r\n+CGREG: 2,1,\"1A2B\",\"01C2D3E4\",7\r\n\r\nOK\r\n"},
        {"AT+CSQ": "AT+CSQ\r\r\n+CSQ: 20,99\r\n\r\nOK\r\n"},
        {"AT+QSPN": "AT+QSPN\r\r\n+QSPN: \"Vodafone.de\",\"Vodafone.de\",\"\",0,\"26202\"\r\n\r\nOK\r\n"}
    ]})";

} // namespace

void tst_GatewayDiagnosticWidget::init()
{
    m_pWidget = new GatewayDiagnosticWidget;
}

void tst_GatewayDiagnosticWidget::cleanup()
{
    delete m_pWidget;
    // Keeps the pointer from dangling between two tests.
    m_pWidget = nullptr;
}

// Reads the table row by row as text, so that a single comparison covers the number of rows, their
// order and each cell.
QList<QStringList> tst_GatewayDiagnosticWidget::tableRows() const
{
    QList<QStringList> rows;
    for (int row = 0; row < table()->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table()->columnCount(); ++column) {
            // A cell that was never given an item yields null and is read as empty text, the same
            // as an item without text.
            const QTableWidgetItem *item = table()->item(row, column);
            cells << (item ? item->text() : QString());
        }
        rows << cells;
    }
    return rows;
}

// Loads the record and updates the form in one go. It does not make the widget visible. The text
// must be valid JSON, since parse() ends the run otherwise.
void tst_GatewayDiagnosticWidget::show(const QByteArray &p_json)
{
    m_pWidget->diagnosticData().fromJson(parse(p_json));
    m_pWidget->updateContent();
}

// What the form shows before any document: its captions and section
// headers, read-only fields, the SIM shown as not detected in red, an empty
// interface table with its column titles and an empty signal bar.
void tst_GatewayDiagnosticWidget::emptyForm()
{
    QStringList captions;
    for (const QLabel *label : m_pWidget->findChildren<QLabel *>())
        captions << label->text();
    for (const char *caption : {"DEVICE\nIDENTIFICATION", "NETWORK\nINTERFACES", "4G MODULE", "SIM CARD",
                                "MOBILE\nNETWORK", "SERIAL NUMBER", "PART NUMBER", "SW VERSION", "HW REVISON",
                                "MODEL:", "IMEI:", "DETECTED", "ICCID CODE", "CIMI CODE", "MODE", "OPERATOR",
                                "SIGNAL STRENGTH:"})
        QVERIFY2(captions.contains(caption), caption);
    // The caption occurs in two sections. contains() would be satisfied with one, so the count is
    // compared.
    QCOMPARE(captions.count("STATUS"), 2);

    for (const QString &name : kLineEdits) {
        // Checked first, because the next line goes through the pointer. The name is the failure
        // message, as the loop alone would not tell which field it was.
        QVERIFY2(lineEdit(name), qPrintable(name));
        QVERIFY2(lineEdit(name)->isReadOnly(), qPrintable(name));
    }
    QCOMPARE(text("lineEdit_SimDetected"), QString("NOT DETECTED"));
    QCOMPARE(lineEdit("lineEdit_SimDetected")->styleSheet(), kRed);

    QTableWidget *interfaces = table();
    QVERIFY(interfaces);
    QCOMPARE(interfaces->rowCount(), 0);
    QStringList titles;
    for (int column = 0; column < interfaces->columnCount(); ++column)
        titles << interfaces->horizontalHeaderItem(column)->text();
    // The extra parentheses are needed: QCOMPARE is a macro and would take the commas inside the
    // braces as separators of its arguments.
    QCOMPARE(titles, (QStringList{"INTERFACE", "LINK STATE", "IP ADDRESS", "NETMASK"}));
    QCOMPARE(interfaces->editTriggers(), QAbstractItemView::NoEditTriggers);

    QVERIFY(signalBar());
    QCOMPARE(signalBar()->value(), 0);
    QVERIFY(signalBar()->isTextVisible());
}

// Each row gives the "interfaces_vector" array and the table expected from it. Each IPv4 address
// takes a row, and an interface without any still takes one.
void tst_GatewayDiagnosticWidget::interfaceRows_data()
{
    QTest::addColumn<QByteArray>("interfaces");
    QTest::addColumn<QList<QStringList>>("rows");

    // The IPv6 address between the two is skipped without leaving a gap. The second IPv4 row has
    // blank name and state cells, as it continues the interface above.
    QTest::newRow("two IPv4 and one IPv6 take two rows")
        << QByteArray(R"([{"if_name": "eth0", "link_state": "UP", "ip_vector": [
                {"type": "IPv4", "ip": "192.168.1.10", "netmask": "255.255.255.0"},
                {"type": "IPv6", "ip": "fe80::1", "netmask": "ffff::"},
                {"type": "IPv4", "ip": "10.0.0.1", "netmask": "255.0.0.0"}]}])")
        << QList<QStringList>{{"eth0", "UP", "192.168.1.10", "255.255.255.0"}, {"", "", "10.0.0.1", "255.0.0.0"}};
    // The document says UP, but without an IPv4 address the form shows DOWN.
    QTest::newRow("no addresses is DOWN")
        << QByteArray(R"([{"if_name": "wan", "link_state": "UP", "ip_vector": []}])")
        << QList<QStringList>{{"wan", "DOWN", "", ""}};
    // An IPv6 address does not count as an address here, so this looks like the case above.
    QTest::newRow("only IPv6 is DOWN")
        << QByteArray(R"([{"if_name": "br0", "link_state": "UP",
                           "ip_vector": [{"type": "IPv6", "ip": "fe80::2", "netmask": "ffff::"}]}])")
        << QList<QStringList>{{"br0", "DOWN", "", ""}};
    // The comparison is case-sensitive: "ipv4" is not taken as IPv4, and the address is not shown.
    QTest::newRow("type must be exactly IPv4")
        << QByteArray(R"([{"if_name": "br1", "link_state": "UP",
                           "ip_vector": [{"type": "ipv4", "ip": "10.1.1.1", "netmask": "255.0.0.0"}]}])")
        << QList<QStringList>{{"br1", "DOWN", "", ""}};
    // eth0 fills rows 0 and 1, so eth1, the second interface, begins at row 2. The row cannot be
    // taken from the index of the interface. A link state other than UP is shown as it came.
    QTest::newRow("extra rows stay below their interface")
        << QByteArray(R"([{"if_name": "eth0", "link_state": "UP", "ip_vector": [
                              {"type": "IPv4", "ip": "10.0.0.1", "netmask": "255.0.0.0"},
                              {"type": "IPv4", "ip": "10.0.0.2", "netmask": "255.0.0.0"}]},
                          {"if_name": "eth1", "link_state": "NO-CARRIER", "ip_vector": [
                              {"type": "IPv4", "ip": "172.16.0.1", "netmask": "255.255.0.0"}]}])")
        << QList<QStringList>{{"eth0", "UP", "10.0.0.1", "255.0.0.0"},
                              {"", "", "10.0.0.2", "255.0.0.0"},
                              {"eth1", "NO-CARRIER", "172.16.0.1", "255.255.0.0"}};
}

void tst_GatewayDiagnosticWidget::interfaceRows()
{
    QFETCH(QByteArray, interfaces);
    QFETCH(QList<QStringList>, rows);
    // The array becomes the only member of a document, so the rest of the form stays empty.
    show("{\"interfaces_vector\": " + interfaces + "}");
    QCOMPARE(tableRows(), rows);
}

void tst_GatewayDiagnosticWidget::fieldsShowRecord()
{
    show(kFullDocument);
    const QList<QPair<QString, QString>> expected = {
        {"lineEdit_SerialNumber", "GW-0042"}, {"lineEdit_PartNumber", "PN-7"}, {"lineEdit_HwRevision", "C"},
        {"lineEdit_SwVersion", "4.2.1"}, {"lineEdit_LteModel", "Quectel EC25"},
        {"lineEdit_LteImei", "867962041234567"}, {"lineEdit_SimDetected", "DETECTED"},
        {"lineEdit_SimStatus", "READY"}, {"lineEdit_SimCcid", "89882280666027595366"},
        {"lineEdit_SimCimi", "295050901234567"}, {"lineEdit_SimNetworkStatus", "REGISTERED"},
        {"lineEdit_SimNetworkMode", "LTE"}, {"lineEdit_SimOperator", "Vodafone.de"}};
    // Goes over the thirteen line edits with the values the record draws from the raw replies, for
    // example "Quectel EC25" from two lines of the "ATI" reply.
    for (const auto &pair : expected)
        QCOMPARE(text(pair.first), pair.second);
    QCOMPARE(lineEdit("lineEdit_SimDetected")->styleSheet(), kGreen);
    // From the reply "20,99": 20 of 31 is 64 percent, cut to a whole number.
    QCOMPARE(signalBar()->value(), 64);
    QCOMPARE(tableRows(), (QList<QStringList>{{"eth0", "UP", "192.168.1.10", "255.255.255.0"}}));

    // A modem error shows its text where the command's field goes.
    show(R"({"lte_module": [{"AT+CPIN?": "+CME ERROR: 10"}]})");
    QCOMPARE(text("lineEdit_SimStatus"), QString("SIM not inserted"));
    // The new document has no "AT+QSIMSTAT?" reply, so the flag of the first one must be gone and
    // the colour must change back with it.
    QCOMPARE(text("lineEdit_SimDetected"), QString("NOT DETECTED"));
    QCOMPARE(lineEdit("lineEdit_SimDetected")->styleSheet(), kRed);
    QCOMPARE(signalBar()->value(), 0);
}

// Filling the record alone must not touch the form; the values appear with updateContent().
void tst_GatewayDiagnosticWidget::nothingShownBeforeUpdate()
{
    m_pWidget->diagnosticData().fromJson(parse(kFullDocument));
    QVERIFY(text("lineEdit_SerialNumber").isEmpty());
    QCOMPARE(table()->rowCount(), 0);
    m_pWidget->updateContent();
    QCOMPARE(text("lineEdit_SerialNumber"), QString("GW-0042"));
}

void tst_GatewayDiagnosticWidget::secondDocumentLeavesNoRowsOfFirst()
{
    show(R"({"serial_number": "A", "interfaces_vector": [
        {"if_name": "eth0", "link_state": "UP", "ip_vector": [{"type": "IPv4", "ip": "10.0.0.1", "netmask": "255.0.0.0"},
                                                              {"type": "IPv4", "ip": "10.0.0.2", "netmask": "255.0.0.0"}]},
        {"if_name": "eth1", "link_state": "UP"}]})");
    // Two rows for the addresses of eth0 and one for eth1, which has none. The next document needs
    // one row, so the table has to shrink and not just be written over.
    QCOMPARE(table()->rowCount(), 3);
    show(R"({"serial_number": "B", "interfaces_vector": [{"if_name": "lan", "link_state": "UP"}]})");
    QCOMPARE(text("lineEdit_SerialNumber"), QString("B"));
    QCOMPARE(tableRows(), (QList<QStringList>{{"lan", "DOWN", "", ""}}));
}

// clearContent() empties the form and the record behind it. The full document is loaded first, so
// that there is something to clear.
void tst_GatewayDiagnosticWidget::clearContentEmptiesForm()
{
    show(kFullDocument);
    m_pWidget->clearContent();
    for (const QString &name : kLineEdits) {
        if (name != "lineEdit_SimDetected")
            QVERIFY2(text(name).isEmpty(), qPrintable(name));
    }
    QCOMPARE(text("lineEdit_SimDetected"), QString("NOT DETECTED"));
    QCOMPARE(lineEdit("lineEdit_SimDetected")->styleSheet(), kRed);
    QCOMPARE(table()->rowCount(), 0);
    QCOMPARE(signalBar()->value(), 0);
    // If just the form were cleared, the next updateContent() would bring the old values back.
    QVERIFY(m_pWidget->diagnosticData().serialNumber().isEmpty());
    QVERIFY(m_pWidget->diagnosticData().interfaces().isEmpty());
    // The record stays empty for the next update too.
    m_pWidget->updateContent();
    QVERIFY(text("lineEdit_SerialNumber").isEmpty());
}

// A JSON object with no member the form can use: one key is unknown and "serial_number" is not a
// string. It replaces the full document all the same and leaves the form as empty as at the start.
void tst_GatewayDiagnosticWidget::notADocumentShowsEmptyForm()
{
    show(kFullDocument);
    show(R"({"gateways": [1, 2, 3], "serial_number": false})");
    for (const QString &name : kLineEdits) {
        if (name != "lineEdit_SimDetected")
            QVERIFY2(text(name).isEmpty(), qPrintable(name));
    }
    QCOMPARE(text("lineEdit_SimDetected"), QString("NOT DETECTED"));
    QCOMPARE(table()->rowCount(), 0);
    QCOMPARE(signalBar()->value(), 0);
}

// Creates a QApplication, which must exist before the first widget is built in init().
QTEST_MAIN(tst_GatewayDiagnosticWidget)
#include "tst_GatewayDiagnosticWidget.moc"
