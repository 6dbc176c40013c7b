#pragma once

#include <QString>

// Builds request paths from backend text safely: a text segment is
// percent-encoded so that "/", "?", "#" or ".." cannot change the path,
// and an id must be a non-negative decimal integer.
namespace RestPath {

// The text percent-encoded as one path segment.
QString segment(const QString &p_sText);

// True when the text is a non-negative decimal integer (digits only).
bool isId(const QString &p_sText);

// True when a segment of the request path (the text before "?" or "#") is
// "." or "..", written plainly or percent-encoded: the URL would drop it or
// the one before it, and the request reach another resource.
bool hasDotSegment(const QString &p_sPath);

} // namespace RestPath
