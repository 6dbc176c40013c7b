/*
 * Shows a gateway's diagnostic record in line edits, an interface table and a signal bar.
 * updateContent() only copies m_diagnosticData into the widgets, so the record has to be filled
 * before it is called. clearContent() empties the record and the widgets together, which keeps the
 * two in step. Both refit the two SIM code fields after changing their text, because the fields'
 * minimum width follows it.
 */
#include "GatewayDiagnosticWidget.h"

#include "ui_GatewayDiagnosticWidget.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableWidgetItem>

namespace {

const QString kSimDetectedStyle = QStringLiteral("background-color: rgb(0, 200, 0);\ncolor: rgb(255, 255, 255);");
const QString kSimNotDetectedStyle = QStringLiteral("background-color: rgb(255, 0, 0);\ncolor: rgb(255, 255, 255);");

void setCell(QTableWidget *p_pTable, int p_iRow, int p_iColumn, const QString &p_sText)
{
    // The table takes ownership of the new item and deletes one that was already in the cell.
    p_pTable->setItem(p_iRow, p_iColumn, new QTableWidgetItem(p_sText));
}

// Makes a line edit at least as wide as it must be to show its whole text,
// measured as QLineEdit measures itself: the text, the two-pixel margin on
// either side, the cursor, text and contents margins, and the style's frame.
void fitToText(QLineEdit *p_pEdit)
{
    constexpr int kSideMargin = 2;
    QStyleOptionFrame option;
    option.initFrom(p_pEdit);
    // The style adds the frame to the contents from this width, so an edit drawn without a frame
    // must pass 0.
    option.lineWidth = p_pEdit->hasFrame()
        ? p_pEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, p_pEdit)
        : 0;
    const QMargins text = p_pEdit->textMargins();
    const QMargins contents = p_pEdit->contentsMargins();
    // A text 120 pixels wide with no extra margins needs 120 + 4 + 1 = 125 here, before the style
    // adds its frame.
    const int inner = p_pEdit->fontMetrics().horizontalAdvance(p_pEdit->text()) + 2 * kSideMargin + 1
        + text.left() + text.right() + contents.left() + contents.right();
    const QSize size = p_pEdit->style()->sizeFromContents(QStyle::CT_LineEdit, &option,
                                                          QSize(inner, p_pEdit->height()), p_pEdit);
    // The minimum is set anew on each call, so it shrinks again when a shorter text follows a long
    // one.
    p_pEdit->setMinimumWidth(size.width());
}

} // namespace

GatewayDiagnosticWidget::GatewayDiagnosticWidget(QWidget *p_pParent)
    : QWidget(p_pParent)
    , m_pUi(std::make_unique<Ui::GatewayDiagnosticWidget>())
{
    // This creates the child widgets; the pointers in m_pUi can be used only after it.
    m_pUi->setupUi(this);

    // Section headers: white text on the blue header background.
    for (QLabel *header : {m_pUi->label_15, m_pUi->label_16, m_pUi->label_17, m_pUi->label_18, m_pUi->label_19}) {
        // palette() gives read access only, so a copy is changed and set back.
        QPalette palette = header->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        header->setPalette(palette);
    }

    QTableWidget *table = m_pUi->tableWidget_Interfaces;
    // QTableWidget ignores labels beyond its column count, so the form has to define four columns.
    // Their order matches the column numbers that updateContent() passes to setCell().
    table->setHorizontalHeaderLabels({QStringLiteral("INTERFACE"), QStringLiteral("LINK STATE"),
                                      QStringLiteral("IP ADDRESS"), QStringLiteral("NETMASK")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

// Defined here because unique_ptr needs the complete Ui type to delete it, which the generated
// header provides.
GatewayDiagnosticWidget::~GatewayDiagnosticWidget() = default;

void GatewayDiagnosticWidget::showSimDetected(bool p_bDetected)
{
    m_pUi->lineEdit_SimDetected->setText(p_bDetected ? QStringLiteral("DETECTED") : QStringLiteral("NOT DETECTED"));
    m_pUi->lineEdit_SimDetected->setStyleSheet(p_bDetected ? kSimDetectedStyle : kSimNotDetectedStyle);
}

void GatewayDiagnosticWidget::clearContent()
{
    m_diagnosticData.clear();
    // The search covers nested children too and so includes the SIM detection field.
    // showSimDetected() therefore has to run after this loop, or its text would be wiped.
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        edit->clear();
    m_pUi->tableWidget_Interfaces->setRowCount(0);
    showSimDetected(false);
    fitToText(m_pUi->lineEdit_SimCcid);
    fitToText(m_pUi->lineEdit_SimCimi);
    m_pUi->progressBar_signalStrength->setValue(0);
}

void GatewayDiagnosticWidget::updateContent()
{
    const DiagnosticData &data = m_diagnosticData;
    m_pUi->lineEdit_PartNumber->setText(data.partNumber());
    m_pUi->lineEdit_HwRevision->setText(data.hwRevision());
    m_pUi->lineEdit_SerialNumber->setText(data.serialNumber());
    m_pUi->lineEdit_SwVersion->setText(data.swVersion());

    // One row per interface; each further IPv4 address takes a row of its own
    // below it. An interface without IPv4 addresses counts as down.
    QTableWidget *table = m_pUi->tableWidget_Interfaces;
    // Dropping all rows also deletes their items; without this, each update would append the
    // interfaces again.
    table->setRowCount(0);
    for (const DiagnosticData::NetworkInterface &networkInterface : data.interfaces()) {
        const int interfaceRow = table->rowCount();
        table->insertRow(interfaceRow);
        setCell(table, interfaceRow, 0, networkInterface.name);
        // The first IPv4 address shares the interface's row. With an interface in row 2 that has
        // one IPv6 and two IPv4 addresses, the IPv6 one is skipped, the others fill rows 2 and 3,
        // and the next interface starts at row 4.
        int addressRow = interfaceRow;
        bool hasIpv4 = false;
        for (const DiagnosticData::IpAddress &address : networkInterface.addresses) {
            if (address.type != QLatin1String("IPv4"))
                continue;
            if (hasIpv4) {
                ++addressRow;
                table->insertRow(addressRow);
            }
            setCell(table, addressRow, 2, address.ip);
            setCell(table, addressRow, 3, address.netmask);
            hasIpv4 = true;
        }
        // Written after the loop, since only then is it known whether an IPv4 address was found.
        // It goes to interfaceRow because addressRow may have moved down.
        setCell(table, interfaceRow, 1, hasIpv4 ? networkInterface.linkState : QStringLiteral("DOWN"));
    }

    m_pUi->lineEdit_LteModel->setText(data.lteModel());
    m_pUi->lineEdit_LteImei->setText(data.lteImei());

    const DiagnosticData::SimCard &sim = data.simCard();
    showSimDetected(sim.inserted);
    m_pUi->lineEdit_SimStatus->setText(sim.pinState);
    m_pUi->lineEdit_SimCcid->setText(sim.iccid);
    m_pUi->lineEdit_SimCimi->setText(sim.imsi);
    // The SIM's codes are read whole: their columns take the room they need.
    fitToText(m_pUi->lineEdit_SimCcid);
    fitToText(m_pUi->lineEdit_SimCimi);

    const DiagnosticData::MobileNetwork &network = data.mobileNetwork();
    m_pUi->lineEdit_SimNetworkStatus->setText(network.registration);
    m_pUi->lineEdit_SimNetworkMode->setText(network.accessTechnology);
    m_pUi->lineEdit_SimOperator->setText(network.networkOperator);
    // An empty bar can mean no signal, an unknown one or no reply from the modem, as the record
    // holds 0 for all three.
    m_pUi->progressBar_signalStrength->setValue(network.signalQuality);
}
