/*
 * Shows the client's own widgets and delegates with fixed sample data and takes a picture of them.
 * The executable plays two parts: started with --gallery it builds the window, prints a line about
 * the system tray and runs its event loop; started plainly it is a Qt test that launches itself
 * again with that option inside an X session. The test waits for the printed line, then for the
 * window by its title, then takes the screenshot. It checks the tray line and the picture's size,
 * not what was painted.
 */
#include "ActionWidget.h"
#include "ConnectionTableDelegate.h"
#include "DeviceTableDelegate.h"
#include "EditorsComboBoxDelegate.h"
#include "GroupedChooser.h"
#include "ItemRoles.h"
#include "ObjectType.h"
#include "SideMenuDelegate.h"
#include "StatusLabel.h"
#include "TessalResources.h"
#include "VpnComboBoxDelegate.h"
#include "WaitingDialog.h"

#include "Fixtures.h"
#include "XSession.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QStandardItemModel>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <cstdio>

namespace {

// Both processes use it: the gallery as its window title, the test inside the pattern ^...$, so a
// character with a meaning in patterns would change what is matched.
const char *kTitle = "Widget gallery";

QTableWidgetItem *cell(const QString &p_sText, const QMap<int, QVariant> &p_roles)
{
    auto *item = new QTableWidgetItem(p_sText);
    for (auto it = p_roles.cbegin(); it != p_roles.cend(); ++it)
        item->setData(it.key(), it.value());
    return item;
}

// A table of devices as the console's pages show them: the painted device
// column, a status label and a strip per row.
QTableWidget *devicesTable(QWidget *p_pParent)
{
    struct Row
    {
        QString sName, sAddress, sType;
        bool boAuto;
        int iStatus, iVpn, iMask;
        QList<QPair<int, int>> states;
    };
    // Each state names a bit that its row's mask contains: 24 is 8 | 16 and the state is for 8,
    // while 4 | 256 holds 256.
    const QList<Row> rows = {
        {"press-line-7", "10.1.2.7", "PLC", false, StatusOnline, 1, 7, {}},
        {"hmi-hall-2", "10.1.2.20", "HMI", false, StatusConnecting, 1, 24, {{8, 1}}},
        {"found-10.1.2.99", "10.1.2.99", "PLC", true, StatusOffline, 2, 0, {}},
        {"gw-north (alice)", "172.16.0.5", "GW", false, StatusConnected, 1, 4 | 256, {{256, 5}}},
        {"gw-south (bob)", "172.16.0.6", "GW", false, StatusDisconnected, 2, 4 | 256, {{256, 4}}},
        {"pcb-test-rig", "10.1.3.4", "BOARD", false, StatusUnknown, 1, 1 | 2 | 32 | 64 | 128, {}},
    };
    auto *table = new QTableWidget(rows.size(), 3, p_pParent);
    table->setHorizontalHeaderLabels({"DEVICE", "STATUS", ""});
    table->setItemDelegateForColumn(0, new DeviceTableDelegate(table, DeviceTableDelegate::KIND_DEVICE));
    table->verticalHeader()->hide();
    table->setColumnWidth(0, 260);
    table->setColumnWidth(1, 190);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        table->setRowHeight(r, 50);
        table->setItem(r, 0, cell(row.sName, {{ROLE_SECOND_LINE, row.sAddress}, {ROLE_TYPE_TEXT, row.sType},
                                              {ROLE_AUTO_DISCOVERY, row.boAuto}}));
        auto *status = new StatusLabel;
        status->showStatus(row.iStatus, row.iVpn, 1);
        table->setCellWidget(r, 1, status);
        auto *strip = new ActionWidget(nullptr, r);
        strip->setButtons(row.iMask);
        for (const auto &state : row.states)
            strip->setButtonState(state.first, state.second);
        table->setCellWidget(r, 2, strip);
    }
    table->selectRow(1);
    return table;
}

// iKind drives the whole row: its height, the ROLE_ROW_KIND value, and whether a strip stands in
// the second column. The sample holds each kind from 0 to 5.
QTableWidget *connectionsTable(QWidget *p_pParent)
{
    struct Row
    {
        int iKind;
        QString sText, sSecond, sType;
    };
    const QList<Row> rows = {
        {0, "vpn-north", "", ""},
        {1, "Gateways", "", ""},
        {2, "gw-north (alice)", "172.16.0.5", "GW"},
        {3, "10.1.2.0/24", "Production hall", "SUBNET"},
        {4, "press-line-7", "10.1.2.7", "PLC"},
        {4, "operator-pc", "10.1.2.30", "PC_DESKTOP"},
        {5, "No device in this network", "", ""},
    };
    auto *table = new QTableWidget(rows.size(), 2, p_pParent);
    table->setHorizontalHeaderLabels({"DEVICE", ""});
    table->setItemDelegateForColumn(0, new ConnectionTableDelegate(table));
    table->verticalHeader()->hide();
    table->setColumnWidth(0, 360);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < rows.size(); ++r) {
        // The connections page's row heights.
        const int kind = rows[r].iKind;
        // Kind 0 gives 30 pixels, kinds 1 and 5 give 20, and kinds 2 to 4, which have a second
        // line, give 50.
        table->setRowHeight(r, kind == 0 ? 30 : (kind == 1 || kind == 5) ? 20 : 50);
        auto *item = cell(rows[r].sText, {{ROLE_SECOND_LINE, rows[r].sSecond}, {ROLE_TYPE_TEXT, rows[r].sType}});
        // Kind 0 is left unset: data() then returns an invalid QVariant, and toInt() on that gives
        // 0 too.
        if (rows[r].iKind > 0)
            item->setData(ROLE_ROW_KIND, rows[r].iKind);
        table->setItem(r, 0, item);
        if (rows[r].iKind >= 2 && rows[r].iKind <= 4) {
            auto *strip = new ActionWidget(nullptr, r);
            // The | binds tighter than ?:, so kind 2 gets both bits, 260, and kinds 3 and 4 get
            // just 4. That is why the state of 256 is set for kind 2 alone.
            strip->setButtons(rows[r].iKind == 2 ? 4 | 256 : 4);
            if (rows[r].iKind == 2)
                strip->setButtonState(256, 3);
            table->setCellWidget(r, 1, strip);
        }
    }
    return table;
}

// Called after TessalResources::init(), since a QPixmap that cannot be loaded stays null without
// an error. The third string of an entry names two images: map gives :/images/map.png and, for
// ROLE_SELECTED_ICON, :/images/map_white.png.
QListWidget *sideMenu(QWidget *p_pParent)
{
    auto *list = new QListWidget(p_pParent);
    list->setItemDelegate(new SideMenuDelegate(list));
    list->setStyleSheet("background-color: rgb(70, 70, 70);\ncolor: rgb(255, 255, 255);\n");
    list->setFixedWidth(220);
    const QList<QStringList> items = {{"MAP", "Show map", "map"},
                                      {"CONNECTIONS", "Show connections", "connections"},
                                      {"DEVICES", "Remote devices", "devices"},
                                      {"NETWORKS", "Manage networks", "networks"},
                                      {"GATEWAYS", "Show gateways", "gw_icon_1"},
                                      {"USERS", "Show users", "users"},
                                      {"SETTINGS", "Manage settings", "settings"}};
    for (const QStringList &entry : items) {
        auto *item = new QListWidgetItem(entry[0], list);
        item->setData(Qt::DecorationRole, QPixmap(":/images/" + entry[2] + ".png"));
        item->setData(ROLE_SECOND_LINE, entry[1]);
        item->setData(ROLE_SELECTED_ICON, QPixmap(":/images/" + entry[2] + "_white.png"));
    }
    list->setCurrentRow(2);
    return list;
}

// Takes over p_pDelegate, so each call needs a fresh one. The last entry is passed the opposite
// indent flag to the first two, so either value of p_boIndent shows both forms.
QListView *chooser(QWidget *p_pParent, QAbstractItemDelegate *p_pDelegate, bool p_boIndent)
{
    auto *model = new QStandardItemModel(p_pParent);
    GroupedChooser::appendHeader(model, "Kervale Works");
    GroupedChooser::appendEntry(model, "vpn-north", 1, p_boIndent);
    GroupedChooser::appendEntry(model, "vpn-south", 2, p_boIndent);
    GroupedChooser::appendHeader(model, "Second Organisation");
    GroupedChooser::appendEntry(model, "vpn-lab", 3, !p_boIndent);
    auto *view = new QListView(p_pParent);
    view->setModel(model);
    view->setItemDelegate(p_pDelegate);
    // setItemDelegate() does not take ownership; as a child of the view the delegate is deleted
    // with it.
    p_pDelegate->setParent(view);
    view->setCurrentIndex(model->index(2, 0));
    view->setFixedSize(260, 170);
    return view;
}

int runGallery(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString error;
    if (!TessalResources::init(&error))
        std::printf("resources: %s\n", qPrintable(error));

    QWidget window;
    window.setWindowTitle(kTitle);
    auto *row = new QHBoxLayout(&window);
    row->addWidget(sideMenu(&window));
    auto *middle = new QVBoxLayout;
    middle->addWidget(devicesTable(&window), 3);
    middle->addWidget(connectionsTable(&window), 4);
    row->addLayout(middle, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel("VPN selector", &window));
    right->addWidget(chooser(&window, new VpnComboBoxDelegate, true));
    right->addWidget(new QLabel("Editor chooser", &window));
    right->addWidget(chooser(&window, new EditorsComboBoxDelegate, false));
    auto *dark = new QWidget(&window);
    dark->setStyleSheet("background-color: rgb(70, 70, 70);");
    auto *darkRow = new QHBoxLayout(dark);
    auto *white = new ActionWidget(dark, 0);
    white->setButtons(1 | 2 | 128);
    white->setWhiteIcons();
    darkRow->addWidget(white);
    right->addWidget(dark);
    right->addStretch();
    row->addLayout(right);
    // 1400 x 900 at the origin fits inside the 1600 x 1000 screen the test asks for, so the
    // picture can hold the whole window.
    window.resize(1400, 900);
    window.move(0, 0);
    window.show();

    // show() instead of exec() lets the code go on to the tray and the main event loop. Declared
    // after the window, the dialog is also destroyed before it.
    WaitingDialog waiting(&window);
    waiting.setParentObject(&window);
    waiting.move(1150, 640);
    waiting.show();

    QSystemTrayIcon tray(QIcon(QPixmap(":/images/logo_ico_64x64_Green.png")));
    tray.show();
    std::printf("tray %d\n", QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0);
    // Stdout is a pipe when the test starts the gallery, and therefore buffered; without the flush
    // the line would stay in the process while app.exec() runs and the test would wait in vain.
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class tst_WidgetGallery : public QObject
{
    Q_OBJECT
private slots:
    void galleryUnderXvfb();
};

void tst_WidgetGallery::galleryUnderXvfb()
{
    const QString missing = XSession::missingProgram();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed"));
    XSession session;
    QVERIFY2(session.start(QSize(1600, 1000)), qPrintable(session.error()));

    QProcess gallery;
    gallery.setProcessEnvironment(session.environment());
    // Only stderr is forwarded to the test's own output; stdout stays readable, as the tray line
    // comes through it.
    gallery.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gallery.start(QCoreApplication::applicationFilePath(), {"--gallery"});
    QString why;
    // From here to Fixtures::stop() no check is made: QVERIFY returns from the function on failure
    // and would pass over the stop. Until then an empty result stands for failure and makes the
    // window wait, the pause and the screenshot skip themselves.
    const QByteArray tray = Fixtures::readLine(gallery, QStringLiteral("the gallery's tray line"), 30000, &why);
    const QByteArray window = tray.isEmpty() ? QByteArray() : session.waitForWindow(QStringLiteral("^%1$").arg(kTitle));

    // Let the spinner and the strips settle before the picture.
    if (!window.isEmpty())
        QTest::qWait(800);
    const QString shot = XSession::artifactsFolder() + "/widgets-strip-and-delegates.png";
    const bool taken = !window.isEmpty() && session.screenshot(shot);
    Fixtures::stop(gallery);

    QVERIFY2(!tray.isEmpty(), qPrintable(why));
    QVERIFY2(!window.isEmpty(), "the gallery showed no window");
    QCOMPARE(tray, QByteArray("tray 1"));
    QVERIFY(taken);
    const QImage image(shot);
    QCOMPARE(image.size(), QSize(1600, 1000));
    qInfo("screenshot: %s", qPrintable(shot));
}

// QTEST_MAIN does not fit, since the option has to be looked at first: qExec() would reject
// --gallery as unknown, and a process may hold only one QApplication at a time, so each branch
// creates its own.
int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--gallery") == 0)
        return runGallery(argc, argv);
    QApplication app(argc, argv);
    tst_WidgetGallery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WidgetGallery.moc"
