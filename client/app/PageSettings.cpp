/*
 * Binds a settings form to what lies behind it: the user in DataManager, two settings files, the
 * desktop and a service. Edited ports and paths pass settingsAreSendable() and a question before
 * they leave as one text block through VpnTcpClient. Two operations end later: the certificate
 * download in a signal that reloads the paths, the password change in passwordReplyFinished().
 * That change keeps its reply and its sealed password in two members that are set and emptied
 * together.
 */
#include "PageSettings.h"
#include "ui_PageSettings.h"

#include "BaseObject.h"
#include "DataManager.h"
#include "IDesktop.h"
#include "ObjectType.h"
#include "PasswordStore.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestMethod.h"
#include "SharedSettings.h"
#include "StandardMessageBox.h"
#include "UserSettings.h"
#include "VpnTcpClient.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>

namespace {

const QString &kAutomaticUpdate = UserSettings::kAutomaticUpdate;

// Asked anew at each call, so the group follows a change of the logged-in user; a cached value
// would point at the previous account's entries.
QString accountGroup()
{
    return SharedSettings::accountGroupName(RestApiManager::instance()->GetLoggedUser());
}

// QSettings takes the slash as a group separator: group "g" and entry "c" give "g/c". Certificate
// and key paths are thus kept per account, while kCaFile is used without a group.
QString certKey()
{
    return accountGroup() + QStringLiteral("/") + SharedSettings::kCertFile;
}

QString keyKey()
{
    return accountGroup() + QStringLiteral("/") + SharedSettings::kKeyFile;
}

} // namespace

PageSettings::PageSettings(QWidget *p_pParent)
    : QWidget(p_pParent)
    , m_pUi(std::make_unique<Ui::PageSettings>())
{
    m_pUi->setupUi(this);
    connect(m_pUi->pushButLoadCaCert, &QPushButton::clicked, this, &PageSettings::onPushButLoadCaCertClicked);
    connect(m_pUi->pushButLoadUserCert, &QPushButton::clicked, this, &PageSettings::onPushButLoadUserCertClicked);
    connect(m_pUi->pushButLoadUserKey, &QPushButton::clicked, this, &PageSettings::onPushButLoadUserKeyClicked);
    // The lambda drops the signal's checked flag. Passed on, it would be false for a plain button
    // and would skip the confirmation.
    connect(m_pUi->pushButDownloadCert, &QPushButton::clicked, this, [this]() { onDownloadCertificateClicked(true); });
    connect(m_pUi->pushButGatewayDiagnostic, &QPushButton::clicked, this, &PageSettings::launchGatewayDiagnostic);
    connect(m_pUi->pushButChangePwd, &QPushButton::clicked, this, &PageSettings::ChangePwdRequest);
    connect(m_pUi->pushButChangeSetting, &QPushButton::clicked, this, &PageSettings::ChangeSetting);
    // setChecked() does not emit clicked, so filling the boxes from code triggers no write; with
    // toggled it would.
    connect(m_pUi->checkBox_Startup, &QCheckBox::clicked, this, &PageSettings::handleStartupLink);
    connect(m_pUi->checkBox_Update, &QCheckBox::clicked, this, &PageSettings::handleAutomaticUpdates);

    m_pUi->checkBox_Startup->setChecked(desktop()->isAutostartEnabled());

    auto settings = UserSettings::open();
    // contains() tells a stored false from a missing entry; only a missing one becomes true, and
    // it is written so that file and box agree.
    if (settings->contains(kAutomaticUpdate)) {
        m_pUi->checkBox_Update->setChecked(settings->value(kAutomaticUpdate).toBool());
    } else {
        settings->setValue(kAutomaticUpdate, true);
        settings->sync();
        m_pUi->checkBox_Update->setChecked(true);
    }
}

PageSettings::~PageSettings() = default;

void PageSettings::setMessageBox(IMessageBox *p_pBox)
{
    m_pMessageBox = p_pBox;
}

void PageSettings::setDesktop(IDesktop *p_pDesktop)
{
    m_pDesktop = p_pDesktop;
    m_pUi->checkBox_Startup->setChecked(desktop()->isAutostartEnabled());
}

void PageSettings::setFileChooser(FileChooser p_chooser)
{
    m_fileChooser = std::move(p_chooser);
}

IMessageBox *PageSettings::messageBox() const
{
    return m_pMessageBox ? m_pMessageBox : StandardMessageBox::instance();
}

IDesktop *PageSettings::desktop() const
{
    return m_pDesktop ? m_pDesktop : IDesktop::instance();
}

// Without a user in the store it returns before touching a field, so earlier contents stay.
// Otherwise ports, paths and passwords typed but not sent are replaced or cleared.
void PageSettings::fillContent()
{
    DataManager *store = DataManager::instance();
    BaseObject *user = store->GetObject(ObjectUser, store->GetCurrentUserId());
    if (!user)
        return;
    m_pUi->lineEditUsername->setText(user->GetValue(QStringLiteral("username")));
    m_pUi->lineEditUserMainOrg->setText(user->GetValue(QStringLiteral("company")));
    m_pUi->lineEditNewPwd1->clear();
    m_pUi->lineEditNewPwd2->clear();
    const auto shared = SharedSettings::open();
    m_pUi->lineEditTcpServerPort->setText(shared->value(SharedSettings::kTcpServerPort).toString());
    m_pUi->lineEditHttpApiPort->setText(shared->value(SharedSettings::kHttpApiPort).toString());
    showCertificatePaths(*shared);
}

// Refreshes the three paths alone, so that ports and passwords being typed survive a finished
// download.
void PageSettings::reloadCertificatePaths()
{
    showCertificatePaths(*SharedSettings::open());
}

void PageSettings::showCertificatePaths(const QSettings &p_shared)
{
    m_pUi->lineEditCaCert->setText(p_shared.value(SharedSettings::kCaFile).toString());
    m_pUi->lineEditUserCert->setText(p_shared.value(certKey()).toString());
    m_pUi->lineEditUserKey->setText(p_shared.value(keyKey()).toString());
}

// ChangeSetting() sends one entry per line, so a line break in a path would start another entry.
// The first bad field ends the check with one box; empty paths pass, empty ports do not.
bool PageSettings::settingsAreSendable()
{
    // Five digits at most keep toInt() from overflowing, and \z, unlike $, refuses a trailing line
    // break. "0" and "70000" match here but fail the range test below; "+80" fails here although
    // toInt() would accept it.
    static const QRegularExpression s_port(QStringLiteral("\\A[0-9]{1,5}\\z"));
    const QList<QPair<QLineEdit *, QString>> ports = {{m_pUi->lineEditHttpApiPort, tr("HTTP Api Port")},
                                                      {m_pUi->lineEditTcpServerPort, tr("TCP Server Port")}};
    for (const auto &port : ports) {
        const QString text = port.first->text();
        if (!s_port.match(text).hasMatch() || text.toInt() < 1 || text.toInt() > 65535) {
            messageBox()->warning(this, tr("Warning"),
                                  tr("The %1 must be a whole number from 1 to 65535.").arg(port.second));
            return false;
        }
    }
    const QList<QPair<QLineEdit *, QString>> paths = {{m_pUi->lineEditCaCert, tr("TESSAL CA Cert")},
                                                      {m_pUi->lineEditUserCert, tr("USER Cert")},
                                                      {m_pUi->lineEditUserKey, tr("USER Key")}};
    for (const auto &path : paths) {
        const QString text = path.first->text();
        if (text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))) {
            messageBox()->warning(this, tr("Warning"),
                                  tr("The %1 path must not contain \"%\" or a line break.").arg(path.second));
            return false;
        }
    }
    return true;
}

// The check comes before the question, so nobody confirms values that are then refused. The paths
// go to the user settings and the service, the ports to the service only.
void PageSettings::ChangeSetting()
{
    if (!settingsAreSendable())
        return;
    if (messageBox()->question(this, tr("Confirm"), tr("Change Settings?")) != QMessageBox::Yes)
        return;

    auto settings = UserSettings::open();
    settings->setValue(SharedSettings::kCaFile, m_pUi->lineEditCaCert->text());
    settings->setValue(certKey(), m_pUi->lineEditUserCert->text());
    settings->setValue(keyKey(), m_pUi->lineEditUserKey->text());
    settings->sync();

    // Each pair becomes "name = value" and a line feed, so a port of 8080 ends its line with " =
    // 8080". Certificate and key carry the same account keys that showCertificatePaths() reads.
    const QList<QPair<QString, QString>> lines = {
        {SharedSettings::kCaFile, m_pUi->lineEditCaCert->text()},
        {certKey(), m_pUi->lineEditUserCert->text()},
        {keyKey(), m_pUi->lineEditUserKey->text()},
        {SharedSettings::kHttpApiPort, m_pUi->lineEditHttpApiPort->text()},
        {SharedSettings::kTcpServerPort, m_pUi->lineEditTcpServerPort->text()},
    };
    QString block;
    for (const auto &line : lines)
        block += line.first + QStringLiteral(" = ") + line.second + QLatin1Char('\n');
    VpnTcpClient::instance()->SetSettings(block);
}

void PageSettings::onDownloadCertificateClicked()
{
    onDownloadCertificateClicked(true);
}

// Passing false skips the question. The signal is connected before the request, so an early answer
// is not missed; Qt::UniqueConnection needs a member function here, not a lambda.
void PageSettings::onDownloadCertificateClicked(bool p_boConfirmation)
{
    if (p_boConfirmation
        && messageBox()->question(this, tr("Confirm"), tr("Download Certificates?")) != QMessageBox::Yes)
        return;
    // Once: each download that succeeds shows one box, however many were asked for.
    connect(VpnTcpClient::instance(), &VpnTcpClient::CertsDownloaded, this, &PageSettings::OnCertificatesDownloaded,
            Qt::UniqueConnection);
    if (!VpnTcpClient::instance()->DownloadCerts(RestApiManager::instance()->GetLoggedUser()))
        messageBox()->warning(this, tr("Warning"),
                              tr("The download cannot be asked for: the account name or password holds a blank, "
                                 "\"%\" or a line break."));
}

void PageSettings::OnCertificatesDownloaded()
{
    messageBox()->information(this, tr("Download Certificate"), tr("Success"));
    reloadCertificatePaths();
}

// Compares the fields, asks, seals a copy, sends, and only then records the reply. The session
// password changes in passwordReplyFinished(), so a refused change leaves it as it was.
void PageSettings::ChangePwdRequest()
{
    if (m_pUi->lineEditNewPwd1->text() != m_pUi->lineEditNewPwd2->text()) {
        messageBox()->information(this, tr("Info"), tr("Passwords are not the same, please re-type"));
        return;
    }
    if (messageBox()->question(this, tr("Confirm"), tr("Change password?")) != QMessageBox::Yes)
        return;

    const QString password = m_pUi->lineEditNewPwd1->text();
    QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("newpwd"), password}}).toJson(QJsonDocument::Compact);
    QByteArray sealed;
    // Sealing precedes sending because the password is needed again after success; a failure here
    // leaves the backend's password unchanged. Zero means success.
    if (PasswordStore::Encrypt(password, sealed) != 0) {
        body.fill('\0');
        messageBox()->warning(this, tr("Warning"),
                              tr("The new password cannot be kept protected on this computer: nothing was sent."));
        return;
    }
    RestApiReply *reply = m_replies.send(RestPut, QStringLiteral("user/changepwd"), &body,
                                         [this](RestApiReply *p_pReply) { passwordReplyFinished(p_pReply); });
    body.fill('\0');
    // A null reply leaves an earlier change in flight as the current one, since both members are
    // replaced only below.
    if (!reply) {
        messageBox()->warning(this, tr("Warning"), tr("Change password failed. (min 6 char)"));
        return;
    }
    // A change still in flight is forgotten: its answer is released unread.
    m_pPasswordReply = reply;
    m_baPendingPassword = sealed;
}

void PageSettings::handlePasswordChanged()
{
    // Called directly, it takes the change in flight as its reply stands.
    if (RestApiReply *reply = m_pPasswordReply) {
        // deleteLater() waits for the event loop, so the reply can still be read in the next call.
        reply->deleteLater();
        passwordReplyFinished(reply);
    }
}

void PageSettings::passwordReplyFinished(RestApiReply *p_pReply)
{
    // If change A is followed by change B, A's reply no longer equals m_pPasswordReply and stops
    // here, leaving B's sealed password in place.
    if (p_pReply != m_pPasswordReply)
        return;
    // Both members are emptied before any box is shown, so the same reply cannot be handled twice
    // and a change begun meanwhile keeps its own state.
    m_pPasswordReply = nullptr;
    QByteArray sealed = m_baPendingPassword;
    m_baPendingPassword.clear();

    if (p_pReply->GetErrorCode() != 0) {
        messageBox()->warning(this, tr("Warning"), tr("Change password failed. (min 6 char)"));
        return;
    }
    // The session and the service commands go on with the new password; a
    // remembered copy of the old one is forgotten, so the next login asks.
    QString password;
    if (PasswordStore::Decrypt(sealed, password) == 0)
        PasswordStore::instance()->SetPassword(password);
    password.fill(QChar(0));
    PasswordStore::instance()->RemovePassword(RestApiManager::instance()->GetLoggedUser());
    m_pUi->lineEditNewPwd1->clear();
    m_pUi->lineEditNewPwd2->clear();
    messageBox()->information(this, tr("Info"), tr("Passwords changed!"));
}

// If the desktop does not take the change, reading the state back returns the box to its former
// position.
void PageSettings::handleStartupLink(bool p_boChecked)
{
    desktop()->setAutostart(p_boChecked);
    // The switch shows what is really there.
    m_pUi->checkBox_Startup->setChecked(desktop()->isAutostartEnabled());
}

void PageSettings::handleAutomaticUpdates(bool p_boChecked)
{
    auto settings = UserSettings::open();
    settings->setValue(kAutomaticUpdate, p_boChecked);
    settings->sync();
}

// Taking item 0 moves the rest down until none is left. A layout item does not own its widget, so
// both are deleted. This happens at once: do not call it from a row button's click.
void PageSettings::clearExternalTools()
{
    while (QLayoutItem *item = m_pUi->gridLayout_Tools->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Rows count only what is shown: of three applications whose second has no default path, the first
// and third get rows 0 and 1, in object names and grid alike.
void PageSettings::fillExternalToolEditor()
{
    clearExternalTools();
    const auto apps = DataManager::instance()->GetObjects(ObjectApp);
    auto settings = UserSettings::open();
    int row = 0;
    for (BaseObject *app : apps) {
        const QString defaultPath = app->GetValue(QStringLiteral("def_pathname"));
        if (defaultPath.isEmpty())
            continue;
        const QString name = app->GetValue(QStringLiteral("name"));
        const QString key = UserSettings::externalAppKey(name);
        // The default is written only when no entry exists, so a program chosen earlier survives
        // the rebuild.
        if (!settings->contains(key))
            settings->setValue(key, defaultPath);
        const QString path = settings->value(key).toString();

        auto *nameLabel = new QLabel(m_pUi->tools);
        nameLabel->setObjectName(QStringLiteral("labelExternalTool_%1").arg(row));
        nameLabel->setTextFormat(Qt::PlainText);
        nameLabel->setText(name);
        auto *pathField = new QLineEdit(path, m_pUi->tools);
        pathField->setObjectName(QStringLiteral("lineEditExternalTool_%1").arg(row));
        auto *open = new QPushButton(tr("Open"), m_pUi->tools);
        open->setObjectName(QStringLiteral("pushButExternalTool_%1").arg(row));
        // The key is captured by value because the loop variable is gone at click time; the field
        // pointer holds because field and button are deleted together.
        connect(open, &QPushButton::clicked, this, [this, key, pathField]() { chooseTool(key, pathField); });
        m_pUi->gridLayout_Tools->addWidget(nameLabel, row, 0);
        m_pUi->gridLayout_Tools->addWidget(pathField, row, 1);
        m_pUi->gridLayout_Tools->addWidget(open, row, 2);
        ++row;
    }
    settings->sync();
}

void PageSettings::chooseTool(const QString &p_sKey, QLineEdit *p_pField)
{
    const QString path = m_fileChooser ? m_fileChooser(this, tr("Open File"), QString())
                                       : QFileDialog::getOpenFileName(this, tr("Open File"));
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // Directories often carry the execute permission too, so isFile() is needed to refuse them.
    if (!info.isFile() || !info.isExecutable()) {
        messageBox()->warning(this, tr("Warning"), tr("\"%1\" is not a program that can be run.").arg(path));
        return;
    }
    auto settings = UserSettings::open();
    settings->setValue(p_sKey, path);
    settings->sync();
    p_pField->setText(path);
}

// Fills the field only; the path is stored and sent when ChangeSetting() runs. An empty answer
// keeps the old text.
void PageSettings::chooseInto(QLineEdit *p_pField)
{
    const QString path =
        m_fileChooser ? m_fileChooser(this, QString(), QString()) : QFileDialog::getOpenFileName(this);
    if (!path.isEmpty())
        p_pField->setText(path);
}

void PageSettings::onPushButLoadCaCertClicked()
{
    chooseInto(m_pUi->lineEditCaCert);
}

void PageSettings::onPushButLoadUserCertClicked()
{
    chooseInto(m_pUi->lineEditUserCert);
}

void PageSettings::onPushButLoadUserKeyClicked()
{
    chooseInto(m_pUi->lineEditUserKey);
}

void PageSettings::launchGatewayDiagnostic()
{
    desktop()->startDetached(desktop()->binFolder() + QStringLiteral("/TessalGatewayDiagnostic"), QStringList());
}
