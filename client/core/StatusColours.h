#pragma once

#include <QString>

// The colours of status labels: the client core's style-sheet helper and the
// widget library (through UiStyle.h) take them from here. The texts are
// style-sheet fragments applied as they stand, so their blanks and trailing
// characters matter.

inline const QString STYLE_STATE_GREEN = QStringLiteral("background-color: #92bd6c; color: #ffffff;");
inline const QString STYLE_STATE_YELLOW = QStringLiteral("background-color: #ffc547; color: #ffffff;");
inline const QString STYLE_STATE_RED = QStringLiteral("background-color: #e07f7f; color: #ffffff;");
inline const QString STYLE_STATE_GREY = QStringLiteral("background-color: #7a7a7a; color: #ffffff;");

// A label whose state is not known.
inline const QString STYLE_STATE_UNKNOWN = QStringLiteral("background-color: #b0b0b0; color: #606060;");

// The translucent forms, for objects of a VPN that is not the connected one.
inline const QString STYLE_STATE_GREEN_FADED =
    QStringLiteral("background-color: rgba(146,189,108,176); color: #ffffff;");
inline const QString STYLE_STATE_YELLOW_FADED =
    QStringLiteral("background-color: rgba(255,197,71,176); color: #ffffff;");
inline const QString STYLE_STATE_RED_FADED =
    QStringLiteral("background-color: rgba(224,127,127,176); color: #ffffff;");
inline const QString STYLE_STATE_UNKNOWN_FADED =
    QStringLiteral("background-color: rgba(176,176,176,176); color: #606060;");

// The rounded frame every status label has, before its colours.
inline const QString STYLE_STATUS_FRAME = QStringLiteral("border-radius: 4px; margin: 10px;");
