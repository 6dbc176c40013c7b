#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

// A JSON object written into a test; a typo in it stops the test at once
// instead of showing up as an empty object.
inline QJsonObject testJson(const QByteArray &p_text)
{
    QJsonParseError l_error;
    const QJsonObject l_object = QJsonDocument::fromJson(p_text, &l_error).object();
    if (l_error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", p_text.constData());
    return l_object;
}
