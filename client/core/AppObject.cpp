/*
 * Builds an application from JSON, its attributes filled by FromJson.
 */
#include "AppObject.h"

AppObject::AppObject(const QJsonObject &p_json, BaseObject *p_pParent)
    : BaseObject(p_json, ObjectApp, p_pParent)
{
    FromJson(p_json);
}
