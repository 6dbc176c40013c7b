/*
 * Builds permission objects on BaseObject and turns level words into codes through g_levels, one
 * map for the whole process, which InitLevelMaps must fill before LevelFromName can find anything.
 */
#include "PermissionObject.h"

namespace {
QMap<QString, int> g_levels;
}

PermissionObject::PermissionObject(const QJsonObject &p_json, BaseObject *p_pParent)
    : BaseObject(p_json, ObjectPermission, p_pParent)
{
    FromJson(p_json);
}

PermissionObject::PermissionObject(QObject *p_pQtParent)
    : BaseObject(ObjectPermission, p_pQtParent)
{
}

void PermissionObject::InitLevelMaps()
{
    g_levels.clear();
    g_levels.insert(QStringLiteral("DEFAULT"), 1);
    g_levels.insert(QStringLiteral("GATEWAY"), 2);
    g_levels.insert(QStringLiteral("SUBNET"), 3);
    g_levels.insert(QStringLiteral("DEVICE"), 4);
}

int PermissionObject::LevelFromName(QString p_sName)
{
    // The codes start at 1, which leaves 0 for unknown words.
    return g_levels.value(p_sName, 0);
}
