/*
 * Carries out keyfetch's actions and turns each outcome into an exit code. A download starts in
 * requestAccount(), which sends the request and runs the event loop; HandleResponse() or the
 * timeout then ends that loop through finishDownload(), whose code becomes the return value. The
 * reply passes through processAccountReply(), which writes each item with saveTextFile() and
 * records its path in the shared settings afterwards. The other actions run straight through
 * without an event loop. Settings writes are confirmed with syncChecked(), so a failed write
 * reaches the exit code.
 */
#include "Creds.h"

#include "LocalAccess.h"
#include "RestApiManager.h"
#include "RestMethod.h"
#include "RestApiReply.h"
#include "SharedSettings.h"
#include "UserSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <cerrno>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Matched against the bare file name during removal, so an entry of this name directly in the
// settings folder survives.
const QString kSeedFile = QStringLiteral("EntropySeed.conf");
constexpr int kDefaultDownloadTimeoutMs = 90000;

void critical(const QString &p_sText)
{
    qCritical().noquote() << p_sText;
}

void info(const QString &p_sText)
{
    qInfo().noquote() << p_sText;
}

// The account name becomes part of file names and settings groups: only a
// plain name is accepted.
bool isPlainAccountName(const QString &p_sName)
{
    // The pattern has no slash, so a name cannot lead into another folder, and it needs at least
    // one character, so an empty name is refused. Two dots in a row are refused separately because
    // single dots are allowed: a.b passes, a..b does not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._@-]+$"));
    return plain.match(p_sName).hasMatch() && !p_sName.contains(QLatin1String(".."));
}

// Without an explicit sync, QSettings may write as late as its destructor, where a failure could
// no longer change the exit code.
bool syncChecked(QSettings &p_settings)
{
    p_settings.sync();
    if (p_settings.status() == QSettings::NoError)
        return true;
    critical(QStringLiteral("failed to write ") + p_settings.fileName());
    return false;
}

// Empties one of our settings folders except the entropy seed, which is
// machine state rather than application data, then drops the folder when
// nothing is left in it. Only a real folder of the running user is touched:
// through a symbolic link the removal would empty whatever it points at.
// False when the folder was refused or something could not be removed.
bool removeSettingsFolder(const QString &p_sFolder)
{
    // Guards against emptying an unrelated folder: the last path component must be the
    // organisation name. A path ending in a slash has an empty file name and is refused as well.
    if (QFileInfo(p_sFolder).fileName() != SharedSettings::kOrganisation) {
        critical(QStringLiteral("not removing ") + p_sFolder);
        return false;
    }
    struct stat st;
    // lstat looks at the link itself, where stat would follow it and hide it from the check below.
    // A folder that does not exist counts as success, since there is nothing to remove; any other
    // error is a failure.
    if (lstat(QFile::encodeName(p_sFolder).constData(), &st) != 0)
        return errno == ENOENT;
    QString refusal;
    if (S_ISLNK(st.st_mode))
        refusal = QStringLiteral("it is a symbolic link");
    else if (!S_ISDIR(st.st_mode))
        refusal = QStringLiteral("it is not a folder");
    else if (st.st_uid != geteuid())
        refusal = QStringLiteral("it belongs to another user");
    if (!refusal.isEmpty()) {
        critical(QStringLiteral("not removing ") + p_sFolder + QStringLiteral(": ") + refusal);
        return false;
    }
    QDir dir(p_sFolder);
    bool ok = true;
    // Hidden and System bring in dot files and dangling links, which would otherwise stay behind
    // and keep the folder from being dropped. NoDotAndDotDot is essential: without it the loop
    // would also visit the folder itself and its parent.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == kSeedFile)
            continue;
        // isDir() is also true for a link to a folder. The isSymLink() test sends such links to
        // QFile::remove, which deletes the link and leaves its target alone.
        const bool removed = entry.isDir() && !entry.isSymLink()
                                 ? QDir(entry.absoluteFilePath()).removeRecursively()
                                 : QFile::remove(entry.absoluteFilePath());
        if (!removed) {
            critical(QStringLiteral("failed to remove ") + entry.absoluteFilePath());
            // The loop goes on after a failure, so as much as possible is removed and each
            // leftover is reported.
            ok = false;
        }
    }
    // rmdir only succeeds on an empty folder. Its result is ignored because a kept seed file makes
    // it fail in a normal run.
    dir.rmdir(dir.absolutePath());
    return ok;
}

} // namespace

// Taking the parent folder twice leads from the program to the installation: /opt/x/bin/keyfetch
// gives /opt/x/bin, then /opt/x, and so /opt/x/config/. The application object must exist already,
// because applicationFilePath() depends on it.
Creds::Creds(bool p_boVerbose, QObject *p_pParent)
    : QObject(p_pParent)
    , m_boVerbose(p_boVerbose)
    , m_sConfigFolder(
          QFileInfo(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath()).absolutePath()
          + QStringLiteral("/config/"))
{
}

// File names are appended to the folder directly, so the trailing slash has to be there: /tmp/c
// becomes /tmp/c/.
void Creds::setConfigFolder(const QString &p_sFolder)
{
    m_sConfigFolder = p_sFolder.endsWith(QLatin1Char('/')) ? p_sFolder : p_sFolder + QLatin1Char('/');
}

int Creds::downloadTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TESSAL_KEYFETCH_TIMEOUT_MS", &ok);
    // A value of 1500 gives 1500 ms; an unset, non-numeric, zero or negative value falls back to
    // 90000 ms.
    return ok && ms > 0 ? ms : kDefaultDownloadTimeoutMs;
}

void Creds::logVerbose(const QString &p_sText)
{
    if (m_boVerbose)
        info(p_sText);
}

int Creds::removeApplicationData()
{
    const QString userFolder = UserSettings::folder();
    const QString systemFolder = SharedSettings::folder();
    // Both removals run before the results are combined; calling them inside the && would skip the
    // second folder once the first had failed.
    const bool userRemoved = removeSettingsFolder(userFolder);
    const bool systemRemoved = removeSettingsFolder(systemFolder);
    return userRemoved && systemRemoved ? kExitOk : kExitFailed;
}

int Creds::importIniSettings(const QString &p_sPath)
{
    const QString sharedFile = SharedSettings::open()->fileName();
    if (m_boVerbose) {
        const QString text = QStringLiteral("Copying file ") + p_sPath + QStringLiteral(" in ") + sharedFile;
        std::cout << text.toLocal8Bit().constData() << std::endl;
        info(text);
    }

    // Read the whole source before the old settings go: a missing or broken
    // source must not leave the machine without settings.
    const QFileInfo source(p_sPath);
    if (!source.isFile() || !source.isReadable()) {
        critical(QStringLiteral("cannot read ") + p_sPath);
        return kExitFailed;
    }
    // The values are held in memory, as strings, because the old settings file is deleted before
    // they are written.
    QList<QPair<QString, QString>> values;
    {
        QSettings input(p_sPath, QSettings::IniFormat);
        for (const QString &key : input.allKeys())
            values.append({key, input.value(key).toString()});
        // Checked after the keys are read and before anything is deleted, so a source with a
        // format or access error leaves the old settings as they were.
        if (input.status() != QSettings::NoError) {
            critical(QStringLiteral("cannot read ") + p_sPath);
            return kExitFailed;
        }
    }

    // The import replaces rather than merges: keys that the source lacks must not survive from the
    // old file.
    if (QFile::exists(sharedFile) && !QFile::remove(sharedFile)) {
        const QString text = sharedFile + QStringLiteral(" already exists and cannot be removed.");
        std::cout << text.toLocal8Bit().constData() << std::endl;
        critical(text);
        return kExitFailed;
    }
    const auto shared = SharedSettings::open();
    for (const auto &value : values)
        shared->setValue(value.first, value.second);
    return syncChecked(*shared) ? kExitOk : kExitFailed;
}

int Creds::storeSeed(const QString &p_sSeed)
{
    if (p_sSeed.isEmpty()) {
        critical(QStringLiteral("missing required argument"));
        return kExitFailed;
    }
    // Written in the system scope, which usually takes elevated rights; a refused write is noticed
    // by syncChecked() and gives kExitFailed.
    QSettings seed(QSettings::NativeFormat, QSettings::SystemScope, SharedSettings::kOrganisation,
                   UserSettings::kSeedApplication);
    seed.setValue(UserSettings::kSeedKey, p_sSeed);
    return syncChecked(seed) ? kExitOk : kExitFailed;
}

// Blocks until the download is over. Bad arguments return kExitFailed before any request is made;
// otherwise the result is the code given to finishDownload().
int Creds::requestAccount(const QString &p_sUrl, const QString &p_sUser, const QString &p_sPassword)
{
    if (p_sUser.isEmpty() || p_sPassword.isEmpty()) {
        critical(QStringLiteral("missing required argument"));
        return kExitFailed;
    }
    // The login sends the password: never over an unencrypted connection.
    if (QUrl(p_sUrl).scheme() != QLatin1String("https")) {
        critical(QStringLiteral("the TESSAL API url must start with https://"));
        return kExitFailed;
    }
    RestApiManager::setInstancePolicy(RestApiPolicy::credentialsTool());
    RestApiManager *api = RestApiManager::instance();
    api->setBaseUrl(p_sUrl);
    api->setCredentials(p_sUser, p_sPassword);
    logVerbose(QStringLiteral("connecting to %1 ...").arg(p_sUrl));

    m_pReply = api->request(RestGet, QStringLiteral("account"), nullptr, true);
    // No event loop is running yet, so this returns directly instead of going through
    // finishDownload().
    if (!m_pReply)
        return kExitFailed;
    // Connected before the event loop starts, so a reply delivered by that loop finds its handler.
    connect(m_pReply, &RestApiReply::Finished, this, &Creds::HandleResponse);
    // The backend may never answer; the caller (the service) must not hang.
    QTimer::singleShot(downloadTimeoutMs(), this, [this] {
        // The timer covers the whole download, not a single request. It is bound to this object,
        // so it cannot fire once the object is gone.
        critical(QStringLiteral("no response from TESSAL API"));
        finishDownload(kExitNoAccount);
    });
    return QCoreApplication::exec();
}

void Creds::HandleResponse()
{
    logVerbose(QStringLiteral("Get response from TESSAL API"));
    if (!m_pReply) {
        // The null check comes first because the other branches read the reply. A reported error,
        // such as a refused login or a server error, gives -2, while a reply that arrived but
        // could not be stored gives -3.
        finishDownload(kExitFailed);
    } else if (m_pReply->GetErrorCode() != 0) {
        critical(m_pReply->GetErrorText());
        finishDownload(kExitNoAccount);
    } else {
        logVerbose(QStringLiteral("Process response..."));
        finishDownload(processAccountReply(m_pReply->GetJson()) ? kExitOk : kExitBadAccount);
    }
}

void Creds::finishDownload(int p_iExitCode)
{
    if (m_pReply) {
        // After a timeout the reply may still finish; disconnecting it keeps HandleResponse() from
        // running a second time with another exit code. deleteLater() is needed because this can
        // run inside the reply's own signal, where deleting it at once would destroy the sender.
        disconnect(m_pReply, nullptr, this, nullptr);
        m_pReply->deleteLater();
        m_pReply = nullptr;
    }
    // Takes effect only while exec() is running, which holds for both callers, the reply handler
    // and the timer.
    QCoreApplication::exit(p_iExitCode);
}

// True only when the CA, certificate and key were all saved and the settings were written. An
// invalid account name stops it before the first file or setting is touched; a missing one is
// allowed.
bool Creds::processAccountReply(const QJsonObject &p_oReply)
{
    const QJsonValue cn = p_oReply.value(QStringLiteral("cn"));
    const bool hasCn = cn.isString();
    const QString account = cn.toString();
    if (hasCn && !isPlainAccountName(account)) {
        critical(QStringLiteral("invalid account name in response"));
        return false;
    }

    const auto settings = SharedSettings::open();
    if (hasCn)
        settings->setValue(SharedSettings::kDefaultUser, account);
    const QString group = SharedSettings::accountGroupName(account);
    // Saves one item and records its path only once the file is in place.
    const auto saveItem = [&](const QString &p_sField, const QString &p_sName, const QString &p_sKey,
                              const QString &p_sWhat, bool p_boSecret) {
        const QJsonValue value = p_oReply.value(p_sField);
        if (!value.isString()) {
            if (p_sField == QLatin1String("ca"))
                logVerbose(QStringLiteral("Response doesn't contain CA data"));
            // A missing or non-string field counts as not saved, so the whole reply fails in the
            // end even though the remaining items are still stored.
            return false;
        }
        if (!saveTextFile(p_sName, value.toString(), p_boSecret)) {
            critical(QStringLiteral("failed to save ") + p_sWhat);
            return false;
        }
        settings->setValue(p_sKey, m_sConfigFolder + p_sName);
        info(p_sWhat + QStringLiteral(" saved to ") + m_sConfigFolder + p_sName);
        return true;
    };

    const QString base = QStringLiteral("TESSAL_")
                         + (hasCn ? account.section(QLatin1Char('@'), 0, 0) : QStringLiteral("user"));
    const QString prefix = group + QLatin1Char('/');
    // Every item is attempted, whatever became of the one before.
    const bool caSaved = saveItem(QStringLiteral("ca"), QStringLiteral("ca.crt"), SharedSettings::kCaFile,
                                  QStringLiteral("CA certificate"), false);
    const bool certSaved = saveItem(QStringLiteral("cert"), base + QStringLiteral(".crt"),
                                    prefix + SharedSettings::kCertFile, QStringLiteral("USER certificate"), false);
    const bool keySaved = saveItem(QStringLiteral("key"), base + QStringLiteral(".key"),
                                   prefix + SharedSettings::kKeyFile, QStringLiteral("USER private key"), true);
    const bool allSaved = caSaved && certSaved && keySaved;

    // syncChecked() stands first so that it runs even when an item failed: the paths of the items
    // that were saved still reach the disk.
    return syncChecked(*settings) && allSaved;
}

// The folder is 0750 with the group "tessal", so members (the desktop
// client's users) can reach the key file and nobody else can.
bool Creds::prepareConfigFolder()
{
    // mkpath creates missing parent folders and also succeeds when the folder is already there, so
    // this can run before every file.
    if (!QDir().mkpath(m_sConfigFolder))
        return false;
    // An owner id of -1 tells chown to leave the owner alone and change the group only.
    const QByteArray path = QFile::encodeName(m_sConfigFolder);
    const long gid = LocalAccess::tessalGroupId();
    if (gid >= 0 && ::chown(path.constData(), uid_t(-1), gid_t(gid)) != 0)
        qWarning().noquote() << "cannot give" << m_sConfigFolder << "to the group tessal";
    ::chmod(path.constData(), 0750);
    return true;
}

bool Creds::saveTextFile(const QString &p_sFileName, const QString &p_sText, bool p_boSecret)
{
    prepareConfigFolder();
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // earlier certificate or key intact.
    QSaveFile file(m_sConfigFolder + p_sFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        critical(QStringLiteral("failed to open the file ") + p_sFileName + QStringLiteral(": ")
                 + file.errorString());
        return false;
    }
    // Certificates are public; the private key is readable by root and the
    // group "tessal" only (by its owner only when that group is missing).
    if (p_boSecret) {
        // Owner and mode are set through the open handle before any text is written, so the key's
        // content is never in the file under wider permissions. Group read access (0640) is given
        // only if the group change succeeded; otherwise the mode is 0600.
        const long gid = LocalAccess::tessalGroupId();
        const bool grouped = gid >= 0 && ::fchown(file.handle(), uid_t(-1), gid_t(gid)) == 0;
        ::fchmod(file.handle(), grouped ? 0640 : 0600);
    } else {
        ::fchmod(file.handle(), 0644);
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << p_sText;
    // The stream has a buffer of its own; without this flush the text could still be in it when
    // commit() renames the file.
    out.flush();
    if (!file.commit()) {
        critical(QStringLiteral("failed to write the file ") + p_sFileName + QStringLiteral(": ")
                 + file.errorString());
        return false;
    }
    return true;
}
