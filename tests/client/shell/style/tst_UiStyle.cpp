/*
 * Pins the shared status and button style constants to exact values, then tries them on real
 * labels. Each state fragment goes through Qt's style sheet parser while a temporary message
 * handler gathers complaints in a file-level list; the resulting colours are then read back from
 * the label's palette.
 */
#include "UiStyle.h"

#include <QLabel>
#include <QtTest>

namespace {

// File-level because a Qt message handler is a plain function pointer and cannot carry state;
// cleared before each capture so that one data row's messages do not fail the next.
QStringList g_warnings;

void collectWarnings(QtMsgType p_type, const QMessageLogContext &, const QString &p_sMessage)
{
    // The types are compared by name because QtInfoMsg has the highest enum value, so an ordering
    // test would not follow severity.
    if (p_type != QtDebugMsg && p_type != QtInfoMsg)
        g_warnings << p_sMessage;
}

} // namespace

class tst_UiStyle : public QObject
{
    Q_OBJECT
private slots:
    void textsAreExact();
    void stateStylesMakeValidSheets_data();
    void stateStylesMakeValidSheets();
    void statusLabelKeepsItsSize();
};

void tst_UiStyle::textsAreExact()
{
    // Blanks and trailing characters are part of the values.
    for (const QString &style : {STYLE_STATE_GREEN, STYLE_STATE_YELLOW, STYLE_STATE_RED, STYLE_STATE_GREY})
        QCOMPARE(style.size(), 42);
    QCOMPARE(BUTTON_STYLE_ENABLED.size(), 198);
    QVERIFY(BUTTON_STYLE_ENABLED.contains("QPushButton::hover {   background-color"));
    QCOMPARE(BUTTON_STYLE_DISABLED.size(), 136);
    QVERIFY(BUTTON_STYLE_DISABLED.endsWith("} "));
    QVERIFY(!BUTTON_STYLE_DISABLED.contains("hover"));
    // family() returns the requested name, not the matched font, so this holds even where the
    // family is not installed.
    QCOMPARE(STATUS_LABEL_FONT.family(), QString("Franklin Gothic Medium Cond"));
    QCOMPARE(STATUS_LABEL_FONT.pointSize(), 10);
    QCOMPARE(STATUS_LABEL_FONT.weight(), int(QFont::Normal));
    QVERIFY(!STATUS_LABEL_FONT.italic());
    QCOMPARE(STATUS_LABEL_SIZE, QSize(180, 40));
}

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
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    label.setStyleSheet(QStringLiteral("border-radius: 4px; margin: 10px;") + style);
    // Polishing normally waits until the label is shown; forcing it here makes the sheet take
    // effect while the handler is still installed.
    label.ensurePolished();
    // Restored before the checks: a failing QVERIFY2 returns at once and would leave the collector
    // installed for later tests.
    qInstallMessageHandler(previous);
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
    QCOMPARE(label.palette().color(QPalette::Window), background);
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(Qt::white));
}

void tst_UiStyle::statusLabelKeepsItsSize()
{
    QLabel label(QStringLiteral("CONNECTED"));
    label.setFixedSize(STATUS_LABEL_SIZE);
    label.setFont(STATUS_LABEL_FONT);
    label.setAlignment(Qt::AlignCenter);
    label.show();
    // The fixed size sets both minimum and maximum, so neither the font nor showing the label may
    // alter it.
    QCOMPARE(label.size(), QSize(180, 40));
    QCOMPARE(label.font().pointSize(), 10);
}

QTEST_MAIN(tst_UiStyle)
#include "tst_UiStyle.moc"
