#pragma once

#include <QMessageBox>

// The message boxes that pages and editors show (questions, warnings,
// errors, information), behind one small seam: the product uses real boxes
// (StandardMessageBox), unit tests script the answers. Every box shows its
// text as plain text, since many carry text from the backend.
class IMessageBox
{
public:
    enum class Kind { Question, Information, Warning, Critical };

    virtual ~IMessageBox() = default;

    QMessageBox::StandardButton question(
        QWidget *p_pParent, const QString &p_sTitle, const QString &p_sText,
        QMessageBox::StandardButtons p_buttons = QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No),
        QMessageBox::StandardButton p_defaultButton = QMessageBox::NoButton)
    {
        return ask(Kind::Question, p_pParent, p_sTitle, p_sText, p_buttons, p_defaultButton);
    }
    QMessageBox::StandardButton information(QWidget *p_pParent, const QString &p_sTitle, const QString &p_sText,
                                            QMessageBox::StandardButtons p_buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton p_defaultButton = QMessageBox::NoButton)
    {
        return ask(Kind::Information, p_pParent, p_sTitle, p_sText, p_buttons, p_defaultButton);
    }
    QMessageBox::StandardButton warning(QWidget *p_pParent, const QString &p_sTitle, const QString &p_sText,
                                        QMessageBox::StandardButtons p_buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton p_defaultButton = QMessageBox::NoButton)
    {
        return ask(Kind::Warning, p_pParent, p_sTitle, p_sText, p_buttons, p_defaultButton);
    }
    QMessageBox::StandardButton critical(QWidget *p_pParent, const QString &p_sTitle, const QString &p_sText,
                                         QMessageBox::StandardButtons p_buttons = QMessageBox::Ok,
                                         QMessageBox::StandardButton p_defaultButton = QMessageBox::NoButton)
    {
        return ask(Kind::Critical, p_pParent, p_sTitle, p_sText, p_buttons, p_defaultButton);
    }

    // Shows one box and returns the button pressed (the escape button's, or
    // Cancel, when the box was closed otherwise).
    virtual QMessageBox::StandardButton ask(Kind p_kind, QWidget *p_pParent, const QString &p_sTitle,
                                            const QString &p_sText, QMessageBox::StandardButtons p_buttons,
                                            QMessageBox::StandardButton p_defaultButton) = 0;
};
