#pragma once

#include "BaseObject.h"

class DeviceObject;

// A subnet behind a gateway; its devices are its children.
class SubnetObject final : public BaseObject
{
    Q_OBJECT
public:
    // Its "type" attribute: how traffic reaches it.
    enum RoutingType { RoutingGlobal = 0, RoutingGatewayOnly = 1, RoutingRemapped = 2 };

    SubnetObject(const QJsonObject &p_json, BaseObject *p_pParent);
    explicit SubnetObject(QObject *p_pQtParent = nullptr);

    void GetDevices(QList<DeviceObject *> &p_out);
    // The status of its gateway; 0 when loaded under anything else.
    virtual int GetStatus();
};
