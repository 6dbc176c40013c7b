#pragma once

#include <QByteArray>
#include <QString>

// Reads files that a caller or a setting names, where the service must not
// block or run out of memory: only regular files of bounded size are read,
// and nothing but such a file is ever opened (a FIFO or a device never sees
// an open, so it can neither make the reader wait nor act on being opened).
namespace BoundedFile {

// Largest file read, in bytes.
inline constexpr qint64 kMaxBytes = 1024 * 1024;

// The one reason a reader without root's rights gets for a file it cannot
// read, whether it is missing, out of reach, unreadable or not a regular
// file: such a reader learns nothing it could not learn by reading.
inline const QString kCannotBeRead = QStringLiteral("cannot be read");

// The whole file into p_pData, opened with the calling thread's rights.
// False with a short reason in p_psError ("not a regular file", "larger
// than 1 MiB" or the system's error text; kCannotBeRead for a reader
// without root's rights where the file could not be opened); the reason
// never holds any of the file's content.
bool read(const QString &p_sPath, QByteArray *p_pData, QString *p_psError = nullptr);

} // namespace BoundedFile
