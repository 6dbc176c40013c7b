#pragma once

#include "ConnectionTableDelegate.h"
#include "ListPageBase.h"
#include "ObjectType.h"
#include "PptpRowLink.h"

class DeviceObject;
class GatewayObject;
class QCheckBox;
class SubnetObject;
struct ConnectionStatus;

// Page 10 of the main window: what the current VPN reaches (with show-all,
// every VPN of its organisation). Each gateway has a title row and a row
// with its address and status, then its subnets, each followed by its
// devices. A device row opens the application launcher; a gateway with
// gateway-only subnets offers one PPTP link at a time; an administrator of
// the current VPN's organisation edits and deletes gateways, subnets and
// devices (the main window turns the requests into editors and deletes).
// Devices found by auto-discovery are never listed.
class PageConnections final : public ListPageBase
{
    Q_OBJECT
public:
    // Row kinds, the ones the delegate paints by: the gateway's title row,
    // then the gateway, subnet and device rows.
    enum : int {
        KindGatewayTitle = ConnectionTableDelegate::ROW_GATEWAY_TITLE,
        KindGateway = ConnectionTableDelegate::ROW_GATEWAY,
        KindSubnet = ConnectionTableDelegate::ROW_SUBNET,
        KindDevice = ConnectionTableDelegate::ROW_DEVICE,
    };

    explicit PageConnections(QWidget *p_pParent = nullptr);

    void fillContent(bool p_boShowOrg);
    // Gateway rows after a change of the connection or of object statuses:
    // PPTP buttons (with a snapshot), status labels and addresses.
    void updateStatus(ConnectionStatus *p_pStatus);

public slots:
    void deleteObj(int p_iRow);
    void editObj(int p_iRow);
    void connectDevice(int p_iRow);
    void refreshContent();
    void connectPptp(int p_iRow);

signals:
    void sigEditGw(GatewayObject *p_pGwObj);
    void sigDeleteGw(GatewayObject *p_pGwObj);
    void sigEditNetwork(SubnetObject *p_pNetObj);
    void sigDeleteNetwork(SubnetObject *p_pNetObj);
    void sigEditDevice(DeviceObject *p_pDevObj);
    void sigDeleteDevice(DeviceObject *p_pDevObj);
    void sigGwPpptConnectRequest(ObjectId p_iGwId);
    void sigGwPpptDisconnectRequest(ObjectId p_iGwId);

protected:
    bool rowStatus(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId) override;
    void setupStrip(ActionWidget *p_pStrip, int p_iRow) override;
    void makeRowCells(int p_iRow) override;

private:
    void addGatewayBlock(GatewayObject *p_pGateway);
    void addSubnetRows(SubnetObject *p_pSubnet);
    // The cells of a subnet row.
    void addSubnetCells(int p_iRow, SubnetObject *p_pSubnet);
    void addDeviceRow(DeviceObject *p_pDevice);
    QString addressText(GatewayObject *p_pGateway) const;
    // The main window's edit or delete request for a row's object.
    void request(BaseObject *p_pObject, bool p_boDelete);

    QCheckBox *m_pOnlineOnly = nullptr;
    bool m_boShowAll = false;
    // Rights of the current fill: an administrator of the current VPN's
    // organisation.
    bool m_boAdministrator = false;
    PptpRowLink m_pptp;
};
