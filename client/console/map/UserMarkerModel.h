/*
 * Extends the base marker model with a user's own roles, numbered on from PositionRole so that
 * none of them repeats it.
 */
#pragma once

#include "MarkerModel.h"

// User markers: the document only counts them.
class UserMarkerModel final : public MarkerModel
{
    Q_OBJECT
public:
    enum UserMarkerRoles {
        NameRole = PositionRole + 1,
        CompanyRole,
        StatusRole,
        PublicIpRole,
        VpnIpRole
    };

    explicit UserMarkerModel(QObject *p_pParent = nullptr);

    QHash<int, QByteArray> roleNames() const override;
};
