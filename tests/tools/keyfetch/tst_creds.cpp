#include "Creds.h"
#include "LocalAccess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// What keyfetch makes of an account reply: files, their modes and the
// shared settings entries, for complete, partial and hostile replies.
class tst_Creds : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void processAccountReply_data();
    void processAccountReply();
    void filesArePrivateAsNeeded();
    void unwritableFolderSavesNothing();

private:
    QSettings *shared();
    void setFolder(Creds &p_creds) { p_creds.setConfigFolder(m_sFolder); }

    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<QSettings> m_pShared;
    QString m_sFolder;
};

static mode_t modeOf(const QString &p_sPath, gid_t *p_pGid = nullptr)
{
    struct stat st;
    if (::stat(QFile::encodeName(p_sPath).constData(), &st) != 0)
        return 0;
    if (p_pGid)
        *p_pGid = st.st_gid;
    return st.st_mode & 07777;
}

void tst_Creds::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_pDir->path() + "/etc-xdg"));
    m_sFolder = m_pDir->path() + "/prefix/config/";
    m_pShared.reset();
    QSettings before(m_pDir->path() + "/etc-xdg/Kervale/tessal_sys.ini", QSettings::IniFormat);
    before.setValue("default_user", "previous");
    before.sync();
}

QSettings *tst_Creds::shared()
{
    m_pShared = std::make_unique<QSettings>(m_pDir->path() + "/etc-xdg/Kervale/tessal_sys.ini",
                                            QSettings::IniFormat);
    return m_pShared.get();
}

void tst_Creds::processAccountReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("settings"); // key=value, "@" in a value stands for the folder
    const QByteArray pem = R"("ca":"CA-PEM","cert":"CERT-PEM","key":"KEY-PEM")";
    QTest::newRow("complete, one @")
        << QByteArray("{\"cn\":\"alice@example.com\"," + pem + "}") << true
        << QStringList{"TESSAL_alice.crt", "TESSAL_alice.key", "ca.crt"}
        << QStringList{"alice_example.com/cert_file=@TESSAL_alice.crt",
                       "alice_example.com/key_file=@TESSAL_alice.key", "ca_file=@ca.crt",
                       "default_user=alice@example.com"};
    QTest::newRow("several @") << QByteArray("{\"cn\":\"a@b@c\"," + pem + "}") << true
                               << QStringList{"TESSAL_a.crt", "TESSAL_a.key", "ca.crt"}
                               << QStringList{"a_b_c/cert_file=@TESSAL_a.crt",
                                              "a_b_c/key_file=@TESSAL_a.key", "ca_file=@ca.crt",
                                              "default_user=a@b@c"};
    QTest::newRow("no cn: top-level keys, default user kept")
        << QByteArray("{" + pem + "}") << true << QStringList{"TESSAL_user.crt", "TESSAL_user.key", "ca.crt"}
        << QStringList{"ca_file=@ca.crt", "cert_file=@TESSAL_user.crt", "default_user=previous",
                       "key_file=@TESSAL_user.key"};
    QTest::newRow("no key") << QByteArray(R"({"cn":"bob@x","ca":"C","cert":"T"})") << false
                            << QStringList{"TESSAL_bob.crt", "ca.crt"}
                            << QStringList{"bob_x/cert_file=@TESSAL_bob.crt", "ca_file=@ca.crt",
                                           "default_user=bob@x"};
    QTest::newRow("key not a string") << QByteArray(R"({"cn":"bob@x","ca":"C","cert":"T","key":7})")
                                      << false << QStringList{"TESSAL_bob.crt", "ca.crt"}
                                      << QStringList{"bob_x/cert_file=@TESSAL_bob.crt",
                                                     "ca_file=@ca.crt", "default_user=bob@x"};
    QTest::newRow("no ca") << QByteArray(R"({"cn":"bob","cert":"T","key":"K"})") << false
                           << QStringList{"TESSAL_bob.crt", "TESSAL_bob.key"}
                           << QStringList{"bob/cert_file=@TESSAL_bob.crt", "bob/key_file=@TESSAL_bob.key",
                                          "default_user=bob"};
    for (const char *bad : {"../../etc/evil", "a/b", "a b", "..@x", ""})
        QTest::newRow(qPrintable(QString("unsafe cn '%1'").arg(bad)))
            << QByteArray("{\"cn\":\"" + QByteArray(bad) + "\"," + pem + "}") << false << QStringList()
            << QStringList{"default_user=previous"};
}

void tst_Creds::processAccountReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QStringList, files);
    QFETCH(QStringList, settings);
    Creds creds(false);
    setFolder(creds);
    QCOMPARE(creds.processAccountReply(QJsonDocument::fromJson(reply).object()), ok);

    QCOMPARE(QDir(m_sFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
    const QJsonObject json = QJsonDocument::fromJson(reply).object();
    for (const QString &file : files) {
        QFile f(m_sFolder + file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString field = file == "ca.crt" ? "ca" : file.endsWith(".crt") ? "cert" : "key";
        QCOMPARE(QString::fromUtf8(f.readAll()), json.value(field).toString());
    }
    QStringList actual;
    for (const QString &key : shared()->allKeys())
        actual << key + "=" + shared()->value(key).toString().replace(m_sFolder, "@");
    actual.sort();
    QCOMPARE(actual, settings);
}

void tst_Creds::filesArePrivateAsNeeded()
{
    Creds creds(false);
    setFolder(creds);
    QVERIFY(QDir().mkpath(m_sFolder));
    QVERIFY(::chmod(QFile::encodeName(m_sFolder).constData(), 0777) == 0);
    // An old key file readable by everybody is replaced, not reused.
    QFile old(m_sFolder + "TESSAL_carol.key");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("OLD-KEY-AND-LONGER-THAN-THE-NEW-ONE");
    old.close();
    QVERIFY(::chmod(QFile::encodeName(old.fileName()).constData(), 0666) == 0);

    QVERIFY(creds.processAccountReply(
        QJsonDocument::fromJson(R"({"cn":"carol","ca":"C","cert":"T","key":"NEWKEY"})").object()));
    const long tessal = LocalAccess::tessalGroupId();
    gid_t gid = 0;
    QCOMPARE(modeOf(m_sFolder, &gid), mode_t(0750));
    if (tessal >= 0)
        QCOMPARE(long(gid), tessal);
    QCOMPARE(modeOf(m_sFolder + "ca.crt"), mode_t(0644));
    QCOMPARE(modeOf(m_sFolder + "TESSAL_carol.crt"), mode_t(0644));
    QCOMPARE(modeOf(m_sFolder + "TESSAL_carol.key", &gid), mode_t(tessal >= 0 ? 0640 : 0600));
    if (tessal >= 0)
        QCOMPARE(long(gid), tessal);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("NEWKEY"));
}

void tst_Creds::unwritableFolderSavesNothing()
{
    // A file where the config folder should be: every item fails, each is
    // still attempted, and no path is recorded.
    QVERIFY(QDir().mkpath(m_pDir->path() + "/prefix"));
    QFile blocker(m_pDir->path() + "/prefix/config");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Creds creds(false);
    setFolder(creds);
    QTest::ignoreMessage(QtCriticalMsg, "failed to save CA certificate");
    QTest::ignoreMessage(QtCriticalMsg, "failed to save USER certificate");
    QTest::ignoreMessage(QtCriticalMsg, "failed to save USER private key");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^failed to open the file ca.crt: "));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^failed to open the file TESSAL_dan.crt: "));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^failed to open the file TESSAL_dan.key: "));
    QVERIFY(!creds.processAccountReply(
        QJsonDocument::fromJson(R"({"cn":"dan","ca":"C","cert":"T","key":"K"})").object()));
    QCOMPARE(shared()->allKeys(), QStringList{"default_user"});
}

QTEST_GUILESS_MAIN(tst_Creds)
#include "tst_creds.moc"
