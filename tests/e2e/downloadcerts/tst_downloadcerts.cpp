/*
 * Checks certificate download end to end against an openvpn server and a backend that are started
 * once for the whole run. One test sends a wrong password to a service of its own and expects no
 * trace of the account there. The next downloads through a second service and leaves it, with its
 * client socket, in members. The last loads a profile over that same socket, brings the tunnel up
 * and takes it down again. Each test also looks for the password it sent in the service's log and
 * fails if it is there.
 */
#include "BackendFixture.h"
#include "OpenvpnServerFixture.h"
#include "ServiceUnderTest.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// An account's certificates downloaded through the service (DOWNLOADCERTS
// runs the installed keyfetch beside it) and then used to connect: the
// backend issues them from the same CA as the openvpn server.
class tst_DownloadCerts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void wrongPasswordFails();
    // QtTest runs the slots in declaration order, so this one has to stay ahead of
    // downloadedAccountConnects, which needs its service, socket and files.
    void downloadThroughService();
    void downloadedAccountConnects();

private:
    std::unique_ptr<ServiceUnderTest> startService();
    QByteArray command(QTcpSocket *p_pClient, const QByteArray &p_baText, int p_iTimeoutMs = 10000);

    // Declared before the fixtures and so destroyed after them: the openvpn state lies under this
    // folder.
    QTemporaryDir m_dir;
    OpenvpnServerFixture m_server;
    std::unique_ptr<BackendFixture> m_pBackend;
    // Shared by the download and the connect that uses its files.
    std::unique_ptr<ServiceUnderTest> m_pService;
    std::unique_ptr<QTcpSocket> m_pClient;
};

static QByteArray msg(const QByteArray &p_baText)
{
    return p_baText + kEnd;
}

void tst_DownloadCerts::initTestCase()
{
    QString why;
    if (!OpenvpnServerFixture::canRun(&why))
        QSKIP(qPrintable(why));
    QVERIFY(m_dir.isValid());
    const QString state = m_dir.path() + "/openvpn";
    // The server comes first because the backend is handed the server.env path in its state
    // folder.
    QVERIFY2(m_server.start(state), qPrintable(m_server.error()));
    m_pBackend = std::make_unique<BackendFixture>(m_dir.path());
    QVERIFY(m_pBackend->start({"--openvpn-env", state + "/server.env"}));
    // keyfetch inherits the service's environment.
    qputenv("TESSAL_EXTRA_CA_FILE", QFile::encodeName(m_pBackend->value("BACKEND_CA")));
}

void tst_DownloadCerts::cleanupTestCase()
{
    // The client goes before the service it is connected to, and the backend before the server.
    // reset() on a null pointer does nothing, so this also works when setup stopped early.
    m_pClient.reset();
    m_pService.reset();
    m_pBackend.reset();
    m_server.stop();
}

std::unique_ptr<ServiceUnderTest> tst_DownloadCerts::startService()
{
    auto service = std::make_unique<ServiceUnderTest>();
    // copy() fails when the variable is unset or the target already exists; callers see either as
    // a null service.
    if (!QFile::copy(qEnvironmentVariable("TESSAL_KEYFETCH_BIN"), service->path("bin/keyfetch")))
        return nullptr;
    service->setSetting("backend_api_url", m_pBackend->value("BACKEND_URL"));
    if (!service->start())
        return nullptr;
    return service;
}

QByteArray tst_DownloadCerts::command(QTcpSocket *p_pClient, const QByteArray &p_baText, int p_iTimeoutMs)
{
    // Nothing is appended here, so p_baText must already carry the ending its command needs.
    p_pClient->write(p_baText);
    return readMessages(p_pClient, 1, p_iTimeoutMs);
}

void tst_DownloadCerts::downloadThroughService()
{
    m_pService = startService();
    QVERIFY(m_pService);
    m_pClient = m_pService->connectClient();
    QVERIFY(m_pClient);
    const QByteArray user = m_pBackend->value("BACKEND_USER").toUtf8();
    const QByteArray password = m_pBackend->value("BACKEND_PASSWORD").toUtf8();

    // The longer limit of 60 s, against the default 10 s, covers the keyfetch run that happens
    // before the reply.
    QCOMPARE(command(m_pClient.get(), "downloadcerts " + user + " " + password + " \n\r", 60000), msg("OK"));
    const QString config = m_pService->path("config/");
    const QString pki = m_server.value("OVPN_PKI") + "/";
    // For a user a@b the files are called TESSAL_a, from the part before the first @, while the
    // settings group is a_b, the whole name with @ replaced.
    const QString base = "TESSAL_" + QString(user).section('@', 0, 0);
    const QString group = QString(user).replace('@', '_');
    QCOMPARE(m_pService->setting("default_user").toString(), QString(user));
    QCOMPARE(m_pService->setting("ca_file").toString(), config + "ca.crt");
    QCOMPARE(m_pService->setting(group + "/cert_file").toString(), config + base + ".crt");
    QCOMPARE(m_pService->setting(group + "/key_file").toString(), config + base + ".key");
    // Each pair is the saved name and the issued one: ca.crt keeps its name, the account's files
    // are issued under the full user name.
    for (const auto &pair : {qMakePair(QString("ca.crt"), QString("ca.crt")),
                             qMakePair(base + ".crt", QString(user) + ".crt"),
                             qMakePair(base + ".key", QString(user) + ".key")}) {
        QFile saved(config + pair.first), issued(pki + pair.second);
        QVERIFY(saved.open(QIODevice::ReadOnly) && issued.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), issued.readAll());
    }
    QVERIFY(!m_pService->logText().contains(password));
}

void tst_DownloadCerts::wrongPasswordFails()
{
    const auto service = startService();
    QVERIFY(service);
    const auto client = service->connectClient();
    QVERIFY(client);
    const QByteArray user = m_pBackend->value("BACKEND_USER").toUtf8();
    // The backend's refusal reaches the client as this general text, and the checks below require
    // that neither files nor a default user were stored.
    QCOMPARE(command(client.get(), "downloadcerts " + user + " Wr0ngPassw0rd \n\r", 60000),
             msg("ERROR, unknown error"));
    QVERIFY(!QFileInfo::exists(service->path("config")));
    QVERIFY(service->setting("default_user").toString().isEmpty());
    QVERIFY(!service->logText().contains("Wr0ngPassw0rd"));
}

void tst_DownloadCerts::downloadedAccountConnects()
{
    // The socket is null when this test is run by itself or when the download test ended before
    // connecting.
    if (!m_pClient)
        QSKIP("needs the download of the previous test");
    const QByteArray user = m_pBackend->value("BACKEND_USER").toUtf8();
    const QByteArray password = m_pBackend->value("BACKEND_PASSWORD").toUtf8();

    // The profile names the certificates by bare lines; the service fills
    // them in from the files just downloaded.
    QFile tlsCrypt(m_server.value("OVPN_PKI") + "/tls-crypt.key");
    QVERIFY(tlsCrypt.open(QIODevice::ReadOnly));
    const QByteArray profile = "client\ndev tun\nproto " + m_server.value("OVPN_PROTO").toUtf8()
                               + "\nremote " + m_server.value("OVPN_REMOTE").toUtf8() + " "
                               + m_server.value("OVPN_PORT").toUtf8()
                               + "\nnobind\nremote-cert-tls server\nauth-user-pass\nverb 3\nca\ncert\nkey\n"
                                 "<tls-crypt>\n"
                               + tlsCrypt.readAll().trimmed() + "\n</tls-crypt>\nusername " + user + "\n\n";
    // A profile has many lines, so it is framed by % marks instead of being ended by \n\r like the
    // other commands.
    QCOMPARE(command(m_pClient.get(), "loadcfgdata %\n" + profile + " %\n"), msg("OK"));
    QCOMPARE(command(m_pClient.get(), "connect " + user + " " + password + " e2e-vpn \n\r"), msg("OK"));

    QByteArray seen;
    QElapsedTimer timer;
    timer.start();
    // Reads pile up in seen, so earlier states may come first and a failure prints them all. Each
    // read waits up to 1 s, which lets the loop look at its 30 s limit.
    while (!seen.contains("<<STATE, [CONNECTED], e2e-vpn") && timer.elapsed() < 30000)
        seen += readMessages(m_pClient.get(), 1, 1000);
    QVERIFY2(seen.contains("<<STATE, [CONNECTED], e2e-vpn"), seen.constData());

    // Emptied so that only text read after this point can satisfy the wait for DISCONNECTED. The
    // reply to the command is collected by the same loop.
    seen.clear();
    m_pClient->write("disconnect \n\r");
    timer.restart();
    while (!seen.contains("<<STATE, [DISCONNECTED]") && timer.elapsed() < 15000)
        seen += readMessages(m_pClient.get(), 1, 1000);
    QVERIFY2(seen.contains("<<STATE, [DISCONNECTED]"), seen.constData());
    QVERIFY(!m_pService->logText().contains(password));
}

QTEST_GUILESS_MAIN(tst_DownloadCerts)
#include "tst_downloadcerts.moc"
