#pragma once

#include <QDialog>

namespace Ui {
class LogDialog;
}

// The log window: shows the newest log file of the service, which shares
// the client's installation (its logs/ folder lies beside bin/).
class LogDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit LogDialog(QWidget *p_pParent = nullptr);
    ~LogDialog() override;

    // applicationDirPath() + "/../logs"
    static QString logFolder();

public slots:
    // Loads the newest log file and shows the window (also when the file
    // cannot be read: then with its previous content).
    void showLogWindow();

signals:
    // Why no file can be shown.
    void logError(QString p_sMsg);

private:
    Ui::LogDialog *ui;
};
