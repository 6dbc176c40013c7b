/*
 * Builds a message box for each question, runs it modally and returns the standard button that
 * ended it. ask() blocks its caller in exec(), while the box itself lives on the stack and is gone
 * on return.
 */
#include "StandardMessageBox.h"

IMessageBox *StandardMessageBox::instance()
{
    // Process-wide (client/core/ProcessWide.h): made on first use, never
    // destroyed.
    static StandardMessageBox *const s_pInstance = new StandardMessageBox;
    return s_pInstance;
}

QMessageBox::StandardButton StandardMessageBox::ask(Kind p_kind, QWidget *p_pParent, const QString &p_sTitle,
                                                    const QString &p_sText, QMessageBox::StandardButtons p_buttons,
                                                    QMessageBox::StandardButton p_defaultButton)
{
    // This start value also serves a kind that matches no case.
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (p_kind) {
    case Kind::Question:
        icon = QMessageBox::Question;
        break;
    case Kind::Information:
        icon = QMessageBox::Information;
        break;
    case Kind::Warning:
        icon = QMessageBox::Warning;
        break;
    case Kind::Critical:
        icon = QMessageBox::Critical;
        break;
    }
    QMessageBox box(icon, p_sTitle, p_sText, p_buttons, p_pParent);
    // Texts often carry names and messages from the backend: never markup.
    box.setTextFormat(Qt::PlainText);
    // With NoButton the choice of default is left to QMessageBox.
    if (p_defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(p_defaultButton);
    // A result of -1 stands for no button, so callers can receive Cancel even if p_buttons did not
    // offer it.
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}
