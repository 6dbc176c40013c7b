// The OpenVPN worker without a tunnel: profile loading and its error texts,
// the end of a connection that cannot start, and what StopVpn leaves behind.

#include "VpnClientThread.h"
#include "WorkerRecorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kCert = QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIBdummy\n-----END CERTIFICATE-----\n");
const QString kKey = QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIGHdummy\n-----END PRIVATE KEY-----\n");

// No client certificate: the engine asks for it through the external-PKI
// request, which the worker answers with an error, so nothing is started.
const QString kExternalPkiProfile = QStringLiteral("remote 127.0.0.1 1194\nauth-user-pass\n<ca>\n") + kCert
    + QStringLiteral("</ca>\nusername alice\n");

bool writeFile(const QString &p_sPath, const QString &p_sText)
{
    QFile f(p_sPath);
    return f.open(QIODevice::WriteOnly) && f.write(p_sText.toUtf8()) >= 0;
}

} // namespace

class tst_VpnClientThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadConfigDataErrors_data();
    void loadConfigDataErrors();
    void loadConfigFile_data();
    void loadConfigFile();
    void externalPkiIsRefused();
    void stopOnIdleWorkerForgetsProfile();

private:
    static bool runToEnd(VpnClientThread &p_Worker);
    QTemporaryDir m_Dir;
};

void tst_VpnClientThread::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    qputenv("TESSAL_RUNTIME_DIR", m_Dir.filePath("run").toLocal8Bit());
    QVERIFY(writeFile(m_Dir.filePath("ca.crt"), kCert));
    QVERIFY(writeFile(m_Dir.filePath("me.crt"), kCert));
    QVERIFY(writeFile(m_Dir.filePath("me.key"), kKey));
}

bool tst_VpnClientThread::runToEnd(VpnClientThread &p_Worker)
{
    if (!p_Worker.wait(10000))
        return false;
    QTest::qWait(20); // queued signals
    return true;
}

void tst_VpnClientThread::loadConfigDataErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("script hook") << QStringLiteral("remote h\nup /bin/sh\n")
                                 << "config error (directive 'up' is not allowed on line 2)";
    QTest::newRow("password file") << QStringLiteral("remote h\nauth-user-pass /root/pw\n")
                                   << "config error ('auth-user-pass' must not name a file on line 2)";
    QTest::newRow("unclosed block") << QStringLiteral("remote h\n<ca>\n") << "config error (inline block on line 2 is not closed)";
    QTest::newRow("empty") << QString() << "config error (no 'remote' given)";
}

void tst_VpnClientThread::loadConfigDataErrors()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    VpnClientThread worker;
    // A good profile first: a refused one must not leave it usable.
    QVERIFY(worker.LoadConfigData(kExternalPkiProfile));
    QString message = QStringLiteral("untouched");
    QVERIFY(!worker.LoadConfigData(text, &message));
    QCOMPARE(message, error);
    QCOMPARE(worker.GetConfig(), text);
    QVERIFY(!worker.StartVpn(QStringLiteral("u"), QStringLiteral("p")));
    QVERIFY(!worker.isRunning());
    QCOMPARE(worker.GetState(), 0);
}

void tst_VpnClientThread::loadConfigFile_data()
{
    QTest::addColumn<QString>("text"); // empty: the file is not there
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("merged") << QStringLiteral("remote 127.0.0.1\nca ca.crt\ncert me.crt\nkey me.key\n") << true << "none";
    QTest::newRow("missing file") << QString() << false << "MERGE_OVPN_FILE_FAIL (";
    QTest::newRow("missing reference") << QStringLiteral("remote h\nca gone.crt\n") << false << "MERGE_REF_FAIL (ca on line 2: ";
    QTest::newRow("refused directive") << QStringLiteral("remote h\nca ca.crt\nplugin x.so\n") << false
                                       << "config error (directive 'plugin' is not allowed on line ";
}

void tst_VpnClientThread::loadConfigFile()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, outcome);
    const QString path = m_Dir.filePath(QStringLiteral("%1.ovpn").arg(QTest::currentDataTag()));
    if (!text.isEmpty())
        QVERIFY(writeFile(path, text));
    VpnClientThread worker;
    QString message;
    QCOMPARE(worker.LoadConfigFile(path, &message, 0), ok);
    QVERIFY2(message.startsWith(outcome), qPrintable(message));
    if (ok) {
        QVERIFY(worker.GetConfig().contains(QStringLiteral("<key>\n") + kKey + QStringLiteral("</key>")));
        QVERIFY(worker.GetConfig().contains(QStringLiteral("<ca>\n") + kCert + QStringLiteral("</ca>")));
    } else {
        QVERIFY(!worker.StartVpn(QStringLiteral("u"), QStringLiteral("p")));
    }
}

void tst_VpnClientThread::externalPkiIsRefused()
{
    VpnClientThread worker;
    WorkerRecorder rec(&worker);
    QVERIFY(worker.LoadConfigData(kExternalPkiProfile));
    QVERIFY(worker.StartVpn(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("5")));
    QVERIFY(runToEnd(worker));
    QCOMPARE(rec.entries, QStringList({"E:[EPKI_ERROR]", "E:[DISCONNECTED]",
                                       "L:Connection Error: EPKI_ERROR (external_pki_cert_request not implemented)",
                                       "E:[DISCONNECTED]"}));
    QCOMPARE(worker.GetState(), 8);
    // The profile stays loaded: the next start runs again.
    rec.entries.clear();
    QVERIFY(worker.StartVpn(QString(), QString()));
    QVERIFY(runToEnd(worker));
    QCOMPARE(rec.entries.size(), 4);
}

void tst_VpnClientThread::stopOnIdleWorkerForgetsProfile()
{
    VpnClientThread worker;
    QVERIFY(!worker.StartVpn(QStringLiteral("u"), QStringLiteral("p"))); // nothing loaded
    QVERIFY(worker.LoadConfigData(kExternalPkiProfile));
    // A stop with the client still there keeps the profile.
    QVERIFY(worker.StopVpn());
    QVERIFY(worker.StartVpn(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("3")));
    QVERIFY(runToEnd(worker));
    // After a connection the client is gone; a stop now makes a new one
    // without a profile.
    QVERIFY(worker.StopVpn());
    QString name = QStringLiteral("x");
    QCOMPARE(worker.GetState(&name), 8);
    QVERIFY(name.isEmpty());
    QVERIFY(!worker.StartVpn(QStringLiteral("u"), QStringLiteral("p")));
    QVERIFY(worker.LoadConfigData(kExternalPkiProfile));
    QVERIFY(worker.StartVpn(QStringLiteral("u"), QStringLiteral("p")));
    QVERIFY(runToEnd(worker));
}

QTEST_GUILESS_MAIN(tst_VpnClientThread)
#include "tst_vpnclientthread.moc"
