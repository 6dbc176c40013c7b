#include "LogDialog.h"

#include "ui_LogDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>

LogDialog::LogDialog(QWidget *p_pParent)
    : QDialog(p_pParent)
    , ui(new Ui::LogDialog)
{
    ui->setupUi(this);
    setWindowTitle(tr("Log dialog"));
}

LogDialog::~LogDialog()
{
    delete ui;
}

QString LogDialog::logFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../logs");
}

void LogDialog::showLogWindow()
{
    // Every regular file counts, hidden ones too; links are left out.
    QFileInfoList files = QDir(logFolder()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    if (files.isEmpty()) {
        emit logError(QStringLiteral("No log files found!"));
        return;
    }
    // Newest first. Files written within the same moment are told apart by
    // their names, which the service makes from the time it opened them.
    std::sort(files.begin(), files.end(), [](const QFileInfo &p_a, const QFileInfo &p_b) {
        const QDateTime a = p_a.lastModified();
        const QDateTime b = p_b.lastModified();
        return a != b ? a > b : p_a.fileName() > p_b.fileName();
    });

    QFile file(files.first().filePath());
    if (file.open(QIODevice::ReadOnly)) {
        setWindowTitle(files.first().fileName());
        // The service writes UTF-8, whatever the desktop's locale.
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        ui->textEdit_log->setPlainText(stream.readAll());
        file.close();
    } else {
        emit logError(file.errorString());
    }
    show();
}
