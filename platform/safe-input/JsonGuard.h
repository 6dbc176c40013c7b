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

// Pieces of JSON text read as Qt's parser reads them, shared with the
// client's JSON cursor so that the two agree.
// White space between tokens (a form feed is none).
bool isSpace(char c);
// The value of a hexadecimal digit, -1 for any other character.
int hexValue(char c);
// Length of the well-formed UTF-8 sequence at p_iPos (the shortest form of
// a scalar value, no surrogates, at most U+10FFFF: what Qt's parser takes),
// or 0 when the bytes there are not one.
int utf8Length(const QByteArray &p_ba, int p_iPos);
// The same in p_iSize bytes at p_pText.
int utf8Length(const char *p_pText, int p_iSize, int p_iPos);

// QJsonDocument::fromJson for outside input: a document with a repeated key
// gives a null document and p_pError (when given) set to a parse error.
QJsonDocument parse(const QByteArray &p_baJson, QJsonParseError *p_pError = nullptr);

} // namespace JsonGuard
