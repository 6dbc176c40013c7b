#pragma once

#include "TessalResources.h"

#include <QApplication>
#include <QByteArray>
#include <QGeoCoordinate>
#include <QList>
#include <QFile>
#include <QQuickItem>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <unistd.h>

// The map's tile plugin looks up outside hosts and keeps a tile cache: a map
// test runs in a network namespace of its own (only loopback, so nothing
// leaves the machine and look-ups fail at once) with the cache in a
// temporary folder. Call first in main(), before any thread exists; the
// answer is the reason to skip, empty when isolated.
inline QString isolateMapTest(const QString &p_sCacheDir)
{
    qputenv("XDG_CACHE_HOME", QFile::encodeName(p_sCacheDir));
    if (geteuid() != 0)
        return QStringLiteral("needs root for a private network namespace");
    if (unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("cannot make a network namespace: ") + QString::fromLocal8Bit(std::strerror(errno));
    if (std::system("ip link set lo up") != 0)
        return QStringLiteral("cannot bring up loopback in the namespace");
    return QString();
}

// Why the map tests of this process skip; empty when they can run.
inline QString &mapTestSkipReason()
{
    static QString s_sReason;
    return s_sReason;
}

// main() of a map test: isolated as above, resources registered.
template <class Test> int runMapTest(int argc, char **argv)
{
    QTemporaryDir l_cache;
    mapTestSkipReason() = isolateMapTest(l_cache.path());
    QApplication l_app(argc, argv);
    TessalResources::init();
    Test l_test;
    return QTest::qExec(&l_test, argc, argv);
}

// The mouse areas of the gateway markers the document shows.
inline QList<QQuickItem *> markerAreas(QQuickItem *p_pRoot)
{
    QList<QQuickItem *> l_areas;
    QList<QQuickItem *> l_pending{p_pRoot};
    while (!l_pending.isEmpty()) {
        QQuickItem *l_pItem = l_pending.takeFirst();
        if (l_pItem->objectName() == QLatin1String("gatewayMarkerArea"))
            l_areas.append(l_pItem);
        l_pending += l_pItem->childItems();
    }
    return l_areas;
}

// The position of the marker that a marker's mouse area belongs to.
inline QGeoCoordinate markerCoordinate(QQuickItem *p_pArea)
{
    for (QQuickItem *l_pItem = p_pArea; l_pItem; l_pItem = l_pItem->parentItem()) {
        const QVariant l_coordinate = l_pItem->property("coordinate");
        if (l_coordinate.isValid())
            return l_coordinate.value<QGeoCoordinate>();
    }
    return QGeoCoordinate();
}

// The marker's mouse area at a latitude, null when none is shown there.
inline QQuickItem *markerAt(QQuickItem *p_pRoot, double p_dLatitude)
{
    for (QQuickItem *l_pArea : markerAreas(p_pRoot)) {
        if (qAbs(markerCoordinate(l_pArea).latitude() - p_dLatitude) < 1e-9)
            return l_pArea;
    }
    return nullptr;
}
