#include "ActionWidget.h"
#include "BaseObject.h"
#include "ConnectionStatus.h"
#include "ConnectionAppWidget.h"
#include "Fixtures.h"
#include "PageConnections.h"
#include "PageSettings.h"
#include "SharedSettings.h"
#include "StoreFixture.h"
#include "TessalResources.h"
#include "XSession.h"

#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBox>
#include <QtTest>

#include <cstdio>

// The connections page, the launcher popup and the three sections of the
// settings page as a user sees them: each shown by this executable under a
// private X session (Xvfb, openbox) over the store the backend fixture
// fills, and photographed into build/artifacts.
namespace {

const QString kTitle = QStringLiteral("Shell page: %1");

// Runs in the child: shows one view and prints "ready" once it is up. The
// backend's test PKI is kept in p_sFolder, made by the first view only:
// every program less to start counts on a busy machine.
int showView(int argc, char **argv, const QString &p_sView, const QString &p_sFolder)
{
    QApplication app(argc, argv);
    TessalResources::init();
    StoreFixture store(p_sFolder);
    if (!store.start()) {
        std::printf("no store: the backend fixture did not start\n");
        return 1;
    }
    if (!store.load(StoreFixture::Account::OrgAdmin, 1)) {
        std::printf("no store: the login or the loading failed\n");
        return 1;
    }

    QWidget window;
    window.setWindowTitle(kTitle.arg(p_sView));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    std::unique_ptr<PageConnections> connections;
    if (p_sView == QLatin1String("connections") || p_sView == QLatin1String("launcher")) {
        auto *page = new PageConnections(&window);
        layout->addWidget(page);
        page->fillContent(true);
        ConnectionStatus status;
        page->updateStatus(&status);
        window.resize(1280, 900);
        window.move(0, 0);
        window.show();
        if (p_sView == QLatin1String("launcher")) {
            for (int row = 0; row < page->rowCount(); ++row) {
                BaseObject *object = page->rowObject(row);
                if (object && object->GetType() == ObjectDevice && object->GetId() == 1001) {
                    page->table()->scrollToItem(page->table()->item(row, 0));
                    page->rowStrip(row)->findChild<QPushButton *>("pushButApp")->click();
                }
            }
        }
    } else {
        auto *page = new PageSettings(&window);
        layout->addWidget(page);
        page->fillContent();
        page->fillExternalToolEditor();
        page->findChild<QToolBox *>("toolBox")->setCurrentIndex(p_sView.right(1).toInt());
        window.resize(1000, 620);
        window.move(0, 0);
        window.show();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class tst_ShellPagesGallery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void photograph_data();
    void photograph();

private:
    QTemporaryDir m_dir;
    XSession m_session;
};

void tst_ShellPagesGallery::initTestCase()
{
    const QString missing = XSession::missingProgram(false);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed"));
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_session.start(QSize(1600, 1000), false), qPrintable(m_session.error()));
    // The views read the service's settings and the user's from here.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.filePath("etc")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath("data")));
    QSettings shared(m_dir.filePath("etc/Kervale/tessal_sys.ini"), QSettings::IniFormat);
    shared.setValue(SharedSettings::kTcpServerPort, 9999);
    shared.setValue(SharedSettings::kHttpApiPort, 8081);
    shared.setValue(SharedSettings::kCaFile, "/opt/tessal/config/ca.crt");
    const QString user = StoreFixture::userName(StoreFixture::Account::OrgAdmin);
    const QString base = "/opt/tessal/config/TESSAL_" + user.section('@', 0, 0);
    shared.setValue(SharedSettings::accountKey(user, SharedSettings::kCertFile), base + ".crt");
    shared.setValue(SharedSettings::accountKey(user, SharedSettings::kKeyFile), base + ".key");
}

void tst_ShellPagesGallery::cleanupTestCase()
{
    m_session.stop();
}

void tst_ShellPagesGallery::photograph_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("window"); // the window that must be up before the picture
    QTest::newRow("connections") << "connections" << kTitle.arg("connections");
    QTest::newRow("launcher") << "launcher" << QStringLiteral("Form");
    QTest::newRow("settings") << "settings0" << kTitle.arg("settings0");
    QTest::newRow("external tools") << "settings1" << kTitle.arg("settings1");
    QTest::newRow("user profile") << "settings2" << kTitle.arg("settings2");
}

void tst_ShellPagesGallery::photograph()
{
    QFETCH(QString, view);
    QFETCH(QString, window);

    // Each wait is bounded and says what it saw; the picture is taken only
    // of a window that showed.
    QProcess child;
    child.setProcessEnvironment(m_session.environment());
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--show", view, m_dir.filePath("backend")});
    QString why;
    const QByteArray ready = Fixtures::readLine(child, QStringLiteral("\"ready\" of view %1").arg(view), 45000, &why);
    const QByteArray id = ready == "ready"
        ? m_session.waitForWindow(QStringLiteral("^%1$").arg(QRegularExpression::escape(window)))
        : QByteArray();
    if (!id.isEmpty())
        QTest::qWait(500); // the window manager places and paints the window
    const QString shot = XSession::artifactsFolder() + QStringLiteral("/shell-%1.png").arg(view);
    const bool taken = !id.isEmpty() && m_session.screenshot(shot);
    Fixtures::stop(child);

    QVERIFY2(ready == "ready", qPrintable(why.isEmpty() ? "the view said: " + ready : why));
    QVERIFY2(!id.isEmpty(), qPrintable(window + " did not show"));
    QVERIFY(taken);
    QCOMPARE(QImage(shot).size(), QSize(1600, 1000));
    qInfo("screenshot: %s", qPrintable(shot));
}

int main(int argc, char **argv)
{
    if (argc > 3 && qstrcmp(argv[1], "--show") == 0)
        return showView(argc, argv, QString::fromLatin1(argv[2]), QString::fromLocal8Bit(argv[3]));
    QApplication app(argc, argv);
    tst_ShellPagesGallery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ShellPagesGallery.moc"
