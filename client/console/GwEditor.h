#pragma once

#include "EditorBase.h"
#include "GatewayObject.h"

#include <memory>

class QStandardItemModel;

namespace Ui {
class GwEditor;
}

// Page 7: registers, changes and deletes a gateway, and shows the
// gateway's latest diagnostic document, fetched from the backend's
// keepalive record, beside the form.
class GwEditor final : public EditorBase
{
    Q_OBJECT
public:
    explicit GwEditor(QWidget *p_pParent = nullptr);
    ~GwEditor() override;

    // Loads a gateway (null: a new one) into the form; an existing one also
    // has its keepalive record fetched.
    void fillEditor(GatewayObject *p_pGw);

    const GatewayObject &workingCopy() const { return m_workingCopy; }

signals:
    void GwChanged();

public slots:
    void applyClicked();
    void refreshClicked();
    void deleteGw(GatewayObject *p_pGw);
    void slotGeoLocTypeChanged();

private:
    void createApiFinished(RestApiReply *p_pReply, const QString &p_sUserName, ObjectId p_iVpnId);
    void updateApiFinished(RestApiReply *p_pReply, const std::shared_ptr<GatewayObject> &p_pSent);
    void refreshApiFinished(RestApiReply *p_pReply, const QString &p_sUserName);

    void fillVpnList();
    void showKeepalive();

    std::unique_ptr<Ui::GwEditor> m_pUi;
    QStandardItemModel *m_pVpnModel = nullptr;
    GatewayObject m_workingCopy;
};
