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

} // namespace JsonText
