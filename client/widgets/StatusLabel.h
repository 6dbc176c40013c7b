#pragma once

#include "ObjectType.h"

#include <QLabel>

// The status cell that the connections page and the console's list pages
// show for an object: a label of fixed size with centred text in the status
// font, coloured by the object's status. Solid colours mark objects of the
// VPN that is connected, translucent ones every other object.
class StatusLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLabel(QWidget *p_pParent = nullptr);

    // Shows the text of the object status p_iStatus with its style sheet.
    // p_iVpnId is the object's VPN (-1: none, so translucent);
    // p_iConnectedVpnId the connected VPN, or -1 to ask the service link.
    void showStatus(int p_iStatus, ObjectId p_iVpnId, ObjectId p_iConnectedVpnId = -1);
};
