// Benchmark: how long TessalClient takes from process start to the login
// form shown, and from LOGIN pressed to the main window filled, for the test
// backend's seed data and for a large dump (1,000 gateways, 10,000 subnets,
// 100,000 devices), each beside loading the same dump into the object store
// (parse + DataManager::LoadVpnData) measured in the same run, as a ratio.
//
//   bench-client-startup [--runs N]
//
// The backend's answers are taken once from the test backend fixture (the
// large dump is the one the store benchmark loads, bench/large-dump) and
// then served from memory over TLS, so the backend's own speed does not
// count. Every timed client is a fresh process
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
// switch itself, and its peak memory with every page filled (goal 300 MiB).
#include "BackendFixture.h"
#include "ClientStartup.h"
#include "DataManager.h"
#include "IDesktop.h"
#include "LargeDump.h"
#include "LoopProbe.h"
#include "LoginForm.h"
#include "MainWindow.h"
#include "MiniHttpServer.h"
#include "StandardMessageBox.h"
#include "TessalResources.h"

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
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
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

// One timed client: prints "<start to form ms> <LOGIN to filled ms>", and
// with --stream "<peak KiB> <busy ms, show-all> <busy ms, one VPN> <switch ms>".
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
    double l_dBusyAll = 0, l_dBusyOne = 0, l_dSwitch = 0;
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
            l_filled = monotonicNs();
            if (l_boStream) {
                QCheckBox *l_pShowAll = l_startup.mainWindow()->findChild<QCheckBox *>("checkBoxOrgVpn");
                l_dBusyAll = streamStatuses(5000);
                QElapsedTimer l_clock;
                l_clock.start();
                l_pShowAll->setChecked(!l_pShowAll->isChecked());
                l_dSwitch = l_clock.nsecsElapsed() / 1e6;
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
        l_out << ' ' << peakResidentKiB() << ' ' << l_dBusyAll << ' ' << l_dBusyOne << ' ' << l_dSwitch;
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

quint16 closedPort()
{
    QTcpServer l_server;
    l_server.listen(QHostAddress::LocalHost, 0);
    return l_server.serverPort();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);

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
        if (l_path == "vpn/status")
            return MiniResponse{200, l_statuses.isEmpty() ? l_answers.status : l_statuses.at(l_iStatusRound++ % 2)};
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
        l_ini.write(QStringLiteral("[General]\nbackend_api_url=%1\nmqtt_update=false\ntcp_server_port=%2\n")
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

    l_out << "client start-up and login, median of " << l_iRuns << " runs (ms; ratio = time / store load)\n";
    l_out << "dataset  dump bytes  store load   start->form (ratio)   LOGIN->filled (ratio)\n";
    for (const Dataset &l_set : l_sets) {
        l_vpns = l_set.vpns;
        const bool l_boStream = l_set.vpns == l_large;
        QVector<double> l_load, l_start, l_login, l_peak, l_busyAll, l_busyOne, l_switch;
        for (int l_i = 0; l_i < l_iRuns; ++l_i)
            l_load << storeLoadMs(l_vpns);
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
            if (l_child.exitCode() != 0 || l_times.size() != (l_boStream ? 6 : 2)) {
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
            l_out << QString("  LOGIN->filled / load: %1 (goal 1.5)\n"
                             "  peak memory with every page filled: %2 MiB (goal 300)\n"
                             "  longest busy while statuses stream, worst of the runs: show-all %3 ms, one VPN %4 ms"
                             " (goal 100)\n"
                             "  switching show-all off (every page refilled): %5 ms\n")
                         .arg(median(l_login) / l_store, 0, 'f', 2)
                         .arg(median(l_peak), 0, 'f', 0)
                         .arg(worst(l_busyAll), 0, 'f', 1)
                         .arg(worst(l_busyOne), 0, 'f', 1)
                         .arg(median(l_switch), 0, 'f', 1);
        }
        l_out.flush();
    }
    const int l_iGateways = LargeDump::kVpns * LargeDump::kGatewaysPerVpn;
    l_out << "large dump: " << l_iGateways << " gateways, " << l_iGateways * LargeDump::kSubnetsPerGateway
          << " subnets, " << LargeDump::kDevices << " devices\n";
    return 0;
}
