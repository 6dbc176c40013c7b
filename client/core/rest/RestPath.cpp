/*
 * Escapes text for request paths, checks ids and finds dot segments.
 */
#include "RestPath.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace RestPath {

QString segment(const QString &p_sText)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(p_sText));
}

bool isId(const QString &p_sText)
{
    // Eighteen digits always fit a signed 64-bit integer, whose largest value has nineteen.
    if (p_sText.isEmpty() || p_sText.size() > 18)
        return false;
    for (const QChar l_c : p_sText) {
        if (l_c < QLatin1Char('0') || l_c > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool hasDotSegment(const QString &p_sPath)
{
    // Without "?" or "#" the index is -1, and left(-1) returns the whole path.
    const int l_iEnd = p_sPath.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    const QStringList l_segments = p_sPath.left(l_iEnd).split(QLatin1Char('/'));
    for (const QString &l_sSegment : l_segments) {
        // Decoding first means that a/%2e%2E/b is caught as well.
        const QString l_sDecoded = QUrl::fromPercentEncoding(l_sSegment.toUtf8());
        if (l_sDecoded == QLatin1String(".") || l_sDecoded == QLatin1String(".."))
            return true;
    }
    return false;
}

} // namespace RestPath
