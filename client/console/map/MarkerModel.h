#pragma once

#include <QAbstractListModel>
#include <QGeoCoordinate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

// Markers for the map document: one row per marker, a position and a set of
// text attributes. The kinds of marker differ only in the roles they offer;
// a role other than "position" reads the attribute named like the role.
class MarkerModel : public QAbstractListModel
{
    Q_OBJECT
public:
    typedef QMap<QString, QString> MarkerAttributes;

    enum MarkerRoles { PositionRole = Qt::UserRole + 1 };

    explicit MarkerModel(QObject *p_pParent = nullptr);

    Q_INVOKABLE virtual void addMarker(const QGeoCoordinate &p_coordinate,
                                       const MarkerModel::MarkerAttributes &p_attributes);
    Q_INVOKABLE void addMarker(const QGeoCoordinate &p_coordinate);
    Q_INVOKABLE void removeAll();

    int rowCount(const QModelIndex &p_parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &p_index, int p_iRole = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QList<QGeoCoordinate> m_coordinates;
    QList<MarkerAttributes> m_attributes;

private:
    mutable QHash<int, QByteArray> m_roles;
};

Q_DECLARE_METATYPE(MarkerModel::MarkerAttributes)
