#include "StatusLabel.h"

#include "BaseObject.h"
#include "UiStyle.h"
#include "VpnTcpClient.h"

StatusLabel::StatusLabel(QWidget *p_pParent)
    : QLabel(p_pParent)
{
    setFixedSize(STATUS_LABEL_SIZE);
    setAlignment(Qt::AlignCenter);
    setFont(STATUS_LABEL_FONT);
    setTextFormat(Qt::PlainText);
}

void StatusLabel::showStatus(int p_iStatus, ObjectId p_iVpnId, ObjectId p_iConnectedVpnId)
{
    setText(BaseObject::GetStatusText(p_iStatus));
    // Labels are restyled on every status update; setting a style sheet
    // polishes the label anew even when nothing changed.
    const QString sheet = GetStatusStyleSheet(p_iStatus, p_iVpnId, p_iConnectedVpnId);
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}
