#pragma once

#include <QString>

// The e-mail check of the user editor (addresses and networks are checked
// with the widget library's Ipv4Text).
namespace EditorValidators {

// Letters, digits and ._%+- before the at sign, a domain part that holds a
// dot and ends in two to four letters, in any letter case.
bool isEmail(const QString &p_sText);

} // namespace EditorValidators
