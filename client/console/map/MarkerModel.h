#pragma once

#include <QAbstractListModel>
#include <QGeoCoordinate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>
#include <functional>

// Markers for the map document: one row per marker, a position and a set of
// text attributes. The kinds of marker differ only in the roles they offer;
// a role other than "position" reads the attribute named like the role.
class MarkerModel : public QAbstractListModel
{
    Q_OBJECT
public:
    typedef QMap<QString, QString> MarkerAttributes;
    // Gives the text of an attribute that a row does not hold itself, when
    // it is read: texts that only a popup shows are built when it opens.
    typedef std::function<QString(const QString &p_sKey)> AttributeSource;

    struct Marker
    {
        QGeoCoordinate coordinate;
        MarkerAttributes attributes;
        AttributeSource source;
    };

    enum MarkerRoles { PositionRole = Qt::UserRole + 1 };

    explicit MarkerModel(QObject *p_pParent = nullptr);

    Q_INVOKABLE virtual void addMarker(const QGeoCoordinate &p_coordinate,
                                       const MarkerModel::MarkerAttributes &p_attributes);
    Q_INVOKABLE void addMarker(const QGeoCoordinate &p_coordinate);
    Q_INVOKABLE void removeAll();
    // Appends the markers in one insertion, so that a view takes them in
    // one go.
    void addMarkers(const QVector<Marker> &p_markers);
    // Replaces the given attributes of a row; views hear of the roles whose
    // text changed, and only of them. False when nothing changed.
    bool setAttributes(int p_iRow, const MarkerAttributes &p_changes);

    int rowCount(const QModelIndex &p_parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &p_index, int p_iRole = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QList<QGeoCoordinate> m_coordinates;
    QList<MarkerAttributes> m_attributes;
    QList<AttributeSource> m_sources;

private:
    const QHash<int, QByteArray> &roles() const;

    mutable QHash<int, QByteArray> m_roles;
};

Q_DECLARE_METATYPE(MarkerModel::MarkerAttributes)
