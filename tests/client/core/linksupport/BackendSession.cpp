/*
 * Turns fixture env files, external commands and asynchronous REST requests into plain blocking
 * calls for tests. login() sets up the shared RestApiManager instance that get() then uses, and
 * loadVpns() passes what get() returns to the shared DataManager. The REST waits run the Qt event
 * loop with a time limit, and a failure shows as false or an empty result.
 */
#include "BackendSession.h"

#include "DataManager.h"
#include "PasswordStore.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestMethod.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace BackendSession {

QMap<QString, QString> readEnv(const QString &p_sFile)
{
    QMap<QString, QString> env;
    QFile file(p_sFile);
    if (!file.open(QIODevice::ReadOnly))
        return env;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int eq = line.indexOf('=');
        // Drops blank lines, lines without '=' and lines that start with it. The first '=' splits,
        // so A=b=c gives the value b=c.
        if (eq <= 0)
            continue;
        QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        // The size check keeps a lone quote, which both starts and ends the value, from being
        // taken for a quoted pair.
        if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
            value = value.mid(1, value.size() - 2);
        env.insert(QString::fromUtf8(line.left(eq)).trimmed(), value);
    }
    return env;
}

bool run(const QString &p_sProgram, const QStringList &p_args, int p_iMs, QString *p_pOutput)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(p_sProgram, p_args);
    if (!process.waitForFinished(p_iMs)) {
        // On a timeout p_pOutput stays untouched; the second wait lets the killed process end
        // before the QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return false;
    }
    const QByteArray output = process.readAll();
    if (p_pOutput)
        *p_pOutput = QString::fromUtf8(output);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << p_sProgram << p_args.join(' ') << "failed:" << output;
        return false;
    }
    return true;
}

bool login(const QString &p_sBaseUrl, const QString &p_sCaFile, const QString &p_sUser,
           const QString &p_sPassword)
{
    qputenv("TESSAL_EXTRA_CA_FILE", p_sCaFile.toUtf8());
    RestApiManager *rest = RestApiManager::instance();
    rest->setBaseUrl(p_sBaseUrl);
    PasswordStore::instance()->SetPassword(p_sPassword);
    rest->setPasswordSource([]() { return PasswordStore::instance()->GetPassword(); });
    rest->setUserName(p_sUser);
    rest->login();
    // At most 200 waits of 50 ms, about 10 seconds; qWait runs the event loop, so the reply can be
    // handled meanwhile.
    for (int i = 0; i < 200 && !rest->HasToken(); ++i)
        QTest::qWait(50);
    return rest->HasToken();
}

QJsonObject get(const QString &p_sPath)
{
    RestApiReply *reply = RestApiManager::instance()->request(RestGet, p_sPath, nullptr, false);
    if (!reply)
        return QJsonObject();
    QSignalSpy finished(reply, &RestApiReply::Finished);
    if (!finished.wait(10000)) {
        reply->deleteLater();
        return QJsonObject();
    }
    const QJsonObject json = reply->GetErrorCode() == 0 ? reply->GetJson() : QJsonObject();
    reply->deleteLater();
    return json;
}

bool loadVpns()
{
    // A failed request and an empty answer look the same here, and both leave the store as it was.
    const QJsonObject json = get(QStringLiteral("vpn?include=gw,user"));
    if (json.isEmpty())
        return false;
    DataManager::instance()->LoadVpnData(json);
    DataManager::instance()->SetUpdatesEnabled(true);
    return !DataManager::instance()->GetVpns().isEmpty();
}

} // namespace BackendSession
