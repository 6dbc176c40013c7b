/*
 * Checks the waiting dialog alone and together with the REST manager that shows it during a
 * request. A small local HTTP server plays the backend, so a request runs its full course while
 * the test presses the abort button. Aborting only hides the dialog: the reply still arrives. The
 * dialog's result tells the two ways of closing apart, Rejected after an abort and Accepted after
 * closeWaiting().
 */
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestMethod.h"
#include "TessalResources.h"
#include "WaitingDialog.h"

#include "MiniHttpServer.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class tst_WaitingDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void framelessHalfOpaqueSpinner();
    void abortHidesWhileTheRequestGoesOn();
    void reparentingKeepsTheLook();
};

void tst_WaitingDialog::initTestCase()
{
    // When this fails, Qt Test runs none of the other tests.
    QVERIFY(TessalResources::init());
}

void tst_WaitingDialog::framelessHalfOpaqueSpinner()
{
    WaitingDialog dialog;
    QCOMPARE(dialog.windowType(), Qt::SplashScreen);
    // Kept in eight bits: 127 of 255.
    QVERIFY(qAbs(dialog.windowOpacity() - 0.5) < 0.01);
    // Found by object name, as is the abort button, so renaming either widget in the dialog breaks
    // these tests.
    auto *spinner = dialog.findChild<QLabel *>("label");
    QVERIFY(spinner && spinner->movie());
    QVERIFY(spinner->movie()->isValid());
    // It runs before the dialog is first shown, and goes on while hidden.
    QCOMPARE(spinner->movie()->state(), QMovie::Running);
    QVERIFY(spinner->movie()->frameCount() > 1);

    // Shown, the spinner and the abort button fit whole in the dialog.
    auto *abort = dialog.findChild<QPushButton *>("pushButtonAbort");
    QVERIFY(abort);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The casts give the list one element type; a QLabel pointer and a QPushButton pointer would
    // not deduce to a common one.
    for (const QWidget *part : {static_cast<QWidget *>(spinner), static_cast<QWidget *>(abort)}) {
        QVERIFY(part->isVisible());
        QVERIFY2(dialog.rect().contains(part->geometry()), part->objectName().toLatin1());
    }
}

void tst_WaitingDialog::abortHidesWhileTheRequestGoesOn()
{
    MiniHttpServer server([](const MiniRequest &p_request) -> MiniResponse {
        if (p_request.path == "/api/token")
            return {200, R"({"token":"tok1"})"};
        if (p_request.path == "/api/dump")
            return {200, R"({"decoded":{"acc_type":"USER","org_scope":{"3":"USER"}},"orgdata":[]})"};
        // Any path but the two above gets this answer, including the "vpn" request below, which is
        // how 42 comes back at the end.
        return {200, R"({"answer":42})"};
    });
    QVERIFY(server.start());

    QWidget mainWindow;
    RestApiManager manager;
    WaitingDialog dialog;
    manager.setBaseUrl(server.baseUrl());
    manager.setCredentials("alice@example.org", "secret");
    manager.setWaitingDialog(&dialog);
    manager.SetParent(&mainWindow);

    QScopedPointer<RestApiReply> reply(manager.request(RestGet, "vpn"));
    QVERIFY(reply);
    QSignalSpy finished(reply.data(), &RestApiReply::Finished);
    // No events are processed by the test in between, so the dialog must already be up when
    // request() returns.
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.isModal());

    QTest::mouseClick(dialog.findChild<QPushButton *>("pushButtonAbort"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    // Runs the event loop until the reply has finished, which the hidden dialog must not prevent.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(reply->GetErrorCode(), 0);
    QCOMPARE(reply->GetJson().value("answer").toInt(), 42);
    QVERIFY(!dialog.isVisible());
}

void tst_WaitingDialog::reparentingKeepsTheLook()
{
    QWidget mainWindow;
    // Not deleted here: once reparented, it belongs to mainWindow and goes with it.
    auto *dialog = new WaitingDialog;
    dialog->setParentObject(&mainWindow);
    QCOMPARE(dialog->parentWidget(), &mainWindow);
    // QWidget::setParent() with only a parent resets the window flags, so the type has to survive
    // the move explicitly.
    QCOMPARE(dialog->windowType(), Qt::SplashScreen);
    dialog->showWaiting();
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    dialog->closeWaiting();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

QTEST_MAIN(tst_WaitingDialog)
#include "tst_WaitingDialog.moc"
