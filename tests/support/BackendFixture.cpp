/*
 * Runs the backend script as a child process, gathers the KEY=VALUE lines it prints into m_values,
 * and steers it over HTTPS. start() has to succeed first, because control() takes its URL and CA
 * file from m_values. The request log and the forced failures go through control(), which blocks
 * until the answer is there.
 */
#include "BackendFixture.h"

#include "EnvFile.h"
#include "Fixtures.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

BackendFixture::BackendFixture(const QString &p_sFolder)
    : m_sFolder(p_sFolder)
{
}

BackendFixture::~BackendFixture()
{
    // Closing the write channel ends the guard's read, so the guard kills the backend and waits
    // for it. Killing the guard is the fallback when that takes over 10 s.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool BackendFixture::start(const QStringList &p_slSource)
{
    // Without TESSAL_SOURCE_DIR the path is empty and start() returns false here.
    const QString script = Fixtures::path(QStringLiteral("backend/backend.py"));
    if (!QFile::exists(script))
        return false;
    // The guard: the backend reads nothing from standard input, the shell
    // waits on it and stops the backend when it closes.
    const QString guard = QStringLiteral(
        "exec 3<&0; python3 \"$@\" --port 0 </dev/null & pid=$!; "
        "trap 'kill $pid 2>/dev/null' EXIT; read -r _ <&3; kill $pid; wait $pid");
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList source = p_slSource.isEmpty() ? QStringList{"--pki", m_sFolder + "/pki"} : p_slSource;
    // bash takes "backend-guard" as $0, so "$@" in the guard is the script followed by its
    // certificate options.
    m_process.start("bash", QStringList{"-c", guard, "backend-guard", script} + source);
    // Up once it has written its values, which come in one piece; 45 s in
    // all, python and the test PKI take a while on a busy machine.
    const QDeadlineTimer deadline(Fixtures::bound(45000));
    while (!m_values.contains("BACKEND_PID")) {
        QString why;
        const QByteArray line = Fixtures::readLine(m_process, QStringLiteral("the backend fixture's BACKEND_PID"),
                                                   int(qMax<qint64>(0, deadline.remainingTime())), &why);
        // A blank line comes back empty too, but only a failure fills in why; blank lines just go
        // round the loop again.
        if (line.isEmpty() && !why.isEmpty()) {
            qWarning().noquote() << why;
            return false;
        }
        m_values.insert(EnvFile::parse(line));
    }
    while (m_process.canReadLine())
        m_values.insert(EnvFile::parse(m_process.readLine()));
    return true;
}

QJsonObject BackendFixture::control(const QByteArray &p_baVerb, const QString &p_sWhat,
                                    const QJsonObject &p_oBody)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(value("BACKEND_CONTROL_URL") + p_sWhat));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // This replaces the default CA list, so the backend's certificate has to chain to BACKEND_CA.
    ssl.setCaCertificates(QSslCertificate::fromPath(value("BACKEND_CA")));
    request.setSslConfiguration(ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply =
        network.sendCustomRequest(request, p_baVerb, QJsonDocument(p_oBody).toJson(QJsonDocument::Compact));
    // The local loop still handles this thread's other events while it waits for the reply or the
    // 10 s limit.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // HTTP error statuses count as errors here as well, and a body that is not a JSON object also
    // gives an empty object.
    const QJsonObject answer = reply->error() == QNetworkReply::NoError
                                   ? QJsonDocument::fromJson(reply->readAll()).object()
                                   : QJsonObject();
    delete reply;
    return answer;
}

QJsonArray BackendFixture::requests()
{
    return control("GET", "requests").value("data").toArray();
}

bool BackendFixture::clearRequests()
{
    return control("DELETE", "requests").contains("cleared") && control("DELETE", "fail").isEmpty();
}

bool BackendFixture::failNext(const QString &p_sPath, int p_iStatus, int p_iDelayMs, const QString &p_sMethod)
{
    // failNext("/a", 503) posts path "/a", status 503 and delay_ms 0, with no "method" key at all.
    QJsonObject rule{{"path", p_sPath}, {"status", p_iStatus}, {"delay_ms", p_iDelayMs}};
    if (!p_sMethod.isEmpty())
        rule.insert("method", p_sMethod);
    return control("POST", "fail", rule).contains("path");
}
