/*
 * Seals passwords through DataProtection and keeps them in memory and in one file per account.
 * Encrypt and Decrypt work with the entropy from GetEntropy; SetPassword and GetPassword use them
 * on the blob in memory, StorePassword and LoadPassword on the files. A file counts only together
 * with its flag in the user settings: storeForAccount sets the flag after the file is in place,
 * RemovePassword clears it after the file is gone, and LoadPassword asks for it first.
 */
#include "PasswordStore.h"

#include "DataProtection.h"
#include "RestApiManager.h"
#include "SharedSettings.h"
#include "UserSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QtDebug>

#include <iostream>

namespace {

// Both values are part of the entropy of every stored file: changing either
// makes all stored passwords unreadable.
const char kEntropyText[] =
    "m6yTKHxItzHNr3DIqG/WeNRsQGYK/QhU7DBpQrdeyRVvfYFeUyfDTFo2TngrsMAi1HFCEpmfX/foq9wvp0vxk6Qq"
    "fV+rYT0mUtTddIbWTRDAXAe02qGUjnveeev5ZqnFWfLDnDuNJ02Mm/820BT";
static_assert(sizeof(kEntropyText) == 147 + 1, "the entropy text is 147 characters");
const char kDefaultSeed[] = "TessalEntropySeeds";
static_assert(sizeof(kDefaultSeed) == 18 + 1, "the default seed is 18 letters");

// The plaintext the protection sees: local 8-bit bytes and a terminating zero.
QByteArray plaintextOf(const QString &p_sPassword)
{
    QByteArray plain = p_sPassword.toLocal8Bit();
    plain.append('\0');
    return plain;
}

void wipe(QString &p_sText)
{
    p_sText.fill(QChar(0));
}

} // namespace

PasswordStore *PasswordStore::instance()
{
    // Process-wide (ProcessWide.h): made on first use, never destroyed.
    static PasswordStore *const s_pInstance = new PasswordStore;
    return s_pInstance;
}

PasswordStore::PasswordStore()
    : m_sDirectory(UserSettings::folder())
{
}

QByteArray PasswordStore::GetEntropy()
{
    QSettings seedSettings(QSettings::NativeFormat, QSettings::UserScope,
                           SharedSettings::kOrganisation, UserSettings::kSeedApplication);
    // A missing seed and an empty one both mean the default. The seed is read on each call, so
    // once it changes, blobs sealed before no longer open, the one in memory included.
    QString seed = seedSettings.value(UserSettings::kSeedKey).toString();
    if (seed.isEmpty())
        seed = QString::fromLatin1(kDefaultSeed);

    QCryptographicHash hash(QCryptographicHash::Sha512);
    // The terminating zero of the text stays out of the hash, but one is appended to the result:
    // 64 bytes of SHA-512 and a zero make 65. Both details are part of what existing files were
    // sealed with.
    hash.addData(kEntropyText, int(sizeof(kEntropyText) - 1));
    hash.addData(seed.toUtf8());
    QByteArray entropy = hash.result();
    entropy.append('\0');
    return entropy;
}

int PasswordStore::Encrypt(const QString &p_sPassword, QByteArray &p_baBlob)
{
    QByteArray plain = plaintextOf(p_sPassword);
    QByteArray entropy = GetEntropy();
    QByteArray blob;
    const bool ok = DataProtection::protectData(plain, entropy, blob);
    // Both buffers are wiped whether or not the sealing worked.
    DataProtection::wipe(plain);
    DataProtection::wipe(entropy);
    p_baBlob = ok ? blob : QByteArray();
    return ok ? 0 : -1;
}

int PasswordStore::Decrypt(const QByteArray &p_baBlob, QString &p_sPassword)
{
    QByteArray entropy = GetEntropy();
    QByteArray plain;
    const bool ok = DataProtection::unprotectData(p_baBlob, entropy, plain);
    DataProtection::wipe(entropy);
    if (!ok)
        return -1;
    // Cuts at the zero that plaintextOf appended: "abc" was sealed as 4 bytes and comes back as 3.
    // Without a zero the whole plaintext is taken.
    const int end = plain.indexOf('\0');
    p_sPassword = QString::fromLocal8Bit(plain.constData(), end < 0 ? plain.size() : end);
    DataProtection::wipe(plain);
    return 0;
}

void PasswordStore::SetPassword(QString p_sPassword)
{
    // A failed Encrypt empties the blob, so the previous password does not stay behind and
    // GetPassword returns an empty string.
    Encrypt(p_sPassword, m_baProtectedPassword);
    wipe(p_sPassword);
}

QString PasswordStore::GetPassword() const
{
    QString password;
    if (m_baProtectedPassword.isEmpty() || Decrypt(m_baProtectedPassword, password) != 0)
        return QString();
    return password;
}

QString PasswordStore::passwordFile(const QString &p_sUser) const
{
    // Percent-encoding would leave "~" as it is, so it is named for encoding too; "/" becomes %2F,
    // which keeps the name a single path component. Files already stored are found only while this
    // encoding stays the same.
    const QByteArray name = SharedSettings::accountGroupName(p_sUser).toUtf8().toPercentEncoding(
        QByteArray(), QByteArrayLiteral("~"));
    return m_sDirectory + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".bin");
}

void PasswordStore::StorePassword(QString p_sPassword)
{
    QByteArray blob;
    const int rc = Encrypt(p_sPassword, blob);
    wipe(p_sPassword);
    if (rc != 0) {
        std::cout << "Encryption error using CryptProtectData.\n" << std::endl;
        return;
    }
    const QString account = RestApiManager::instance()->GetLoggedUser();
    if (account.isEmpty()) {
        // Without a login there is no account to file the password under.
        qWarning() << "password not stored: no user is logged in";
        return;
    }
    storeForAccount(account, blob);
}

// Written whole or not at all; the flag follows only a file that is there.
bool PasswordStore::storeForAccount(const QString &p_sAccount, const QByteArray &p_baBlob)
{
    QDir().mkpath(m_sDirectory);
    QSaveFile file(passwordFile(p_sAccount));
    // The steps run in order and stop at the first failure. Permissions are narrowed before the
    // content is written, and only commit() puts the new file in place of an old one; without it
    // the old file stays.
    const bool written = file.open(QIODevice::WriteOnly)
                         && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                         && file.write(p_baBlob) == p_baBlob.size() && file.commit();
    if (!written) {
        qWarning() << "password not stored:" << file.fileName() << file.errorString();
        return false;
    }
    auto settings = UserSettings::open();
    settings->setValue(UserSettings::passwordStoredKey(p_sAccount), true);
    // Writes the flag out now, so that status() below tells of this write.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        qWarning() << "password stored but its flag could not be saved in" << settings->fileName();
        return false;
    }
    return true;
}

bool PasswordStore::LoadPassword(const QString &p_sUser, QString &p_sPassword) const
{
    if (!UserSettings::open()->value(UserSettings::passwordStoredKey(p_sUser), false).toBool())
        return false;
    QFile file(passwordFile(p_sUser));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray blob = file.readAll();
    // The password is assigned only when the blob opens; on the other paths the caller's string
    // stays as it was.
    return Decrypt(blob, p_sPassword) == 0;
}

bool PasswordStore::RemovePassword(const QString &p_sUser)
{
    QFile file(passwordFile(p_sUser));
    // A file that does not exist counts as removed, and its flag is still cleared.
    if (file.exists() && !file.remove())
        return false;
    auto settings = UserSettings::open();
    settings->setValue(UserSettings::passwordStoredKey(p_sUser), false);
    settings->sync();
    return true;
}
