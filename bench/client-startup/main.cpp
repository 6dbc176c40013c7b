// Benchmark: how long TessalClient takes from process start to the login
// form shown, and from LOGIN pressed to the main window filled, for the test
// backend's seed data and for a large dump (1,000 gateways, 10,000 subnets,
// 100,000 devices), each beside loading the same dump into the object store
// (parse + DataManager::LoadVpnData) measured in the same run, as a ratio;
// for the large dump also beside the store's load from the text, the way
// the client loads the backend's reply.
//
//   bench-client-startup [--runs N]
//   bench-client-startup --desktop [--runs N]    (root; Xvfb, openbox, xdotool)
//
// The backend's answers are taken once from the test backend fixture (the
// large dump is the one the store benchmark loads, bench/large-dump) and
// then served from memory over TLS, each answer streamed as the connection
// takes it like a real server's, so the backend's own speed does not count. Every timed client is a fresh process
// of this program (--child) that starts like TessalClient: resources, the
// single-instance check, the hidden main window and the login form, then a
// login and the main window shown. Widgets run offscreen unless
// QT_QPA_PLATFORM says otherwise.
//
// With the large dump each client then stays on: the stand-in backend's
// status answer changes every gateway and user each time, and the client
// asks for it every 250 ms (the 10-second poll, sped up) for 5 s with
// show-all on, then again after switching show-all off. It reports the
// longest time its event loop stayed busy meanwhile (goal 100 ms), the
// switch itself (the longest busy stretch until every page has refilled,
// and the time until then), and its peak memory with every page filled
// (goal 300 MiB).
//
// The list pages fill in slices and Qt Quick makes the map's markers in
// slices after the map page's fill: the window counts as filled when it has
// painted itself, the last page has ended its fill and every gateway marker
// is on the map.
#include "BackendFixture.h"
#include "ClientStartup.h"
#include "DataManager.h"
#include "GatewayMarkerModel.h"
#include "IDesktop.h"
#include "LargeDump.h"
#include "ListPageBase.h"
#include "LoopProbe.h"
#include "LoginForm.h"
#include "MainWindow.h"
#include "MapTestSupport.h"
#include "MapWidget.h"
#include "MapWidgetOSM.h"
#include "MiniHttpServer.h"
#include "PageMap.h"
#include "StandardMessageBox.h"
#include "TessalResources.h"
#include "XSession.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickView>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <sched.h>
#include <unistd.h>
#include <ctime>
#include <functional>

namespace {

qint64 monotonicNs()
{
    timespec l_ts{};
    clock_gettime(CLOCK_MONOTONIC, &l_ts);
    return qint64(l_ts.tv_sec) * 1000000000 + l_ts.tv_nsec;
}

double median(QVector<double> p_values)
{
    std::sort(p_values.begin(), p_values.end());
    return p_values.isEmpty() ? 0 : p_values.at(p_values.size() / 2);
}

// Calls back once, at the first paint of a widget: the moment it is shown.
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget *p_pWidget, std::function<void()> p_done)
        : QObject(p_pWidget)
        , m_done(std::move(p_done))
    {
        p_pWidget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *p_pWatched, QEvent *p_pEvent) override
    {
        if (p_pEvent->type() == QEvent::Paint && m_done) {
            auto done = std::move(m_done);
            m_done = nullptr;
            p_pWatched->removeEventFilter(this);
            QTimer::singleShot(0, this, done);
        }
        return false;
    }

private:
    std::function<void()> m_done;
};

// Status answers keep arriving for p_iMs while the window is shown; the
// longest time the event loop stayed busy meanwhile, in ms.
double streamStatuses(int p_iMs)
{
    LoopProbe l_probe;
    QTimer l_poll;
    QObject::connect(&l_poll, &QTimer::timeout, []() { DataManager::instance()->RequestStatusUpdate(); });
    l_probe.start();
    l_poll.start(250);
    QEventLoop l_loop;
    QTimer::singleShot(p_iMs, &l_loop, &QEventLoop::quit);
    l_loop.exec();
    return l_probe.longestMs();
}

// Calls back once no list page of the window has a fill under way.
void whenFilled(QWidget *p_pWindow, const std::function<void()> &p_done)
{
    for (ListPageBase *l_pPage : p_pWindow->findChildren<ListPageBase *>()) {
        if (l_pPage->isFilling()) {
            auto *l_pOnce = new QObject(l_pPage);
            QObject::connect(l_pPage, &ListPageBase::fillDone, l_pOnce, [l_pOnce, p_pWindow, p_done]() {
                l_pOnce->deleteLater();
                whenFilled(p_pWindow, p_done);
            });
            return;
        }
    }
    p_done();
}

// Whether every gateway marker of the window's map is on it: Qt Quick makes
// the markers' delegates in slices after the page's fill.
bool mapMarkersShown(QWidget *p_pWindow)
{
    auto *l_pPage = p_pWindow->findChild<PageMap *>();
    if (!l_pPage)
        return true;
    MapWidgetOSM *l_pOsm = l_pPage->mapWidget()->mapWidgetOSM();
    if (!l_pOsm->view()->rootObject())
        return true;
    int l_iShown = 0;
    for (QQuickItem *l_pArea : markerAreas(l_pOsm->view()->rootObject()))
        l_iShown += l_pArea->isVisible() ? 1 : 0;
    return l_iShown == l_pOsm->gatewayModel()->rowCount();
}

// Runs the event loop until every list page of the window has filled and
// every marker of its map is on the map (looked at every 2 ms).
void waitUntilFilled(QWidget *p_pWindow)
{
    QEventLoop l_loop;
    bool l_boDone = false;
    whenFilled(p_pWindow, [&]() {
        l_boDone = true;
        l_loop.quit();
    });
    if (!l_boDone)
        l_loop.exec();
    if (mapMarkersShown(p_pWindow))
        return;
    QTimer l_look;
    l_look.setInterval(2);
    QObject::connect(&l_look, &QTimer::timeout, &l_loop, [&]() {
        if (mapMarkersShown(p_pWindow))
            l_loop.quit();
    });
    l_look.start();
    l_loop.exec();
}

// One timed client: prints "<start to form ms> <LOGIN to filled ms>", and
// with --stream "<peak KiB> <busy ms, show-all> <busy ms, one VPN> <switch
// busy ms> <switch to every page refilled ms>".
int runChild(int argc, char *argv[])
{
    const qint64 l_t0 = qEnvironmentVariable("BENCH_T0_NS").toLongLong();
    TessalResources::init();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication l_app(argc, argv);
    const QString l_sUrl = l_app.arguments().value(2);
    const QString l_sUser = l_app.arguments().value(3);
    const bool l_boStream = l_app.arguments().contains(QStringLiteral("--stream"));

    ClientStartup l_startup(*IDesktop::instance(), *StandardMessageBox::instance());
    if (l_startup.endsBeforeLogin())
        return 2;
    l_startup.createWindows();
    LoginForm *l_pForm = l_startup.loginForm();

    qint64 l_shown = 0, l_pressed = 0, l_filled = 0;
    double l_dBusyAll = 0, l_dBusyOne = 0, l_dSwitch = 0, l_dSwitchDone = 0;
    new FirstPaint(l_pForm, [&]() {
        l_shown = monotonicNs();
        l_pForm->findChild<QLineEdit *>("lineEditUrl")->setText(l_sUrl);
        l_pForm->findChild<QLineEdit *>("lineEditUser")->setText(l_sUser);
        l_pForm->findChild<QLineEdit *>("lineEditPassword")->setText(QStringLiteral("any"));
        l_pressed = monotonicNs();
        l_pForm->findChild<QPushButton *>("pushButtonLogin")->click();
    });
    QObject::connect(l_pForm, &QDialog::accepted, [&]() {
        new FirstPaint(l_startup.mainWindow(), [&]() {
            // Shown; filled once the last list page has ended its fill.
            waitUntilFilled(l_startup.mainWindow());
            l_filled = monotonicNs();
            if (l_boStream) {
                QCheckBox *l_pShowAll = l_startup.mainWindow()->findChild<QCheckBox *>("checkBoxOrgVpn");
                l_dBusyAll = streamStatuses(5000);
                LoopProbe l_probe;
                l_probe.start();
                QElapsedTimer l_clock;
                l_clock.start();
                QEventLoop l_switched;
                QTimer::singleShot(0, [&]() {
                    l_pShowAll->setChecked(!l_pShowAll->isChecked());
                    whenFilled(l_startup.mainWindow(), [&]() { l_switched.quit(); });
                });
                l_switched.exec();
                l_dSwitchDone = l_clock.nsecsElapsed() / 1e6;
                l_dSwitch = l_probe.longestMs();
                l_dBusyOne = streamStatuses(5000);
            }
            QCoreApplication::quit();
        });
        l_startup.showMainWindow();
    });
    QTimer::singleShot(900000, []() { QCoreApplication::exit(3); });
    l_pForm->show();
    const int l_iCode = QApplication::exec();
    if (l_iCode != 0)
        return l_iCode;
    QTextStream l_out(stdout);
    l_out << (l_shown - l_t0) / 1e6 << ' ' << (l_filled - l_pressed) / 1e6;
    if (l_boStream)
        l_out << ' ' << peakResidentKiB() << ' ' << l_dBusyAll << ' ' << l_dBusyOne << ' ' << l_dSwitch << ' '
              << l_dSwitchDone;
    l_out << '\n';
    return 0;
}

// The backend's answers a login and the main window ask for.
struct Answers
{
    QByteArray dump;
    QByteArray vpns;
    QByteArray applications;
    QByteArray status;
};

QByteArray fetch(QNetworkAccessManager &p_network, const QSslConfiguration &p_ssl, const QString &p_sUrl,
                 const QByteArray &p_baAuthorization, bool p_boPost = false)
{
    QNetworkRequest l_request{QUrl(p_sUrl)};
    l_request.setSslConfiguration(p_ssl);
    l_request.setRawHeader("Authorization", p_baAuthorization);
    QNetworkReply *l_pReply = p_boPost ? p_network.post(l_request, QByteArray()) : p_network.get(l_request);
    QEventLoop l_loop;
    QObject::connect(l_pReply, &QNetworkReply::finished, &l_loop, &QEventLoop::quit);
    l_loop.exec();
    const QByteArray l_body = l_pReply->error() == QNetworkReply::NoError ? l_pReply->readAll() : QByteArray();
    delete l_pReply;
    return l_body;
}

bool capture(BackendFixture &p_backend, Answers &p_answers)
{
    QNetworkAccessManager l_network;
    QSslConfiguration l_ssl = QSslConfiguration::defaultConfiguration();
    l_ssl.setCaCertificates(QSslCertificate::fromPath(p_backend.value("BACKEND_CA")));
    const QString l_sBase = p_backend.value("BACKEND_URL");
    const QByteArray l_basic =
        "Basic "
        + (p_backend.value("BACKEND_ADMIN_USER") + ':' + p_backend.value("BACKEND_ADMIN_PASSWORD")).toUtf8().toBase64();
    const QByteArray l_token = QJsonDocument::fromJson(fetch(l_network, l_ssl, l_sBase + "token", l_basic, true))
                                   .object()
                                   .value("token")
                                   .toString()
                                   .toUtf8();
    const QByteArray l_bearer = "Bearer " + l_token;
    p_answers.dump = fetch(l_network, l_ssl, l_sBase + "dump", l_bearer);
    p_answers.vpns = fetch(l_network, l_ssl, l_sBase + "vpn?include=gw,user", l_bearer);
    p_answers.applications = fetch(l_network, l_ssl, l_sBase + "user/devactions", l_bearer);
    p_answers.status = fetch(l_network, l_ssl, l_sBase + "vpn/status", l_bearer);
    return !l_token.isEmpty() && !p_answers.dump.isEmpty() && !p_answers.vpns.isEmpty();
}

double storeLoadMs(const QByteArray &p_baVpns)
{
    QElapsedTimer l_clock;
    l_clock.start();
    DataManager::instance()->LoadVpnData(QJsonDocument::fromJson(p_baVpns).object());
    return l_clock.nsecsElapsed() / 1e6;
}

// The store's load from the text, as the client loads the reply.
double textLoadMs(const QByteArray &p_baVpns)
{
    QElapsedTimer l_clock;
    l_clock.start();
    DataManager::instance()->LoadVpnData(p_baVpns);
    return l_clock.nsecsElapsed() / 1e6;
}

quint16 closedPort()
{
    QTcpServer l_server;
    l_server.listen(QHostAddress::LocalHost, 0);
    return l_server.serverPort();
}

// Where the side menu's rows are in the main window, in pixels from its top
// left corner.
constexpr int kSideMenuTop = 111;
constexpr int kSideMenuRow = 60;

// The real TessalClient on Xvfb with openbox, driven with xdotool: after
// the login with the large dump, each status answer of the 10-second poll
// (every gateway and user changed) is followed at once by a click on
// another page of the side menu. Each click must show its page within a
// second (seen in screenshots of the page area); prints how long each took.
class DesktopRun
{
public:
    DesktopRun(const QString &p_sFolder, const QProcessEnvironment &p_env)
        : m_sFolder(p_sFolder)
        , m_env(p_env)
    {
    }
    ~DesktopRun()
    {
        if (m_client.state() != QProcess::NotRunning) {
            m_client.kill();
            m_client.waitForFinished();
        }
    }

    // Returns the exit code of the benchmark: 0 when every click was in time.
    int run(std::function<void()> &p_onStatus, int p_iClicks, QTextStream &p_out);

private:
    QString xdo(const QStringList &p_args) { return QString::fromUtf8(m_session.run("xdotool", p_args, 30000)); }
    QImage grab();
    // Whether a list page is shown, not the map.
    bool listPageShown();
    // Checks again every p_iPauseMs while this process's event loop runs.
    bool waitFor(const std::function<bool()> &p_condition, int p_iMs, int p_iPauseMs = 100);

    QString m_sFolder;
    QProcessEnvironment m_env;
    XSession m_session;
    QProcess m_client;
    QString m_sWindow;
    QPoint m_origin;
    QSize m_size;
};

QImage DesktopRun::grab()
{
    const QString l_sFile = m_sFolder + "/screen.png";
    m_session.screenshot(l_sFile);
    return QImage(l_sFile);
}

bool DesktopRun::listPageShown()
{
    // The list pages' title strip runs along the top of the page area; the
    // map has no such strip. Only that line is taken from the screen.
    const QString l_sFile = m_sFolder + "/strip.png";
    m_session.run("import", {"-window", "root", "-crop",
                             QStringLiteral("600x1+%1+%2").arg(m_origin.x() + 400).arg(m_origin.y() + 15), l_sFile});
    const QImage l_strip(l_sFile);
    if (l_strip.width() < 600)
        return false;
    for (int l_x = 0; l_x < 600; l_x += 20) {
        const QRgb l_pixel = l_strip.pixel(l_x, 0);
        if (qRed(l_pixel) > 30 || qAbs(qGreen(l_pixel) - 155) > 30 || qAbs(qBlue(l_pixel) - 219) > 30)
            return false;
    }
    return true;
}

bool DesktopRun::waitFor(const std::function<bool()> &p_condition, int p_iMs, int p_iPauseMs)
{
    QElapsedTimer l_clock;
    l_clock.start();
    while (!p_condition()) {
        if (l_clock.elapsed() > p_iMs)
            return false;
        QEventLoop l_loop;
        QTimer::singleShot(p_iPauseMs, &l_loop, &QEventLoop::quit);
        l_loop.exec();
    }
    return true;
}

int DesktopRun::run(std::function<void()> &p_onStatus, int p_iClicks, QTextStream &p_out)
{
    if (!m_session.start(QSize(1600, 1000), false)) {
        p_out << "no X session: " << m_session.error() << '\n';
        return 1;
    }
    QProcessEnvironment l_env = m_session.environment();
    for (const QString &l_sKey : m_env.keys())
        l_env.insert(l_sKey, m_env.value(l_sKey));
    // A copy: the client finds its folders from its own path.
    QDir().mkpath(m_sFolder + "/prefix/bin");
    const QString l_sClient = m_sFolder + "/prefix/bin/TessalClient";
    QFile::copy(QStringLiteral(TESSAL_CLIENT_BIN), l_sClient);
    m_client.setProcessEnvironment(l_env);
    m_client.setProcessChannelMode(QProcess::MergedChannels);
    m_client.setStandardOutputFile(m_sFolder + "/client.out");
    // Alone in a process namespace: another TessalClient of this user
    // elsewhere on the machine would make it refuse to start.
    m_client.start("setpriv",
                   {"--pdeathsig", "KILL", "unshare", "--pid", "--mount-proc", "--kill-child=KILL", l_sClient});
    const QString l_sTitle = QStringLiteral("TessalClient v1.3.8");
    // Looked for with this process's event loop running: it is the backend.
    auto window = [&](const QString &p_sPattern) {
        QString l_sId;
        waitFor([&]() { return !(l_sId = xdo({"search", "--onlyvisible", "--name", p_sPattern}).section('\n', 0, 0)).isEmpty(); },
                60000);
        return l_sId;
    };
    const QString l_sForm = window("^" + l_sTitle + "$");
    if (l_sForm.isEmpty()) {
        p_out << "the login form did not appear\n";
        return 1;
    }
    xdo({"windowactivate", "--sync", l_sForm});
    xdo({"mousemove", "--window", l_sForm, "265", "102", "click", "1"});
    xdo({"type", "--delay", "20", "any"});
    xdo({"key", "Return"});
    m_sWindow = window("^" + l_sTitle + " - ");
    if (m_sWindow.isEmpty()) {
        p_out << "the main window did not appear\n";
        grab().save(XSession::artifactsFolder() + "/desktop-large-FAILED.png");
        return 1;
    }
    auto read = [](const QString &p_sText, const QString &p_sKey) {
        for (const QString &l_sLine : p_sText.split('\n')) {
            if (l_sLine.section('=', 0, 0) == p_sKey)
                return l_sLine.section('=', 1).toInt();
        }
        return 0;
    };
    waitFor([&]() { return read(xdo({"getwindowgeometry", "--shell", m_sWindow}), "WIDTH") > 1200; }, 30000);
    const QString l_sSize = xdo({"getwindowgeometry", "--shell", m_sWindow});
    m_size = QSize(read(l_sSize, "WIDTH"), read(l_sSize, "HEIGHT"));
    xdo({"mousemove", "--window", m_sWindow, "0", "0"});
    const QString l_sOrigin = xdo({"getmouselocation", "--shell"});
    m_origin = QPoint(read(l_sOrigin, "X"), read(l_sOrigin, "Y"));
    // The map is the first page: little of it is white.
    if (!waitFor([&]() { return !listPageShown(); }, 30000)) {
        p_out << "the map page did not show\n";
        return 1;
    }
    grab().save(XSession::artifactsFolder() + "/desktop-large-map.png");

    // The side menu's rows, counted from the top of the list: MAP first,
    // DEVICES third.
    const QPoint l_map(60, kSideMenuTop + kSideMenuRow / 2);
    const QPoint l_devices(60, kSideMenuTop + 2 * kSideMenuRow + kSideMenuRow / 2);
    int l_iLate = 0;
    double l_dWorst = 0;
    QElapsedTimer l_clock;
    bool l_boDevices = true;
    int l_iDone = 0;
    bool l_boClicked = false;
    p_onStatus = [&]() {
        if (l_boClicked || l_iDone >= p_iClicks)
            return;
        // Right after the answer left: the client takes it in while the
        // click arrives.
        l_boClicked = true;
        const QPoint l_at = l_boDevices ? l_devices : l_map;
        QTimer::singleShot(20, [&, l_at]() {
            xdo({"mousemove", "--window", m_sWindow, QString::number(l_at.x()), QString::number(l_at.y())});
            l_clock.start();
            xdo({"click", "1"});
        });
    };
    p_out << "desktop: every 10-second poll answer changes 1,000 gateways; a click on another page follows it\n";
    while (l_iDone < p_iClicks) {
        if (!waitFor([&]() { return l_boClicked && l_clock.isValid(); }, 30000)) {
            p_out << "no status poll came\n";
            return 1;
        }
        const bool l_boShown = waitFor([&]() { return listPageShown() == l_boDevices; }, 10000, 1);
        const double l_dMs = l_clock.elapsed();
        grab().save(XSession::artifactsFolder()
                    + QStringLiteral("/desktop-large-%1.png").arg(l_boDevices ? "devices" : "map"));
        p_out << QString("  click on %1: shown after %2 ms%3\n")
                     .arg(l_boDevices ? "DEVICES" : "MAP")
                     .arg(l_boShown ? l_dMs : -1, 0, 'f', 0)
                     .arg(l_boShown && l_dMs <= 1000 ? "" : " (late)");
        p_out.flush();
        l_iLate += !l_boShown || l_dMs > 1000;
        l_dWorst = std::max(l_dWorst, l_dMs);
        l_boDevices = !l_boDevices;
        l_clock.invalidate();
        l_boClicked = false;
        ++l_iDone;
    }
    p_onStatus = nullptr;
    p_out << QString("desktop: slowest click %1 ms (bound 1000 ms; seen on screen, which takes about 150 ms a "
                     "look): %2\n")
                 .arg(l_dWorst, 0, 'f', 0)
                 .arg(l_iLate ? "late" : "in time");
    return l_iLate ? 1 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);

    // --desktop: the map looks up outside hosts and the client's ports must
    // be ours alone, so everything runs in a network namespace of its own.
    bool l_boDesktop = false;
    for (int l_i = 1; l_i < argc; ++l_i)
        l_boDesktop = l_boDesktop || qstrcmp(argv[l_i], "--desktop") == 0;
    if (l_boDesktop) {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
            qCritical("--desktop needs root for a network namespace of its own");
            return 1;
        }
    }
    QCoreApplication l_app(argc, argv);
    const QStringList l_args = l_app.arguments();
    const int l_iRuns = qMax(1, l_args.indexOf("--runs") > 0 ? l_args.value(l_args.indexOf("--runs") + 1).toInt() : 5);
    QTextStream l_out(stdout);

    QTemporaryDir l_dir;
    Answers l_answers;
    QString l_sCa, l_sCert, l_sKey;
    {
        BackendFixture l_backend(l_dir.filePath("backend"));
        if (!l_backend.start() || !capture(l_backend, l_answers)) {
            qCritical("the test backend did not start or did not answer (TESSAL_SOURCE_DIR set?)");
            return 1;
        }
        const QString l_sPki = l_backend.value("BACKEND_PKI");
        l_sCa = l_backend.value("BACKEND_CA");
        l_sCert = l_sPki + "/server.crt";
        l_sKey = l_sPki + "/server.key";
    }

    QByteArray l_vpns;
    // With the large dump: two answers in turn, each changing every
    // gateway's and user's status.
    QList<QByteArray> l_statuses;
    int l_iStatusRound = 0;
    std::function<void()> l_onStatus;
    MiniHttpServer l_server([&](const MiniRequest &p_request) {
        const QByteArray l_path = p_request.path.mid(int(qstrlen("/api/")));
        if (l_path == "token")
            return MiniResponse{200, R"({"token": "bench-token"})"};
        if (l_path == "dump")
            return MiniResponse{200, l_answers.dump};
        if (l_path.startsWith("vpn?include"))
            return MiniResponse{200, l_vpns};
        if (l_path == "user/devactions")
            return MiniResponse{200, l_answers.applications};
        if (l_path == "vpn/status") {
            if (l_onStatus)
                l_onStatus();
            return MiniResponse{200, l_statuses.isEmpty() ? l_answers.status : l_statuses.at(l_iStatusRound++ % 2)};
        }
        return MiniResponse{404, "{}"};
    });
    if (!l_server.start(l_sCert, l_sKey)) {
        qCritical("no TLS server");
        return 1;
    }

    // The clients' settings: this server, no broker, no service.
    QDir().mkpath(l_dir.filePath("etc/Kervale"));
    {
        QFile l_ini(l_dir.filePath("etc/Kervale/tessal_sys.ini"));
        l_ini.open(QIODevice::WriteOnly);
        l_ini.write(QStringLiteral("[General]\nbackend_api_url=%1\nmqtt_update=false\ntcp_server_port=%2\n"
                                   "default_user=anna.admin@kervale.test\n")
                        .arg(l_server.baseUrl())
                        .arg(closedPort())
                        .toUtf8());
    }

    // One organisation: show-all lists every gateway and device.
    const QByteArray l_large = LargeDump::make(1);
    for (const char *l_pWord : {"DISCONNECTED", "ESTABLISHED"}) {
        QJsonArray l_data;
        for (int l_i = 0; l_i < LargeDump::kVpns * LargeDump::kGatewaysPerVpn; ++l_i)
            l_data.append(QJsonObject{{"type", "GW"}, {"acc_id", 1000 + l_i}, {"enabled", 1}, {"status", l_pWord},
                                      {"remote_vpn_ip", QString("10.8.%1.%2").arg(l_i / 250).arg(l_i % 250 + 2)}});
        for (int l_i = 0; l_i < LargeDump::kUsersPerVpn; ++l_i)
            l_data.append(QJsonObject{{"type", "USER"}, {"acc_id", 500 + l_i}, {"enabled", 1}, {"status", l_pWord}});
        l_statuses << QJsonDocument(QJsonObject{{"data", l_data}}).toJson(QJsonDocument::Compact);
    }
    struct Dataset
    {
        const char *name;
        QByteArray vpns;
    };
    const Dataset l_sets[] = {{"seed", l_answers.vpns}, {"large", l_large}};

    if (l_boDesktop) {
        l_vpns = l_large;
        QProcessEnvironment l_env;
        l_env.insert("XDG_CONFIG_DIRS", l_dir.filePath("etc"));
        const QString l_sHome = l_dir.filePath("home-desktop");
        l_env.insert("HOME", l_sHome);
        l_env.insert("XDG_CONFIG_HOME", l_sHome + "/.config");
        l_env.insert("XDG_DATA_HOME", l_sHome + "/.local/share");
        l_env.insert("XDG_CACHE_HOME", l_sHome + "/.cache");
        QDir().mkpath(l_sHome + "/runtime");
        QFile::setPermissions(l_sHome + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        l_env.insert("XDG_RUNTIME_DIR", l_sHome + "/runtime");
        l_env.insert("TESSAL_EXTRA_CA_FILE", l_sCa);
        DesktopRun l_run(l_dir.path(), l_env);
        return l_run.run(l_onStatus, std::max(2, l_iRuns), l_out);
    }

    l_out << "client start-up and login, median of " << l_iRuns << " runs (ms; ratio = time / store load)\n";
    l_out << "dataset  dump bytes  store load   start->form (ratio)   LOGIN->filled (ratio)\n";
    for (const Dataset &l_set : l_sets) {
        l_vpns = l_set.vpns;
        const bool l_boStream = l_set.vpns == l_large;
        QVector<double> l_load, l_textLoad, l_start, l_login, l_peak, l_busyAll, l_busyOne, l_switch, l_switchDone;
        for (int l_i = 0; l_i < l_iRuns; ++l_i) {
            l_load << storeLoadMs(l_vpns);
            l_textLoad << textLoadMs(l_vpns);
        }
        for (int l_i = 0; l_i < l_iRuns; ++l_i) {
            QProcessEnvironment l_env = QProcessEnvironment::systemEnvironment();
            if (!l_env.contains("QT_QPA_PLATFORM"))
                l_env.insert("QT_QPA_PLATFORM", "offscreen");
            l_env.insert("QT_QUICK_BACKEND", "software");
            l_env.insert("XDG_CONFIG_DIRS", l_dir.filePath("etc"));
            const QString l_sHome = l_dir.filePath(QStringLiteral("home-%1-%2").arg(l_set.name).arg(l_i));
            l_env.insert("HOME", l_sHome);
            l_env.insert("XDG_CONFIG_HOME", l_sHome + "/.config");
            l_env.insert("XDG_DATA_HOME", l_sHome + "/.local/share");
            l_env.insert("XDG_CACHE_HOME", l_sHome + "/.cache");
            l_env.insert("TESSAL_EXTRA_CA_FILE", l_sCa);
            QProcess l_child;
            // Its debug lines only with BENCH_VERBOSE=1.
            if (qEnvironmentVariable("BENCH_VERBOSE") != QLatin1String("1"))
                l_child.setStandardErrorFile(QProcess::nullDevice());
            else
                l_child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            l_env.insert("BENCH_T0_NS", QString::number(monotonicNs()));
            l_child.setProcessEnvironment(l_env);
            QStringList l_childArgs{"--child", l_server.baseUrl(), "anna.admin@kervale.test"};
            if (l_boStream)
                l_childArgs << "--stream";
            l_child.start(QCoreApplication::applicationFilePath(), l_childArgs);
            // The child runs its own event loop; ours serves its requests.
            QEventLoop l_loop;
            QObject::connect(&l_child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &l_loop,
                             &QEventLoop::quit);
            l_loop.exec();
            const QStringList l_times = QString::fromUtf8(l_child.readAllStandardOutput()).trimmed().split(' ');
            if (l_child.exitCode() != 0 || l_times.size() != (l_boStream ? 7 : 2)) {
                qCritical("a client run failed (exit code %d)", l_child.exitCode());
                return 1;
            }
            l_start << l_times.at(0).toDouble();
            l_login << l_times.at(1).toDouble();
            if (l_boStream) {
                l_peak << l_times.at(2).toDouble() / 1024;
                l_busyAll << l_times.at(3).toDouble();
                l_busyOne << l_times.at(4).toDouble();
                l_switch << l_times.at(5).toDouble();
                l_switchDone << l_times.at(6).toDouble();
            }
        }
        const double l_store = median(l_load);
        l_out << QString("%1 %2 %3   %4 (%5)   %6 (%7)\n")
                     .arg(l_set.name, -7)
                     .arg(l_set.vpns.size(), 11)
                     .arg(l_store, 9, 'f', 1)
                     .arg(median(l_start), 11, 'f', 1)
                     .arg(median(l_start) / l_store, 6, 'f', 2)
                     .arg(median(l_login), 13, 'f', 1)
                     .arg(median(l_login) / l_store, 6, 'f', 2);
        if (l_boStream) {
            auto worst = [](const QVector<double> &p_values) { return *std::max_element(p_values.begin(), p_values.end()); };
            l_out << QString("  LOGIN->filled / load: %1 (goal 1.5); / the store's text load (%6 ms): %7\n"
                             "  peak memory with every page filled: %2 MiB (goal 300)\n"
                             "  longest busy while statuses stream, worst of the runs: show-all %3 ms, one VPN %4 ms"
                             " (goal 100)\n"
                             "  switching show-all off: longest busy %5 ms (goal 100), every page refilled after %8 ms\n")
                         .arg(median(l_login) / l_store, 0, 'f', 2)
                         .arg(median(l_peak), 0, 'f', 0)
                         .arg(worst(l_busyAll), 0, 'f', 1)
                         .arg(worst(l_busyOne), 0, 'f', 1)
                         .arg(worst(l_switch), 0, 'f', 1)
                         .arg(median(l_textLoad), 0, 'f', 1)
                         .arg(median(l_login) / median(l_textLoad), 0, 'f', 2)
                         .arg(median(l_switchDone), 0, 'f', 1);
        }
        l_out.flush();
    }
    const int l_iGateways = LargeDump::kVpns * LargeDump::kGatewaysPerVpn;
    l_out << "large dump: " << l_iGateways << " gateways, " << l_iGateways * LargeDump::kSubnetsPerGateway
          << " subnets, " << LargeDump::kDevices << " devices\n";
    return 0;
}
