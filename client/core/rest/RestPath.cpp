#include "RestPath.h"

#include <QUrl>

namespace RestPath {

QString segment(const QString &p_sText)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(p_sText));
}

bool isId(const QString &p_sText)
{
    if (p_sText.isEmpty() || p_sText.size() > 18)
        return false;
    for (const QChar l_c : p_sText) {
        if (l_c < QLatin1Char('0') || l_c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace RestPath
