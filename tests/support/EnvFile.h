#pragma once

#include <QMap>
#include <QString>

// The KEY=VALUE files that the fixture scripts write (tests/fixtures/envfile.py
// reads the same files): blank lines and "#" comments skipped, values may be
// shell-quoted.
namespace EnvFile {

// Empty when the file cannot be read.
QMap<QString, QString> read(const QString &p_sFile);
// The same lines as text (what a fixture script prints).
QMap<QString, QString> parse(const QByteArray &p_baText);

// One value as a shell would read it: '...' literally, "..." with \" \\ \$ \`
// escapes, a backslash outside quotes escaping the next character; the
// first word only.
QString unquote(const QString &p_sValue);

} // namespace EnvFile
