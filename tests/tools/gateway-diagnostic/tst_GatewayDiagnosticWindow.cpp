#include "GatewayDiagnosticWindow.h"
#include "Fixtures.h"
#include "MulticastTestNetwork.h"
#include "XSession.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Why the whole test is skipped; set in main before the application exists.
QString g_sSkipReason;

QByteArray document(const QString &p_sSerial, const QString &p_sSwVersion = QStringLiteral("1"))
{
    QJsonObject object{{"sw_version", p_sSwVersion}, {"hw_part_number", "PN-7"},
                       {"interfaces_vector", QJsonArray{QJsonObject{
                            {"if_name", "eth0"}, {"link_state", "UP"},
                            {"ip_vector", QJsonArray{QJsonObject{{"type", "IPv4"}, {"ip", "192.168.1.10"},
                                                                 {"netmask", "255.255.255.0"}}}}}}},
                       {"lte_module", QJsonArray{QJsonObject{{"ATI", "Quectel EC25"}},
                                                 QJsonObject{{"AT+QSIMSTAT?", "+QSIMSTAT: 0,1"}},
                                                 QJsonObject{{"AT+CPIN?", "+CPIN: READY"}},
                                                 QJsonObject{{"AT+CGREG?", "+CGREG: 2,1,\"1A2B\",\"01C2D3E4\",7"}},
                                                 QJsonObject{{"AT+QSPN", "+QSPN: \"Telekom.de\",\"Telekom.de\",\"\",0,\"26201\""}},
                                                 QJsonObject{{"AT+CSQ", "AT+CSQ\r\r\n+CSQ: 20,99\r\n\r\nOK\r\n"}}}}};
    if (!p_sSerial.isNull())
        object.insert("serial_number", p_sSerial);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class tst_GatewayDiagnosticWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void formAndChooser();
    void documentsFillTabs();
    void burstShownInOneReadPass();
    void garbageChangesNothing();
    void switchingInterfaceMovesMembership();
    void tabsAreBounded();
    void programUnderXvfbWithTwoTabs();

private:
    GatewayDiagnosticWindow *createWindow();
    QTabWidget *tabs() const { return m_pWindow->findChild<QTabWidget *>("tabWidget"); }
    QComboBox *chooser() const { return m_pWindow->findChild<QComboBox *>("comboBox_EthInterface"); }
    QStringList tabTexts() const;
    QString panelText(int p_iTab, const QString &p_sLineEdit) const;
    void send(int p_iNetwork, const QByteArrayList &p_datagrams);
    // Blocks, without an event loop, until every datagram sent so far into
    // the networks has reached the window's socket (or been turned away):
    // a marker that is no document (the window ignores it) is sent behind
    // them and waited for as it comes in.
    bool fence(const QList<int> &p_networks);
    // Lets every datagram sent so far arrive and be read before checking
    // that nothing changed.
    void settle(const QList<int> &p_networks = {1});

    MulticastTestNetwork m_network;
    GatewayDiagnosticWindow *m_pWindow = nullptr;
};

void tst_GatewayDiagnosticWindow::initTestCase()
{
    if (!g_sSkipReason.isEmpty())
        QSKIP(qPrintable(g_sSkipReason));
    QString error;
    QVERIFY2(m_network.setUp(&error), qPrintable(error));
}

void tst_GatewayDiagnosticWindow::cleanup()
{
    delete m_pWindow;
    m_pWindow = nullptr;
}

GatewayDiagnosticWindow *tst_GatewayDiagnosticWindow::createWindow()
{
    delete m_pWindow;
    m_pWindow = new GatewayDiagnosticWindow;
    return m_pWindow;
}

QStringList tst_GatewayDiagnosticWindow::tabTexts() const
{
    QStringList texts;
    for (int i = 0; i < tabs()->count(); ++i)
        texts << tabs()->tabText(i);
    return texts;
}

QString tst_GatewayDiagnosticWindow::panelText(int p_iTab, const QString &p_sLineEdit) const
{
    QWidget *panel = tabs()->widget(p_iTab);
    if (!panel)
        return QStringLiteral("<no tab %1>").arg(p_iTab);
    return panel->findChild<QLineEdit *>(p_sLineEdit)->text();
}

void tst_GatewayDiagnosticWindow::send(int p_iNetwork, const QByteArrayList &p_datagrams)
{
    QString error;
    QVERIFY2(m_network.send(p_iNetwork, p_datagrams, &error), qPrintable(error));
}

bool tst_GatewayDiagnosticWindow::fence(const QList<int> &p_networks)
{
    for (int network : p_networks) {
        // The witness: a packet socket on the network's receiving interface,
        // which sees each packet as it comes in, before the IP layer hands
        // it on. Packets come in one after another, so when the marker is
        // seen, the earlier ones are through.
        const QByteArray interface = m_network.receiverInterface(network).toLocal8Bit();
        const int witness = ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
        if (witness < 0) {
            qWarning("witness: %s", std::strerror(errno));
            return false;
        }
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_IP);
        address.sll_ifindex = int(::if_nametoindex(interface.constData()));
        const QByteArray marker = "marker, no document, network " + QByteArray::number(network);
        QString error;
        bool seen = false;
        if (::bind(witness, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && m_network.send(network, {marker}, &error)) {
            QDeadlineTimer deadline(10000);
            pollfd readable{witness, POLLIN, 0};
            char packet[2048];
            while (!seen && ::poll(&readable, 1, int(qMax<qint64>(0, deadline.remainingTime()))) > 0) {
                const ssize_t size = ::recv(witness, packet, sizeof packet, 0);
                seen = size > 0 && QByteArray::fromRawData(packet, int(size)).endsWith(marker);
            }
        }
        ::close(witness);
        if (!seen) {
            qWarning() << "marker not seen on" << interface << error;
            return false;
        }
    }
    return true;
}

void tst_GatewayDiagnosticWindow::settle(const QList<int> &p_networks)
{
    QVERIFY(fence(p_networks));
    const QUdpSocket *socket = m_pWindow->findChild<QUdpSocket *>();
    QTRY_VERIFY(!socket->hasPendingDatagrams());
}

void tst_GatewayDiagnosticWindow::formAndChooser()
{
    createWindow();
    QCOMPARE(m_pWindow->objectName(), QString("MainWindow"));
    QCOMPARE(m_pWindow->size(), QSize(800, 787));
    QVERIFY(m_pWindow->font().bold());
    QCOMPARE(m_pWindow->findChild<QLabel *>("label_2")->text(), QString("Ethernet Interface:"));
    QCOMPARE(chooser()->maximumWidth(), 200);
    QVERIFY(m_pWindow->findChild<QFrame *>("line_6"));

    // Only Ethernet interfaces, in the system's order; loopback is not one.
    QStringList items;
    for (int i = 0; i < chooser()->count(); ++i)
        items << chooser()->itemText(i);
    QCOMPARE(items, (QStringList{m_network.receiverInterface(1), m_network.receiverInterface(2)}));
    QCOMPARE(chooser()->currentIndex(), 0);

    QCOMPARE(tabTexts(), QStringList{"Tab 1"});
    QCOMPARE(tabs()->widget(0)->objectName(), QString("tab_firstRoute"));
    QVERIFY(tabs()->widget(0)->autoFillBackground());
    QVERIFY(tabs()->tabBar()->isHidden());
}

void tst_GatewayDiagnosticWindow::documentsFillTabs()
{
    createWindow();

    send(1, {document("GW-A")});
    QTRY_COMPARE(tabTexts(), QStringList{"GW-A"});
    QVERIFY(!tabs()->tabBar()->isHidden());
    QCOMPARE(panelText(0, "lineEdit_PartNumber"), QString("PN-7"));
    QCOMPARE(tabs()->widget(0)->objectName(), QString("tab_firstRoute"));

    send(1, {document("GW-B")});
    QTRY_COMPARE(tabTexts(), (QStringList{"GW-A", "GW-B"}));
    QCOMPARE(panelText(1, "lineEdit_SerialNumber"), QString("GW-B"));
    QVERIFY(tabs()->widget(1)->autoFillBackground());

    // A repeated serial updates its tab in place.
    send(1, {document("GW-A", "2")});
    QTRY_COMPARE(panelText(0, "lineEdit_SwVersion"), QString("2"));
    QCOMPARE(tabTexts(), (QStringList{"GW-A", "GW-B"}));

    // Missing and empty serials share one tab.
    send(1, {document(QString())});
    QTRY_COMPARE(tabTexts(), (QStringList{"GW-A", "GW-B", "UNKOWN"}));
    send(1, {document(QString(""), "2")});
    QTRY_COMPARE(panelText(2, "lineEdit_SwVersion"), QString("2"));
    send(1, {document("GW-C")});
    QTRY_COMPARE(tabTexts(), (QStringList{"GW-A", "GW-B", "UNKOWN", "GW-C"}));
}

void tst_GatewayDiagnosticWindow::burstShownInOneReadPass()
{
    createWindow();
    QUdpSocket *socket = m_pWindow->findChild<QUdpSocket *>();
    QVERIFY(socket);

    // Sent while this thread runs no event loop, so the window reads them all
    // in the single pass started below.
    send(1, {document("GW-A"), document("GW-B"), document("GW-A", "2"), document("GW-C")});
    QVERIFY(fence({1}));
    QVERIFY(socket->hasPendingDatagrams());
    QVERIFY(QMetaObject::invokeMethod(m_pWindow, "readPendingDatagrams", Qt::DirectConnection));
    QCOMPARE(tabTexts(), (QStringList{"GW-A", "GW-B", "GW-C"}));
    QCOMPARE(panelText(0, "lineEdit_SwVersion"), QString("2"));
    QVERIFY(!socket->hasPendingDatagrams());
}

void tst_GatewayDiagnosticWindow::garbageChangesNothing()
{
    createWindow();
    QByteArray binary(512, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 37 + 11) & 0xff);
    const QByteArrayList garbage = {
        QByteArray(),                                    // empty datagram
        "not json at all",
        R"({"serial_number": "GW-X", "sw_version": )",   // cut short
        "\xff\xfe{\"serial_number\": \"GW-Y\"}",           // not UTF-8 text
        binary,
        QByteArray(60000, 'x'),                          // large, fragmented on the wire
        QByteArray(2000, '['),                           // nested too deep to be a document
    };

    // Garbage before the first document does not take the first tab.
    send(1, garbage);
    send(1, {document("GW-A")});
    QTRY_COMPARE(tabTexts(), QStringList{"GW-A"});

    send(1, garbage);
    send(1, {document("GW-A", "2")});
    QTRY_COMPARE(panelText(0, "lineEdit_SwVersion"), QString("2"));
    settle();
    QCOMPARE(tabTexts(), QStringList{"GW-A"});
    QCOMPARE(panelText(0, "lineEdit_PartNumber"), QString("PN-7"));

    // The largest datagram a gateway can send is read whole.
    QJsonObject big = QJsonDocument::fromJson(document("GW-BIG")).object();
    big.insert("padding", QString());
    const int unpadded = QJsonDocument(big).toJson(QJsonDocument::Compact).size();
    big.insert("padding", QString(65507 - unpadded, 'p'));
    const QByteArray bigDatagram = QJsonDocument(big).toJson(QJsonDocument::Compact);
    QCOMPARE(bigDatagram.size(), 65507);
    send(1, {bigDatagram});
    QTRY_COMPARE(tabTexts(), (QStringList{"GW-A", "GW-BIG"}));
}

void tst_GatewayDiagnosticWindow::switchingInterfaceMovesMembership()
{
    // Another program on the machine listens to the group on both networks:
    // the window must still hear only the interface it has chosen.
    QUdpSocket bystander;
    QVERIFY(bystander.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
    for (int network = 1; network <= 2; ++network) {
        QVERIFY(bystander.joinMulticastGroup(GatewayDiagnosticWindow::kMulticastGroup,
                                             QNetworkInterface::interfaceFromName(m_network.receiverInterface(network))));
    }

    createWindow();
    QCOMPARE(chooser()->currentIndex(), 0);
    send(2, {document("NET2-EARLY")});
    send(1, {document("NET1")});
    QTRY_COMPARE(tabTexts(), QStringList{"NET1"});
    settle({1, 2});
    QCOMPARE(tabTexts(), QStringList{"NET1"});

    chooser()->setCurrentIndex(1);
    send(1, {document("NET1-LATE")});
    send(2, {document("NET2")});
    QTRY_COMPARE(tabTexts(), (QStringList{"NET1", "NET2"}));
    settle({1, 2});
    QCOMPARE(tabTexts(), (QStringList{"NET1", "NET2"}));

    chooser()->setCurrentIndex(0);
    send(2, {document("NET2", "2")});
    send(1, {document("NET1", "2")});
    QTRY_COMPARE(panelText(0, "lineEdit_SwVersion"), QString("2"));
    settle({1, 2});
    QCOMPARE(panelText(1, "lineEdit_SwVersion"), QString("1"));
    QCOMPARE(tabTexts(), (QStringList{"NET1", "NET2"}));
}

void tst_GatewayDiagnosticWindow::tabsAreBounded()
{
    createWindow();
    const int maxTabs = GatewayDiagnosticWindow::kMaxTabs;
    const int serials = maxTabs + 20;
    for (int first = 0; first < serials; first += 32) {
        QByteArrayList burst;
        for (int i = first; i < qMin(first + 32, serials); ++i)
            burst << document(QStringLiteral("GW-%1").arg(i, 4, 10, QLatin1Char('0')));
        send(1, burst);
        QTRY_COMPARE_WITH_TIMEOUT(tabs()->count(), qMin(first + burst.size(), maxTabs), 20000);
    }
    settle();
    QCOMPARE(tabs()->count(), maxTabs);
    QCOMPARE(tabs()->tabText(maxTabs - 1), QStringLiteral("GW-%1").arg(maxTabs - 1, 4, 10, QLatin1Char('0')));

    // Gateways that have a tab keep being updated.
    send(1, {document("GW-0000", "2")});
    QTRY_COMPARE(panelText(0, "lineEdit_SwVersion"), QString("2"));
}

void tst_GatewayDiagnosticWindow::programUnderXvfbWithTwoTabs()
{
    // The window tests above leave the port free for the real program.
    cleanup();

    const QString built = qEnvironmentVariable("TESSAL_BUILD_DIR") + "/tools/gateway-diagnostic/TessalGatewayDiagnostic";
    QVERIFY2(QFile::exists(built), qPrintable(built));
    const QString missing = XSession::missingProgram(false);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + " is not installed"));
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QVERIFY(QDir(prefix.path()).mkpath("bin"));
    const QString program = prefix.path() + "/bin/TessalGatewayDiagnostic";
    QVERIFY(QFile::copy(built, program));

    XSession session;
    QVERIFY2(session.start(QSize(1024, 820), false), qPrintable(session.error()));
    QProcess tool;
    tool.setProcessEnvironment(session.environment());
    tool.start("setpriv", {"--pdeathsig", "TERM", "--", program});
    tool.waitForStarted(Fixtures::bound(10000));

    const QString title = "Tessal Gateway Diagnostic - Unversioned directory";
    const QByteArray windowId = session.waitForWindow("^" + QRegularExpression::escape(title) + "$");
    const QByteArray shownTitle = windowId.isEmpty() ? QByteArray() : session.run("xdotool", {"getwindowname", windowId});

    const QString before = prefix.path() + "/before.png";
    const QString after = XSession::artifactsFolder() + "/gateway-diagnostic-two-tabs.png";
    QFile::remove(after);
    bool sent = false;
    bool changed = false;
    QString error;
    if (!windowId.isEmpty()) {
        const QImage beforeImage = session.screenshot(before) ? QImage(before) : QImage();
        // The program joined the group on the first Ethernet interface.
        sent = m_network.send(1, {document("GW-0001"), document("GW-0002")}, &error);
        // The datagrams fill the panels and bring up the tab bar.
        // Each picture is bounded on its own; the whole wait stays in 30 s.
        QDeadlineTimer deadline(Fixtures::bound(30000));
        while (sent && !changed && !deadline.hasExpired()) {
            changed = session.screenshot(after, int(qMax<qint64>(1, deadline.remainingTime())))
                && QImage(after) != beforeImage;
            if (!changed)
                QTest::qWait(200);
        }
    }
    const bool toolRan = tool.state() == QProcess::Running;
    const QString toolState = Fixtures::describe(tool);
    Fixtures::stop(tool);
    session.stop();

    QVERIFY2(!windowId.isEmpty(), qPrintable("no window: " + toolState));
    QCOMPARE(QString::fromUtf8(shownTitle), title);
    QVERIFY2(toolRan, qPrintable("the program ended: " + toolState));
    QVERIFY2(sent, qPrintable(error));
    QVERIFY2(changed, "the screen did not change after the datagrams");
    const QImage afterImage(after);
    QVERIFY2(!afterImage.isNull(), qPrintable(after));
    QCOMPARE(afterImage.size(), QSize(1024, 820));
    qInfo("screenshot: %s", qPrintable(after));
}

int main(int argc, char **argv)
{
    // The tool binds its fixed port and joins its group: this process gets a
    // network namespace of its own, made before any thread or socket exists.
    if (geteuid() != 0)
        g_sSkipReason = QStringLiteral("needs root for network namespaces and veth pairs");
    else if (unshare(CLONE_NEWNET) != 0)
        g_sSkipReason = QStringLiteral("cannot make a network namespace: ") + QString::fromLocal8Bit(std::strerror(errno));

    QApplication app(argc, argv);
    tst_GatewayDiagnosticWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_GatewayDiagnosticWindow.moc"
