#pragma once

#include "RestReplyBook.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class IDesktop;
class IMessageBox;
class QLineEdit;
class QSettings;
class RestApiReply;

namespace Ui {
class PageSettings;
}

// Page 3 of the main window: the service's ports and certificate paths
// (changed through the service, never written into the shared settings
// directly), the certificate download, autostart and the update check, the
// program chosen for each external application, the gateway diagnostic
// tool, and the account's password. The page owns the user settings file;
// it keeps no settings in memory and opens the files for each operation.
class PageSettings final : public QWidget
{
    Q_OBJECT
public:
    // Chooses one file to open: (parent, caption, filter) -> path, or empty.
    using FileChooser = std::function<QString(QWidget *, const QString &, const QString &)>;

    explicit PageSettings(QWidget *p_pParent = nullptr);
    ~PageSettings() override;

    // Seams for the boxes, the desktop and the file dialog (the real ones
    // unless set; not owned). A new desktop also sets the autostart switch
    // anew from what that desktop reports.
    void setMessageBox(IMessageBox *p_pBox);
    void setDesktop(IDesktop *p_pDesktop);
    void setFileChooser(FileChooser p_chooser);

    // Reloads the fields from the logged-in user and the shared settings.
    void fillContent();

public slots:
    void ChangePwdRequest();
    void ChangeSetting();
    void handlePasswordChanged();
    void launchGatewayDiagnostic();
    void onDownloadCertificateClicked(bool p_boConfirmation);
    void onDownloadCertificateClicked();
    void OnCertificatesDownloaded();
    // Rebuilds the rows of the external tools from the store's applications.
    void fillExternalToolEditor();

private slots:
    void onPushButLoadUserKeyClicked();
    void onPushButLoadUserCertClicked();
    void onPushButLoadCaCertClicked();
    void handleStartupLink(bool p_boChecked);
    void handleAutomaticUpdates(bool p_boChecked);

private:
    void reloadCertificatePaths();
    void showCertificatePaths(const QSettings &p_shared);
    void chooseInto(QLineEdit *p_pField);
    void chooseTool(const QString &p_sKey, QLineEdit *p_pField);
    void clearExternalTools();
    IMessageBox *messageBox() const;
    IDesktop *desktop() const;
    // The settings values as typed, refused (with a message) when one
    // cannot be sent.
    bool settingsAreSendable();
    // The answer to a password change; one overtaken by a later change is
    // only released.
    void passwordReplyFinished(RestApiReply *p_pReply);

    std::unique_ptr<Ui::PageSettings> m_pUi;

    IMessageBox *m_pMessageBox = nullptr;
    IDesktop *m_pDesktop = nullptr;
    FileChooser m_fileChooser;
    // The password change in flight, and its new password, sealed until the
    // backend has taken it.
    QPointer<RestApiReply> m_pPasswordReply;
    QByteArray m_baPendingPassword;
    RestReplyBook m_replies;
};
