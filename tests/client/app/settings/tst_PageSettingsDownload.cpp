/*
 * Runs a certificate download from the settings page through a running service and checks what the
 * user gets to see. The setup starts the backend, then the service that is configured with its
 * address, logs in over REST and waits for the TCP link to be reported. The test then clicks the
 * download button twice on the same page, first with a wrong password and then with the right one,
 * and judges the outcome by the recorded server messages and message boxes. The password store and
 * the REST and TCP clients are singletons, so the state the setup leaves in them carries over into
 * the test.
 */
#include "PageSettings.h"

#include "BackendFixture.h"
#include "PasswordStore.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "ScriptedMessageBox.h"
#include "ServiceUnderTest.h"
#include "VpnTcpClient.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

// "Download Certificates" end to end: the page asks the real service, which
// runs the real keyfetch against the HTTPS backend fixture; the page then
// shows the paths keyfetch recorded in the shared settings.
class tst_PageSettingsDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void downloadShowsOneSuccessAndThePaths();

private:
    // Declared first and so destroyed last: the backend fixture works in this folder.
    QTemporaryDir m_dir;
    std::unique_ptr<BackendFixture> m_pBackend;
    std::unique_ptr<ServiceUnderTest> m_pService;
};

void tst_PageSettingsDownload::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("needs root: the service serves only root and the group tessal, and keyfetch sets key owners");
    QVERIFY(m_dir.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath("data")));
    m_pBackend = std::make_unique<BackendFixture>(m_dir.path());
    QVERIFY(m_pBackend->start());
    // The service's keyfetch inherits it.
    qputenv("TESSAL_EXTRA_CA_FILE", QFile::encodeName(m_pBackend->value("BACKEND_CA")));

    m_pService = std::make_unique<ServiceUnderTest>();
    // copy() returns false when the source is missing or the target exists, so an unset
    // TESSAL_KEYFETCH_BIN fails here, before the service starts.
    QVERIFY(QFile::copy(qEnvironmentVariable("TESSAL_KEYFETCH_BIN"), m_pService->path("bin/keyfetch")));
    m_pService->setSetting("backend_api_url", m_pBackend->value("BACKEND_URL"));
    QVERIFY(m_pService->start());
    // This process reads the service's shared settings, and keeps its own
    // user settings in the temporary folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_pService->path("etc"));
    // setPath() does not affect QSettings objects that already exist, so both calls come ahead of
    // the client objects used below.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("home"));

    RestApiManager *rest = RestApiManager::instance();
    rest->setBaseUrl(m_pBackend->value("BACKEND_URL"));
    rest->setUserName(m_pBackend->value("BACKEND_USER"));
    rest->setPasswordSource([]() { return PasswordStore::instance()->GetPassword(); });
    PasswordStore::instance()->SetPassword(m_pBackend->value("BACKEND_PASSWORD"));
    // This request doubles as the login: once it has finished, the manager must report the backend
    // user as logged in.
    std::unique_ptr<RestApiReply> reply(rest->request(0, "dump"));
    QVERIFY(reply);
    QSignalSpy finished(reply.get(), &RestApiReply::Finished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(rest->GetLoggedUser(), m_pBackend->value("BACKEND_USER"));

    QSignalSpy linked(VpnTcpClient::instance(), &VpnTcpClient::ServerMessage);
    // Invoked by name, so the compiler does not notice a renamed method; the wait below would time
    // out instead.
    QMetaObject::invokeMethod(VpnTcpClient::instance(), "checkTcpServer");
    QTRY_VERIFY_WITH_TIMEOUT(!linked.isEmpty(), 5000);
    QCOMPARE(linked.first().first().toString(), QStringLiteral("Tcp Server Connected"));
}

void tst_PageSettingsDownload::cleanupTestCase()
{
    // The service goes before the backend it talks to. After a skipped or failed setup a pointer
    // may still be null, and reset() then does nothing.
    m_pService.reset();
    m_pBackend.reset();
}

void tst_PageSettingsDownload::downloadShowsOneSuccessAndThePaths()
{
    ScriptedMessageBox boxes;
    PageSettings page;
    page.setMessageBox(&boxes);
    QSignalSpy messages(VpnTcpClient::instance(), &VpnTcpClient::ServerMessage);

    // A refused download shows nothing on the page.
    PasswordStore::instance()->SetPassword("Wr0ng-passw0rd");
    boxes.answer(QMessageBox::Yes);
    page.findChild<QPushButton *>("pushButDownloadCert")->click();
    // Other messages may come before the refusal, so the whole record is searched; while it holds
    // no ERROR the result is false and the wait goes on.
    const auto refused = [&messages]() {
        for (const QList<QVariant> &message : messages) {
            if (message.first().toString().startsWith("ERROR"))
                return true;
        }
        return false;
    };
    // What the page heard and the service wrote, when a wait runs out.
    const auto seen = [this, &messages, &boxes]() {
        QStringList heard;
        for (const QList<QVariant> &message : messages)
            heard << message.first().toString();
        return QStringLiteral("messages: %1; message boxes: %2; the service's log ends: %3")
            .arg(heard.join(" | "))
            .arg(boxes.calls().size())
            .arg(QString::fromLocal8Bit(Fixtures::tail(m_pService->logText())));
    };
    QVERIFY2(QTest::qWaitFor(refused, Fixtures::bound(90000)), qPrintable("no ERROR; " + seen()));
    QCOMPARE(boxes.calls().size(), 1); // the question only

    // The next one succeeds: one "Success", however many were asked for.
    PasswordStore::instance()->SetPassword(m_pBackend->value("BACKEND_PASSWORD"));
    // Drops the question of the refused attempt, so that index 0 is the new question and index 1
    // the result; otherwise the total would be 3.
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    page.findChild<QPushButton *>("pushButDownloadCert")->click();
    // With >= a surplus box still ends the wait, and the exact count below reports it.
    QVERIFY2(QTest::qWaitFor([&boxes]() { return boxes.calls().size() >= 2; }, Fixtures::bound(90000)),
             qPrintable("no answer box; " + seen()));
    QCOMPARE(boxes.calls().size(), 2);
    QCOMPARE(boxes.calls().at(1).kind, IMessageBox::Kind::Information);
    QCOMPARE(boxes.calls().at(1).sTitle, QStringLiteral("Download Certificate"));
    QCOMPARE(boxes.calls().at(1).sText, QStringLiteral("Success"));

    const QString user = m_pBackend->value("BACKEND_USER");
    // Only the part of the user name before the first '@' enters the file names: "jo@site" gives
    // config/TESSAL_jo.crt and config/TESSAL_jo.key.
    const QString base = m_pService->path("config/TESSAL_") + user.section('@', 0, 0);
    QCOMPARE(page.findChild<QLineEdit *>("lineEditCaCert")->text(), m_pService->path("config/ca.crt"));
    QCOMPARE(page.findChild<QLineEdit *>("lineEditUserCert")->text(), base + ".crt");
    QCOMPARE(page.findChild<QLineEdit *>("lineEditUserKey")->text(), base + ".key");
    // The line edits only prove the text shown; this proves that the key file is there.
    QVERIFY(QFile::exists(base + ".key"));
    QVERIFY(!m_pService->logText().contains(m_pBackend->value("BACKEND_PASSWORD").toUtf8()));
}

QTEST_MAIN(tst_PageSettingsDownload)
#include "tst_PageSettingsDownload.moc"
