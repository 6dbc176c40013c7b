#pragma once

#include "BaseObject.h"

// A permission rule of a user: attributes "level", "subject", "policy".
class PermissionObject final : public BaseObject
{
    Q_OBJECT
public:
    PermissionObject(const QJsonObject &p_json, BaseObject *p_pParent);
    explicit PermissionObject(QObject *p_pQtParent = nullptr);

    static void InitLevelMaps();
    // The level code of a level word; 0 for others (or before InitLevelMaps).
    static int LevelFromName(QString p_sName);
};
