#pragma once

#include <QByteArray>
#include <QString>

// Protects small secrets for the current user, the way the Windows Data
// Protection API does: only the same user (and root) can unprotect them, and
// only with the same optional entropy.
//
// Sealing is XChaCha20-Poly1305 under a 32-byte master key of the user, kept
// in "data-protection.key" (0600) in $XDG_DATA_HOME/Kervale (0700), made on
// first use. The entropy is authenticated as associated data, so a changed
// entropy or a damaged blob fails to unprotect instead of giving garbage.
//
// Blob layout: "TDP1", 24-byte nonce, ciphertext with its 16-byte tag.
class DataProtection final
{
public:
    // The folder and file of the current user's master key.
    static QString keyFolder();
    static QString keyFilePath();

    // Seals p_baPlain into p_baBlob. On failure p_baBlob is left empty and
    // p_pError (when given) says why.
    static bool protectData(const QByteArray &p_baPlain, const QByteArray &p_baEntropy,
                            QByteArray &p_baBlob, QString *p_pError = nullptr);

    // Opens a blob made by protectData with the same entropy. On failure
    // p_baPlain is left unchanged.
    static bool unprotectData(const QByteArray &p_baBlob, const QByteArray &p_baEntropy,
                              QByteArray &p_baPlain, QString *p_pError = nullptr);

    // Overwrites the bytes of p_baData with zeros in a way the compiler keeps
    // (for plaintexts and entropy once they are no longer needed).
    static void wipe(QByteArray &p_baData);

private:
    DataProtection() = delete;
};
