// The administrator's road through the real main window: a list page's edit
// or add button shows the editor filled with the row's object (or empty),
// CANCEL returns to the list, and a save returns to the refilled list. Also
// the start-up's own windows, with their real pages.
#include "ClientStartup.h"
#include "IDesktop.h"
#include "LoginForm.h"
#include "MainWindow.h"
#include "MapTestSupport.h"
#include "ShellSession.h"
#include "TessalResources.h"

#include "ActionWidget.h"
#include "BaseObject.h"
#include "DataManager.h"
#include "DeviceObject.h"
#include "ListPageBase.h"
#include "PageNumbers.h"
#include "RestApiManager.h"
#include "ScriptedMessageBox.h"
#include "UserObject.h"

#include <QApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStyleOptionHeader>
#include <QTableWidget>
#include <QtTest>

namespace {

// The main window with its tray messages kept quiet.
class QuietWindow : public MainWindow
{
protected:
    void showTrayMessage(const QString &, const QString &, QSystemTrayIcon::MessageIcon, const QIcon &, int) override
    {
    }
};

} // namespace

class tst_EditorsInWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void editButtonsOpenTheEditors_data();
    void editButtonsOpenTheEditors();
    void addButtonOpensAnEmptyEditor();
    void savedSubnetReturnsToTheRefilledList();
    void editorTablesKeepTheirHeaderInTheWindow();
    // Last: it logs in as the plain user.
    void startupTitlesItsWindows();

private:
    template <class T>
    T *child(const char *p_pName) const
    {
        return m_pWindow->findChild<T *>(QString::fromLatin1(p_pName));
    }
    int currentPage() const { return child<QStackedWidget>("stackedWidget")->currentIndex(); }
    // The page's row that shows the stored object.
    static int rowOf(ListPageBase *p_pPage, int p_iType, ObjectId p_iId);

    ShellSession m_session;
    MainWindow *m_pWindow = nullptr;
};

void tst_EditorsInWindow::initTestCase()
{
    TessalResources::init();
    QString l_sWhy;
    if (!m_session.start(&l_sWhy))
        QFAIL(qPrintable(l_sWhy));
    QVERIFY(m_session.waitForLink());
    // Anna administers organisation 1.
    QVERIFY(m_session.loginAs(m_session.backend().value("BACKEND_ADMIN_USER"),
                              m_session.backend().value("BACKEND_ADMIN_PASSWORD")));
}

void tst_EditorsInWindow::init()
{
    DataManager::instance()->SetCurrentVpn(-1);
    m_pWindow = new QuietWindow;
    m_session.service().take();
    m_pWindow->init();
    QVERIFY(m_session.settle());
    QTRY_VERIFY(DataManager::instance()->GetCurrentVpn());
    QVERIFY(m_session.backend().clearRequests());
}

void tst_EditorsInWindow::cleanup()
{
    // A save puts the REST client under the editor's page; it outlives
    // this window.
    RestApiManager::instance()->SetParent(nullptr);
    delete m_pWindow;
    m_pWindow = nullptr;
    QTest::qWait(50);
    m_session.service().take();
}

int tst_EditorsInWindow::rowOf(ListPageBase *p_pPage, int p_iType, ObjectId p_iId)
{
    BaseObject *l_pObject = DataManager::instance()->GetObject(p_iType, p_iId);
    for (int l_iRow = 0; l_pObject && l_iRow < p_pPage->rowCount(); ++l_iRow) {
        if (p_pPage->rowObject(l_iRow) == l_pObject)
            return l_iRow;
    }
    return -1;
}

void tst_EditorsInWindow::editButtonsOpenTheEditors_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("editorPage");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("subnet") << "widgetPageNetwork" << int(ObjectSubnet) << qint64(104) << int(PAGE_EDITOR_NET)
                            << "lineEditOrigAddress" << "172.16.5.0/24";
    QTest::newRow("user") << "widgetPageUser" << int(ObjectUser) << qint64(22) << int(PAGE_EDITOR_USER)
                          << "lineEditMail" << "paolo.user@kervale.test";
    QTest::newRow("gateway") << "widgetPageGateway" << int(ObjectGateway) << qint64(11) << int(PAGE_EDITOR_GW)
                             << "lineEditSerial" << "GW-12-NORTH";
    QTest::newRow("device") << "widgetPageDevice" << int(ObjectDevice) << qint64(1001) << int(PAGE_EDITOR_DEV)
                            << "lineEditName" << "plc-line1";
}

void tst_EditorsInWindow::editButtonsOpenTheEditors()
{
    QFETCH(QString, page);
    QFETCH(int, type);
    QFETCH(qint64, id);
    auto *l_pPage = m_pWindow->findChild<ListPageBase *>(page);
    QVERIFY(l_pPage);
    const int l_iListPage = child<QStackedWidget>("stackedWidget")->indexOf(l_pPage->parentWidget());
    m_pWindow->SwitchToPage(l_iListPage);
    const int l_iRow = rowOf(l_pPage, type, id);
    QVERIFY(l_iRow >= 0);
    ActionWidget *l_pStrip = l_pPage->rowStrip(l_iRow);
    QVERIFY(l_pStrip);
    auto *l_pEdit = l_pStrip->findChild<QPushButton *>("pushButEdit");
    QVERIFY(l_pEdit && !l_pEdit->isHidden());
    l_pEdit->click();

    QTEST(currentPage(), "editorPage");
    QWidget *l_pEditor = child<QStackedWidget>("stackedWidget")->currentWidget();
    QFETCH(QString, field);
    QTEST(l_pEditor->findChild<QLineEdit *>(field)->text(), "text");
    if (type == ObjectGateway) {
        // The gateway editor asks for the keepalive record on opening.
        QTRY_VERIFY(!m_session.backend().requests().isEmpty());
        QCOMPARE(m_session.backend().requests().first().toObject().value("path").toString(),
                 QStringLiteral("gw/GW-12-NORTH/keepalive"));
    }
    l_pEditor->findChild<QPushButton *>("pushButtonCancel")->click();
    QCOMPARE(currentPage(), l_iListPage);
}

void tst_EditorsInWindow::addButtonOpensAnEmptyEditor()
{
    m_pWindow->SwitchToPage(PAGE_NETWORKS);
    // Something is in the editor from an earlier edit.
    auto *l_pPage = m_pWindow->findChild<ListPageBase *>("widgetPageNetwork");
    l_pPage->rowStrip(rowOf(l_pPage, ObjectSubnet, 103))->findChild<QPushButton *>("pushButEdit")->click();
    QCOMPARE(currentPage(), int(PAGE_EDITOR_NET));
    m_pWindow->SwitchToPage(PAGE_NETWORKS);
    child<QPushButton>("pushButAddNet")->click();
    QCOMPARE(currentPage(), int(PAGE_EDITOR_NET));
    QCOMPARE(child<QLineEdit>("lineEditOrigAddress")->text(), QString());
    QCOMPARE(child<QLineEdit>("lineEditDescription")->text(), QString());
}

void tst_EditorsInWindow::savedSubnetReturnsToTheRefilledList()
{
    m_pWindow->SwitchToPage(PAGE_NETWORKS);
    auto *l_pPage = m_pWindow->findChild<ListPageBase *>("widgetPageNetwork");
    l_pPage->rowStrip(rowOf(l_pPage, ObjectSubnet, 101))->findChild<QPushButton *>("pushButEdit")->click();
    QCOMPARE(currentPage(), int(PAGE_EDITOR_NET));
    child<QLineEdit>("lineEditDescription")->setText("Line 1 control, saved");
    child<QWidget>("widgetEditorNet")->findChild<QPushButton *>("pushButtonApply")->click();
    QTRY_COMPARE(currentPage(), int(PAGE_NETWORKS));
    const int l_iRow = rowOf(l_pPage, ObjectSubnet, 101);
    QVERIFY(l_iRow >= 0);
    QCOMPARE(l_pPage->table()->item(l_iRow, 2)->text(), QStringLiteral("Line 1 control, saved"));
    // The store and the backend agree.
    QCOMPARE(DataManager::instance()->GetObject(ObjectSubnet, 101)->GetValue("description"),
             QStringLiteral("Line 1 control, saved"));
    QJsonArray l_writes;
    for (const QJsonValue &l_entry : m_session.backend().requests()) {
        if (l_entry.toObject().value("method").toString() == "PUT")
            l_writes.append(l_entry);
    }
    QCOMPARE(l_writes.size(), 1);
    QCOMPARE(l_writes.first().toObject().value("path").toString(), QStringLiteral("subnet/101"));
}

namespace {

// The size the style gives a header section for the same text and contents:
// it follows the section rule of the header's style sheets (font, padding,
// border) and the header's own font plays no part.
QSize sectionSize(QHeaderView *p_pHeader)
{
    QStyleOptionHeader l_option;
    l_option.orientation = Qt::Horizontal;
    l_option.section = 0;
    l_option.text = QStringLiteral("ACTION NAME");
    l_option.fontMetrics = QFontMetrics(QFont(QStringLiteral("Calibri"), 10));
    return p_pHeader->style()->sizeFromContents(QStyle::CT_HeaderSection, &l_option, QSize(60, 14), p_pHeader);
}

} // namespace

// In the window the editors' tables keep their blue header: the device
// editor's action table has the list pages' one, and the user editor's rules
// table is not left with the plain one.
void tst_EditorsInWindow::editorTablesKeepTheirHeaderInTheWindow()
{
    m_pWindow->resize(1200, 800);
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    m_pWindow->EditDevice(static_cast<DeviceObject *>(DataManager::instance()->GetObject(ObjectDevice, 1001)));
    QCOMPARE(currentPage(), int(PAGE_EDITOR_DEV));
    QHeaderView *l_pActions = child<QTableWidget>("tableWidget_ActionEditor")->horizontalHeader();
    QTRY_VERIFY(l_pActions->isVisible());
    QHeaderView *l_pDevices = m_pWindow->findChild<ListPageBase *>("widgetPageDevice")->table()->horizontalHeader();
    l_pDevices->ensurePolished();
    // The list pages' header is not the plain one.
    QHeaderView l_plain(Qt::Horizontal);
    QVERIFY(sectionSize(l_pDevices) != sectionSize(&l_plain));
    QCOMPARE(sectionSize(l_pActions), sectionSize(l_pDevices));

    m_pWindow->EditUser(static_cast<UserObject *>(DataManager::instance()->GetObject(ObjectUser, 22)));
    QCOMPARE(currentPage(), int(PAGE_EDITOR_USER));
    QHeaderView *l_pRules = child<QTableWidget>("tableWidgetRules")->horizontalHeader();
    l_pRules->ensurePolished();
    QVERIFY(sectionSize(l_pRules) != sectionSize(&l_plain));
}

// The login form carries the version, the main window also the account.
void tst_EditorsInWindow::startupTitlesItsWindows()
{
    QVERIFY(m_session.loginAs(m_session.backend().value("BACKEND_USER"), m_session.backend().value("BACKEND_PASSWORD")));
    ScriptedMessageBox boxes;
    ClientStartup startup(*IDesktop::instance(), boxes);
    startup.createWindows();
    // The start-up puts the REST client and its spinner under its window:
    // the session's client stays when that window goes.
    const auto keepRestClient = qScopeGuard([]() {
        RestApiManager::instance()->setWaitingDialog(nullptr);
        RestApiManager::instance()->SetParent(nullptr);
    });
    QCOMPARE(startup.loginForm()->windowTitle(), QString("TessalClient v1.3.8"));
    startup.showMainWindow();
    // Its state machine's question answered, nothing of it is left pending.
    QVERIFY(m_session.settle());
    QCOMPARE(startup.mainWindow()->windowTitle(),
             "TessalClient v1.3.8 - " + m_session.backend().value("BACKEND_USER"));
    QVERIFY(boxes.calls().isEmpty());
}

int main(int argc, char *argv[])
{
    // The map page's tile plugin stays on this machine (when root) and keeps
    // its cache here.
    QTemporaryDir l_cache;
    isolateMapTest(l_cache.path());
    QApplication l_app(argc, argv);
    tst_EditorsInWindow l_test;
    return QTest::qExec(&l_test, argc, argv);
}
#include "tst_editorsinwindow.moc"
