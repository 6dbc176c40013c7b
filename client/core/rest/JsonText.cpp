#include "JsonText.h"

#include <QLocale>
#include <cmath>

namespace JsonText {

namespace {

// An integer that the double holds exactly (every integer up to 2^53 is).
bool isExactInteger(double p_dValue)
{
    constexpr double kExactLimit = 9007199254740992.0;
    return std::isfinite(p_dValue) && std::trunc(p_dValue) == p_dValue && std::fabs(p_dValue) <= kExactLimit;
}

} // namespace

qint64 wholeNumber(const QJsonValue &p_value, qint64 p_iDefault)
{
    if (!p_value.isDouble() || !isExactInteger(p_value.toDouble()))
        return p_iDefault;
    return static_cast<qint64>(p_value.toDouble());
}

QString numberToText(double p_dValue)
{
    // Integers that a double holds exactly are printed whole.
    if (isExactInteger(p_dValue))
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
