// Each editor as an administrator sees it, filled from the backend fixture,
// drawn on a real X server and saved to build/artifacts. The checks are
// about layout, not pixels: every form text fits its widget.
#include "DevEditor.h"
#include "EditorSession.h"
#include "GwEditor.h"
#include "NetworkEditor.h"
#include "TessalResources.h"
#include "UserEditor.h"

#include "DataManager.h"
#include "DeviceObject.h"
#include "GatewayObject.h"
#include "SubnetObject.h"
#include "UserObject.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

// Runs one table row at a time. screenshots_data() names an editor and says whether it opens on a
// stored object, and screenshots() builds that editor on a plain page, fills it from DataManager,
// waits until it has no pending requests, measures its texts and saves a picture. initTestCase()
// has to run first, because it starts the session the data comes from and sets the folder the
// pictures go to.
class tst_EditorScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void screenshots_data();
    void screenshots();

private:
    EditorSession m_session;
    QString m_sFolder;
};

void tst_EditorScreenshots::initTestCase()
{
    QString l_sError;
    QVERIFY2(TessalResources::init(&l_sError), qPrintable(l_sError));
    // Checked before the session starts, so a run without an X server skips all rows and creates
    // no folder.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (run under xvfb-run)");
    QVERIFY(m_session.start());
    m_sFolder = qEnvironmentVariable("TESSAL_BUILD_DIR") + QStringLiteral("/artifacts");
    // mkpath() also succeeds when the folder is already there, so repeated runs pass.
    QVERIFY(QDir().mkpath(m_sFolder));
}

void tst_EditorScreenshots::screenshots_data()
{
    QTest::addColumn<QString>("editor");
    // False hands fillEditor() a null pointer, which opens the form for a new object. The user
    // branch does not read this column.
    QTest::addColumn<bool>("existing");
    QTest::newRow("subnet") << "subnet" << true;
    QTest::newRow("subnet-new") << "subnet" << false;
    QTest::newRow("user") << "user" << true;
    QTest::newRow("device") << "device" << true;
    QTest::newRow("device-new") << "device" << false;
    // screenshots() compares the tag with this very string to decide on the extra click. Renamed
    // here alone, the row would draw the same form as "device".
    QTest::newRow("device-action-added") << "device" << true;
    QTest::newRow("gateway") << "gateway" << true;
    QTest::newRow("gateway-new") << "gateway" << false;
}

void tst_EditorScreenshots::screenshots()
{
    QFETCH(QString, editor);
    QFETCH(bool, existing);
    DataManager *l_pStore = DataManager::instance();
    // As a page of the main window: wide, with room below the form.
    QWidget l_page;
    l_page.resize(1540, 860);
    EditorBase *l_pEditor = nullptr;
    if (editor == "subnet") {
        auto *l_pNet = new NetworkEditor(&l_page);
        // The cast does no type check, so the fixture must hold a subnet with this id. The same
        // goes for the ids in the other branches.
        l_pNet->fillEditor(existing ? static_cast<SubnetObject *>(l_pStore->GetObject(ObjectSubnet, 103)) : nullptr,
                           true);
        l_pEditor = l_pNet;
    } else if (editor == "user") {
        auto *l_pUser = new UserEditor(&l_page);
        l_pUser->fillEditor(static_cast<UserObject *>(l_pStore->GetObject(ObjectUser, 22)));
        l_pEditor = l_pUser;
    } else if (editor == "device") {
        auto *l_pDev = new DevEditor(&l_page);
        l_pDev->fillEditor(existing ? static_cast<DeviceObject *>(l_pStore->GetObject(ObjectDevice, 1001)) : nullptr,
                           false);
        if (QTest::currentDataTag() == QLatin1String("device-action-added"))
            l_pDev->findChild<QAbstractButton *>("pushButtonAddAction")->click();
        l_pEditor = l_pDev;
    } else {
        auto *l_pGw = new GwEditor(&l_page);
        l_pGw->fillEditor(existing ? static_cast<GatewayObject *>(l_pStore->GetObject(ObjectGateway, 11)) : nullptr);
        l_pEditor = l_pGw;
    }
    // The page has no layout, so the editor is stretched over its 1540 x 860 by hand before it is
    // shown.
    l_pEditor->setGeometry(l_page.rect());
    l_page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l_page));
    // Replies may still fill in texts after the window is exposed, so measuring has to wait for
    // them.
    QTRY_COMPARE(l_pEditor->pendingRequests(), 0);
    QTest::qWait(100);

    // Texts fit: no visible label or button is narrower than its text.
    const auto l_widgets = l_pEditor->findChildren<QWidget *>();
    for (QWidget *l_pWidget : l_widgets) {
        if (!l_pWidget->isVisible())
            continue;
        QString l_sText;
        if (auto *l_pLabel = qobject_cast<QLabel *>(l_pWidget))
            l_sText = l_pLabel->wordWrap() ? QString() : l_pLabel->text();
        else if (auto *l_pButton = qobject_cast<QAbstractButton *>(l_pWidget))
            l_sText = l_pButton->text();
        // Wrapped labels were given an empty text above and drop out here. Texts with line breaks
        // do too, as the width below is that of a single line.
        if (l_sText.isEmpty() || l_sText.contains('\n'))
            continue;
        const int l_iNeeded = l_pWidget->fontMetrics().horizontalAdvance(l_sText);
        // A label 80 pixels wide with a text of 95 fails with "80 < 95" and ends the row here,
        // before its picture is saved.
        QVERIFY2(l_pWidget->width() >= l_iNeeded,
                 qPrintable(QStringLiteral("%1 \"%2\": %3 < %4")
                                .arg(l_pWidget->objectName(), l_sText)
                                .arg(l_pWidget->width())
                                .arg(l_iNeeded)));
    }
    // Named after the row's tag and not the editor, so "device" and "device-new" do not overwrite
    // each other.
    const QString l_sFile = QStringLiteral("%1/editor-%2.png").arg(m_sFolder, QTest::currentDataTag());
    QVERIFY(l_page.grab().save(l_sFile));
}

QTEST_MAIN(tst_EditorScreenshots)
#include "tst_EditorScreenshots.moc"
