#pragma once

#include "IMessageBox.h"

// Real, modal message boxes in plain-text format. Stateless: pages that are
// not given another seam use the one shared instance().
class StandardMessageBox final : public IMessageBox
{
public:
    static IMessageBox *instance();

    QMessageBox::StandardButton ask(Kind p_kind, QWidget *p_pParent, const QString &p_sTitle,
                                    const QString &p_sText, QMessageBox::StandardButtons p_buttons,
                                    QMessageBox::StandardButton p_defaultButton) override;
};
