#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTimer>

// Answers the message boxes that the code under test opens modally, one
// expected box after the other: it watches QApplication::activeModalWidget()
// from a timer (so boxes without a parent are found too), compares the box's
// title and text with the expectation and clicks the expected button. A box
// that differs is still closed, so the test never hangs, and the difference
// is kept for the test to report.
//
//     ModalAnswerer answerer;
//     answerer.expect("Confirm", "Change Settings?", QMessageBox::Yes);
//     page.ChangeSetting();                     // returns once answered
//     QVERIFY2(answerer.done(), qPrintable(answerer.report()));
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit ModalAnswerer(QObject *p_pParent = nullptr);

    // Queues the next expected box.
    void expect(const QString &p_sTitle, const QString &p_sText, QMessageBox::StandardButton p_button);

    // Waits until every expected box was answered (up to p_iMs).
    bool waitAnswered(int p_iMs = 5000);
    // Every expected box answered, and each as expected.
    bool done() const { return m_expected.isEmpty() && m_mismatches.isEmpty(); }
    // What went wrong, for QVERIFY2.
    QString report() const;

private:
    struct Expected
    {
        QString sTitle;
        QString sText;
        QMessageBox::StandardButton button;
    };
    void poll();

    QQueue<Expected> m_expected;
    QStringList m_mismatches;
    QPointer<QMessageBox> m_pLastBox;
    QTimer m_timer;
};
