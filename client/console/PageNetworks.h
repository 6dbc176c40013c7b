#pragma once

#include "ListPageBase.h"

class SubnetObject;

// The subnets page: the subnets behind the gateways of the current VPN (with
// show-all, of every VPN of its organisation) with their routing type and
// status. An administrator of a subnet's organisation asks to edit or delete
// it, and of the current VPN's organisation to create subnets; the main
// window turns the requests into the subnet editor and its delete call.
class PageNetworks : public ListPageBase
{
    Q_OBJECT
public:
    explicit PageNetworks(QWidget *p_pParent = nullptr);

    void fillContent(bool p_boShowOrg);

    enum : int { KindSubnet = 0 };

public slots:
    void updateStatus();
    void addNet();
    void editNet(int p_iRow = 1);
    void deleteNet(int p_iRow = 1);

signals:
    void sigEditNetwork(SubnetObject *p_pObjNet = nullptr);
    void sigDeleteNetwork(SubnetObject *p_pObjNet = nullptr);

protected:
    bool rowStatus(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId) override;
    void setupStrip(ActionWidget *p_pStrip, int p_iRow) override;
    void makeRowCells(int p_iRow) override;

private:
    void addSubnetRow(SubnetObject *p_pSubnet);
    SubnetObject *rowSubnet(int p_iRow) const;
};
