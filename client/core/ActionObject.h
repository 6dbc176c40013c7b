#pragma once

#include "BaseObject.h"

// A device action (an application configured for one device).
class ActionObject final : public BaseObject
{
    Q_OBJECT
public:
    ActionObject(const QJsonObject &p_json, BaseObject *p_pParent);
    explicit ActionObject(QObject *p_pQtParent = nullptr);
};
