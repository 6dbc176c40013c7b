#pragma once

#include "RestApiFactory.h"
#include "RestApiPolicy.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <functional>

class IWaitingDialog;
class QNetworkAccessManager;
class QNetworkReply;
class RestApiReply;
class RestApiToken;

// The one gateway to the backend's HTTPS REST API: logs in with Basic
// credentials for a bearer token, reads the token's description, sends
// every request with the bearer header, matches answers to requests, logs
// in again when the backend asks for it, and reports failures through
// RestApiReplyError. GUI thread only.
//
// TLS peers are always verified. The environment variable
// TESSAL_EXTRA_CA_FILE may name a PEM file whose certificates are trusted
// in addition to the system's (test and private CAs). Every request, the
// token request included, is bounded in time and in reply size (the
// policy's limits); one that passes a limit is ended and finishes with an
// error that says which.
class RestApiManager : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(RestApiManager)
public:
    explicit RestApiManager(const RestApiPolicy &p_policy = RestApiPolicy::desktopClient(),
                            QObject *p_pParent = nullptr);
    ~RestApiManager() override;

    // The process-wide manager, made on first use with the policy chosen
    // by setInstancePolicy (the desktop client's by default).
    static RestApiManager *instance();
    // Chooses the process-wide manager's policy; false once it exists.
    static bool setInstancePolicy(const RestApiPolicy &p_policy);

    // Sends a request (null when refused: a bad method code, or no token
    // and no waiting dialog). The caller owns the reply. A path with a "."
    // or ".." segment is not sent: its reply finishes with an error.
    RestApiReply *request(int p_iMethod, const QString &p_sPath, QByteArray *p_pBody = nullptr,
                          bool p_boShowWaiting = true);
    void login();
    RestApiReply *resend(RestApiReply *p_pReply);

    void setBaseUrl(QString p_sUrl);
    QString GetBaseUrl() const { return m_sBaseUrl; }
    void setUserName(QString p_sUserName);
    // Stores user name and password; the login uses this password unless a
    // password source is set.
    void setCredentials(QString p_sUserName, QString p_sPassword);
    // Where the login takes the password from (the desktop client's
    // protected password store), so the manager keeps no clear copy.
    void setPasswordSource(std::function<QString()> p_source);
    QString GetLoggedUser() const;
    QString GetUserName() const { return m_sUserName; }
    RestApiToken *GetToken() const { return m_pToken; }
    bool HasToken() const { return !m_sToken.isEmpty(); }
    const RestApiPolicy &GetPolicy() const { return m_policy; }

    // The spinner shown while requests run; not owned (give it a Qt parent).
    void setWaitingDialog(IWaitingDialog *p_pDialog) { m_pWaitingDialog = p_pDialog; }
    // Makes the widget the parent of the manager and of its waiting dialog.
    virtual void SetParent(QObject *p_pParent);

    // The TLS settings of every request: the default configuration plus
    // the extra CA file, peers verified.
    static QSslConfiguration sslConfiguration();

signals:
    void RestApiReplyError(QString p_sError);
    void requestUpdate(int p_iState, QString p_sDesc = QString());

public slots:
    void OnRestApiReplyError(QString p_sError);
    void requestFinished(QNetworkReply *p_pReply);
    void sessionStart();
    void tokenInfo();

private:
    bool send(RestApiReply *p_pReply);
    // Reads the network reply's body as it arrives and ends the transfer
    // once it passes the size cap or the time-out.
    void watch(QNetworkReply *p_pNetReply);
    void endTransfer(QNetworkReply *p_pNetReply, int p_iErrorCode, const QString &p_sErrorText);
    int timeoutMs() const;
    QString tooLargeText() const;
    // The whole body read from a finished network reply (empty, and the
    // transfer marked as ended, when it passed the size cap).
    QByteArray takeBody(QNetworkReply *p_pNetReply);
    // Gives the outcome of a finished network reply to the request.
    void finish(RestApiReply *p_pReply, QNetworkReply *p_pNetReply, const QByteArray &p_baBody);
    QString loginPassword() const;
    void showWaiting();
    void closeWaiting();

    RestApiPolicy m_policy;
    RestApiFactory m_factory;
    RestApiToken *m_pToken = nullptr;
    QNetworkAccessManager *m_pNetworkManager = nullptr;
    IWaitingDialog *m_pWaitingDialog = nullptr;
    QString m_sToken;
    QString m_sUserName;
    QString m_sPassword;
    std::function<QString()> m_passwordSource;
    QPointer<QNetworkReply> m_pTokenRequest;
    // Callers may release a reply early; the guards then read null.
    QMap<uint, QPointer<RestApiReply>> m_pendingReplies;
    // Body read so far of each network reply that has not finished: one
    // buffer each piece is read into as it arrives, its room taken at once
    // when the length is announced, so a large body is never copied whole.
    QHash<QNetworkReply *, QByteArray> m_replyBodies;
    QList<QPointer<RestApiReply>> m_reloginQueue;
    QString m_sBaseUrl;
    uint m_uiSequence = 0;
    bool m_boLoginRunning = false;
};
