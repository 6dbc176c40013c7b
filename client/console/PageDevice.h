#pragma once

#include "ListPageBase.h"

class DeviceObject;
class GatewayObject;
class QCheckBox;

// The devices page: the devices that the current VPN reaches, grouped under
// their gateways (with show-all, those of every VPN of its organisation,
// each under a title row). Every user opens a device's launcher; an
// administrator of the device's organisation also asks to edit or delete it,
// and of the current VPN's organisation to create devices. The main window
// turns the requests into editor pages and delete calls.
class PageDevice : public ListPageBase
{
    Q_OBJECT
public:
    explicit PageDevice(QWidget *p_pParent = nullptr);

    void fillContent(bool p_boShowOrg);

    // Row kinds besides the base's title and message rows.
    enum : int { KindGatewayTitle = 0, KindDevice = 1 };

public slots:
    void updateStatus();
    void updateContent();
    void addDevice();
    void editDevice(int p_iRow = 1);
    void deleteDevice(int p_iRow = 1);
    void connectDevice(int p_iRow = 1);

signals:
    void sigEditDevice(DeviceObject *p_pObjDev = nullptr);
    void sigDeleteDevice(DeviceObject *p_pObjDev = nullptr);

protected:
    bool rowStatus(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId) override;
    void setupStrip(ActionWidget *p_pStrip, int p_iRow) override;
    void makeRowCells(int p_iRow) override;

private:
    void addVpnBlock(const ListedVpn &p_vpn);
    void addGatewayBlock(GatewayObject *p_pGateway);
    void addDeviceRow(DeviceObject *p_pDevice);
    DeviceObject *rowDevice(int p_iRow) const;

    QCheckBox *m_pAutoDiscovery = nullptr;
    QCheckBox *m_pOnlineOnly = nullptr;
    bool m_boShowOrg = false;
};
