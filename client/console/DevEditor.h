#pragma once

#include "ActionObject.h"
#include "DeviceObject.h"
#include "EditorBase.h"

#include <memory>

class DeviceActionTable;
class QStandardItemModel;
class SubnetObject;

namespace Ui {
class DevEditor;
}

// Page 8: creates, changes and deletes a device in a subnet, and manages
// the device's actions in its action table (each action saved at once with
// its own request).
class DevEditor final : public EditorBase
{
    Q_OBJECT
public:
    explicit DevEditor(QWidget *p_pParent = nullptr);
    ~DevEditor() override;

    // Loads a device (null: a new one) into the form.
    void fillEditor(DeviceObject *p_pDev, bool p_boShowOrg);

    const DeviceObject &workingCopy() const { return m_workingCopy; }

signals:
    void DevChanged();

public slots:
    void applyClicked();
    void deleteDevice(DeviceObject *p_pDevObj);
    // The action table's rows and buttons (DeviceActionTable).
    void createActionRow(ActionObject *p_pActionObj);
    void createActionRow();
    void deleteActionClicked(int p_iRow);
    void editActionClicked(int p_iRow);
    void cancelActionClicked(int p_iRow);
    void saveActionClicked(int p_iRow);
    void fillActionTable();
    // Rebuilds the subnet chooser: the current VPN's subnets, or with
    // p_boShowOrg those of every VPN of its organisation under VPN headers.
    void fillSubnetList(bool p_boShowOrg);

private:
    void createApiFinished(RestApiReply *p_pReply, ObjectId p_iSubnetId);
    void updateApiFinished(RestApiReply *p_pReply, const std::shared_ptr<DeviceObject> &p_pSent);

    // The subnet of the chooser's current row, when the store holds it.
    SubnetObject *chosenSubnet() const;
    void fillCategories();

    std::unique_ptr<Ui::DevEditor> m_pUi;
    QStandardItemModel *m_pSubnetModel = nullptr;
    DeviceObject m_workingCopy;
    DeviceActionTable *m_pActions = nullptr;
};
