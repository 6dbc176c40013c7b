#pragma once

#include "IWaitingDialog.h"

#include <QDialog>

class QMovie;

namespace Ui {
class WaitingDialog;
}

// The spinner that covers the client while a backend request runs. The REST
// client shows it modally without blocking the event loop and closes it
// when the reply was handled; ABORT only hides it, the request goes on.
class WaitingDialog final : public QDialog, public IWaitingDialog
{
    Q_OBJECT
public:
    explicit WaitingDialog(QWidget *p_pParent = nullptr);
    ~WaitingDialog() override;

    void showWaiting() override;
    void closeWaiting() override;
    // Keeps the frameless splash-screen look under the new parent.
    void setParentObject(QObject *p_pParent) override;

public slots:
    void Abort();

private:
    Ui::WaitingDialog *ui;
    QMovie *m_pMovie;
};
