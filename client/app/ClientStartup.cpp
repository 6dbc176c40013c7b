/*
 * Takes the program from its checks before the login to its event loop. endsBeforeLogin() decides
 * whether the process goes on at all; run() then builds both windows, blocks in the login dialog
 * and, once that is accepted, fills and shows the main window. createWindows() has to come before
 * showMainWindow(), which uses the window made there.
 */
#include "ClientStartup.h"

#include "IDesktop.h"
#include "IMessageBox.h"
#include "LoginForm.h"
#include "MainWindow.h"
#include "PasswordStore.h"
#include "RestApiManager.h"
#include "UserSettings.h"
#include "WaitingDialog.h"

#include <QApplication>

const QString ClientStartup::kVersionMajorMinor = QStringLiteral("v1.3");
const QString ClientStartup::kVersionPatch = QStringLiteral("8");
const QString ClientStartup::kImageName = QStringLiteral("TessalClient");

namespace {

// A free function has no class context of its own, so the translation context is named here;
// translations are found under "ClientStartup".
QString tr(const char *p_szText)
{
    return QCoreApplication::translate("ClientStartup", p_szText);
}

} // namespace

ClientStartup::ClientStartup(IDesktop &p_desktop, IMessageBox &p_boxes)
    : m_desktop(p_desktop)
    , m_boxes(p_boxes)
{
}

QString ClientStartup::title()
{
    return QStringLiteral("TessalClient ") + kVersionMajorMinor + QLatin1Char('.') + kVersionPatch;
}

bool ClientStartup::endsBeforeLogin()
{
    // Tested first, so a second instance neither looks for updates nor starts the updater.
    if (m_desktop.isAlreadyRunning(kImageName)) {
        m_boxes.information(nullptr, tr("Information"), tr("Instance of Tessal already exists"), QMessageBox::Ok);
        return true;
    }

    // The setting counts as off when it is absent, and it is tested before checkForUpdates(),
    // which is then not called.
    if (!UserSettings::open()->value(UserSettings::kAutomaticUpdate, false).toBool() || !m_desktop.checkForUpdates())
        return false;
    const QMessageBox::StandardButton answer =
        m_boxes.question(nullptr, QStringLiteral("Update available"),
                         QStringLiteral("A new version of Tessal is available.\nWould you want to install it now?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return false;
    // A started updater ends this process; if it cannot start, the user is told and the login goes
    // on.
    if (m_desktop.startUpdater())
        return true;
    m_boxes.warning(nullptr, tr("Warning"), tr("Cannot start the maintenance tool process"), QMessageBox::Ok);
    return false;
}

// Defined here, where MainWindow and LoginForm are complete types; the header merely declares
// them, and unique_ptr needs the full type to delete them.
ClientStartup::~ClientStartup() = default;

void ClientStartup::createWindows()
{
    m_pWindow = std::make_unique<MainWindow>();
    m_pForm = std::make_unique<LoginForm>();

    RestApiManager *rest = RestApiManager::instance();
    rest->setWaitingDialog(new WaitingDialog(nullptr));
    // The callback reads the store when it is called, so a password stored after this point is
    // found too.
    rest->setPasswordSource([]() { return PasswordStore::instance()->GetPassword(); });
    // The REST client, its spinner and its network access go with the window.
    rest->SetParent(m_pWindow.get());

    m_pForm->setWindowTitle(title());
}

void ClientStartup::showMainWindow()
{
    m_pWindow->init();
    m_pWindow->setWindowTitle(title() + QStringLiteral(" - ") + RestApiManager::instance()->GetLoggedUser());
    m_pWindow->showMaximized();
}

int ClientStartup::run()
{
    createWindows();
    // exec() runs the dialog's own event loop; the application's loop is not entered without an
    // accepted login.
    if (m_pForm->exec() != QDialog::Accepted)
        return 0;
    showMainWindow();
    return QApplication::exec();
}
