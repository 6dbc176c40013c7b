/*
 * Answers modal message boxes from a 10 ms timer, which still fires inside a box's own event loop
 * while the code that opened it is blocked. expect() must therefore come before that code runs. It
 * fills a queue, poll() takes one entry per box and records differences, and the timer rests while
 * the queue is empty.
 */
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

ModalAnswerer::ModalAnswerer(QObject *p_pParent)
    : QObject(p_pParent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
}

void ModalAnswerer::expect(const QString &p_sTitle, const QString &p_sText, QMessageBox::StandardButton p_button)
{
    m_expected.enqueue({p_sTitle, p_sText, p_button});
    m_timer.start();
}

bool ModalAnswerer::waitAnswered(int p_iMs)
{
    // qWaitFor() processes events meanwhile, so the timer can go on answering.
    return QTest::qWaitFor([this] { return m_expected.isEmpty(); }, p_iMs);
}

QString ModalAnswerer::report() const
{
    QStringList lines = m_mismatches;
    for (const Expected &expected : m_expected)
        lines << QStringLiteral("no box came for \"%1 | %2\"").arg(expected.sTitle, expected.sText);
    return lines.join(QLatin1Char('\n'));
}

void ModalAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // A box stays the active modal widget until its event loop has closed
    // it: answer each one once.
    if (!box || box == m_pLastBox || !box->isVisible())
        return;
    if (m_expected.isEmpty()) {
        m_timer.stop();
        return;
    }
    m_pLastBox = box;
    const Expected expected = m_expected.dequeue();
    if (m_expected.isEmpty())
        m_timer.stop();

    const QString seen = box->windowTitle() + QStringLiteral(" | ") + box->text();
    if (box->windowTitle() != expected.sTitle || box->text() != expected.sText)
        m_mismatches << QStringLiteral("expected \"%1 | %2\", got \"%3\"").arg(expected.sTitle, expected.sText, seen);

    QAbstractButton *button = box->button(expected.button);
    if (!button) {
        m_mismatches << QStringLiteral("\"%1\" has no button %2").arg(seen).arg(int(expected.button));
        // Without the expected button, the escape button or else the first one is clicked, and a
        // box with no buttons is ended directly, so the blocked caller continues.
        button = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
    }
    if (button)
        button->click();
    else
        box->done(-1);
}
