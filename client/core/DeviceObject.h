#pragma once

#include "BaseObject.h"

// A device in a subnet; its device actions are its children.
class DeviceObject final : public BaseObject
{
    Q_OBJECT
public:
    DeviceObject(const QJsonObject &p_json, BaseObject *p_pParent);
    explicit DeviceObject(QObject *p_pQtParent = nullptr);

    void ResetStatus() override;
    int GetStatus() const;
    void SetStatus(int p_iStatus);
    // Found by the gateway's auto-discovery: "auto_discovery" reads as a
    // non-zero integer.
    bool IsFoundByDiscovery() const;

private:
    int m_iStatus = StatusUnknown;
};
