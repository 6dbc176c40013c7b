/*
 * Looks a word up in a hash built on the first call; words left out of it, such as "vpn", give
 * ObjectBase, whose 0 tests as false.
 */
#include "ObjectType.h"

#include <QHash>

ObjectType objectTypeOfWord(const QString &p_sWord)
{
    static const QHash<QString, ObjectType> s_words = {
        {QStringLiteral("gw"), ObjectGateway},         {QStringLiteral("user"), ObjectUser},
        {QStringLiteral("subnet"), ObjectSubnet},      {QStringLiteral("device"), ObjectDevice},
        {QStringLiteral("permission"), ObjectPermission}, {QStringLiteral("app"), ObjectApp},
        {QStringLiteral("dev_action"), ObjectAction},
    };
    return s_words.value(p_sWord, ObjectBase);
}
