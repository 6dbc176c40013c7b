#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class QFileDevice;
class RestApiReply;

// The work of the credentials tool: downloads an account's CA certificate,
// certificate and private key into the installation's config folder and
// records them in the shared settings; imports a settings file; removes the
// settings folders; stores the entropy seed. One action per run; each
// returns the program's exit code.
class Creds final : public QObject
{
    Q_OBJECT

public:
    // The program's exit codes (the service reports them as they are).
    enum ExitCode : int {
        kExitOk = 0,
        kExitFailed = -1,        // bad arguments, a file or settings write failed
        kExitNoAccount = -2,     // the backend refused, failed or did not answer in time
        kExitBadAccount = -3,    // the account reply could not be stored
    };

    explicit Creds(bool p_boVerbose, QObject *p_pParent = nullptr);

    int removeApplicationData();
    int importIniSettings(const QString &p_sPath);
    // Runs the event loop until the account reply has been handled.
    int requestAccount(const QString &p_sUrl, const QString &p_sUser, const QString &p_sPassword);
    int storeSeed(const QString &p_sSeed);

    bool processAccountReply(const QJsonObject &p_oReply);
    bool saveTextFile(const QString &p_sFileName, const QString &p_sText, bool p_boSecret = false);
    void logVerbose(const QString &p_sText);

    // Where the downloaded files go, ending in "/": <installation>/config/
    // beside the program's bin/ unless set otherwise.
    QString configFolder() const { return m_sConfigFolder; }
    void setConfigFolder(const QString &p_sFolder);

    // Time allowed for the whole download before it fails with kExitNoAccount.
    static int downloadTimeoutMs();

public slots:
    void HandleResponse();

private:
    void finishDownload(int p_iExitCode);
    bool prepareConfigFolder();

    RestApiReply *m_pReply = nullptr;
    bool m_boVerbose;
    QString m_sConfigFolder;
};
