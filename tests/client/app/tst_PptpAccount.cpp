/*
 * Tests the command line option that stores a PPTP account, first by calling it in this process
 * with memory streams in place of standard input and error, then by starting the built client.
 * Both ways write to a settings file below a temporary folder, which the setup selects through
 * environment variables. The results are read back through PptpAccountStore, through QSettings
 * and, for the sealing, from the raw file. The file is removed before each test and each data row,
 * so no account is left over from an earlier one.
 */
#include "PptpAccount.h"
#include "PptpAccountStore.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

// The PPTP account option: the password comes from standard input, is
// stored sealed, and values the service's protocol cannot carry are refused
// before anything is written.
class tst_PptpAccount : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void storesSealedFromInput();
    void refusesBadInput_data();
    void refusesBadInput();
    void clientProgramOption();

private:
    // Runs the option with p_baInput as standard input; the exit code, and
    // what it wrote to standard error in *p_pErr.
    int run(const QStringList &p_args, const QByteArray &p_baInput, QByteArray *p_pErr = nullptr);
    QSettings *userSettings();

    QTemporaryDir m_dir;
    // Holds the object last returned by userSettings(). It is destroyed before m_dir, so pending
    // changes are still written while the folder exists.
    std::unique_ptr<QSettings> m_pSettings;
};

void tst_PptpAccount::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Before the first settings object: Qt reads the folders once.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath("data")));
}

void tst_PptpAccount::init()
{
    // The path follows from the organisation and application names in userSettings(). A file that
    // does not exist is fine, as the result is ignored.
    QFile::remove(m_dir.filePath("config/Kervale/tessal_usr.ini"));
}

// Makes a new object on each call and destroys the previous one, so a pointer from an earlier call
// must not be kept. The caller does not own the result.
QSettings *tst_PptpAccount::userSettings()
{
    m_pSettings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
    return m_pSettings.get();
}

int tst_PptpAccount::run(const QStringList &p_args, const QByteArray &p_baInput, QByteArray *p_pErr)
{
    // fmemopen() wants a writable buffer, hence the copy; it has to outlive the stream.
    QByteArray input = p_baInput;
    FILE *in = fmemopen(input.data(), size_t(input.size()), "r");
    char *errText = nullptr;
    size_t errSize = 0;
    FILE *err = open_memstream(&errText, &errSize);
    const int code = PptpAccount::run(p_args, in, err);
    fclose(in);
    // The text and size of a memory stream are only valid after a flush or close, so this comes
    // before errText is read.
    fclose(err);
    if (p_pErr)
        *p_pErr = QByteArray(errText, int(errSize));
    // open_memstream() leaves its buffer to the caller, whether or not the text was asked for.
    free(errText);
    return code;
}

void tst_PptpAccount::storesSealedFromInput()
{
    QVERIFY(!PptpAccountStore::isSet());
    QByteArray err;
    // Only the first line counts, without its line end: "S3cret-pw\r\nnext line\n" must be stored
    // as "S3cret-pw".
    QCOMPARE(run({"TessalClient", "--set-pptp-account", "dialer"}, "S3cret-pw\r\nnext line\n", &err), 0);
    QVERIFY(err.contains("stored"));
    QVERIFY(!err.contains("S3cret"));

    QVERIFY(PptpAccountStore::isSet());
    QCOMPARE(PptpAccountStore::password(), QStringLiteral("S3cret-pw"));
    QCOMPARE(userSettings()->value(PptpAccountStore::kUserKey).toString(), QStringLiteral("dialer"));
    QFile file(m_dir.filePath("config/Kervale/tessal_usr.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("S3cret"));

    // Without a password that opens, the account counts as missing.
    userSettings()->setValue(PptpAccountStore::kPasswordKey, "S3cret-pw");
    // Acts on the object that the line above created, and writes the unsealed value out before the
    // store is asked again.
    m_pSettings->sync();
    QVERIFY(!PptpAccountStore::isSet());
}

// Code 2 with "usage" stands for wrong arguments, including a user name that starts with a dash.
// Code 1 stands for a value that is refused; a percent sign is reported by the same message as a
// blank.
void tst_PptpAccount::refusesBadInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("no user") << QStringList{"TessalClient", "--set-pptp-account"} << QByteArray("pw\n") << 2
                             << QByteArray("usage");
    QTest::newRow("option as user") << QStringList{"TessalClient", "--set-pptp-account", "-x"}
                                    << QByteArray("pw\n") << 2 << QByteArray("usage");
    QTest::newRow("empty input") << QStringList{"TessalClient", "--set-pptp-account", "dialer"} << QByteArray()
                                 << 1 << QByteArray("empty");
    QTest::newRow("blank in password") << QStringList{"TessalClient", "--set-pptp-account", "dialer"}
                                       << QByteArray("two words\n") << 1 << QByteArray("blank");
    QTest::newRow("percent in password") << QStringList{"TessalClient", "--set-pptp-account", "dialer"}
                                         << QByteArray("100%\n") << 1 << QByteArray("blank");
    QTest::newRow("blank in user") << QStringList{"TessalClient", "--set-pptp-account", "dial er"}
                                   << QByteArray("pw\n") << 1 << QByteArray("blank");
}

void tst_PptpAccount::refusesBadInput()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, code);
    QFETCH(QByteArray, reason);

    QByteArray err;
    QCOMPARE(run(args, input, &err), code);
    QVERIFY2(err.contains(reason), err.constData());
    // init() removed the file before this row, so its presence would mean that the refused call
    // had written something.
    QVERIFY(!QFile::exists(m_dir.filePath("config/Kervale/tessal_usr.ini")));
    QVERIFY(!PptpAccountStore::isSet());
}

void tst_PptpAccount::clientProgramOption()
{
    // The installed program: no display needed, the password on stdin only.
    const QString program = qEnvironmentVariable("TESSAL_BUILD_DIR") + "/client/app/TessalClient";
    if (!QFileInfo(program).isExecutable())
        QSKIP("TessalClient is not built");
    QProcess client;
    // Contains the XDG folders set in initTestCase(), so the client writes to the same temporary
    // settings that this process reads below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    client.setProcessEnvironment(env);
    client.start(program, {"--set-pptp-account", "dialer2"});
    QVERIFY(client.waitForStarted());
    client.write("Pipe-pw-7\n");
    // Ends the client's standard input once the pending data is written.
    client.closeWriteChannel();
    QVERIFY(client.waitForFinished(10000));
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(PptpAccountStore::isSet());
    QCOMPARE(userSettings()->value(PptpAccountStore::kUserKey).toString(), QStringLiteral("dialer2"));
    // Sealed by the client process and opened by this one, so the sealing must not depend on
    // anything that exists only within one process.
    QCOMPARE(PptpAccountStore::password(), QStringLiteral("Pipe-pw-7"));
}

// Needs no display either, as this main creates only a QCoreApplication.
QTEST_GUILESS_MAIN(tst_PptpAccount)
#include "tst_PptpAccount.moc"
