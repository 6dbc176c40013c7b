#pragma once

#include <QFont>
#include <QSize>
#include <QString>

// Colours, the status-label font and size and the two push-button looks that
// several widgets of the desktop client share. Values only: nothing changes
// them at run time. The texts are style-sheet fragments applied as they stand,
// so their blanks and trailing characters matter.

static const QString STYLE_STATE_GREEN = QStringLiteral("background-color: #92bd6c; color: #ffffff;");
static const QString STYLE_STATE_YELLOW = QStringLiteral("background-color: #ffc547; color: #ffffff;");
static const QString STYLE_STATE_RED = QStringLiteral("background-color: #e07f7f; color: #ffffff;");
static const QString STYLE_STATE_GREY = QStringLiteral("background-color: #7a7a7a; color: #ffffff;");

// A Windows display font; where it is missing Qt's font matching picks another
// family at the same size, and the label keeps its fixed size.
static const QFont STATUS_LABEL_FONT(QStringLiteral("Franklin Gothic Medium Cond"), 10, QFont::Normal, false);
static const QSize STATUS_LABEL_SIZE(180, 40);

static const QString BUTTON_STYLE_ENABLED = QStringLiteral(
    "QPushButton{ background-color: rgb(120, 120, 120); color: rgb(250, 250, 250); "
    "border: 1px solid rgb(150,150,150); border-radius: 5px; } "
    "QPushButton::hover {   background-color: rgb(140, 140, 140); }");
static const QString BUTTON_STYLE_DISABLED = QStringLiteral(
    "QPushButton{ background-color: rgb(100, 100, 100); color: rgb(175, 175, 175); "
    "border: 1px solid rgb(100,100,100); border-radius: 5px; } ");
