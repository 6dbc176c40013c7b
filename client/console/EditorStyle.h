#pragma once

#include <QString>
#include <QStringList>

// Style sheets of the console's editors. The subnet, user and gateway
// editors share one sheet (the user editor without the push-button rules,
// which it sets on its buttons); the device editor has its own.
namespace EditorStyle {

// The blue title bar of every editor.
inline QString titleBar()
{
    return QStringLiteral("background-color: rgb(0,155,219);\ncolor: rgb(255, 255, 255);\npadding: 4px;");
}

inline QString checkBoxRules()
{
    return QStringLiteral(
        "QCheckBox { spacing: 5px; }\n"
        "QCheckBox::indicator { width: 24px; height: 24px; }\n"
        "QCheckBox::indicator:unchecked { image: url(:/images/checkbox_unchecked.png); }\n"
        "QCheckBox::indicator:checked { image: url(:/images/checkbox_checked.png); }\n");
}

inline QString comboBoxRules(const QString &p_sSelector = QStringLiteral("QComboBox"))
{
    return p_sSelector
        + QStringLiteral(" { border: 2px solid rgb(150,150,150); border-radius: 4px; padding: 5px; "
                         "min-width: 6em; }\n")
        + QStringLiteral("QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; "
                         "width: 40px; border-left-width: 1px; border-left-color: darkgray; "
                         "border-left-style: solid; border-top-right-radius: 3px; "
                         "border-bottom-right-radius: 3px; }\n")
        + QStringLiteral("QComboBox::down-arrow { image: url(:/images/DropDownIcon.png); }\n");
}

inline QString lineEditRules(const QString &p_sSelector = QStringLiteral("QLineEdit"))
{
    return p_sSelector
        + QStringLiteral(" { border: 2px solid rgb(150,150,150); border-radius: 4px; padding: 5px; "
                         "background: white; }\n");
}

inline QString labelRules()
{
    return QStringLiteral(
        "QLabel { font: 12pt \"Franklin Gothic Medium Cond\"; color: rgb(80, 80, 80); }\n");
}

// The blue buttons (APPLY, CANCEL, RESET PASSWORD).
inline QString pushButtonRules()
{
    return QStringLiteral(
        "QPushButton { border: 2px solid rgb(35, 136, 203); border-radius: 4px; "
        "background-color: rgb(0,155,219); min-width: 80px; padding: 3px; "
        "font: 12pt \"Franklin Gothic Medium Cond\"; color: rgb(255, 255, 255); }\n"
        "QPushButton:pressed { background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
        "stop: 0 #dadbde, stop: 1 #f6f7fa); }\n"
        "QPushButton:flat { border: none; }\n"
        "QPushButton:default { border-color: navy; }\n");
}

inline QString readOnlyRules()
{
    return QStringLiteral("QLineEdit[readOnly=\"true\"] { background-color: #f0f0f0; }\n"
                          "QComboBox:disabled { background-color: #f0f0f0; }\n");
}

// Subnet and gateway editors (the gateway editor adds readOnlyRules()).
inline QString editorSheet()
{
    return QStringLiteral("QWidget { font: 11pt \"Franklin Gothic Medium Cond\"; "
                          "color: rgb(80, 80, 80); }\n")
        + checkBoxRules() + comboBoxRules() + labelRules() + lineEditRules() + pushButtonRules();
}

// User editor: the push-button rules go on its buttons instead.
inline QString userEditorSheet()
{
    return QStringLiteral("QWidget { font: 11pt \"Franklin Gothic Medium Cond\"; "
                          "color: rgb(80, 80, 80); }\n")
        + checkBoxRules() + comboBoxRules() + labelRules() + lineEditRules() + readOnlyRules();
}

// Device editor: Calibri, the table header, and the action-table cells
// (qssClass "actTableElem") coloured by their enabled state.
inline QString deviceEditorSheet()
{
    return QStringLiteral(
               "QHeaderView::section { color: white; font: bold 13px \"Calibri\"; border: none; "
               "background-color: rgb(0, 155, 219); padding: 5px; }\n"
               "QHeaderView::section:first { border-top-left-radius: 6px; }\n"
               "QHeaderView::section:last { border-top-right-radius: 6px; }\n"
               "QHeaderView { border-width: 0px; }\n"
               "QWidget { font: 10pt \"Calibri\"; color: rgb(80, 80, 80); }\n")
        + checkBoxRules() + comboBoxRules(QStringLiteral("QComboBox:enabled"))
        + QStringLiteral("QComboBox::down-arrow:disabled { image: none; }\n"
                         "QComboBox::drop-down:disabled { border-left-style: none; }\n")
        + labelRules()
        + lineEditRules(QStringLiteral("QLineEdit:enabled"))
        + QStringLiteral(
            // With the state in the selector, so that they outrank the
            // line-edit and combo-box rules above.
            "*[qssClass=\"actTableElem\"]:enabled { border: none; padding: 5px; background-color: #e3f3ff; }\n"
            "*[qssClass=\"actTableElem\"]:disabled { border: none; padding: 5px; background-color: #ffffff; }\n");
}

// The same rules for the direct children of p_sScope only (one rule per
// line, as the sheets above are written), so that a panel placed inside the
// form keeps the look of its own.
inline QString childrenOnly(const QString &p_sSheet, const QString &p_sScope)
{
    QStringList l_rules;
    const QStringList l_lines = p_sSheet.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &l_sLine : l_lines) {
        const int l_iBrace = l_sLine.indexOf(QLatin1Char('{'));
        QStringList l_selectors = l_sLine.left(l_iBrace).split(QLatin1Char(','));
        for (QString &l_sSelector : l_selectors)
            l_sSelector = p_sScope + QStringLiteral(" > ") + l_sSelector.trimmed();
        l_rules.append(l_selectors.join(QStringLiteral(", ")) + QLatin1Char(' ') + l_sLine.mid(l_iBrace));
    }
    return l_rules.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Rules tables (user editor) share the header look.
inline QString rulesTableSheet()
{
    return QStringLiteral(
        "QTableWidget { color: #505050; }\n"
        "QHeaderView::section { color: white; font: bold 13px \"Franklin Gothic Medium Cond\"; "
        "border: none; background-color: rgb(0, 155, 219); padding: 5px; }\n"
        "QHeaderView::section:first { border-top-left-radius: 6px; }\n"
        "QHeaderView::section:last { border-top-right-radius: 6px; }\n"
        "QHeaderView { border-width: 0px; }\n");
}

} // namespace EditorStyle
