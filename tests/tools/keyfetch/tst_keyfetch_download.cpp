/*
 * Runs keyfetch as a user would, against a backend started once for the whole class, and compares
 * three things: the exit code, what is left on disk, and the requests the backend recorded. The
 * backend and its request list are shared by the tests, so the list is emptied before each test
 * function and each data row. Every test takes a new runner from newRunner(), prepares settings or
 * failure rules, and only then calls run().
 */
#include "BackendFixture.h"
#include "KeyfetchRunner.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// keyfetch -d against the real HTTPS test backend: exit codes, the files
// and settings it leaves, and the requests the backend saw.
class tst_KeyfetchDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void download_data();
    void download();
    void defaultUrlComesFromSharedSettings();
    void hugeTokenReplyIsRefusedEarly();

private:
    KeyfetchRunner *newRunner();
    static QString readFile(const QString &p_sPath);

    // Members are destroyed in reverse order, so the runner and the backend go before the folder
    // the backend was given.
    QTemporaryDir m_dir;
    std::unique_ptr<BackendFixture> m_pBackend;
    std::unique_ptr<KeyfetchRunner> m_pRunner;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
QString tst_KeyfetchDownload::readFile(const QString &p_sPath)
{
    QFile file(p_sPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void tst_KeyfetchDownload::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_pBackend = std::make_unique<BackendFixture>(m_dir.path());
    if (!m_pBackend->start())
        QFAIL("the backend fixture did not start");
}

// QtTest calls this before every data row too, so the request lists compared below start empty
// each time.
void tst_KeyfetchDownload::init()
{
    QVERIFY(m_pBackend->clearRequests());
}

// The returned pointer is owned by m_pRunner and stays valid until the next call, which replaces
// the runner. The CA path has to be in the environment before run() is called.
KeyfetchRunner *tst_KeyfetchDownload::newRunner()
{
    m_pRunner = std::make_unique<KeyfetchRunner>();
    m_pRunner->environment().insert("TESSAL_EXTRA_CA_FILE", m_pBackend->value("BACKEND_CA"));
    return m_pRunner.get();
}

void tst_KeyfetchDownload::download_data()
{
    QTest::addColumn<QString>("how"); // "-p", "stdin", "wrong", "server-error"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("requests");
    // Each entry is method, path and authorisation kind, joined by blanks as download() builds
    // them. A full download makes these three requests in this order.
    const QStringList full{"POST token Basic", "GET dump Bearer", "GET account Bearer"};
    QTest::newRow("password argument") << "-p" << 0 << full;
    QTest::newRow("password on standard input") << "stdin" << 0 << full;
    // The login itself fails here, so no request with a Bearer token may follow.
    QTest::newRow("wrong password") << "wrong" << -2 << QStringList{"POST token Basic"};
    // The third request is the one that fails: the backend sees all three, yet the exit code
    // equals that of a refused login.
    QTest::newRow("backend fails the account") << "server-error" << -2 << full;
}

void tst_KeyfetchDownload::download()
{
    QFETCH(QString, how);
    QFETCH(int, exitCode);
    QFETCH(QStringList, requests);
    KeyfetchRunner *keyfetch = newRunner();
    QVERIFY(keyfetch->isValid());
    const QString user = m_pBackend->value("BACKEND_USER");
    const QString password = how == "wrong" ? QString("not-the-password") : m_pBackend->value("BACKEND_PASSWORD");
    // The file and group names expected below are derived from the part before the @ and from the
    // @ itself, so a user name without one would test nothing useful.
    QVERIFY(user.contains('@'));
    if (how == "server-error")
        QVERIFY(m_pBackend->failNext("account", 500));

    QStringList args{"-d", "--verbose", "-u", user, "-a", m_pBackend->value("BACKEND_URL")};
    QByteArray input;
    if (how == "stdin") {
        args << "--password-stdin";
        // The line end closes the password line and must not become part of the password.
        input = password.toUtf8() + "\n";
    } else {
        args << "-p" << password;
    }
    const auto result = keyfetch->run(args, input);
    QCOMPARE(result.iExitCode, exitCode);

    QStringList seen;
    for (const auto &entry : m_pBackend->requests()) {
        const QJsonObject request = entry.toObject();
        seen << request.value("method").toString() + " " + request.value("path").toString() + " "
                    + request.value("auth").toString();
    }
    // Comparing the whole list also catches repeated, additional or reordered requests.
    QCOMPARE(seen, requests);
    QVERIFY(result.baErr.contains("connecting to " + m_pBackend->value("BACKEND_URL").toUtf8() + " ..."));
    // Checked for every row, with --verbose on: neither the right nor the wrong password may show
    // up in the output.
    QVERIFY(!result.baErr.contains(password.toUtf8()) && !result.baOut.contains(password.toUtf8()));

    const QString config = keyfetch->configFolder() + "/";
    const QString base = "TESSAL_" + user.section('@', 0, 0);
    const QString group = QString(user).replace('@', '_');
    QSettings shared(keyfetch->sharedFile(), QSettings::IniFormat);
    if (exitCode != 0) {
        // The config folder is first created when an item is saved, so a download that fails
        // earlier must leave no folder at all.
        QVERIFY(!QFileInfo::exists(config));
        QVERIFY(!shared.contains("default_user"));
        QVERIFY2(result.baErr.contains(how == "wrong" ? "" : "Internal Server Error"), result.baErr.constData());
        return;
    }
    QVERIFY(result.baErr.contains("Get response from TESSAL API\nProcess response...\n"));
    QVERIFY(!result.baErr.contains("BEGIN PRIVATE KEY"));
    const QString pki = m_pBackend->value("BACKEND_PKI") + "/";
    QCOMPARE(readFile(config + "ca.crt"), readFile(pki + "ca.crt"));
    QCOMPARE(readFile(config + base + ".crt"), readFile(pki + user + ".crt"));
    QCOMPARE(readFile(config + base + ".key"), readFile(pki + user + ".key"));
    // Two unreadable files would compare equal as empty strings; this shows that the key file
    // really has content.
    QVERIFY(readFile(config + base + ".key").contains("PRIVATE KEY"));
    QCOMPARE(shared.value("default_user").toString(), user);
    QCOMPARE(shared.value("ca_file").toString(), config + "ca.crt");
    QCOMPARE(shared.value(group + "/cert_file").toString(), config + base + ".crt");
    QCOMPARE(shared.value(group + "/key_file").toString(), config + base + ".key");
    QVERIFY(result.baErr.contains("USER private key saved to " + (config + base + ".key").toUtf8()));
}

void tst_KeyfetchDownload::defaultUrlComesFromSharedSettings()
{
    KeyfetchRunner *keyfetch = newRunner();
    QVERIFY(keyfetch->isValid());
    {
        // The inner scope matters: the QSettings destructor writes the value to disk before
        // keyfetch starts and reads it.
        QSettings shared(keyfetch->sharedFile(), QSettings::IniFormat);
        shared.setValue("backend_api_url", m_pBackend->value("BACKEND_URL"));
    }
    const auto result = keyfetch->run({"-d", "-u", m_pBackend->value("BACKEND_ADMIN_USER"), "--password-stdin"},
                                      m_pBackend->value("BACKEND_ADMIN_PASSWORD").toUtf8() + "\n");
    QCOMPARE(result.iExitCode, 0);
    // Token, dump and account all arrived, although no -a was given, so the address came from the
    // settings.
    QCOMPARE(m_pBackend->requests().size(), 3);
}

// A backend that answers the login with a gigabyte gets a clear failure,
// and keyfetch stops reading once the reply passes the cap (64 MiB): it
// never holds the whole of it. What the backend gets rid of beyond the cap
// is what Qt's network thread and the sockets took meanwhile: about 4 MiB
// on an idle machine, 39 MiB once on a busy one (the abort waits for the
// busy GUI thread), so the bound is a quarter of the gigabyte.
void tst_KeyfetchDownload::hugeTokenReplyIsRefusedEarly()
{
    // 1 << 30 is 1073741824 bytes. A chunked HTTP reply announces no total length, so the size
    // shows only while reading.
    const QJsonObject rule{{"path", "token"}, {"size", qint64(1) << 30}, {"chunked", true}};
    QVERIFY(!m_pBackend->control("POST", "fail", rule).isEmpty());
    KeyfetchRunner *keyfetch = newRunner();
    QVERIFY(keyfetch->isValid());
    const auto result = keyfetch->run({"-d", "-u", m_pBackend->value("BACKEND_USER"), "--password-stdin", "-a",
                                       m_pBackend->value("BACKEND_URL")},
                                      m_pBackend->value("BACKEND_PASSWORD").toUtf8() + "\n");
    QCOMPARE(result.iExitCode, -2);
    QVERIFY2(result.baErr.contains("The backend's answer is larger than 64 MiB"), result.baErr.constData());
    QVERIFY(!QFileInfo::exists(keyfetch->configFolder()));
    qint64 sent = -1;
    // The backend may record the byte count after keyfetch has already exited. A missing value
    // reads as -1, so the request is polled for up to 20 seconds until the count is there.
    QTRY_VERIFY_WITH_TIMEOUT((sent = qint64(m_pBackend->requests().at(0).toObject().value("sent").toDouble(-1))) >= 0,
                             20000);
    // 256 << 20 is 268435456 bytes, a quarter of what the rule asked the backend to send.
    QVERIFY2(sent < (qint64(256) << 20), qPrintable(QString::number(sent)));
}

QTEST_GUILESS_MAIN(tst_KeyfetchDownload)
#include "tst_keyfetch_download.moc"
