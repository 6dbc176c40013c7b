/*
 * Builds the settings page in code and moves values between its fields, the settings stores, the
 * REST client and the VPN service. The constructor lays out the tool box and sets the two
 * switches; fillContent and fillExternalToolEditor load the other fields when they are called.
 * ChangeSetting checks the fields, stores the paths and sends paths and ports to the service as
 * one text block. Certificate downloads and password changes finish later, in slots that run when
 * the answer arrives. Message boxes, desktop functions and the file dialog go through replaceable
 * hooks that fall back to the standard ones.
 */
#include "PageSettings.h"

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
#include <QFormLayout>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpacerItem>
#include <QStyle>
#include <QToolBox>
#include <QVBoxLayout>

namespace {

// A reference rather than a copy: copying a string that another source file defines could, during
// static initialisation, happen before that string is constructed.
const QString &kAutomaticUpdate = UserSettings::kAutomaticUpdate;

// One look for the page and its tool box.
const QString kPageStyle = QStringLiteral(
    "QToolBox::tab {\n"
    "\tbackground: rgb(0,155,219);\n"
    "\tborder: 1px solid darkgray;\n"
    "\tcolor: white;\n"
    "\tfont: 11pt \"Franklin Gothic Medium Cond\";\n"
    "\tpadding: 2px;\n"
    "}\n"
    "QLineEdit {\n"
    "\tborder: 2px solid rgb(150,150,150);\n"
    "\tborder-radius: 4px;\n"
    "\tpadding: 5px;\n"
    "\tbackground: white;\n"
    "}\n"
    "QPushButton {\n"
    "\tborder: 2px solid rgb(35, 136, 203);\n"
    "\tborder-radius: 4px;\n"
    "\tbackground-color: rgb(0,155,219);\n"
    "\tmin-width: 80px;\n"
    "\tpadding: 3px;\n"
    "\tcolor: white;\n"
    "\tfont: 12pt \"Franklin Gothic Medium Cond\";\n"
    "}");

// Check boxes of the SETTINGS section are drawn as switches.
const QString kSwitchStyle = QStringLiteral(
    "QCheckBox::indicator {\n"
    "\twidth: 60px;\n"
    "\theight: 30px;\n"
    "}\n"
    "QCheckBox::indicator:unchecked {\n"
    "\timage: url(:/images/switch_off.png);\n"
    "}\n"
    "QCheckBox::indicator:checked {\n"
    "\timage: url(:/images/switch_on.png);\n"
    "}");

// Worked out from the logged-in user at each call, so the certificate and key entries follow a
// change of account. Do not keep the result across a login.
QString accountGroup()
{
    return SharedSettings::accountGroupName(RestApiManager::instance()->GetLoggedUser());
}

// QSettings reads the "/" as the border between group and entry. ChangeSetting uses the same text
// as the name of the line it sends to the service.
QString certKey()
{
    return accountGroup() + QStringLiteral("/") + SharedSettings::kCertFile;
}

QString keyKey()
{
    return accountGroup() + QStringLiteral("/") + SharedSettings::kKeyFile;
}

// The parent owns the new widget, so callers need not delete it. The object name makes it
// reachable for style sheets and findChild.
QLabel *label(const QString &p_sName, const QString &p_sText, QWidget *p_pParent)
{
    auto *l = new QLabel(p_sText, p_pParent);
    l->setObjectName(p_sName);
    return l;
}

QLineEdit *lineEdit(const QString &p_sName, QWidget *p_pParent)
{
    auto *e = new QLineEdit(p_pParent);
    e->setObjectName(p_sName);
    return e;
}

QPushButton *button(const QString &p_sName, const QString &p_sText, QWidget *p_pParent)
{
    auto *b = new QPushButton(p_sText, p_pParent);
    b->setObjectName(p_sName);
    return b;
}

} // namespace

PageSettings::PageSettings(QWidget *p_pParent)
    : QWidget(p_pParent)
{
    // Must come first, because the lines below write to widgets that it creates.
    buildForm();
    // Index 2 is USER PROFILE, the third section that buildForm adds.
    m_pToolBox->setCurrentIndex(2);
    m_pStartup->setChecked(desktop()->isAutostartEnabled());

    auto settings = UserSettings::open();
    if (settings->contains(kAutomaticUpdate)) {
        m_pUpdate->setChecked(settings->value(kAutomaticUpdate).toBool());
    } else {
        // Without an entry, automatic updates count as on, and that choice is written out at once
        // so that later readers find an explicit value.
        settings->setValue(kAutomaticUpdate, true);
        settings->sync();
        m_pUpdate->setChecked(true);
    }
}

PageSettings::~PageSettings() = default;

// Creates the widgets section by section and connects the buttons and switches last. Other methods
// address the sections by their index in the tool box, so the order of the addItem calls matters:
// a section inserted in front shifts the indexes used elsewhere.
void PageSettings::buildForm()
{
    setObjectName(QStringLiteral("PageSettings"));
    setWindowTitle(tr("Form"));
    resize(830, 681);
    setStyleSheet(kPageStyle);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    // Only the bottom keeps the style's margin; the other three sides reach the edge of the page.
    verticalLayout->setContentsMargins(0, 0, 0, style()->pixelMetric(QStyle::PM_LayoutBottomMargin));

    m_pToolBox = new QToolBox(this);
    m_pToolBox->setObjectName(QStringLiteral("toolBox"));
    m_pToolBox->setMaximumHeight(500);
    m_pToolBox->setStyleSheet(kPageStyle);
    // At most 500 high: on a taller page it stays at the top.
    verticalLayout->addWidget(m_pToolBox, 0, Qt::AlignTop);

    // SETTINGS
    auto *settingsPage = new QWidget(m_pToolBox);
    settingsPage->setObjectName(QStringLiteral("settings"));
    settingsPage->setStyleSheet(kSwitchStyle);
    auto *grid = new QGridLayout(settingsPage);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_pCaCert = lineEdit(QStringLiteral("lineEditCaCert"), settingsPage);
    m_pCaCert->setMinimumWidth(400);
    m_pUserCert = lineEdit(QStringLiteral("lineEditUserCert"), settingsPage);
    m_pUserKey = lineEdit(QStringLiteral("lineEditUserKey"), settingsPage);
    m_pHttpApiPort = lineEdit(QStringLiteral("lineEditHttpApiPort"), settingsPage);
    m_pTcpServerPort = lineEdit(QStringLiteral("lineEditTcpServerPort"), settingsPage);
    auto *loadCa = button(QStringLiteral("pushButLoadCaCert"), tr("Open"), settingsPage);
    auto *loadCert = button(QStringLiteral("pushButLoadUserCert"), tr("Open"), settingsPage);
    auto *loadKey = button(QStringLiteral("pushButLoadUserKey"), tr("Open"), settingsPage);
    m_pStartup = new QCheckBox(tr("Run at Startup"), settingsPage);
    m_pStartup->setObjectName(QStringLiteral("checkBox_Startup"));
    m_pStartup->setIconSize(QSize(20, 20));
    m_pUpdate = new QCheckBox(tr("Automatic Updates"), settingsPage);
    m_pUpdate->setObjectName(QStringLiteral("checkBox_Update"));
    auto *changeSetting = button(QStringLiteral("pushButChangeSetting"), tr("Change Setting"), settingsPage);
    auto *download = button(QStringLiteral("pushButDownloadCert"), tr("Download Certificates"), settingsPage);
    // Lets the button widen with its column while it keeps the vertical policy it already had.
    download->setSizePolicy(QSizePolicy::Expanding, download->sizePolicy().verticalPolicy());
    download->setMinimumWidth(90);

    grid->addWidget(label(QStringLiteral("label_4"), tr("TESSAL CA Cert"), settingsPage), 2, 0);
    grid->addWidget(m_pCaCert, 2, 1);
    grid->addWidget(loadCa, 2, 2);
    // This spacer takes the spare width and so pushes the switches in column 4 to the right.
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 3);
    grid->addWidget(m_pStartup, 2, 4);
    grid->addWidget(label(QStringLiteral("label_5"), tr("USER Cert"), settingsPage), 4, 0);
    grid->addWidget(m_pUserCert, 4, 1);
    grid->addWidget(loadCert, 4, 2);
    grid->addWidget(m_pUpdate, 4, 4);
    grid->addWidget(label(QStringLiteral("label_6"), tr("USER Key"), settingsPage), 6, 0);
    grid->addWidget(m_pUserKey, 6, 1);
    grid->addWidget(loadKey, 6, 2);
    grid->addWidget(label(QStringLiteral("label_9"), tr("HTTP Api Port"), settingsPage), 12, 0);
    grid->addWidget(m_pHttpApiPort, 12, 1);
    grid->addWidget(label(QStringLiteral("label_10"), tr("TCP Server Port"), settingsPage), 14, 0);
    grid->addWidget(m_pTcpServerPort, 14, 1);
    grid->addWidget(changeSetting, 16, 1);
    grid->addWidget(download, 17, 1);
    // Takes the spare height below the last row, so the rows above stay together at the top.
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 18, 1);
    m_pToolBox->addItem(settingsPage, tr("SETTINGS"));

    // EXTERNAL TOOLS
    auto *toolsPage = new QWidget(m_pToolBox);
    toolsPage->setObjectName(QStringLiteral("tools"));
    auto *toolsGrid = new QGridLayout(toolsPage);
    toolsGrid->setObjectName(QStringLiteral("gridLayout_3"));
    // A grid of its own inside the outer one, so clearExternalTools can empty it without removing
    // the diagnostic button and the spacers.
    m_pToolsGrid = new QGridLayout();
    m_pToolsGrid->setObjectName(QStringLiteral("gridLayout_Tools"));
    toolsGrid->addLayout(m_pToolsGrid, 0, 0);
    toolsGrid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    auto *diagnostic =
        button(QStringLiteral("pushButGatewayDiagnostic"), tr("Launch gateway diagnostic tool"), toolsPage);
    diagnostic->setMinimumWidth(90);
    toolsGrid->addWidget(diagnostic, 1, 0);
    toolsGrid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    // Has to stay at index 1, because fillExternalToolEditor parents its widgets to widget(1) of
    // the tool box.
    m_pToolBox->addItem(toolsPage, tr("EXTERNAL TOOLS"));

    // USER PROFILE
    auto *profilePage = new QWidget(m_pToolBox);
    profilePage->setObjectName(QStringLiteral("certificates"));
    auto *form = new QFormLayout(profilePage);
    form->setObjectName(QStringLiteral("formLayout"));
    m_pUsername = lineEdit(QStringLiteral("lineEditUsername"), profilePage);
    // The user name and organisation are for display: fillContent takes them from the store, and
    // no code here sends them back.
    m_pUsername->setReadOnly(true);
    m_pUsername->setMinimumWidth(400);
    m_pMainOrg = lineEdit(QStringLiteral("lineEditUserMainOrg"), profilePage);
    m_pMainOrg->setReadOnly(true);
    m_pNewPwd1 = lineEdit(QStringLiteral("lineEditNewPwd1"), profilePage);
    m_pNewPwd1->setEchoMode(QLineEdit::Password);
    m_pNewPwd2 = lineEdit(QStringLiteral("lineEditNewPwd2"), profilePage);
    m_pNewPwd2->setEchoMode(QLineEdit::Password);
    auto *changePwd = button(QStringLiteral("pushButChangePwd"), tr("Change Password"), profilePage);
    auto *pwdRow = new QHBoxLayout();
    pwdRow->addWidget(changePwd);
    pwdRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    form->addRow(label(QStringLiteral("label"), tr("Username:"), profilePage), m_pUsername);
    form->addRow(label(QStringLiteral("label_7"), tr("Main Organization:"), profilePage), m_pMainOrg);
    form->addRow(label(QStringLiteral("label_2"), tr("New Password:"), profilePage), m_pNewPwd1);
    form->addRow(label(QStringLiteral("label_3"), tr("Re-type New Password:"), profilePage), m_pNewPwd2);
    // A null label leaves the label column empty and puts the button under the password fields.
    form->addRow(nullptr, pwdRow);
    m_pToolBox->addItem(profilePage, tr("USER PROFILE"));

    connect(loadCa, &QPushButton::clicked, this, &PageSettings::onPushButLoadCaCertClicked);
    connect(loadCert, &QPushButton::clicked, this, &PageSettings::onPushButLoadUserCertClicked);
    connect(loadKey, &QPushButton::clicked, this, &PageSettings::onPushButLoadUserKeyClicked);
    // The lambda picks the overload and passes true itself. The signal's own bool is the button's
    // checked state, which is false for a plain button and would skip the question.
    connect(download, &QPushButton::clicked, this, [this]() { onDownloadCertificateClicked(true); });
    connect(diagnostic, &QPushButton::clicked, this, &PageSettings::launchGatewayDiagnostic);
    connect(changePwd, &QPushButton::clicked, this, &PageSettings::ChangePwdRequest);
    connect(changeSetting, &QPushButton::clicked, this, &PageSettings::ChangeSetting);
    // clicked is emitted for a click but not for setChecked, so the constructor, setDesktop and
    // handleStartupLink can set a switch without running these slots.
    connect(m_pStartup, &QCheckBox::clicked, this, &PageSettings::handleStartupLink);
    connect(m_pUpdate, &QCheckBox::clicked, this, &PageSettings::handleAutomaticUpdates);
}

// Null brings back the standard box. messageBox() looks at the pointer each time, so the change
// holds from the next message on.
void PageSettings::setMessageBox(IMessageBox *p_pBox)
{
    m_pMessageBox = p_pBox;
}

void PageSettings::setDesktop(IDesktop *p_pDesktop)
{
    m_pDesktop = p_pDesktop;
    // The constructor asked the earlier desktop, and the new one may report another autostart
    // state.
    m_pStartup->setChecked(desktop()->isAutostartEnabled());
}

// An empty chooser brings back Qt's own file dialog, as chooseTool and chooseInto test it before
// each use.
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

// Needs the current user in the store: without it nothing changes, not even the ports and paths,
// which come from the shared settings. When it runs through, it replaces unsaved edits in those
// fields and empties both password fields.
void PageSettings::fillContent()
{
    DataManager *store = DataManager::instance();
    BaseObject *user = store->GetObject(ObjectUser, store->GetCurrentUserId());
    if (!user)
        return;
    m_pUsername->setText(user->GetValue(QStringLiteral("username")));
    m_pMainOrg->setText(user->GetValue(QStringLiteral("company")));
    m_pNewPwd1->clear();
    m_pNewPwd2->clear();
    const auto shared = SharedSettings::open();
    m_pTcpServerPort->setText(shared->value(SharedSettings::kTcpServerPort).toString());
    m_pHttpApiPort->setText(shared->value(SharedSettings::kHttpApiPort).toString());
    showCertificatePaths(*shared);
}

// Refreshes the three path fields alone, so ports being edited are left as they are.
void PageSettings::reloadCertificatePaths()
{
    showCertificatePaths(*SharedSettings::open());
}

// The CA file is one entry for all accounts, while the user's certificate and key are looked up in
// the group of the logged-in account. A missing entry empties its field.
void PageSettings::showCertificatePaths(const QSettings &p_shared)
{
    m_pCaCert->setText(p_shared.value(SharedSettings::kCaFile).toString());
    m_pUserCert->setText(p_shared.value(certKey()).toString());
    m_pUserKey->setText(p_shared.value(keyKey()).toString());
}

// Guards the block that ChangeSetting sends. The first bad field raises one warning and ends the
// check, with the ports tested before the paths. An empty port is refused, an empty path is
// accepted.
bool PageSettings::settingsAreSendable()
{
    // \A and \z tie the pattern to the whole text, whereas "$" would also accept a line break at
    // the end. [0-9] keeps out digits of other scripts.
    static const QRegularExpression s_port(QStringLiteral("\\A[0-9]{1,5}\\z"));
    const QList<QPair<QLineEdit *, QString>> ports = {{m_pHttpApiPort, tr("HTTP Api Port")},
                                                      {m_pTcpServerPort, tr("TCP Server Port")}};
    for (const auto &port : ports) {
        const QString text = port.first->text();
        // The pattern alone would let 0 and 99999 through, hence the range test: 00080 counts as
        // 80 and passes, 70000 fails.
        if (!s_port.match(text).hasMatch() || text.toInt() < 1 || text.toInt() > 65535) {
            messageBox()->warning(this, tr("Warning"),
                                  tr("The %1 must be a whole number from 1 to 65535.").arg(port.second));
            return false;
        }
    }
    const QList<QPair<QLineEdit *, QString>> paths = {{m_pCaCert, tr("TESSAL CA Cert")},
                                                      {m_pUserCert, tr("USER Cert")},
                                                      {m_pUserKey, tr("USER Key")}};
    for (const auto &path : paths) {
        const QString text = path.first->text();
        // Each value becomes one line of the block, so a line break inside a path would cut it
        // short and turn the rest into a line of its own.
        if (text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))) {
            messageBox()->warning(this, tr("Warning"),
                                  tr("The %1 path must not contain \"%\" or a line break.").arg(path.second));
            return false;
        }
    }
    return true;
}

// Nothing is stored or sent unless the fields pass the check and the user agrees. The paths go to
// the user's settings and to the service; the ports go to the service alone.
void PageSettings::ChangeSetting()
{
    if (!settingsAreSendable())
        return;
    if (messageBox()->question(this, tr("Confirm"), tr("Change Settings?")) != QMessageBox::Yes)
        return;

    auto settings = UserSettings::open();
    settings->setValue(SharedSettings::kCaFile, m_pCaCert->text());
    settings->setValue(certKey(), m_pUserCert->text());
    settings->setValue(keyKey(), m_pUserKey->text());
    settings->sync();

    const QList<QPair<QString, QString>> lines = {
        {SharedSettings::kCaFile, m_pCaCert->text()},
        {certKey(), m_pUserCert->text()},
        {keyKey(), m_pUserKey->text()},
        {SharedSettings::kHttpApiPort, m_pHttpApiPort->text()},
        {SharedSettings::kTcpServerPort, m_pTcpServerPort->text()},
    };
    // Each entry becomes "name = value" with a line break after it. With 8080 in the HTTP port
    // field, the fourth line is that setting's name followed by " = 8080".
    QString block;
    for (const auto &line : lines)
        block += line.first + QStringLiteral(" = ") + line.second + QLatin1Char('\n');
    VpnTcpClient::instance()->SetSettings(block);
}

void PageSettings::onDownloadCertificateClicked()
{
    onDownloadCertificateClicked(true);
}

// With false the download is requested without a question. The return of this method says nothing
// about success, which is reported later through CertsDownloaded.
void PageSettings::onDownloadCertificateClicked(bool p_boConfirmation)
{
    if (p_boConfirmation
        && messageBox()->question(this, tr("Confirm"), tr("Download Certificates?")) != QMessageBox::Yes)
        return;
    // Once: each download that succeeds shows one box, however many were asked for.
    connect(VpnTcpClient::instance(), &VpnTcpClient::CertsDownloaded, this, &PageSettings::OnCertificatesDownloaded,
            Qt::UniqueConnection);
    // The signal is connected before the request is made, so even a prompt answer reaches the
    // slot. A false result means that no request was made.
    if (!VpnTcpClient::instance()->DownloadCerts(RestApiManager::instance()->GetLoggedUser()))
        messageBox()->warning(this, tr("Warning"),
                              tr("The download cannot be asked for: the account name or password holds a blank, "
                                 "\"%\" or a line break."));
}

// Reads the paths again because the entries in the shared settings may differ after a download.
void PageSettings::OnCertificatesDownloaded()
{
    messageBox()->information(this, tr("Download Certificate"), tr("Success"));
    reloadCertificatePaths();
}

// Compares the two entries, asks the user, seals the new password and only then sends it. The
// sealed copy waits in m_baPendingPassword until handlePasswordChanged learns whether the backend
// took it.
void PageSettings::ChangePwdRequest()
{
    if (m_pNewPwd1->text() != m_pNewPwd2->text()) {
        messageBox()->information(this, tr("Info"), tr("Passwords are not the same, please re-type"));
        return;
    }
    if (messageBox()->question(this, tr("Confirm"), tr("Change password?")) != QMessageBox::Yes)
        return;

    const QString password = m_pNewPwd1->text();
    QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("newpwd"), password}}).toJson(QJsonDocument::Compact);
    QByteArray sealed;
    // Sealing comes before sending: if it failed afterwards, the backend could already have a
    // password that this session is unable to keep.
    if (PasswordStore::Encrypt(password, sealed) != 0) {
        body.fill('\0');
        messageBox()->warning(this, tr("Warning"),
                              tr("The new password cannot be kept protected on this computer: nothing was sent."));
        return;
    }
    RestApiReply *reply = RestApiManager::instance()->request(RestPut, QStringLiteral("user/changepwd"), &body, true);
    // Overwrites the clear password in this buffer. Should the request still share the bytes, fill
    // detaches first, so what is to be sent stays intact.
    body.fill('\0');
    // Returning here leaves an earlier change that is still in flight, and its sealed password, as
    // they were.
    if (!reply) {
        messageBox()->warning(this, tr("Warning"), tr("Change password failed. (min 6 char)"));
        return;
    }
    // A change still in flight is forgotten: its answer is released unread.
    if (m_pPasswordReply)
        disconnect(m_pPasswordReply, nullptr, this, nullptr);
    // The reply and the sealed password are replaced together, so an answer is matched with the
    // password it was sent for.
    m_pPasswordReply = reply;
    m_baPendingPassword = sealed;
    connect(reply, &RestApiReply::Finished, this, &PageSettings::handlePasswordChanged);
}

// Within a signal, sender() is the reply that finished; in a direct call it is null and the
// pending reply is used instead.
void PageSettings::handlePasswordChanged()
{
    auto *reply = qobject_cast<RestApiReply *>(sender());
    if (!reply)
        reply = m_pPasswordReply;
    if (!reply)
        return;
    // Not a plain delete: the reply may still be emitting Finished, and its error code is read
    // further down.
    reply->deleteLater();
    // An answer that does not belong to the latest change is released without touching any
    // password.
    if (reply != m_pPasswordReply)
        return;
    // The pending state is taken over and cleared before a message box opens, because a box can
    // run its own event loop in which another change may be started.
    m_pPasswordReply = nullptr;
    QByteArray sealed = m_baPendingPassword;
    m_baPendingPassword.clear();

    // After a failure the typed passwords stay in their fields for another try, and the password
    // store is left unchanged.
    if (reply->GetErrorCode() != 0) {
        messageBox()->warning(this, tr("Warning"), tr("Change password failed. (min 6 char)"));
        return;
    }
    // The session and the service commands go on with the new password; a
    // remembered copy of the old one is forgotten, so the next login asks.
    QString password;
    if (PasswordStore::Decrypt(sealed, password) == 0)
        PasswordStore::instance()->SetPassword(password);
    // Overwrites the local clear copy; a string shared with the store is detached first, as with
    // the request body.
    password.fill(QChar(0));
    PasswordStore::instance()->RemovePassword(RestApiManager::instance()->GetLoggedUser());
    m_pNewPwd1->clear();
    m_pNewPwd2->clear();
    messageBox()->information(this, tr("Info"), tr("Passwords changed!"));
}

void PageSettings::handleStartupLink(bool p_boChecked)
{
    desktop()->setAutostart(p_boChecked);
    // The switch shows what is really there.
    m_pStartup->setChecked(desktop()->isAutostartEnabled());
}

// Takes effect with the click itself and does not wait for the Change Setting button.
void PageSettings::handleAutomaticUpdates(bool p_boChecked)
{
    auto settings = UserSettings::open();
    settings->setValue(kAutomaticUpdate, p_boChecked);
    settings->sync();
}

// Taking an item out of the layout does not delete it, and the widget belongs to the section
// rather than to the item, so both are deleted here. Deleting a button also drops its connection
// to chooseTool.
void PageSettings::clearExternalTools()
{
    while (QLayoutItem *item = m_pToolsGrid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Rebuilds the rows from the store, one for each app that has a default path. The path shown is
// the user's own entry, kept under a key made from the app's name, so apps of the same name share
// one entry.
void PageSettings::fillExternalToolEditor()
{
    clearExternalTools();
    const auto apps = DataManager::instance()->GetObjects(ObjectApp);
    auto settings = UserSettings::open();
    int row = 0;
    for (BaseObject *app : apps) {
        // An app that is skipped uses up no row: if the second of three has no default path, the
        // other two get rows 0 and 1 and object names ending in _0 and _1.
        const QString defaultPath = app->GetValue(QStringLiteral("def_pathname"));
        if (defaultPath.isEmpty())
            continue;
        const QString name = app->GetValue(QStringLiteral("name"));
        const QString key = UserSettings::externalAppKey(name);
        // The default is written only where no entry exists, so a path the user has chosen
        // survives each rebuild.
        if (!settings->contains(key))
            settings->setValue(key, defaultPath);
        const QString path = settings->value(key).toString();

        auto *nameLabel = new QLabel(m_pToolBox->widget(1));
        nameLabel->setObjectName(QStringLiteral("labelExternalTool_%1").arg(row));
        // Shows a name containing "<b>" literally instead of treating it as markup.
        nameLabel->setTextFormat(Qt::PlainText);
        nameLabel->setText(name);
        auto *pathField = lineEdit(QStringLiteral("lineEditExternalTool_%1").arg(row), m_pToolBox->widget(1));
        pathField->setText(path);
        auto *open = button(QStringLiteral("pushButExternalTool_%1").arg(row), tr("Open"), m_pToolBox->widget(1));
        // The key is copied because the click comes long after this loop has ended. The field's
        // pointer can be kept because clearExternalTools deletes the field and its button in the
        // same sweep.
        connect(open, &QPushButton::clicked, this, [this, key, pathField]() { chooseTool(key, pathField); });
        m_pToolsGrid->addWidget(nameLabel, row, 0);
        m_pToolsGrid->addWidget(pathField, row, 1);
        m_pToolsGrid->addWidget(open, row, 2);
        ++row;
    }
    // One sync after the loop writes out the defaults added for all the rows.
    settings->sync();
}

// Stores the chosen program at once, without the Change Setting button. A cancelled dialog gives
// an empty path and changes nothing.
void PageSettings::chooseTool(const QString &p_sKey, QLineEdit *p_pField)
{
    const QString path = m_fileChooser ? m_fileChooser(this, tr("Open File"), QString())
                                       : QFileDialog::getOpenFileName(this, tr("Open File"));
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // A directory can carry the executable permission too, so that test alone would not be enough.
    if (!info.isFile() || !info.isExecutable()) {
        messageBox()->warning(this, tr("Warning"), tr("\"%1\" is not a program that can be run.").arg(path));
        return;
    }
    auto settings = UserSettings::open();
    settings->setValue(p_sKey, path);
    settings->sync();
    p_pField->setText(path);
}

// Only fills the field; the path is stored and sent when ChangeSetting runs. Cancelling keeps the
// text that was there.
void PageSettings::chooseInto(QLineEdit *p_pField)
{
    const QString path =
        m_fileChooser ? m_fileChooser(this, QString(), QString()) : QFileDialog::getOpenFileName(this);
    if (!path.isEmpty())
        p_pField->setText(path);
}

void PageSettings::onPushButLoadCaCertClicked()
{
    chooseInto(m_pCaCert);
}

void PageSettings::onPushButLoadUserCertClicked()
{
    chooseInto(m_pUserCert);
}

void PageSettings::onPushButLoadUserKeyClicked()
{
    chooseInto(m_pUserKey);
}

// Names the program by its path below the desktop's program folder and passes no arguments.
void PageSettings::launchGatewayDiagnostic()
{
    desktop()->startDetached(desktop()->binFolder() + QStringLiteral("/TessalGatewayDiagnostic"), QStringList());
}
