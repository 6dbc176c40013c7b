#pragma once

#include "StatusColours.h"

#include <QFont>
#include <QSize>
#include <QString>

// Colours (the status colours come from the client core's StatusColours.h),
// the status-label font and size and the two push-button looks that several
// widgets of the desktop client share. Values only: nothing changes them at
// run time. The texts are style-sheet fragments applied as they stand, so
// their blanks and trailing characters matter.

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

// The look of the client's tables: dark grey text under a header of white
// bold text on blue with rounded outer corners.
static const QString TABLE_STYLE = QStringLiteral(
    "QTableWidget {\n\tcolor: #505050;\n}\n"
    "QHeaderView::section {\n\tcolor: white;\n\tfont: bold 13px \"Calibri\";\n\tborder: none;\n"
    "\tbackground-color: rgb(0, 155, 219);\n\tpadding: 5px;\n}\n"
    "QHeaderView::section:first {\n\tborder-top-left-radius: 6px;\n}\n"
    "QHeaderView::section:last {\n\tborder-top-right-radius: 6px;\n}\n"
    "QHeaderView {\n\tborder-width: 0px;\n}");
