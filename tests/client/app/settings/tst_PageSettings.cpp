/*
 * Checks the settings page from both ends: the exact bytes it sends to the scripted service, and
 * the requests it makes to the HTTPS backend fixture. Service, backend, login and settings files
 * are shared by the whole run, while each test gets its own page and an emptied message box. The
 * tests build on one another in the order they are declared: one needs nobody logged in, login()
 * then signs in, and later ones rely on that user and on the password as last changed. Questions
 * are answered by a script, so an answer is queued before the action that asks.
 */
#include "PageSettings.h"

#include "BackendFixture.h"
#include "DataManager.h"
#include "FakeService.h"
#include "PasswordStore.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "ScriptedMessageBox.h"
#include "ServiceProbe.h"
#include "SharedSettings.h"
#include "TestJson.h"
#include "VpnTcpClient.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBox>
#include <QtTest>

namespace {

// Builds the expected set command, with the lines framed by percent signs: {"a = 1", "b = 2"}
// gives "set %\n a = 1\nb = 2\n\n % \n\r". The percent sign, the line feed and the carriage return
// thus belong to the framing, which is why values holding them count as unsendable.
QByteArray setBlock(const QStringList &p_lines)
{
    return ("set %\n " + p_lines.join('\n') + "\n\n % \n\r").toUtf8();
}

} // namespace

// The settings page against the scripted service (what it sends) and the
// HTTPS backend fixture (the password change).
class tst_PageSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // QTest runs the slots in this order, and it matters: this one needs the first page of the
    // run, and changeSettingWithoutLogin has to come before login.
    void automaticUpdateSwitch();
    void changeSettingWithoutLogin();
    void login();
    void fillContent();
    void changeSettingSendsFiveLines();
    void answeredNoSendsNothing();
    void unsendableValues_data();
    void unsendableValues();
    void passwordChange();
    void passwordChangeRefused();
    void autostart();
    void externalTools();

private:
    // Searches the page's children at any depth by object name, so it also finds the edits that
    // are built at run time for the external tools. Gives null for an unknown name.
    QLineEdit *field(const char *p_pName) const { return m_pPage->findChild<QLineEdit *>(p_pName); }
    void fill(const QString &p_sCa, const QString &p_sCert, const QString &p_sKey, const QString &p_sHttp,
              const QString &p_sTcp);
    QJsonArray backendRequests(const QString &p_sPath);

    QTemporaryDir m_dir;
    FakeService m_service;
    std::unique_ptr<BackendFixture> m_pBackend;
    ScriptedMessageBox m_boxes;
    // Declared after m_boxes, which the page points to, so it would be destroyed first.
    std::unique_ptr<PageSettings> m_pPage;
    QString m_sUser;
    // Prefix of the account's own keys in the settings, used as group + "/cert_file" and group +
    // "/key_file".
    QString m_sGroup;
};

// Connects the client to the scripted service, then starts the backend and takes the user's name
// from it, since the settings group depends on that name.
void tst_PageSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_service.listenAsService(m_dir.path()));
    QMetaObject::invokeMethod(VpnTcpClient::instance(), "checkTcpServer");
    QTRY_VERIFY_WITH_TIMEOUT(m_service.hasClient(), 5000);
    m_pBackend = std::make_unique<BackendFixture>(m_dir.path());
    QVERIFY(m_pBackend->start());
    // Names the fixture's own CA, set before login() makes the first HTTPS request to it.
    qputenv("TESSAL_EXTRA_CA_FILE", QFile::encodeName(m_pBackend->value("BACKEND_CA")));
    m_sUser = m_pBackend->value("BACKEND_USER");
    m_sGroup = SharedSettings::accountGroupName(m_sUser);
}

// cleanup() has already destroyed the page of the last test, and resetting a null pointer does
// nothing; the backend goes here.
void tst_PageSettings::cleanupTestCase()
{
    m_pPage.reset();
    m_pBackend.reset();
}

void tst_PageSettings::init()
{
    m_boxes.clear();
    m_pPage = std::make_unique<PageSettings>();
    m_pPage->setMessageBox(&m_boxes);
    // Throws away bytes left from the test before, so that comparisons and nothingSentTo see this
    // test's traffic alone.
    m_service.take();
}

// Ends the page while the message box it points to and the backend are still there.
void tst_PageSettings::cleanup()
{
    m_pPage.reset();
}

// Takes the values in the order in which their lines are sent. It just types them; nothing is
// stored or sent until ChangeSetting runs.
void tst_PageSettings::fill(const QString &p_sCa, const QString &p_sCert, const QString &p_sKey,
                            const QString &p_sHttp, const QString &p_sTcp)
{
    field("lineEditCaCert")->setText(p_sCa);
    field("lineEditUserCert")->setText(p_sCert);
    field("lineEditUserKey")->setText(p_sKey);
    field("lineEditHttpApiPort")->setText(p_sHttp);
    field("lineEditTcpServerPort")->setText(p_sTcp);
}

// Matches the end of the path, so a caller need not know what stands before "user/changepwd" or
// "token". The entries keep the order of the backend's list.
QJsonArray tst_PageSettings::backendRequests(const QString &p_sPath)
{
    QJsonArray out;
    for (const QJsonValue &entry : m_pBackend->requests()) {
        if (entry.toObject().value("path").toString().endsWith(p_sPath))
            out.append(entry);
    }
    return out;
}

void tst_PageSettings::automaticUpdateSwitch()
{
    // The first page writes the default; later pages show what is stored.
    std::unique_ptr<QSettings> user(
        new QSettings(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr"));
    // init() has already built the first page, which wrote this default.
    QCOMPARE(user->value("automatic_update").toString(), QStringLiteral("true"));
    auto *update = m_pPage->findChild<QCheckBox *>("checkBox_Update");
    QVERIFY(update->isChecked());
    update->click();
    // Brings this settings object up to date with what the page wrote through its own.
    user->sync();
    QCOMPARE(user->value("automatic_update").toBool(), false);
    PageSettings next;
    QVERIFY(!next.findChild<QCheckBox *>("checkBox_Update")->isChecked());
    // The page opens on its last section.
    QCOMPARE(next.findChild<QToolBox *>("toolBox")->currentIndex(), 2);
}

// With an empty account group the two account lines start with a bare slash, as in "/cert_file =
// /c/u.crt".
void tst_PageSettings::changeSettingWithoutLogin()
{
    // Nobody logged in: the account group is empty.
    QVERIFY(RestApiManager::instance()->GetLoggedUser().isEmpty());
    fill("/c/ca.crt", "/c/u.crt", "/c/u.key", "8081", "9999");
    m_boxes.answer(QMessageBox::Yes);
    m_pPage->ChangeSetting();
    // Waits for the closing frame, so that the whole block has arrived before it is compared.
    QVERIFY(m_service.waitFor("% \n\r"));
    QCOMPARE(m_service.take(), setBlock({"ca_file = /c/ca.crt", "/cert_file = /c/u.crt", "/key_file = /c/u.key",
                                         "http_api_port = 8081", "tcp_server_port = 9999"}));
    // Answers the command, so that the shared client does not take an open one into the next test.
    m_service.send("OK");
}

// Signs in for the tests below. There is no separate login call: the first request is enough to
// have the user logged in.
void tst_PageSettings::login()
{
    RestApiManager *rest = RestApiManager::instance();
    rest->setBaseUrl(m_pBackend->value("BACKEND_URL"));
    rest->setUserName(m_sUser);
    PasswordStore::instance()->SetPassword(m_pBackend->value("BACKEND_PASSWORD"));
    // The password is read from the store whenever it is asked for, not copied here, so a changed
    // password reaches the next login without setting this again.
    rest->setPasswordSource([]() { return PasswordStore::instance()->GetPassword(); });
    std::unique_ptr<RestApiReply> reply(rest->request(0, "dump"));
    QVERIFY(reply);
    // Attached before the event loop gets to run, so that the end of the request is not missed.
    QSignalSpy finished(reply.get(), &RestApiReply::Finished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(reply->GetErrorCode(), 0);
    QCOMPARE(rest->GetLoggedUser(), m_sUser);
}

void tst_PageSettings::fillContent()
{
    // Without the logged-in user in the store nothing changes.
    field("lineEditTcpServerPort")->setText("typed");
    // Nothing has been loaded into the store yet, so there is no current user and the typed text
    // has to survive the call.
    m_pPage->fillContent();
    QCOMPARE(field("lineEditTcpServerPort")->text(), QStringLiteral("typed"));

    // The smallest data that gives the store a current user. The name has to be that of the
    // logged-in user; the company carries markup to show that the field takes it as plain text.
    DataManager::instance()->LoadVpnData(testJson(QStringLiteral(R"({"data":[{"idvpn":1,"name":"V","org_id":1,
        "user":{"idacc":20,"iduser":20,"username":"%1","company":"Kervale <b>Automation</b>"}}]})")
                                                  .arg(m_sUser)
                                                  .toUtf8()));
    QVERIFY(DataManager::instance()->GetCurrentUser());
    // The ports and the CA are common to all users, while certificate and key lie under the
    // account's group. sync() writes them out before the page reads them.
    auto shared = SharedSettings::open();
    shared->setValue("http_api_port", 8081);
    shared->setValue("ca_file", "/cfg/ca.crt");
    shared->setValue(m_sGroup + "/cert_file", "/cfg/me.crt");
    shared->setValue(m_sGroup + "/key_file", "/cfg/me.key");
    shared->sync();
    field("lineEditNewPwd1")->setText("half-typed");
    m_pPage->fillContent();
    QCOMPARE(field("lineEditUsername")->text(), m_sUser);
    QCOMPARE(field("lineEditUserMainOrg")->text(), QStringLiteral("Kervale <b>Automation</b>"));
    // Not set in this test: the expected port is the one on which the scripted service listens.
    QCOMPARE(field("lineEditTcpServerPort")->text(), QString::number(m_service.port()));
    QCOMPARE(field("lineEditHttpApiPort")->text(), QStringLiteral("8081"));
    QCOMPARE(field("lineEditCaCert")->text(), QStringLiteral("/cfg/ca.crt"));
    QCOMPARE(field("lineEditUserCert")->text(), QStringLiteral("/cfg/me.crt"));
    QCOMPARE(field("lineEditUserKey")->text(), QStringLiteral("/cfg/me.key"));
    // A fill also empties a half-typed new password.
    QVERIFY(field("lineEditNewPwd1")->text().isEmpty());
}

// Goes through the button instead of calling ChangeSetting. The blank in the certificate's path is
// sent as it is, without quotes.
void tst_PageSettings::changeSettingSendsFiveLines()
{
    // All five lines, in order, as typed, even when only a port changed.
    fill("/cfg/ca.crt", "/cfg/my cert.crt", "/cfg/me.key", "8082", "9999");
    m_boxes.answer(QMessageBox::Yes);
    m_pPage->findChild<QPushButton *>("pushButChangeSetting")->click();
    QVERIFY(m_service.waitFor("% \n\r"));
    QCOMPARE(m_service.take(),
             setBlock({"ca_file = /cfg/ca.crt", m_sGroup + "/cert_file = /cfg/my cert.crt",
                       m_sGroup + "/key_file = /cfg/me.key", "http_api_port = 8082", "tcp_server_port = 9999"}));
    m_service.send("OK");
    QCOMPARE(m_boxes.calls().size(), 1);
    QCOMPARE(m_boxes.calls().first().sText, QStringLiteral("Change Settings?"));

    // Besides the block for the service, the three paths are kept in the user's own settings.
    QSettings user(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
    QCOMPARE(user.value("ca_file").toString(), QStringLiteral("/cfg/ca.crt"));
    QCOMPARE(user.value(m_sGroup + "/cert_file").toString(), QStringLiteral("/cfg/my cert.crt"));
    QCOMPARE(user.value(m_sGroup + "/key_file").toString(), QStringLiteral("/cfg/me.key"));
}

// Three actions, three questions, three times No: settings, certificate download and password
// change.
void tst_PageSettings::answeredNoSendsNothing()
{
    QSettings user(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
    // Kept for the comparison at the end, because an earlier test has stored a value here.
    const QString before = user.value("ca_file").toString();
    fill("/elsewhere/ca.crt", "/c/u.crt", "/c/u.key", "8081", "9999");
    // Both fields hold the same text; otherwise the complaint about different passwords would come
    // in place of the question.
    field("lineEditNewPwd1")->setText("newsecret1");
    field("lineEditNewPwd2")->setText("newsecret1");
    m_boxes.answer(QMessageBox::No);
    m_boxes.answer(QMessageBox::No);
    m_boxes.answer(QMessageBox::No);
    m_pPage->ChangeSetting();
    m_pPage->onDownloadCertificateClicked();
    m_pBackend->clearRequests();
    m_pPage->ChangePwdRequest();
    QCOMPARE(m_boxes.calls().size(), 3);
    QVERIFY(nothingSentTo(m_service));
    // Reads the file again, so that a change stored by the page despite the No would be seen.
    user.sync();
    QCOMPARE(user.value("ca_file").toString(), before);
    QVERIFY(backendRequests("user/changepwd").isEmpty());
}

void tst_PageSettings::unsendableValues_data()
{
    QTest::addColumn<QStringList>("values"); // CA, cert, key, HTTP port, TCP port
    // The name of the field that the warning has to mention.
    QTest::addColumn<QString>("named");

    const QStringList good{"/c/ca.crt", "/c/u.crt", "/c/u.key", "8081", "9999"};
    // Copies the valid values and replaces one, so a refusal can have just one cause: with(3, "0")
    // changes the HTTP port and leaves the other four good.
    auto with = [&](int p_iAt, const QString &p_sValue) {
        QStringList v = good;
        v[p_iAt] = p_sValue;
        return v;
    };
    // Ports run from 1 to 65535, so 0 and 65536 lie just outside the two ends.
    QTest::newRow("port 0") << with(3, "0") << "HTTP Api Port";
    QTest::newRow("port 65536") << with(3, "65536") << "HTTP Api Port";
    QTest::newRow("port with letters") << with(4, "99x9") << "TCP Server Port";
    QTest::newRow("port with a blank") << with(4, " 9999") << "TCP Server Port";
    QTest::newRow("negative port") << with(4, "-1") << "TCP Server Port";
    QTest::newRow("empty port") << with(3, "") << "HTTP Api Port";
    QTest::newRow("percent in a path") << with(0, "/c/100%/ca.crt") << "TESSAL CA Cert";
    // Sent as typed, this value would add a sixth line to the block and so set a key that the page
    // does not offer.
    QTest::newRow("line feed in a path") << with(1, "/c/u.crt\nmqtt_update = false") << "USER Cert";
    QTest::newRow("carriage return in a path") << with(2, "/c/u.key\r") << "USER Key";
}

// A Yes is waiting, yet the single call is a warning: the values are checked before the question,
// and a bad one ends the action there.
void tst_PageSettings::unsendableValues()
{
    QFETCH(QStringList, values);
    QFETCH(QString, named);
    fill(values[0], values[1], values[2], values[3], values[4]);
    m_boxes.answer(QMessageBox::Yes);
    m_pPage->ChangeSetting();
    QCOMPARE(m_boxes.calls().size(), 1);
    QCOMPARE(m_boxes.calls().first().kind, IMessageBox::Kind::Warning);
    QVERIFY2(m_boxes.calls().first().sText.contains(named), qPrintable(m_boxes.calls().first().sText));
    QVERIFY(nothingSentTo(m_service));
}

void tst_PageSettings::passwordChange()
{
    const QString oldPassword = m_pBackend->value("BACKEND_PASSWORD");
    // Different retyped text: told, nothing sent.
    field("lineEditNewPwd1")->setText("fresh-secret-1");
    // The fields differ in the last character. No answer is queued, as the page has to stop before
    // it asks.
    field("lineEditNewPwd2")->setText("fresh-secret-2");
    m_pBackend->clearRequests();
    m_pPage->ChangePwdRequest();
    QCOMPARE(m_boxes.calls().size(), 1);
    QCOMPARE(m_boxes.calls().first().sText, QStringLiteral("Passwords are not the same, please re-type"));
    QVERIFY(backendRequests("user/changepwd").isEmpty());

    m_boxes.clear();
    // The user had the old password remembered.
    PasswordStore::instance()->StorePassword(oldPassword);
    QString remembered;
    // Shows that the old password can be loaded now, so that its absence further down proves it
    // was removed.
    QVERIFY(PasswordStore::instance()->LoadPassword(m_sUser, remembered));
    field("lineEditNewPwd2")->setText("fresh-secret-1");
    m_boxes.answer(QMessageBox::Yes);
    m_pPage->findChild<QPushButton *>("pushButChangePwd")->click();
    // The first call is the question; the second comes when the backend has replied, hence the
    // long wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.calls().size(), 2, 15000);
    QCOMPARE(m_boxes.calls().at(1).sText, QStringLiteral("Passwords changed!"));
    // Forgotten: the next login asks for the new one.
    QVERIFY(!PasswordStore::instance()->LoadPassword(m_sUser, remembered));
    QVERIFY(!QFile::exists(PasswordStore::instance()->passwordFile(m_sUser)));
    const QJsonArray sent = backendRequests("user/changepwd");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().toObject().value("method").toString(), QStringLiteral("PUT"));
    // The body holds the new password and nothing else.
    QCOMPARE(sent.first().toObject().value("body").toObject().keys(), QStringList{"newpwd"});
    QCOMPARE(sent.first().toObject().value("status").toInt(), 200);

    // The next connect carries the new password, and so does the next login.
    QVERIFY(VpnTcpClient::instance()->VpnConnect(m_sUser, "1"));
    QVERIFY(m_service.waitFor("\n\r"));
    // User name, password and VPN id follow the command word, so the comparison shows that the new
    // password is already in use.
    QCOMPARE(m_service.take(), ("connect " + m_sUser + " fresh-secret-1 1 \n\r").toUtf8());
    m_service.send("OK");
    m_pBackend->clearRequests();
    RestApiManager::instance()->login();
    QTRY_VERIFY_WITH_TIMEOUT(!backendRequests("token").isEmpty(), 15000);
    // The backend accepts the login with the changed password. From here on BACKEND_PASSWORD is
    // out of date, and a test that needs the current one has to ask PasswordStore.
    QCOMPARE(backendRequests("token").first().toObject().value("status").toInt(), 200);
}

void tst_PageSettings::passwordChangeRefused()
{
    const QString before = PasswordStore::instance()->GetPassword();
    // Puts the password on disk, so that the test can tell whether a refused change leaves it
    // there.
    PasswordStore::instance()->StorePassword(before);
    // Makes the backend answer the next change with 400, so the refusal does not depend on its own
    // rules for passwords.
    QVERIFY(m_pBackend->failNext("user/changepwd", 400));
    field("lineEditNewPwd1")->setText("x");
    field("lineEditNewPwd2")->setText("x");
    m_boxes.answer(QMessageBox::Yes);
    m_pPage->ChangePwdRequest();
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.calls().size(), 2, 15000);
    QCOMPARE(m_boxes.calls().at(1).kind, IMessageBox::Kind::Warning);
    QCOMPARE(m_boxes.calls().at(1).sText, QStringLiteral("Change password failed. (min 6 char)"));
    QCOMPARE(PasswordStore::instance()->GetPassword(), before);
    // The remembered password still opens the next login.
    QString remembered;
    QVERIFY(PasswordStore::instance()->LoadPassword(m_sUser, remembered));
    QCOMPARE(remembered, before);
    // Removes the remembered password again, so that it does not stay behind for later tests.
    QVERIFY(PasswordStore::instance()->RemovePassword(m_sUser));
}

// The desktop file itself is the state: the box creates and deletes it, and a new page shows the
// box according to whether the file exists.
void tst_PageSettings::autostart()
{
    const QString file = m_dir.filePath("home/autostart/TessalStartupLauncher.desktop");
    auto *startup = m_pPage->findChild<QCheckBox *>("checkBox_Startup");
    QVERIFY(!startup->isChecked());
    startup->click();
    QVERIFY(QFile::exists(file));
    QVERIFY(startup->isChecked());
    QFile entry(file);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    // The program's path has to be absolute and quoted, so that a blank in it does not split the
    // command.
    QVERIFY2(text.contains("\nExec=\"/"), text.constData());

    // A new page finds the file, made here or elsewhere.
    PageSettings next;
    QVERIFY(next.findChild<QCheckBox *>("checkBox_Startup")->isChecked());
    // Clicked on the first page, whose box is still checked, so this click takes the file away.
    startup->click();
    QVERIFY(!QFile::exists(file));
    QVERIFY(!startup->isChecked());
}

void tst_PageSettings::externalTools()
{
    // The test's own executable serves as a program that is sure to exist and can be run.
    const QString tool = QCoreApplication::applicationFilePath();
    QSettings user(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
    // A path the user has already chosen, which has to win over the def_pathname loaded below.
    user.setValue("ExternalApp/VNC", "/opt/vnc/viewer");
    user.sync();
    DataManager::instance()->LoadApplications(testJson(R"({"applications":[
        {"idapplication":1,"name":"PUTTY","def_pathname":"/usr/bin/putty"},
        {"idapplication":2,"name":"BROWSER","def_pathname":""},
        {"idapplication":3,"name":"VNC","def_pathname":"/usr/bin/vncviewer"}]})"));
    // Filled twice (after each load of the applications): the rows are
    // rebuilt, not stacked.
    m_pPage->fillExternalToolEditor();
    m_pPage->fillExternalToolEditor();
    auto *grid = m_pPage->findChild<QGridLayout *>("gridLayout_Tools");
    // Two rows of three widgets: label, edit and button. BROWSER has an empty default path and
    // gets no row.
    QCOMPARE(grid->count(), 6);
    QCOMPARE(m_pPage->findChildren<QLineEdit *>(QRegularExpression("^lineEditExternalTool_")).size(), 2);
    QCOMPARE(m_pPage->findChild<QLabel *>("labelExternalTool_0")->text(), QStringLiteral("PUTTY"));
    QCOMPARE(field("lineEditExternalTool_0")->text(), QStringLiteral("/usr/bin/putty"));
    // The numbers in the names count rows, not applications: VNC is third in the list but has
    // number 1, because BROWSER was left out.
    QCOMPARE(field("lineEditExternalTool_1")->text(), QStringLiteral("/opt/vnc/viewer"));
    user.sync();
    // Filling the editor also stores the default path of a tool that had none.
    QCOMPARE(user.value("ExternalApp/PUTTY").toString(), QStringLiteral("/usr/bin/putty"));
    QVERIFY(!user.contains("ExternalApp/BROWSER"));

    // A file that is not a program is refused; a program is stored at once.
    QStringList offered{m_dir.filePath("notes.txt"), tool};
    QFile notes(offered.first());
    // Opening for writing creates the file, empty and without permission to execute.
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    QStringList captions, filters;
    // Stands in for the file dialog. It refers to local variables, so the button may be clicked
    // only while this test runs.
    m_pPage->setFileChooser([&](QWidget *, const QString &p_sCaption, const QString &p_sFilter) {
        captions << p_sCaption;
        filters << p_sFilter;
        return offered.takeFirst();
    });
    auto *open = m_pPage->findChild<QPushButton *>("pushButExternalTool_0");
    open->click();
    QCOMPARE(m_boxes.calls().size(), 1);
    QCOMPARE(m_boxes.calls().first().kind, IMessageBox::Kind::Warning);
    user.sync();
    // The refused file has left the stored path as it was.
    QCOMPARE(user.value("ExternalApp/PUTTY").toString(), QStringLiteral("/usr/bin/putty"));
    open->click();
    user.sync();
    // No ChangeSetting is needed here: the click alone stores the path and shows it in the edit.
    QCOMPARE(user.value("ExternalApp/PUTTY").toString(), tool);
    QCOMPARE(field("lineEditExternalTool_0")->text(), tool);
    QCOMPARE(captions, (QStringList{"Open File", "Open File"}));
    QVERIFY(!filters.join("").contains(".exe"));
}

// Provides main() with a QApplication for the widgets. The moc output follows because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(tst_PageSettings)
#include "tst_PageSettings.moc"
