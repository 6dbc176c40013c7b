#pragma once

#include <QJsonValue>
#include <QString>

namespace JsonText {

// A JSON scalar as attribute text: null "", booleans "1"/"0", strings as
// sent, numbers exactly (integral values as whole numbers, ids of a
// million and more included; other numbers in their shortest form that
// reads back to the same value). Arrays, objects and undefined give "".
QString scalarToText(const QJsonValue &p_value);

// A number as text under the rule above.
QString numberToText(double p_dValue);

// A JSON number that is a whole number (ids: 64-bit, exact up to 2^53) as
// an integer; p_iDefault for anything else (fractions, strings, booleans).
qint64 wholeNumber(const QJsonValue &p_value, qint64 p_iDefault);

} // namespace JsonText
