/*
 * Tests the popup that starts programs for a device or gateway row. The rows come from a JSON
 * fixture loaded into the shared DataManager; the program to start is a recorder that appends its
 * arguments to a log, which the tests read back as JSON lines. Links and message boxes go to
 * recording doubles, so each outcome of a button press can be checked: a start, an opened link or
 * a warning. Store, settings and environment are set up once in initTestCase(); log, boxes and
 * links are reset before every test function and data row.
 */
#include "ConnectionAppWidget.h"

#include "BaseObject.h"
#include "DataManager.h"
#include "Fixtures.h"
#include "ForwardingDesktop.h"
#include "ScriptedMessageBox.h"
#include "TessalResources.h"

#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <signal.h>

namespace {

// launcher-store.json beside this file: "vpns" (VPN 1, gateway 11 with the
// VPN address 10.8.0.2 once its status is set):
//   subnet 101 192.168.10.0/24: device 1001 192.168.10.5, hostile devices
//     1002 (an address with a blank and an option) and 1003 (a variable as
//     address and in its description);
//   subnet 102 10.1.2.3/16 (not the network address): device 1004 10.1.2.40;
//   subnet 103 with a broken cidr: device 1005 10.9.9.9;
// and "apps", in ascending id: PUTTY (its program comes from the user
// settings), BROWSER and FILES (links), VARS (every variable; its program is
// "@RECORDER@", replaced by the recorder), with four actions on device 1001.
QJsonObject fixture(const char *p_pPart)
{
    QFile file(Fixtures::testsPath("client/widgets/launcher/launcher-store.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("launcher-store.json is missing");
    return QJsonDocument::fromJson(file.readAll()).object().value(p_pPart).toObject();
}

// The real desktop for programs (the recorder stands in for them); links
// are only recorded, so no browser opens during the tests.
class LinkRecordingDesktop final : public ForwardingDesktop
{
public:
    LinkRecordingDesktop() : ForwardingDesktop(*IDesktop::instance()) {}
    bool checkForUpdates() override { return false; }
    bool startUpdater() override { return false; }
    bool openUrl(const QUrl &p_url) override
    {
        urls << p_url;
        return true;
    }

    QList<QUrl> urls;
};

} // namespace

// The application launcher: its rows, the commands it builds, and what it
// starts, checked with a recorder program that logs how it was started.
class tst_ConnectionAppWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rows();
    void buildCommand_data();
    void buildCommand();
    void startsRecorderWithArguments();
    void hostileDataStartsNothing_data();
    void hostileDataStartsNothing();
    void programOutlivesItsPopup();
    void closesWhenFocusLeaves();

private:
    BaseObject *object(int p_iType, int p_iId) const { return DataManager::instance()->GetObject(p_iType, p_iId); }
    ConnectionAppWidget *popup(BaseObject *p_pRow);
    QPushButton *buttonFor(ConnectionAppWidget *p_pPopup, const QString &p_sLabel) const;
    QList<QJsonObject> recorded() const;
    QStringList labels(ConnectionAppWidget *p_pPopup, const char *p_pLayout) const;

    QTemporaryDir m_dir;
    QString m_sRecorder;
    QString m_sLog;
    ScriptedMessageBox m_boxes;
    LinkRecordingDesktop m_desktop;
    // Guarded pointers, as a test may delete a popup itself; the entry then turns null and
    // cleanup() deletes nothing twice.
    QList<QPointer<ConnectionAppWidget>> m_popups;
};

void tst_ConnectionAppWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Must come before the QSettings below, which would otherwise write into the real user's
    // configuration.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
    TessalResources::init();
    m_sRecorder = qEnvironmentVariable("TESSAL_ARGV_RECORDER");
    QVERIFY2(QFileInfo(m_sRecorder).isExecutable(), qPrintable(m_sRecorder));
    m_sLog = m_dir.filePath("recorder.log");
    qputenv("TESSAL_RECORDER_LOG", QFile::encodeName(m_sLog));

    DataManager *store = DataManager::instance();
    store->LoadVpnData(fixture("vpns"));
    QByteArray apps = QJsonDocument(fixture("apps")).toJson();
    store->LoadApplications(QJsonDocument::fromJson(apps.replace("@RECORDER@", m_sRecorder.toUtf8())).object());
    store->SetUpdatesEnabled(true);
    store->SetObjectStatus(1, ObjectGateway, 11, StatusConnected, 0x0A080002u, 0xCB00710Au);
    QSettings user(QSettings::IniFormat, QSettings::UserScope, "Kervale", "tessal_usr");
    user.setValue("ExternalApp/PUTTY", m_sRecorder);
}

// Runs before each data row too, so recorded() counts only the starts of the current row.
void tst_ConnectionAppWidget::init()
{
    QFile::remove(m_sLog);
    m_boxes.clear();
    m_desktop.urls.clear();
}

// Runs after a failed test as well, so a popup left behind by an early return does not stay open
// into the next one.
void tst_ConnectionAppWidget::cleanup()
{
    for (const auto &p : qAsConst(m_popups))
        delete p;
    m_popups.clear();
}

// The doubles are set before the popup is returned, so no test can press a button while it still
// lacks them. It has no parent; cleanup() deletes it unless the test already has.
ConnectionAppWidget *tst_ConnectionAppWidget::popup(BaseObject *p_pRow)
{
    auto *p = new ConnectionAppWidget(nullptr, p_pRow);
    p->setMessageBox(&m_boxes);
    p->setDesktop(&m_desktop);
    m_popups << p;
    return p;
}

QStringList tst_ConnectionAppWidget::labels(ConnectionAppWidget *p_pPopup, const char *p_pLayout) const
{
    auto *layout = p_pPopup->findChild<QFormLayout *>(p_pLayout);
    QStringList out;
    for (int row = 0; layout && row < layout->rowCount(); ++row) {
        if (auto *l = qobject_cast<QLabel *>(layout->itemAt(row, QFormLayout::LabelRole)->widget()))
            out << l->text();
    }
    return out;
}

// Searches formLayout before formLayout_2 and returns at the first label with exactly this text.
// Null stands for no such label, or for a field that is no push button.
QPushButton *tst_ConnectionAppWidget::buttonFor(ConnectionAppWidget *p_pPopup, const QString &p_sLabel) const
{
    for (const char *name : {"formLayout", "formLayout_2"}) {
        auto *layout = p_pPopup->findChild<QFormLayout *>(name);
        for (int row = 0; row < layout->rowCount(); ++row) {
            auto *l = qobject_cast<QLabel *>(layout->itemAt(row, QFormLayout::LabelRole)->widget());
            if (l && l->text() == p_sLabel)
                return qobject_cast<QPushButton *>(layout->itemAt(row, QFormLayout::FieldRole)->widget());
        }
    }
    return nullptr;
}

// Reads the whole log anew on each call, so the QTRY macros can poll it; before the first start
// there is no file and the list is empty. Each record ends with a newline, so split() yields an
// empty last piece, which must not count.
QList<QJsonObject> tst_ConnectionAppWidget::recorded() const
{
    QList<QJsonObject> out;
    QFile file(m_sLog);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        }
    }
    return out;
}

void tst_ConnectionAppWidget::rows()
{
    ConnectionAppWidget *device = popup(object(ObjectDevice, 1001));
    // Variables in a label are not replaced: ${DEVADDR} is expected as it stands. Entries whose
    // application cannot be found still get a row; the refusal comes when the command is built.
    QCOMPARE(labels(device, "formLayout"),
             (QStringList{"SSH terminal", "Web BROWSER", "Shared folder EXPLORER", "${DEVADDR} probe"}));
    QCOMPARE(labels(device, "formLayout_2"),
             (QStringList{"${DEVADDR} panel", "Not a number", "No such app", "Shell as admin"}));
    // Backend names stay plain text.
    for (QFrame *frame : {device->findChild<QFrame *>("frameDefaultActions"),
                          device->findChild<QFrame *>("frameDeviceActions")}) {
        for (QLabel *l : frame->findChildren<QLabel *>())
            QCOMPARE(l->textFormat(), Qt::PlainText);
    }

    // A gateway is reached by terminal or browser only, and has no actions.
    ConnectionAppWidget *gateway = popup(object(ObjectGateway, 11));
    QCOMPARE(labels(gateway, "formLayout"), (QStringList{"SSH terminal", "Web BROWSER"}));
    QVERIFY(labels(gateway, "formLayout_2").isEmpty());
}

// Two kinds of refusal are told apart: ok false with told false for an action that leads to no
// usable application, ok false with told true for row data that cannot go into a command. An
// accepted link has an empty program and the URL as its one argument.
void tst_ConnectionAppWidget::buildCommand_data()
{
    QTest::addColumn<int>("actionType");
    QTest::addColumn<int>("actionId");
    QTest::addColumn<int>("rowType");
    QTest::addColumn<int>("rowId");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("program"); // "@" stands for the recorder
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("told"); // a reason for the user

    QTest::newRow("program from the settings, BIN leaves nothing")
        << int(ObjectApp) << 1 << int(ObjectDevice) << 1001 << true << "@" << QStringList{"-ssh", "192.168.10.5"}
        << false;
    QTest::newRow("every variable, twice, lower case and unknown")
        << int(ObjectApp) << 4 << int(ObjectDevice) << 1004 << true << "@"
        << QStringList{"10.1.0.0", "255.255.0.0", "10.1.2.3/16", "10.8.0.2", "${devaddr}", "10.1.2.4010.1.2.40", "x"}
        << false;
    // The same application gives three arguments here instead of seven: those left with no value
    // are dropped, not passed as empty strings. The place of the device address is taken by the
    // gateway's 10.8.0.2.
    QTest::newRow("gateway row: its VPN address, no subnet or gateway values")
        << int(ObjectApp) << 4 << int(ObjectGateway) << 11 << true << "@"
        << QStringList{"${devaddr}", "10.8.0.210.8.0.2", "x"} << false;
    QTest::newRow("no program: the link") << int(ObjectApp) << 2 << int(ObjectDevice) << 1001 << true << ""
                                          << QStringList{"http://192.168.10.5/"} << false;
    QTest::newRow("device action takes its application's program")
        << int(ObjectAction) << 4 << int(ObjectDevice) << 1001 << true << "@"
        << QStringList{"-ssh", "admin@192.168.10.5", "-P", "2222"} << false;
    QTest::newRow("device action without program") << int(ObjectAction) << 1 << int(ObjectDevice) << 1001 << true
                                                   << "" << QStringList{"http://192.168.10.5:8080/"} << false;
    QTest::newRow("app_id not a number") << int(ObjectAction) << 2 << int(ObjectDevice) << 1001 << false << ""
                                         << QStringList() << false;
    QTest::newRow("app_id names no application") << int(ObjectAction) << 3 << int(ObjectDevice) << 1001 << false
                                                 << "" << QStringList() << false;
    QTest::newRow("not an application") << int(ObjectDevice) << 1004 << int(ObjectDevice) << 1001 << false << ""
                                        << QStringList() << false;
    QTest::newRow("address with a blank and an option")
        << int(ObjectApp) << 1 << int(ObjectDevice) << 1002 << false << "" << QStringList() << true;
    QTest::newRow("address holding a variable")
        << int(ObjectApp) << 1 << int(ObjectDevice) << 1003 << false << "" << QStringList() << true;
    // The same device 1005 is refused here and accepted in the next row: a broken cidr matters
    // only when the arguments use a subnet variable.
    QTest::newRow("broken subnet, subnet variables used")
        << int(ObjectApp) << 4 << int(ObjectDevice) << 1005 << false << "" << QStringList() << true;
    QTest::newRow("broken subnet, subnet variables unused")
        << int(ObjectApp) << 1 << int(ObjectDevice) << 1005 << true << "@" << QStringList{"-ssh", "10.9.9.9"}
        << false;
}

void tst_ConnectionAppWidget::buildCommand()
{
    QFETCH(int, actionType);
    QFETCH(int, actionId);
    QFETCH(int, rowType);
    QFETCH(int, rowId);
    QFETCH(bool, ok);
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(bool, told);

    BaseObject *action = object(actionType, actionId);
    QVERIFY(action);
    // Filled beforehand so that leftovers show: a refusal has to empty the program and the
    // arguments, and whenever told is false the reason has to be emptied as well.
    QString gotProgram = "stale", why = "stale";
    QStringList gotArgs{"stale"};
    QCOMPARE(ConnectionAppWidget::buildCommand(action, object(rowType, rowId), gotProgram, gotArgs, &why), ok);
    QCOMPARE(gotProgram, program == "@" ? m_sRecorder : program);
    QCOMPARE(gotArgs, args);
    QCOMPARE(!why.isEmpty(), told);
}

void tst_ConnectionAppWidget::startsRecorderWithArguments()
{
    ConnectionAppWidget *p = popup(object(ObjectDevice, 1001));
    buttonFor(p, "Shell as admin")->click();
    // The program runs as a process of its own and writes the log some time after click() returns,
    // hence the polling; a link is recorded during the click and can be compared at once.
    QTRY_COMPARE(recorded().size(), 1);
    QCOMPARE(recorded().first().value("args").toArray(),
             QJsonArray::fromStringList({"-ssh", "admin@192.168.10.5", "-P", "2222"}));

    // A link without a program goes to the desktop's browser.
    buttonFor(p, "Web BROWSER")->click();
    QCOMPARE(m_desktop.urls, QList<QUrl>{QUrl("http://192.168.10.5/")});
    QVERIFY(m_boxes.calls().isEmpty());
}

void tst_ConnectionAppWidget::hostileDataStartsNothing_data()
{
    QTest::addColumn<int>("deviceId");
    QTest::addColumn<QString>("button");

    QTest::newRow("address with a blank and an option") << 1002 << "SSH terminal";
    QTest::newRow("address holding a variable") << 1003 << "SSH terminal";
    QTest::newRow("address holding a variable, as a link") << 1003 << "Web BROWSER";
    QTest::newRow("file link") << 1001 << "Shared folder EXPLORER";
    QTest::newRow("broken subnet") << 1005 << "${DEVADDR} probe";
}

void tst_ConnectionAppWidget::hostileDataStartsNothing()
{
    QFETCH(int, deviceId);
    QFETCH(QString, button);

    ConnectionAppWidget *p = popup(object(ObjectDevice, deviceId));
    QPushButton *b = buttonFor(p, button);
    QVERIFY(b);
    b->click();
    // The user is told why, and nothing ran or opened.
    QCOMPARE(m_boxes.calls().size(), 1);
    QCOMPARE(m_boxes.calls().first().kind, IMessageBox::Kind::Warning);
    QVERIFY(m_desktop.urls.isEmpty());
    // A correct press afterwards does run, so the recorder would have shown
    // an earlier start by now.
    popup(object(ObjectDevice, 1001));
    buttonFor(m_popups.last(), "SSH terminal")->click();
    // The log was removed in init(), so one record in total, with this press's arguments, shows
    // that the refused press wrote none.
    QTRY_COMPARE(recorded().size(), 1);
    QCOMPARE(recorded().first().value("args").toArray(), QJsonArray::fromStringList({"-ssh", "192.168.10.5"}));
}

void tst_ConnectionAppWidget::programOutlivesItsPopup()
{
    const QString hold = m_dir.filePath("release");
    // The recorder gets its environment when it starts, so the variable is needed just for the
    // click; unset right after, it cannot hold back programs started later.
    qputenv("TESSAL_RECORDER_HOLD", QFile::encodeName(hold));
    ConnectionAppWidget *first = popup(object(ObjectDevice, 1001));
    buttonFor(first, "SSH terminal")->click();
    qunsetenv("TESSAL_RECORDER_HOLD");
    QTRY_COMPARE(recorded().size(), 1);
    const qint64 pid = recorded().first().value("pid").toVariant().toLongLong();
    QVERIFY(pid > 0);

    // The page deletes the popup when it opens the next one.
    delete first;
    ConnectionAppWidget *second = popup(object(ObjectDevice, 1004));
    second->show();
    QTest::qWait(200);
    // Signal 0 delivers nothing and only tells whether the process exists. One that has ended but
    // is not yet reaped exists too, so the log is checked as well.
    QCOMPARE(::kill(pid_t(pid), 0), 0);
    QCOMPARE(recorded().size(), 1); // not ended

    // The empty file is enough: the recorder looks for it every 20 ms, up to 3000 times, which is
    // 60 s, and then adds its ended record.
    QFile release(hold);
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    QTRY_COMPARE_WITH_TIMEOUT(recorded().size(), 2, 5000);
    QVERIFY(recorded().last().value("ended").toBool());
}

void tst_ConnectionAppWidget::closesWhenFocusLeaves()
{
    ConnectionAppWidget *p = popup(object(ObjectDevice, 1001));
    p->show();
    p->activateWindow();
    p->setFocus(Qt::OtherFocusReason);
    // Focus arrives from the window system with a delay. Without this wait the popup might have no
    // focus to lose when the other window opens.
    QTRY_VERIFY(p->hasFocus());
    QVERIFY(!(p->windowFlags() & Qt::WindowTitleHint));

    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    // p is still read after the popup has closed, so the test relies on closing not deleting it.
    QTRY_VERIFY(!p->isVisible());
}

QTEST_MAIN(tst_ConnectionAppWidget)
#include "tst_ConnectionAppWidget.moc"
