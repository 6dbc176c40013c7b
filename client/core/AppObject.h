#pragma once

#include "BaseObject.h"

// An application that devices can start; plain attributes.
class AppObject final : public BaseObject
{
    Q_OBJECT
public:
    AppObject(const QJsonObject &p_json, BaseObject *p_pParent);
};
