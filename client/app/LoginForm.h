#pragma once

#include "RestReplyBook.h"
#include "VpnListLoad.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QMovie;
class RestApiReply;

namespace Ui {
class LoginForm;
}

// The modal dialog shown before the main window: user name and password on
// the first tab, the backend's API URL on the second. A login is the request
// for the user's VPN list, behind which the REST client obtains its token
// with these credentials; on success the list is loaded into the object
// store and the dialog is accepted.
class LoginForm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(LoginForm)
public:
    explicit LoginForm(QWidget *p_pParent = nullptr);
    ~LoginForm() override;

    // The only backend URLs a login accepts: TLS, so the password and the
    // token never travel in the clear.
    static bool isAcceptedBackendUrl(const QString &p_sUrl);

public slots:
    void executeLogin();
    void loginResponse();

signals:
    void deleteReplay();

protected:
    bool eventFilter(QObject *p_pWatched, QEvent *p_pEvent) override;

private:
    void showLogo();
    void alignFieldLabels();
    void showMessage(const QString &p_sText);
    // The answer to a login attempt; one a newer attempt replaced is only
    // released.
    void loginReplyFinished(RestApiReply *p_pReply);

    Ui::LoginForm *ui;
    QMovie *m_pMovie;
    // The latest attempt's reply, and its VPN list read as it arrives.
    QPointer<RestApiReply> m_pReply;
    std::unique_ptr<VpnListLoad> m_pListLoad;
    RestReplyBook m_replies;
};
