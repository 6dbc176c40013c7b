#include "WaitingDialog.h"

#include "ui_WaitingDialog.h"

#include <QMovie>

WaitingDialog::WaitingDialog(QWidget *p_pParent)
    : QDialog(p_pParent)
    , ui(new Ui::WaitingDialog)
    , m_pMovie(new QMovie(QStringLiteral(":/images/spinner_processing.gif"), QByteArray(), this))
{
    ui->setupUi(this);
    setWindowFlag(Qt::SplashScreen);
    connect(ui->pushButtonAbort, &QPushButton::clicked, this, &QDialog::reject);
    // The movie runs for the dialog's whole life, shown or hidden.
    ui->label->setMovie(m_pMovie);
    m_pMovie->start();
}

WaitingDialog::~WaitingDialog()
{
    delete ui;
}

void WaitingDialog::showWaiting()
{
    setModal(true);
    show();
}

void WaitingDialog::closeWaiting()
{
    accept();
}

void WaitingDialog::setParentObject(QObject *p_pParent)
{
    // setParent resets the window flags: hand the current ones over.
    setParent(qobject_cast<QWidget *>(p_pParent), windowFlags());
}

void WaitingDialog::Abort()
{
}
