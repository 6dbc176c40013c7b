#pragma once

#include <QJsonDocument>
#include <QJsonObject>

// A test's diagnostic document, written as JSON text in the test.
inline QJsonObject parse(const QByteArray &p_json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(p_json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test document: %s", qPrintable(error.errorString()));
    return document.object();
}
