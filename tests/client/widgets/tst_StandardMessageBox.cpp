/*
 * Runs real modal message boxes through StandardMessageBox and checks the button returned, the
 * icon and the text format. A box call blocks until its box is closed, so each test first tells a
 * ModalAnswerer which title, text and button to expect. Where a property of the open box matters,
 * a zero timer queued before the call reads it from inside the box's own event loop. The last test
 * turns this round and checks what the answerer reports when the expectations are not met.
 */
#include "StandardMessageBox.h"

#include "ModalAnswerer.h"

#include <QtTest>

class tst_StandardMessageBox : public QObject
{
    Q_OBJECT
private slots:
    void returnsTheButtonPressed_data();
    void returnsTheButtonPressed();
    void showsBackendTextAsPlainText();
    void answererReportsAnUnexpectedBox();
};

void tst_StandardMessageBox::returnsTheButtonPressed_data()
{
    // The enum values travel as plain ints, which QtTest can store and print without a metatype
    // declaration; the test casts them back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("icon");

    QTest::newRow("question yes") << int(IMessageBox::Kind::Question) << int(QMessageBox::Yes | QMessageBox::No)
                                  << int(QMessageBox::Yes) << int(QMessageBox::Question);
    QTest::newRow("question no") << int(IMessageBox::Kind::Question) << int(QMessageBox::Yes | QMessageBox::No)
                                 << int(QMessageBox::No) << int(QMessageBox::Question);
    QTest::newRow("information") << int(IMessageBox::Kind::Information) << int(QMessageBox::Ok)
                                 << int(QMessageBox::Ok) << int(QMessageBox::Information);
    QTest::newRow("warning") << int(IMessageBox::Kind::Warning) << int(QMessageBox::Ok) << int(QMessageBox::Ok)
                             << int(QMessageBox::Warning);
    // Cancel is pressed although Ok is offered too, so a box that merely returned its first button
    // would fail here.
    QTest::newRow("critical") << int(IMessageBox::Kind::Critical) << int(QMessageBox::Ok | QMessageBox::Cancel)
                              << int(QMessageBox::Cancel) << int(QMessageBox::Critical);
}

void tst_StandardMessageBox::returnsTheButtonPressed()
{
    QFETCH(int, kind);
    QFETCH(int, buttons);
    QFETCH(int, press);
    QFETCH(int, icon);

    ModalAnswerer answerer;
    answerer.expect("Confirm", "Change Settings?", QMessageBox::StandardButton(press));
    // The box has no parent, as the start-up's boxes: it is still found.
    int shownIcon = -1;
    // Must be queued before ask(), which does not return while the box is open. If no message box
    // is active when it fires, shownIcon stays -1, which is no icon's value, and the last
    // comparison fails.
    QTimer::singleShot(0, [&]() {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            shownIcon = box->icon();
    });
    const auto answer = StandardMessageBox::instance()->ask(IMessageBox::Kind(kind), nullptr, "Confirm",
                                                            "Change Settings?", QMessageBox::StandardButtons(buttons),
                                                            QMessageBox::NoButton);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    QCOMPARE(int(answer), press);
    QCOMPARE(shownIcon, icon);
}

void tst_StandardMessageBox::showsBackendTextAsPlainText()
{
    QWidget parent;
    const QString backendText = QStringLiteral("<b>gw</b> & <img src=x>");
    ModalAnswerer answerer;
    answerer.expect("Warning", backendText, QMessageBox::Ok);
    // Starts at a value other than the expected one, so the test cannot pass unless the timer
    // really read the box. Qt's default, AutoText, would take this text for markup and show a bold
    // "gw".
    Qt::TextFormat format = Qt::RichText;
    QTimer::singleShot(0, [&]() {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            format = box->textFormat();
    });
    QCOMPARE(StandardMessageBox::instance()->warning(&parent, "Warning", backendText), QMessageBox::Ok);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    QCOMPARE(format, Qt::PlainText);
}

void tst_StandardMessageBox::answererReportsAnUnexpectedBox()
{
    // The answerer closes a box that differs, so no test hangs on it, and
    // says what differed; a box that never came is reported as well.
    ModalAnswerer answerer;
    // Differs from the coming box twice: in the text, and in Yes, which that box does not offer.
    // The call still returns, with Ok.
    answerer.expect("Info", "Passwords changed!", QMessageBox::Yes);
    answerer.expect("Info", "never shown", QMessageBox::Ok);
    const auto answer = StandardMessageBox::instance()->information(nullptr, "Info", "Passwords are not the same");
    QCOMPARE(answer, QMessageBox::Ok);
    QVERIFY(!answerer.done());
    // The second expectation is still open and no further box is asked for, so the wait ends
    // unanswered.
    QVERIFY(!answerer.waitAnswered(100));
    const QString report = answerer.report();
    QVERIFY2(report.contains("got \"Info | Passwords are not the same\""), qPrintable(report));
    QVERIFY2(report.contains("has no button"), qPrintable(report));
    QVERIFY2(report.contains("no box came for \"Info | never shown\""), qPrintable(report));
}

QTEST_MAIN(tst_StandardMessageBox)
#include "tst_StandardMessageBox.moc"
