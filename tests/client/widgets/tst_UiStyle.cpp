/*
 * Applies each shared style fragment to a real widget and reads the resulting colours back from
 * its palette. State fragments go on a label behind other declarations, button fragments go on a
 * push button alone. In both tests the log capture has to exist before the sheet is set, and the
 * widget has to be polished before its palette is read.
 */
#include "UiStyle.h"

#include "LogCapture.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

// The shared style fragments as the widgets that use them show them: valid
// sheets (Qt warns about nothing) that give the expected colours.
class tst_UiStyle : public QObject
{
    Q_OBJECT
private slots:
    void stateStylesMakeValidSheets_data();
    void stateStylesMakeValidSheets();
    void buttonStylesColourAButton_data();
    void buttonStylesColourAButton();
};

void tst_UiStyle::stateStylesMakeValidSheets_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QColor>("background");
    QTest::newRow("green") << STYLE_STATE_GREEN << QColor(146, 189, 108);
    QTest::newRow("yellow") << STYLE_STATE_YELLOW << QColor(255, 197, 71);
    QTest::newRow("red") << STYLE_STATE_RED << QColor(224, 127, 127);
    QTest::newRow("grey") << STYLE_STATE_GREY << QColor(122, 122, 122);
}

void tst_UiStyle::stateStylesMakeValidSheets()
{
    QFETCH(QString, style);
    QFETCH(QColor, background);

    // Appended directly after the fragment's last semicolon, as status labels do.
    QLabel label;
    LogCapture log;
    label.setStyleSheet(QStringLiteral("border-radius: 4px; margin: 10px;") + style);
    label.ensurePolished();
    QVERIFY2(log.warnings().isEmpty(), qPrintable(log.warnings().join('\n')));
    // The style sheet's background lands in the widget's own background role, which is Window for
    // a label; the button test reads Button for the same reason.
    QCOMPARE(label.palette().color(QPalette::Window), background);
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(Qt::white));
}

void tst_UiStyle::buttonStylesColourAButton_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    // Both rows style a button that stays enabled, so the second one checks the fragment's colours
    // and not Qt's own disabled state.
    QTest::newRow("enabled") << BUTTON_STYLE_ENABLED << QColor(120, 120, 120) << QColor(250, 250, 250);
    QTest::newRow("disabled") << BUTTON_STYLE_DISABLED << QColor(100, 100, 100) << QColor(175, 175, 175);
}

void tst_UiStyle::buttonStylesColourAButton()
{
    QFETCH(QString, style);
    QFETCH(QColor, background);
    QFETCH(QColor, text);

    QPushButton button(QStringLiteral("CONNECT"));
    LogCapture log;
    button.setStyleSheet(style);
    button.ensurePolished();
    // Checked before the colours, so a sheet that Qt cannot parse is reported with Qt's own
    // message and not just as a wrong colour.
    QVERIFY2(log.warnings().isEmpty(), qPrintable(log.warnings().join('\n')));
    QCOMPARE(button.palette().color(QPalette::Button), background);
    QCOMPARE(button.palette().color(QPalette::ButtonText), text);
}

QTEST_MAIN(tst_UiStyle)
#include "tst_UiStyle.moc"
