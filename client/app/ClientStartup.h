#pragma once

#include <QString>
#include <memory>

class IDesktop;
class IMessageBox;
class LoginForm;
class MainWindow;

// The start-up of TessalClient once the application object exists: refuse a
// second instance, offer an update when the user asked for automatic updates
// and the maintenance tool has one, then the login form and, after a
// successful login, the main window.
class ClientStartup final
{
public:
    ClientStartup(IDesktop &p_desktop, IMessageBox &p_boxes);
    ~ClientStartup();

    // The client's version, shown as "v1.3" + "." + "8".
    static const QString kVersionMajorMinor;
    static const QString kVersionPatch;
    // The name the single-instance check counts.
    static const QString kImageName;
    static QString title();

    // The checks before the login. True when the process must end here with
    // exit code 0: another instance runs, or the updater was started.
    bool endsBeforeLogin();
    // The login form, then the main window and the event loop. Returns the
    // process's exit code (0 when the form is closed without a login).
    int run();

    // The steps of run(), for callers that drive the form themselves: the
    // hidden main window, the login form titled, the REST client wired to
    // the program (spinner, password store) and put under the window...
    void createWindows();
    LoginForm *loginForm() const { return m_pForm.get(); }
    MainWindow *mainWindow() const { return m_pWindow.get(); }
    // ...and, after an accepted login, the main window filled and shown.
    void showMainWindow();

private:
    IDesktop &m_desktop;
    IMessageBox &m_boxes;
    // Declared in this order so the form goes before the window.
    std::unique_ptr<MainWindow> m_pWindow;
    std::unique_ptr<LoginForm> m_pForm;
};
