#pragma once

// Header-only: for tests that link the widget library, whose seam it doubles.
#include "IMessageBox.h"

#include <QQueue>
#include <QString>
#include <QVector>

// A message-box seam that shows nothing: it records every box asked for and
// answers from a script (the queued answers, then p_fallback).
class ScriptedMessageBox final : public IMessageBox
{
public:
    struct Call
    {
        Kind kind;
        QString sTitle;
        QString sText;
        QMessageBox::StandardButtons buttons;
    };

    explicit ScriptedMessageBox(QMessageBox::StandardButton p_fallback = QMessageBox::Ok)
        : m_fallback(p_fallback)
    {
    }

    void answer(QMessageBox::StandardButton p_button) { m_answers.enqueue(p_button); }
    const QVector<Call> &calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

    QMessageBox::StandardButton ask(Kind p_kind, QWidget *, const QString &p_sTitle, const QString &p_sText,
                                    QMessageBox::StandardButtons p_buttons, QMessageBox::StandardButton) override
    {
        m_calls.append({p_kind, p_sTitle, p_sText, p_buttons});
        return m_answers.isEmpty() ? m_fallback : m_answers.dequeue();
    }

private:
    QMessageBox::StandardButton m_fallback;
    QQueue<QMessageBox::StandardButton> m_answers;
    QVector<Call> m_calls;
};
