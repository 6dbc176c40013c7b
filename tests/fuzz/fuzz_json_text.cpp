// JSON as the suite reads it from outside: the guard that refuses documents
// with a repeated key (Qt's parser loses memory on them) must give exactly
// Qt's document for every other text, and a document it lets through must
// never make Qt's parser leak. Then JSON scalars as attribute text: every
// number must read back to exactly the value it came from, whole numbers
// (ids) as integers without exponent, and the id reader must agree.
#include "FuzzSupport.h"

#include "JsonGuard.h"
#include "JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>

namespace {

void checkScalar(const QJsonValue &p_value)
{
    const QString text = JsonText::scalarToText(p_value);
    const qint64 whole = JsonText::wholeNumber(p_value, -7);
    if (!p_value.isDouble()) {
        FuzzSupport::check(whole == -7, "a value that is no number read as a whole number");
        return;
    }
    const double number = p_value.toDouble();
    bool ok = false;
    const double back = text.toDouble(&ok);
    FuzzSupport::check(ok && (back == number || (std::isnan(back) && std::isnan(number))),
                       "number text does not read back to its value", text);
    if (whole != -7)
        FuzzSupport::check(double(whole) == number && text == QString::number(whole),
                           "a whole number and its text disagree", text);
}

void walk(const QJsonValue &p_value, int p_iDepth)
{
    if (p_iDepth > 64)
        return;
    if (p_value.isArray()) {
        const QJsonArray array = p_value.toArray();
        for (const QJsonValue &v : array)
            walk(v, p_iDepth + 1);
    } else if (p_value.isObject()) {
        const QJsonObject object = p_value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            walk(it.value(), p_iDepth + 1);
    }
    checkScalar(p_value);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Eight raw bytes are also a double of any bit pattern.
    if (size >= 8) {
        double raw;
        std::memcpy(&raw, data, sizeof raw);
        if (std::isfinite(raw))
            checkScalar(QJsonValue(raw));
    }
    const QByteArray input = FuzzSupport::bytes(data, size);
    QJsonParseError guardError;
    const QJsonDocument guarded = JsonGuard::parse(input, &guardError);
    if (JsonGuard::isSuspicious(input)) {
        FuzzSupport::check(guarded.isNull() && guardError.error != QJsonParseError::NoError,
                           "a refused document was parsed");
        return 0;
    }
    QJsonParseError qtError;
    const QJsonDocument doc = QJsonDocument::fromJson(input, &qtError);
    FuzzSupport::check(guarded == doc && guardError.error == qtError.error,
                       "the guard's document differs from Qt's");
    if (doc.isArray())
        walk(doc.array(), 0);
    else if (doc.isObject())
        walk(doc.object(), 0);
    return 0;
}
