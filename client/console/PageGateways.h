#pragma once

#include "ListPageBase.h"
#include "PptpRowLink.h"

class GatewayObject;
class QCheckBox;
class QLineEdit;
struct ConnectionStatus;

// The gateways page (administrators): the gateways of the current VPN, or
// with show-all of every VPN of its organisation, with status and addresses,
// filtered by a search text and "Connected Only". From a row the
// administrator opens the gateway's launcher, asks for or ends the one PPTP
// link to a gateway with gateway-only subnets, and asks to edit or delete
// the gateway; the main window turns the requests into the gateway editor,
// its delete call and the connection state machine's PPTP requests.
class PageGateways : public ListPageBase
{
    Q_OBJECT
public:
    explicit PageGateways(QWidget *p_pParent = nullptr);

    void fillContent(bool p_boShowOrg);
    // Statuses, addresses and (with a snapshot) the PPTP buttons.
    void updateStatus(ConnectionStatus *p_pStatus);

    // Row kinds besides the base's VPN title and message rows.
    enum : int { KindGateway = 0 };

public slots:
    void filterRows();
    void addGw();
    void editGw(int p_iRow = 1);
    void deleteGw(int p_iRow = 1);
    void connectDevice(int p_iRow = 1);
    void connectPptp(int p_iRow = 1);

signals:
    void sigEditGw(GatewayObject *p_pObjGw = nullptr);
    void sigDeleteGw(GatewayObject *p_pObjGw);
    // Gateway ids, 64-bit as every backend id.
    void sigGwPpptConnectRequest(qint64 p_iGwId);
    void sigGwPpptDisconnectRequest(qint64 p_iGwId);

protected:
    bool rowStatus(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId) override;
    void setupStrip(ActionWidget *p_pStrip, int p_iRow) override;
    void makeRowCells(int p_iRow) override;

private:
    void addGatewayRow(GatewayObject *p_pGateway);
    GatewayObject *rowGateway(int p_iRow) const;

    QCheckBox *m_pOnlineOnly = nullptr;
    QLineEdit *m_pSearch = nullptr;
    PptpRowLink m_pptp;
};
