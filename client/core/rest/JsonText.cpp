#include "JsonText.h"

#include <QLocale>
#include <cmath>

namespace JsonText {

QString numberToText(double p_dValue)
{
    // Every integer up to 2^53 is exact in a double; print those whole.
    constexpr double kExactLimit = 9007199254740992.0;
    if (std::isfinite(p_dValue) && std::trunc(p_dValue) == p_dValue
        && std::fabs(p_dValue) <= kExactLimit)
        return QString::number(static_cast<qint64>(p_dValue));
    return QString::number(p_dValue, 'g', QLocale::FloatingPointShortest);
}

QString scalarToText(const QJsonValue &p_value)
{
    switch (p_value.type()) {
    case QJsonValue::Bool:
        return p_value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double:
        return numberToText(p_value.toDouble());
    case QJsonValue::String:
        return p_value.toString();
    default:
        return QString();
    }
}

} // namespace JsonText
