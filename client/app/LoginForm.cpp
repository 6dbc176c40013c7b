#include "LoginForm.h"

#include "ui_LoginForm.h"

#include "DataManager.h"
#include "PasswordStore.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestMethod.h"
#include "SharedSettings.h"
#include "UserSettings.h"
#include "VpnTcpClient.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMovie>
#include <QNetworkReply>
#include <QUrl>

namespace {

const QString kLogo = QStringLiteral(":/images/logo_tessal_vertical.png");
const QString kVpnListPath = QStringLiteral("vpn?include=gw,user");
const QString kUnreadableVpnList = QStringLiteral("The backend's VPN list could not be read");

// The backend's password-reset page lies on the host of its API.
QString resetPasswordLink(const QString &p_sApiUrl)
{
    const QUrl api(p_sApiUrl);
    QUrl page;
    page.setScheme(api.scheme());
    page.setAuthority(api.authority());
    page.setPath(QStringLiteral("/api/user/resetpwd"));
    return QStringLiteral("<a href=\"%1\" style=\"color: rgb(240,240,240);\">Forgot password?</a>")
        .arg(page.toString(QUrl::FullyEncoded).toHtmlEscaped());
}

// What to look at for the two errors a wrong setting usually causes; the
// system's own text comes first, unchanged.
QString withHint(int p_iErrorCode, const QString &p_sText)
{
    switch (p_iErrorCode) {
    case QNetworkReply::HostNotFoundError:
        return p_sText
               + QStringLiteral("\nCheck the backend address and DNS;"
                                "\nfor the demo, read demo.env first.");
    case QNetworkReply::SslHandshakeFailedError:
        return p_sText
               + QStringLiteral("\nCheck the backend's certificate and CA"
                                "\n(private CA: TESSAL_EXTRA_CA_FILE).");
    default:
        return p_sText;
    }
}

} // namespace

bool LoginForm::isAcceptedBackendUrl(const QString &p_sUrl)
{
    const QUrl url(p_sUrl, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

LoginForm::LoginForm(QWidget *p_pParent)
    : QDialog(p_pParent)
    , ui(new Ui::LoginForm)
    , m_pMovie(new QMovie(QStringLiteral(":/images/loading.gif"), QByteArray(), this))
{
    ui->setupUi(this);
    alignFieldLabels();
    // The form sees the key presses of its own line edits.
    ui->lineEditUser->installEventFilter(this);
    ui->lineEditPassword->installEventFilter(this);
    // The message line shows texts of the backend (reason phrases): never as markup.
    ui->labelMsg->setTextFormat(Qt::PlainText);
    // A long message (a backend's reason phrase) wraps inside the form
    // instead of widening it.
    ui->labelMsg->setWordWrap(true);
    ui->labelMsg->clear();

    QString url;
    QString user;
    {
        const auto settings = SharedSettings::open();
        url = settings->value(SharedSettings::kBackendApiUrl, SharedSettings::kDefaultBackendApiUrl)
                  .toString();
        user = settings->value(SharedSettings::kDefaultUser).toString();
    }
    ui->lineEditUrl->setText(url);
    // An address longer than the field shows where it starts (the scheme).
    ui->lineEditUrl->setCursorPosition(0);
    ui->lineEditUser->setText(user);
    ui->label_3->setText(resetPasswordLink(url));

    if (UserSettings::open()->value(UserSettings::passwordStoredKey(user), false).toBool()) {
        ui->checkBox_SavePassword->setChecked(true);
        QString password;
        if (PasswordStore::instance()->LoadPassword(ui->lineEditUser->text(), password))
            ui->lineEditPassword->setText(password);
    }

    connect(ui->pushButtonLogin, &QPushButton::clicked, this, &LoginForm::executeLogin);
}

LoginForm::~LoginForm()
{
    delete ui;
}

void LoginForm::alignFieldLabels()
{
    // The blanks after "USER:" match "PASSWORD:" only in the font the form
    // was drawn with: both labels take the width of the wider one, so the
    // two fields start at the same place in any font.
    int width = 0;
    for (QLabel *label : {ui->label_5, ui->label_4}) {
        label->ensurePolished();
        width = qMax(width, label->sizeHint().width());
    }
    for (QLabel *label : {ui->label_5, ui->label_4})
        label->setMinimumWidth(qMax(label->minimumWidth(), width));
}

bool LoginForm::eventFilter(QObject *p_pWatched, QEvent *p_pEvent)
{
    if (p_pEvent->type() == QEvent::KeyPress
        && (p_pWatched == ui->lineEditUser || p_pWatched == ui->lineEditPassword)
        && static_cast<QKeyEvent *>(p_pEvent)->key() == Qt::Key_Return) {
        executeLogin();
    }
    return QDialog::eventFilter(p_pWatched, p_pEvent);
}

void LoginForm::showLogo()
{
    ui->label->setPixmap(QPixmap(kLogo));
}

void LoginForm::executeLogin()
{
    if (ui->lineEditUser->text().isEmpty()) {
        showMessage(QStringLiteral("Username can't be empty!"));
        return;
    }
    if (ui->lineEditPassword->text().isEmpty()) {
        showMessage(QStringLiteral("Password can't be empty!"));
        return;
    }
    // Credentials go only to a backend reached over TLS; a private CA is
    // trusted through TESSAL_EXTRA_CA_FILE, never by ignoring TLS errors.
    if (!isAcceptedBackendUrl(ui->lineEditUrl->text())) {
        showMessage(QStringLiteral("The backend URL must start with https://"));
        return;
    }

    ui->label->setMovie(m_pMovie);
    m_pMovie->start();

    RestApiManager *rest = RestApiManager::instance();
    rest->setBaseUrl(ui->lineEditUrl->text());
    rest->setUserName(ui->lineEditUser->text());
    PasswordStore::instance()->SetPassword(ui->lineEditPassword->text());

    m_pReply = m_replies.send(RestGet, kVpnListPath, nullptr,
                              [this](RestApiReply *p_pReply) { loginReplyFinished(p_pReply); });
    if (!m_pReply)
        return;
    // The list is read while it arrives: by the time the answer ends, most
    // of it is read.
    m_pListLoad = std::make_unique<VpnListLoad>(m_pReply);
    connect(this, &LoginForm::deleteReplay, m_pReply, &QObject::deleteLater);
    showMessage(QStringLiteral("Connecting to server..."));
}

void LoginForm::loginResponse()
{
    // Called directly, it takes the latest attempt's reply as it stands.
    RestApiReply *reply = m_pReply;
    if (!reply) {
        m_pMovie->stop();
        return;
    }
    reply->deleteLater();
    loginReplyFinished(reply);
}

void LoginForm::loginReplyFinished(RestApiReply *p_pReply)
{
    if (p_pReply != m_pReply) {
        // An earlier attempt that a newer one has replaced.
        return;
    }
    m_pReply = nullptr;

    // Dropped here whatever the answer: what it read goes with it unless
    // the store takes it.
    std::unique_ptr<VpnListLoad> listLoad = std::move(m_pListLoad);
    if (!listLoad || !listLoad->reads(p_pReply))
        listLoad = std::make_unique<VpnListLoad>();
    QString loadError;
    if (p_pReply->GetErrorCode() != 0) {
        showLogo();
        if (p_pReply->GetErrorCode() == QNetworkReply::AuthenticationRequiredError)
            showMessage(QStringLiteral("Incorrect username or password"));
        else
            showMessage(withHint(p_pReply->GetErrorCode(), p_pReply->GetErrorText()));
    } else if (!listLoad->finish(p_pReply->GetReplyBody(), &loadError)) {
        // Read from the text, without a document of the whole list; a list
        // that cannot be read leaves the store as it was and the form open.
        qWarning().noquote() << "VPN list not loaded:" << loadError;
        showLogo();
        showMessage(kUnreadableVpnList);
    } else {
        const QString user = ui->lineEditUser->text();
        if (!ui->checkBox_SavePassword->isChecked()) {
            PasswordStore::instance()->RemovePassword(user);
        } else {
            const QString lines = QStringLiteral("default_user = ") + user + QStringLiteral("\n")
                                  + QStringLiteral("backend_api_url = ") + ui->lineEditUrl->text()
                                  + QStringLiteral("\n");
            // The password is kept only together with the HELLO that makes
            // its user the default one, which needs the service.
            // A HELLO the client refuses to send ("%" in a field) keeps the
            // password out as well.
            if (VpnTcpClient::instance()->GetVpnState() != VpnState::SERVICE_UNREACHABLE
                && VpnTcpClient::instance()->Hello(lines))
                PasswordStore::instance()->StorePassword(ui->lineEditPassword->text());
        }
        showLogo();
        accept();
    }
    m_pMovie->stop();
}

void LoginForm::showMessage(const QString &p_sText)
{
    ui->labelMsg->setText(p_sText);
    // A message of several lines makes the form taller, never its fields
    // smaller.
    const int need = heightForWidth(width());
    if (need > height())
        resize(width(), need);
}
