/*
 * Matches the whole text against one e-mail pattern, which is built on the first call and reused
 * by later ones.
 */
#include "EditorValidators.h"

#include <QRegularExpression>

namespace EditorValidators {

bool isEmail(const QString &p_sText)
{
    static const QRegularExpression s_email(
        QRegularExpression::anchoredPattern(
            QStringLiteral("\\b[A-Z0-9._%+-]+@[A-Z0-9._-]+\\.[A-Z]{2,4}\\b")),
        QRegularExpression::CaseInsensitiveOption);
    return s_email.match(p_sText).hasMatch();
}

} // namespace EditorValidators
