/*
 * Seals and opens small secrets with a key file that belongs to the current user. Both protectData
 * and unprotectData go through loadKey, which readies libsodium, checks the folder, then reads the
 * key or creates it and reads it back. The helpers return false and pass the reason up through
 * fail(), so a caller returns at once without adding its own text. Nothing keeps the key between
 * calls: each call reads it from disk into a MasterKey on the stack.
 */
#include "DataProtection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[] = "TDP1";
// Leaves out the terminating zero of kMagic, which is not part of the blob.
constexpr int kMagicSize = 4;
constexpr int kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr int kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr int kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// The master key only ever lives in one of these, so it is wiped on every path.
struct MasterKey
{
    unsigned char bytes[kKeySize];
    MasterKey() = default;
    ~MasterKey() { sodium_memzero(bytes, sizeof bytes); }
    Q_DISABLE_COPY(MasterKey)
};

bool sodiumReady()
{
    // The static runs sodium_init once and keeps its result. The function returns 0 on first
    // success and 1 when the library was already initialised, so only a negative value is a
    // failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool fail(QString *p_pError, const QString &p_sText)
{
    // The error text is optional, as callers may pass null.
    if (p_pError)
        *p_pError = p_sText;
    return false;
}

QString systemError(const QString &p_sWhat, int p_iErrno)
{
    return p_sWhat + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(p_iErrno));
}

// The key folder must be a real folder of the current user; anything else
// could let another user read or swap the key.
bool ensureKeyFolder(QString *p_pError)
{
    const QString folder = DataProtection::keyFolder();
    if (folder.isEmpty())
        return fail(p_pError, QStringLiteral("no data folder for the current user"));
    const QByteArray path = QFile::encodeName(folder);
    struct stat st;
    // lstat does not follow a symbolic link, so a link in place of the folder fails the S_ISDIR
    // test below even when it points to a real folder.
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            return fail(p_pError, systemError(folder, errno));
        QDir().mkpath(QFileInfo(folder).absolutePath());
        // The parents come from mkpath, but the last folder is made with mkdir so that it has mode
        // 0700 from the start. EEXIST is accepted because another process may have made it since
        // the lstat, and the second lstat then fetches what is really there for the checks below.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return fail(p_pError, systemError(folder, errno));
        if (::lstat(path.constData(), &st) != 0)
            return fail(p_pError, systemError(folder, errno));
    }
    if (!S_ISDIR(st.st_mode))
        return fail(p_pError, folder + QStringLiteral(" is not a folder"));
    if (st.st_uid != ::geteuid())
        return fail(p_pError, folder + QStringLiteral(" is not owned by the current user"));
    // Access for group or others is taken away here rather than refused: a folder with mode 0755
    // becomes 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return fail(p_pError, systemError(folder, errno));
    return true;
}

bool readKey(int p_iFd, MasterKey &p_key, QString *p_pError)
{
    const QString file = DataProtection::keyFilePath();
    struct stat st;
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read below.
    if (::fstat(p_iFd, &st) != 0)
        return fail(p_pError, systemError(file, errno));
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return fail(p_pError, file + QStringLiteral(" is not a file of the current user"));
    if ((st.st_mode & 077) != 0)
        return fail(p_pError, file + QStringLiteral(" is accessible by other users"));
    if (st.st_size != kKeySize)
        return fail(p_pError, file + QStringLiteral(" is damaged"));
    int done = 0;
    while (done < kKeySize) {
        const ssize_t n = ::read(p_iFd, p_key.bytes + done, kKeySize - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 means the file ended early. That sets no errno, so EIO stands in for it.
        if (n <= 0)
            return fail(p_pError, systemError(file, n < 0 ? errno : EIO));
        done += int(n);
    }
    return true;
}

bool writeAll(int p_iFd, const unsigned char *p_pData, int p_iSize)
{
    int done = 0;
    while (done < p_iSize) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(p_iFd, p_pData + done, p_iSize - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

// Writes a fresh key to a private temporary file and links it into place, so
// a reader never sees a half-written key and two first uses racing each
// other end up with the same one (the loser just reads the winner's key).
bool createKey(const QByteArray &p_baFile, QString *p_pError)
{
    // The temporary name extends the key's own path, which puts it in the same folder: link()
    // cannot cross file systems. mkostemp replaces the six X in place.
    QByteArray tmp = p_baFile + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(p_pError, systemError(DataProtection::keyFolder(), errno));
    MasterKey fresh;
    randombytes_buf(fresh.bytes, kKeySize);
    // The contents are flushed to disk before the link gives them their final name. The && chain
    // stops at the first failure, so errno belongs to that step.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, fresh.bytes, kKeySize)
                         && ::fsync(fd) == 0;
    // Saved now because close and unlink may change errno.
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(tmp.constData());
        return fail(p_pError, systemError(DataProtection::keyFilePath(), writeErrno));
    }
    // link() fails with EEXIST where a rename would replace the file. Replacing the winner's key
    // would make blobs already sealed with it impossible to open.
    const int rc = ::link(tmp.constData(), p_baFile.constData());
    const int linkErrno = errno;
    ::unlink(tmp.constData());
    if (rc != 0 && linkErrno != EEXIST)
        return fail(p_pError, systemError(DataProtection::keyFilePath(), linkErrno));
    return true;
}

bool loadKey(MasterKey &p_key, QString *p_pError)
{
    if (!sodiumReady())
        return fail(p_pError, QStringLiteral("libsodium could not be initialised"));
    if (!ensureKeyFolder(p_pError))
        return false;
    const QByteArray file = QFile::encodeName(DataProtection::keyFilePath());
    // On first use, attempt 0 finds no file and creates the key, and attempt 1 opens it. The key
    // used is thus the one on disk, even if another process won the race. If the file is gone
    // again by attempt 1, a further key is made but not read, and the call fails.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const bool ok = readKey(fd, p_key, p_pError);
            ::close(fd);
            return ok;
        }
        if (errno != ENOENT)
            return fail(p_pError, systemError(DataProtection::keyFilePath(), errno));
        if (!createKey(file, p_pError))
            return false;
    }
    return fail(p_pError, DataProtection::keyFilePath() + QStringLiteral(" could not be created"));
}

const unsigned char *bytes(const QByteArray &p_ba)
{
    return reinterpret_cast<const unsigned char *>(p_ba.constData());
}

} // namespace

QString DataProtection::keyFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/Kervale");
}

QString DataProtection::keyFilePath()
{
    return keyFolder() + QStringLiteral("/data-protection.key");
}

bool DataProtection::protectData(const QByteArray &p_baPlain, const QByteArray &p_baEntropy,
                                 QByteArray &p_baBlob, QString *p_pError)
{
    p_baBlob.clear();
    MasterKey key;
    if (!loadKey(key, p_pError))
        return false;

    // The size is exact: 10 bytes of plaintext give 4 + 24 + 10 + 16 = 54 bytes.
    QByteArray blob(kMagicSize + kNonceSize + p_baPlain.size() + kTagSize, '\0');
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    std::memcpy(out, kMagic, kMagicSize);
    unsigned char *nonce = out + kMagicSize;
    // Each blob needs a fresh nonce, since repeating one under the same key breaks the cipher. At
    // 24 bytes, random choice is enough and no counter has to be stored.
    randombytes_buf(nonce, kNonceSize);
    unsigned long long sealedSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            nonce + kNonceSize, &sealedSize, bytes(p_baPlain), p_baPlain.size(),
            bytes(p_baEntropy), p_baEntropy.size(), nullptr, nonce, key.bytes)
        != 0)
        return fail(p_pError, QStringLiteral("encryption failed"));
    // Handed over only after success, so the caller's blob stays empty on failure.
    p_baBlob = blob;
    return true;
}

bool DataProtection::unprotectData(const QByteArray &p_baBlob, const QByteArray &p_baEntropy,
                                   QByteArray &p_baPlain, QString *p_pError)
{
    // The shortest blob is 44 bytes, that of an empty plaintext. The size test comes first so that
    // memcmp and the subtractions below stay in range, and both tests run before loadKey, so
    // foreign data does not cause a key to be created.
    if (p_baBlob.size() < kMagicSize + kNonceSize + kTagSize
        || std::memcmp(p_baBlob.constData(), kMagic, kMagicSize) != 0)
        return fail(p_pError, QStringLiteral("not a protected data blob"));
    MasterKey key;
    if (!loadKey(key, p_pError))
        return false;

    const unsigned char *nonce = bytes(p_baBlob) + kMagicSize;
    const int sealedSize = p_baBlob.size() - kMagicSize - kNonceSize;
    // For a 54-byte blob the sealed part is 26 bytes and the plaintext 10. Decryption goes into a
    // local buffer, so a failed tag check leaves p_baPlain alone.
    QByteArray plain(sealedSize - kTagSize, '\0');
    unsigned long long plainSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char *>(plain.data()), &plainSize, nullptr,
            nonce + kNonceSize, sealedSize, bytes(p_baEntropy), p_baEntropy.size(), nonce,
            key.bytes)
        != 0)
        return fail(p_pError, QStringLiteral("the data cannot be unprotected by this user with this entropy"));
    p_baPlain = plain;
    return true;
}

void DataProtection::wipe(QByteArray &p_baData)
{
    if (!p_baData.isEmpty())
        sodium_memzero(p_baData.data(), size_t(p_baData.size()));
}
