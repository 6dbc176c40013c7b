// A PPTP connection driven the way the desktop client drives it: pptpconnect
// over the text protocol, the <<PPTP notifications, pptpstatus and
// pptpdisconnect, all through the real service process. pppd, pptp and ip
// are fakes in TESSAL_PPP_PROGRAM_DIR, so nothing leaves the machine and no
// route changes.
// Without kernel PPP support (no /dev/ppp) the dial must fail at once with
// Error; with it, the fake pppd brings the link up.
#include "Fixtures.h"
#include "ServiceUnderTest.h"

class tst_E2ePptp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dialAndHangUp();

private:
    QTemporaryDir m_fake;
    std::unique_ptr<ServiceUnderTest> m_service;
    std::unique_ptr<QTcpSocket> m_client;
};

void tst_E2ePptp::initTestCase()
{
    QVERIFY(m_fake.isValid());
    const QString fakeBin = Fixtures::path("remote-access/fake-bin");
    // The service takes pppd, pptp and ip from the system folders only, or
    // from this one folder in tests.
    qputenv("TESSAL_PPP_PROGRAM_DIR", QFile::encodeName(fakeBin));
    qputenv("FAKE_PPP_DIR", QFile::encodeName(m_fake.path()));
    QFile script(m_fake.filePath("script"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("echo 'Using interface ppp0'\necho 'Connect: ppp0 <--> /dev/pts/7'\n"
                 "echo 'local  IP address 10.99.0.2'\necho 'remote IP address 10.99.0.1'\n"
                 "sleep 30 &\nwait $!\n");
    script.close();

    m_service = std::make_unique<ServiceUnderTest>();
    QVERIFY(m_service->start());
    m_client = m_service->connectClient();
    QVERIFY(m_client);
}

void tst_E2ePptp::dialAndHangUp()
{
    const bool kernelPpp = QFile::exists("/dev/ppp");
    m_client->write("pptpconnect 7 127.0.0.5 bob S3cretPptp 10.1.0.0/16,192.168.5.0/24 \n\r");
    QByteArray got = readMessages(m_client.get(), kernelPpp ? 3 : 2);
    QVERIFY2(got.startsWith("OK"), got.constData());
    if (kernelPpp) {
        QVERIFY2(got.contains("<<PPTP, Connecting, 7"), got.constData());
        QVERIFY2(got.contains("<<PPTP, Connected, 7"), got.constData());
        QFile calls(m_fake.filePath("ip-calls"));
        QVERIFY(calls.open(QIODevice::ReadOnly));
        QCOMPARE(calls.readAll(), QByteArray("route add 10.1.0.0/16 via 10.99.0.1\n"
                                             "route add 192.168.5.0/24 via 10.99.0.1\n"));
    } else {
        QVERIFY2(got.contains("<<PPTP, Error, 7"), got.constData());
        QVERIFY(m_service->logText().contains("ErrDesc: This system's kernel has no PPP support"));
        QVERIFY(!QFile::exists(m_fake.filePath("args")));
    }
    QVERIFY(QFile::exists(m_service->path("peers/TessalPPTP")));

    // A second dial over a live link is refused; after an Error the failed
    // dial is hung up first and the new one goes ahead.
    m_client->write("pptpconnect 8 127.0.0.6 bob S3cretPptp \n\r");
    got = readMessages(m_client.get(), kernelPpp ? 1 : 3);
    if (kernelPpp) {
        QVERIFY2(got.startsWith("ERROR"), got.constData());
    } else {
        QVERIFY2(got.contains("<<PPTP, Disconnected, 7"), got.constData());
        QVERIFY2(got.contains("OK"), got.constData());
        QVERIFY2(got.contains("<<PPTP, Error, 8"), got.constData());
    }

    m_client->write("pptpstatus \n\r");
    got = readMessages(m_client.get(), 1);
    QVERIFY2(got.startsWith(kernelPpp ? "OK, Connected, 7" : "OK, Error, 8"), got.constData());

    m_client->write("pptpdisconnect \n\r");
    got = readMessages(m_client.get(), 2);
    // The state change goes out while the command runs, before its reply.
    QVERIFY2(got.contains("\xC2\xB0OK"), got.constData());
    QVERIFY2(got.contains(kernelPpp ? "<<PPTP, Disconnected, 7" : "<<PPTP, Disconnected, 8"), got.constData());
    m_client->write("pptpdisconnect \n\r");
    QVERIFY(readMessages(m_client.get(), 1).startsWith("ERROR"));

    QVERIFY2(!m_service->logText().contains("S3cretPptp"), "the password reached the log");
    if (kernelPpp)
        QTRY_VERIFY(QFile::exists(m_fake.filePath("signal")));
}

QTEST_GUILESS_MAIN(tst_E2ePptp)
#include "tst_e2e_pptp.moc"
