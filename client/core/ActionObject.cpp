/*
 * Builds an action either from JSON, whose members FromJson stores, or empty.
 */
#include "ActionObject.h"

ActionObject::ActionObject(const QJsonObject &p_json, BaseObject *p_pParent)
    : BaseObject(p_json, ObjectAction, p_pParent)
{
    FromJson(p_json);
}

ActionObject::ActionObject(QObject *p_pQtParent)
    : BaseObject(ObjectAction, p_pQtParent)
{
}
