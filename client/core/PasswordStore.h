#pragma once

#include <QByteArray>
#include <QString>

// Keeps the logged-in user's password protected for the current user: in
// memory for the backend login and the service commands that carry it, and,
// when the user asks for it, in one file per account beside the user
// settings. The protection mixes in an entropy made from a built-in text and
// the machine's entropy seed (written by keyfetch -s), so a stored file opens
// only for the same user with the same seed.
class PasswordStore final
{
public:
    static PasswordStore *instance();

    // Protects the password into memory, replacing the previous one.
    void SetPassword(QString p_sPassword);
    // The in-memory password; empty when none was set or it cannot be opened.
    QString GetPassword() const;

    // Protects the password and stores it for the logged-in account.
    void StorePassword(QString p_sPassword);
    // Reads and opens the stored password of p_sUser when its flag is set.
    bool LoadPassword(const QString &p_sUser, QString &p_sPassword) const;
    // Deletes the stored password of p_sUser and clears its flag; false (and
    // nothing changed) when an existing file cannot be deleted.
    bool RemovePassword(const QString &p_sUser);

    // 0 on success, -1 on failure (p_baBlob then empty / p_sPassword unchanged).
    static int Encrypt(const QString &p_sPassword, QByteArray &p_baBlob);
    static int Decrypt(const QByteArray &p_baBlob, QString &p_sPassword);

    // SHA-512 of the built-in text and the entropy seed, plus a zero byte.
    static QByteArray GetEntropy();

    // Folder of the user settings file, where the stored passwords live.
    QString directory() const { return m_sDirectory; }
    // The stored-password file of an account (every character that is not
    // safe in a file name is percent-encoded).
    QString passwordFile(const QString &p_sUser) const;

private:
    PasswordStore();
    Q_DISABLE_COPY(PasswordStore)

    bool storeForAccount(const QString &p_sAccount, const QByteArray &p_baBlob);

    QString m_sDirectory;
    QByteArray m_baProtectedPassword;
};
