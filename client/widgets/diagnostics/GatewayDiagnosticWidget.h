#pragma once

#include "DiagnosticData.h"

#include <QWidget>

#include <memory>

namespace Ui {
class GatewayDiagnosticWidget;
}

// Shows one gateway's diagnostic record in a fixed form. The owner fills the
// record (diagnosticData().fromJson(...)) and then asks the panel to show it.
class GatewayDiagnosticWidget final : public QWidget
{
    Q_OBJECT
public:
    explicit GatewayDiagnosticWidget(QWidget *p_pParent = nullptr);
    ~GatewayDiagnosticWidget() override;

    DiagnosticData &diagnosticData() { return m_diagnosticData; }
    const DiagnosticData &diagnosticData() const { return m_diagnosticData; }

    // Empties the record and every field of the form.
    void clearContent();
    // Shows the current record; nothing of a new record is shown before.
    void updateContent();

private:
    Q_DISABLE_COPY(GatewayDiagnosticWidget)
    void showSimDetected(bool p_bDetected);

    std::unique_ptr<Ui::GatewayDiagnosticWidget> m_pUi;
    DiagnosticData m_diagnosticData;
};
