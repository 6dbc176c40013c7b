#include "LoginForm.h"
#include "MiniHttpServer.h"
#include "ShellSession.h"
#include "ShownText.h"
#include "TessalResources.h"

#include "DataManager.h"
#include "PasswordStore.h"
#include "SharedSettings.h"
#include "VpnObject.h"
#include "VpnTcpClient.h"
#include "XSession.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

// The login form against the HTTPS test backend and the scripted service:
// what the message line says, which requests reach the backend, and what
// "Save the password" leaves in the settings, the password file and the
// service link.
class tst_LoginForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedBeforeAnyRequest_data();
    void refusedBeforeAnyRequest();
    void wrongPasswordKeepsTheFormOpen();
    void unreachableBackendGetsAHint_data();
    void unreachableBackendGetsAHint();
    void reasonPhraseIsShownAsWritten();
    void tricklingBackendEndsWithAMessage();
    void returnKeyLogsInOnce();
    void savedPasswordTravelsWithHello();
    void savedPasswordIsOfferedNextTime();
    void uncheckedBoxForgetsThePassword();
    void withoutItsHelloNoPasswordIsSaved();
    void unreadableVpnListKeepsTheFormOpen_data();
    void unreadableVpnListKeepsTheFormOpen();
    void withoutServiceNothingIsSaved();
    void fieldsShowTheirTextsWhole();

private:
    struct Form
    {
        LoginForm form;
        QLineEdit *user = form.findChild<QLineEdit *>("lineEditUser");
        QLineEdit *password = form.findChild<QLineEdit *>("lineEditPassword");
        QLineEdit *url = form.findChild<QLineEdit *>("lineEditUrl");
        QCheckBox *save = form.findChild<QCheckBox *>("checkBox_SavePassword");
        QLabel *message = form.findChild<QLabel *>("labelMsg");
        QPushButton *login = form.findChild<QPushButton *>("pushButtonLogin");
        void fill(const QString &p_sUser, const QString &p_sPassword, const QString &p_sUrl)
        {
            user->setText(p_sUser);
            password->setText(p_sPassword);
            url->setText(p_sUrl);
        }
    };
    // Requests of the backend's log whose path starts with p_sPath.
    int requestCount(const QString &p_sPath);
    bool loginAndWait(Form &p_form);
    QSettings userSettings() const;
    void setDefaultUser(const QString &p_sUser);

    ShellSession m_session;
    // A second backend whose CA this client does not trust.
    std::unique_ptr<BackendFixture> m_pStranger;
    QString m_sUser;
    QString m_sPassword;
};

void tst_LoginForm::initTestCase()
{
    TessalResources::init();
    QString why;
    if (!m_session.start(&why))
        QFAIL(qPrintable(why));
    m_sUser = m_session.backend().value("BACKEND_ADMIN_USER");
    m_sPassword = m_session.backend().value("BACKEND_ADMIN_PASSWORD");
    QVERIFY(m_session.waitForLink());
}

// What the user sees of the form's fields: the labels' texts fit, the user
// and password fields are aligned, and the URL field shows where the
// address starts.
void tst_LoginForm::fieldsShowTheirTextsWhole()
{
    setDefaultUser(m_sUser);
    SharedSettings::open()->setValue(SharedSettings::kBackendApiUrl, SharedSettings::kDefaultBackendApiUrl);
    Form f;
    SharedSettings::open()->setValue(SharedSettings::kBackendApiUrl, m_session.url());
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    const auto fits = [&f](const char *p_szLabel) {
        auto *label = f.form.findChild<QLabel *>(p_szLabel);
        return label->isVisible()
            && label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text());
    };
    QVERIFY(fits("label_5"));
    QVERIFY(fits("label_4"));
    QCOMPARE(f.password->mapTo(&f.form, QPoint()).x(), f.user->mapTo(&f.form, QPoint()).x());
    QCOMPARE(f.password->width(), f.user->width());

    f.form.findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    QVERIFY(fits("label_2"));
    QVERIFY(f.url->isVisible());
    QCOMPARE(f.url->text(), SharedSettings::kDefaultBackendApiUrl);
    // Painted (which scrolls the text to its cursor), the field shows the
    // first character at its left edge.
    f.url->repaint();
    QCOMPARE(f.url->cursorPositionAt(QPoint(0, f.url->height() / 2)), 0);
}

int tst_LoginForm::requestCount(const QString &p_sPath)
{
    int count = 0;
    const QJsonArray log = m_session.backend().requests();
    for (const QJsonValue &entry : log) {
        if (entry.toObject().value("path").toString().startsWith(p_sPath))
            ++count;
    }
    return count;
}

bool tst_LoginForm::loginAndWait(Form &p_form)
{
    QSignalSpy accepted(&p_form.form, &QDialog::accepted);
    QTest::mouseClick(p_form.login, Qt::LeftButton);
    return accepted.wait(15000);
}

QSettings tst_LoginForm::userSettings() const
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
}

void tst_LoginForm::setDefaultUser(const QString &p_sUser)
{
    auto settings = SharedSettings::open();
    settings->setValue(SharedSettings::kDefaultUser, p_sUser);
}

void tst_LoginForm::refusedBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");
    QTest::newRow("no user") << "" << "x" << "https://127.0.0.1/api/" << "Username can't be empty!";
    QTest::newRow("no password") << "bob" << "" << "https://127.0.0.1/api/" << "Password can't be empty!";
    QTest::newRow("plain http") << "bob" << "x" << "http://127.0.0.1/api/"
                                << "The backend URL must start with https://";
    QTest::newRow("no scheme") << "bob" << "x" << "127.0.0.1/api/" << "The backend URL must start with https://";
    QTest::newRow("no host") << "bob" << "x" << "https:///api/" << "The backend URL must start with https://";
}

// Nothing reaches the backend for input the form refuses, and no password is
// handed to the store for it.
void tst_LoginForm::refusedBeforeAnyRequest()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, url);
    QFETCH(QString, message);
    QVERIFY(m_session.backend().clearRequests());
    Form f;
    QCOMPARE(f.message->text(), QString());
    f.user->setText(user);
    f.password->setText(password);
    f.url->setText(url);
    QTest::mouseClick(f.login, Qt::LeftButton);
    QCOMPARE(f.message->text(), message);
    QTest::qWait(200);
    QCOMPARE(m_session.backend().requests().size(), 0);
    QVERIFY(!f.form.result());
}

void tst_LoginForm::wrongPasswordKeepsTheFormOpen()
{
    Form f;
    f.fill(m_sUser, "not-" + m_sPassword, m_session.url());
    QTest::mouseClick(f.login, Qt::LeftButton);
    QCOMPARE(f.message->text(), QString("Connecting to server..."));
    QTRY_COMPARE_WITH_TIMEOUT(f.message->text(), QString("Incorrect username or password"), 15000);
    QCOMPARE(f.form.result(), int(QDialog::Rejected));
    // The logo is back in place of the spinner.
    QLabel *logo = f.form.findChild<QLabel *>("label");
    QVERIFY(!logo->movie() || logo->movie()->state() != QMovie::Running);
    QVERIFY(DataManager::instance()->GetVpns().isEmpty());
}

void tst_LoginForm::unreachableBackendGetsAHint_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("hint");
    QTest::newRow("unknown host") << "https://backend.tessal.invalid/api/"
                                  << "Host backend.tessal.invalid not found"
                                  << "\nCheck the backend address and DNS;"
                                     "\nfor the demo, read demo.env first.";
    QTest::newRow("untrusted CA") << "stranger" << "SSL handshake failed"
                                  << "\nCheck the backend's certificate and CA"
                                     "\n(private CA: TESSAL_EXTRA_CA_FILE).";
}

// The system's text stays as it is; what to check follows on lines of
// their own, and the form is wide enough to show all of it.
void tst_LoginForm::unreachableBackendGetsAHint()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    QFETCH(QString, hint);
    if (url == "stranger") {
        m_pStranger = std::make_unique<BackendFixture>(m_session.path("stranger"));
        QVERIFY(m_pStranger->start());
        url = m_pStranger->value("BACKEND_URL");
    }
    Form f;
    f.fill(m_sUser, m_sPassword, url);
    f.form.show();
    QTest::mouseClick(f.login, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.message->text() != "Connecting to server...", 15000);
    QVERIFY2(f.message->text().startsWith(error), qPrintable(f.message->text()));
    QVERIFY2(f.message->text().endsWith(hint), qPrintable(f.message->text()));
    QCOMPARE(f.form.result(), int(QDialog::Rejected));
    if (m_pStranger)
        QCOMPARE(m_pStranger->requests().size(), 0);
    QTest::qWait(100);
    QVERIFY(f.message->height() >= f.message->heightForWidth(f.message->width()));
    f.form.grab().save(XSession::artifactsFolder() + "/login-hint-" + QTest::currentDataTag() + ".png");
}

// The backend's reason phrase reaches the message line as plain text: no
// bold, no local image, no link.
void tst_LoginForm::reasonPhraseIsShownAsWritten()
{
    const QString reason = QStringLiteral("<b>Down</b> <img src=\"/usr/share/pixmaps/debian-logo.png\"> "
                                          "<a href=\"https://evil.example/\">see here</a>");
    const QJsonObject rule{{"path", "vpn"}, {"status", 503}, {"reason", reason}};
    QVERIFY(m_session.backend().control("POST", "fail", rule).contains("path"));
    Form f;
    f.fill(m_sUser, m_sPassword, m_session.url());
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    const int width = f.form.width();
    QTest::mouseClick(f.login, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.message->text().endsWith(reason), 15000);
    // A backend's long phrase wraps; it never widens the form, and the form
    // grows taller rather than squeezing its fields.
    QTest::qWait(100);
    QCOMPARE(f.form.width(), width);
    for (QWidget *field : {static_cast<QWidget *>(f.user), static_cast<QWidget *>(f.password),
                           static_cast<QWidget *>(f.login)})
        QVERIFY2(field->height() >= field->minimumSizeHint().height(), qPrintable(field->objectName()));
    QVERIFY(f.message->height() >= f.message->heightForWidth(f.message->width()));
    QVERIFY2(ShownText::of(f.message).endsWith(reason), qPrintable(ShownText::of(f.message)));
    QCOMPARE(f.form.result(), int(QDialog::Rejected));
    QTest::qWait(100);
    f.form.grab().save(XSession::artifactsFolder() + "/login-reason-phrase.png");
}

// A backend that trickles its answer a byte a second does not leave
// "Connecting to server..." for ever: after the time-out (shortened here)
// the form says what happened and can be used again.
void tst_LoginForm::tricklingBackendEndsWithAMessage()
{
    const QJsonObject rule{{"path", "vpn"}, {"trickle_ms", 1000}};
    QVERIFY(m_session.backend().control("POST", "fail", rule).contains("path"));
    qputenv("TESSAL_REST_TIMEOUT_MS", "2000");
    Form f;
    f.fill(m_sUser, m_sPassword, m_session.url());
    f.form.show();
    QTest::mouseClick(f.login, Qt::LeftButton);
    QCOMPARE(f.message->text(), QString("Connecting to server..."));
    QTRY_COMPARE_WITH_TIMEOUT(f.message->text(), QString("The backend's answer did not arrive within 2 seconds"),
                              15000);
    qunsetenv("TESSAL_REST_TIMEOUT_MS");
    QTest::qWait(100);
    QVERIFY(f.message->height() >= f.message->heightForWidth(f.message->width()));
    f.form.grab().save(XSession::artifactsFolder() + "/login-time-out.png");
    QCOMPARE(f.form.result(), int(QDialog::Rejected));
    QLabel *logo = f.form.findChild<QLabel *>("label");
    QVERIFY(!logo->movie() || logo->movie()->state() != QMovie::Running);
    // The next attempt, with the backend well again, logs in; the tests
    // after this one log in afresh.
    QVERIFY(loginAndWait(f));
    QVERIFY(!m_session.backend().control("POST", "expire-tokens").isEmpty());
}

// Return in a field logs in, and only once: the key does not also press
// the login button.
void tst_LoginForm::returnKeyLogsInOnce()
{
    setDefaultUser(QString());
    QVERIFY(m_session.backend().clearRequests());
    Form f;
    f.fill(m_sUser, m_sPassword, m_session.url());
    QSignalSpy accepted(&f.form, &QDialog::accepted);
    f.form.show();
    f.password->setFocus();
    QTest::keyClick(f.password, Qt::Key_Return);
    QVERIFY(accepted.wait(15000));
    QTest::qWait(300);
    QCOMPARE(requestCount("token"), 1);
    QVERIFY(!DataManager::instance()->GetVpns().isEmpty());
    QCOMPARE(DataManager::instance()->GetVpns().value(1)->GetValue("name"), QString("PLANT-NORTH"));
}

void tst_LoginForm::savedPasswordTravelsWithHello()
{
    QVERIFY(m_session.waitForLink());
    m_session.service().take();
    Form f;
    f.fill(m_sUser, m_sPassword, m_session.url());
    f.save->setChecked(true);
    QVERIFY(loginAndWait(f));

    const QByteArray hello = "hello %\n default_user = " + m_sUser.toUtf8() + "\nbackend_api_url = "
                             + m_session.url().toUtf8() + "\n\n % \n\r";
    QVERIFY2(m_session.service().waitFor(hello), m_session.service().received().constData());
    QSettings settings = userSettings();
    QCOMPARE(settings.value(SharedSettings::accountKey(m_sUser, "pwd_stored")).toBool(), true);
    QCOMPARE(SharedSettings::accountKey(m_sUser, "pwd_stored"), QString("anna.admin_kervale.test/pwd_stored"));
    QFile stored(PasswordStore::instance()->passwordFile(m_sUser));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!bytes.contains(m_sPassword.toUtf8()));
    QVERIFY(!bytes.contains(QByteArray(reinterpret_cast<const char *>(m_sPassword.utf16()), m_sPassword.size() * 2)));
}

// The next start finds the password under the default user that the HELLO
// made (the service writes it into the shared settings; here the test does).
void tst_LoginForm::savedPasswordIsOfferedNextTime()
{
    setDefaultUser(m_sUser);
    Form f;
    QCOMPARE(f.user->text(), m_sUser);
    QCOMPARE(f.url->text(), m_session.url());
    QVERIFY(f.save->isChecked());
    QCOMPARE(f.password->text(), m_sPassword);

    // Another default user has no stored password.
    setDefaultUser(m_session.backend().value("BACKEND_USER"));
    Form other;
    QVERIFY(!other.save->isChecked());
    QCOMPARE(other.password->text(), QString());
}

void tst_LoginForm::uncheckedBoxForgetsThePassword()
{
    setDefaultUser(m_sUser);
    Form f;
    QVERIFY(f.save->isChecked());
    f.save->setChecked(false);
    QVERIFY(loginAndWait(f));
    QCOMPARE(userSettings().value(SharedSettings::accountKey(m_sUser, "pwd_stored")).toBool(), false);
    QVERIFY(!QFile::exists(PasswordStore::instance()->passwordFile(m_sUser)));
}

// With the service down the login still succeeds, but neither the HELLO nor
// the stored password happen: an earlier stored one stays as it was.
void tst_LoginForm::withoutServiceNothingIsSaved()
{
    const QString user = m_session.backend().value("BACKEND_USER");
    QVERIFY(m_session.loginAs(user, m_session.backend().value("BACKEND_PASSWORD")));
    m_session.service().close();
    QTRY_COMPARE_WITH_TIMEOUT(VpnTcpClient::instance()->GetVpnState(), -1, 5000);

    Form f;
    f.user->setText(user);
    f.password->setText(m_session.backend().value("BACKEND_PASSWORD"));
    f.url->setText(m_session.url());
    f.save->setChecked(true);
    QVERIFY(loginAndWait(f));
    QVERIFY(!userSettings().contains(SharedSettings::accountKey(user, "pwd_stored")));
    QVERIFY(!QFile::exists(PasswordStore::instance()->passwordFile(user)));
}

// A "%" in the URL would end the HELLO block early, so the client does not
// send it; the login goes on, and the password is not kept either.
void tst_LoginForm::withoutItsHelloNoPasswordIsSaved()
{
    QVERIFY(m_session.waitForLink());
    const QString user = m_session.backend().value("BACKEND_USER");
    QVERIFY(m_session.url().contains("/api"));
    QString percentUrl = m_session.url();
    percentUrl.replace("/api", "/%61pi"); // the same path, percent-encoded
    m_session.service().take();

    Form f;
    f.user->setText(user);
    f.password->setText(m_session.backend().value("BACKEND_PASSWORD"));
    f.url->setText(percentUrl);
    f.save->setChecked(true);
    QVERIFY(loginAndWait(f));
    QVERIFY(!m_session.service().received().contains("hello"));
    QVERIFY(!userSettings().contains(SharedSettings::accountKey(user, "pwd_stored")));
    QVERIFY(!QFile::exists(PasswordStore::instance()->passwordFile(user)));
}

void tst_LoginForm::unreadableVpnListKeepsTheFormOpen_data()
{
    QTest::addColumn<QByteArray>("vpns");
    QTest::newRow("key named twice") << QByteArray(R"({"data":[{"idvpn":9,"name":"A","name":"B"}]})");
    QTest::newRow("cut text") << QByteArray(R"({"data":[{"idvpn":9,"name":"A"})");
}

// A VPN list the store cannot read is no login: the form stays open and
// says so, the store keeps what it held, and with "Save the password"
// checked neither the HELLO nor the password goes anywhere.
void tst_LoginForm::unreadableVpnListKeepsTheFormOpen()
{
    QFETCH(QByteArray, vpns);
    const QString pki = m_session.backend().value("BACKEND_PKI");
    // The stand-in backend's answers by path; nothing else is asked for.
    const QMap<QByteArray, QByteArray> answers{
        {"token", R"({"token": "mini-token"})"}, {"dump", "{}"}, {"vpn?include=gw,user", vpns}};
    MiniHttpServer backend([&answers](const MiniRequest &p_request) {
        const QByteArray path = p_request.path.mid(int(qstrlen("/api/")));
        return MiniResponse{answers.contains(path) ? 200 : 404, answers.value(path, "{}")};
    });
    QVERIFY(backend.start(pki + "/server.crt", pki + "/server.key"));
    QVERIFY(DataManager::instance()->LoadVpnData(QByteArray(R"({"data":[{"idvpn":1,"name":"KEPT"}]})")));
    QVERIFY(m_session.waitForLink());
    m_session.service().take();
    const QVariant stored = userSettings().value(SharedSettings::accountKey(m_sUser, "pwd_stored"));

    Form f;
    f.fill(m_sUser, m_sPassword, backend.baseUrl());
    f.save->setChecked(true);
    f.form.show();
    QTest::mouseClick(f.login, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.message->text() != "Connecting to server...", 15000);
    QCOMPARE(f.message->text(), QString("The backend's VPN list could not be read"));
    QCOMPARE(f.form.result(), int(QDialog::Rejected));
    QLabel *logo = f.form.findChild<QLabel *>("label");
    QVERIFY(!logo->movie() || logo->movie()->state() != QMovie::Running);
    const QMap<ObjectId, VpnObject *> kept = DataManager::instance()->GetVpns();
    QCOMPARE(kept.keys(), QList<ObjectId>{1});
    QCOMPARE(kept.value(1)->GetValue("name"), QString("KEPT"));
    QVERIFY(!m_session.service().received().contains("hello"));
    QCOMPARE(userSettings().value(SharedSettings::accountKey(m_sUser, "pwd_stored")), stored);
    QTest::qWait(100);
    QVERIFY(f.message->height() >= f.message->heightForWidth(f.message->width()));
    f.form.grab().save(XSession::artifactsFolder() + "/login-unreadable-" + QTest::currentDataTag() + ".png");
}

QTEST_MAIN(tst_LoginForm)
#include "tst_loginform.moc"
