#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

// Qt's JSON parser loses memory on an object that names a key twice
// ({"a":[1],"a":1}), and documents from outside (HTTP bodies, multicast
// datagrams) may do so on purpose. Such documents are refused here before
// Qt's parser sees them.
namespace JsonGuard {

// Deepest nesting of arrays and objects accepted (Qt's own limit).
inline constexpr int kMaxDepth = 1024;

// True when some object of the document names a key twice (compared after
// escapes are decoded as Qt decodes them, "\}" as "}"), when the text is
// nested deeper than kMaxDepth, or when it holds a string that cannot be
// read as Qt reads it (broken UTF-8 or escapes, no closing quote): a key the
// guard cannot read could be a repeated one. Other syntax errors are left to
// Qt's parser.
bool isSuspicious(const QByteArray &p_baJson);

// QJsonDocument::fromJson for outside input: a document with a repeated key
// gives a null document and p_pError (when given) set to a parse error.
QJsonDocument parse(const QByteArray &p_baJson, QJsonParseError *p_pError = nullptr);

} // namespace JsonGuard
