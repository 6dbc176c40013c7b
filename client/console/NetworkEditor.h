#pragma once

#include "EditorBase.h"
#include "SubnetObject.h"

#include <memory>

class GatewayObject;
class QStandardItemModel;

namespace Ui {
class NetworkEditor;
}

// Page 4: creates, changes and deletes a subnet behind a gateway. The main
// window fills it with fillEditor and deletes through deleteSubnet (the
// list page has asked for confirmation already).
class NetworkEditor final : public EditorBase
{
    Q_OBJECT
public:
    explicit NetworkEditor(QWidget *p_pParent = nullptr);
    ~NetworkEditor() override;

    // Loads a subnet (null: a new one) into the form; the store object is
    // never edited in place.
    void fillEditor(SubnetObject *p_pNetObj, bool p_boShowOrg);
    // Rebuilds the gateway chooser: the current VPN's gateways, or with
    // p_boShowOrg those of every VPN of its organisation under VPN headers.
    void fillGatewayList(bool p_boShowOrg);

    const SubnetObject &workingCopy() const { return m_workingCopy; }

signals:
    void NetworkChanged();

public slots:
    void applyClicked();
    void deleteSubnet(SubnetObject *p_pNetObj);
    void routingTypeChanged(int p_iIndex);

private:
    // The gateway of the chooser's current row, when the store holds it.
    GatewayObject *chosenGateway() const;
    void createApiFinished(RestApiReply *p_pReply, ObjectId p_iGatewayId);
    void updateApiFinished(RestApiReply *p_pReply, const std::shared_ptr<SubnetObject> &p_pSent);

    std::unique_ptr<Ui::NetworkEditor> m_pUi;
    QStandardItemModel *m_pGatewayModel = nullptr;
    SubnetObject m_workingCopy;
};
