/*
 * Keeps the markers in three parallel lists, for position, stored attributes and source, where one
 * index means the same row in each. Writers change the lists together between the begin and end
 * calls of the Qt model. Reading goes from role to name to stored attribute, and falls back to the
 * row's source.
 */
#include "MarkerModel.h"

MarkerModel::MarkerModel(QObject *p_pParent)
    : QAbstractListModel(p_pParent)
{
    // The document receives positions as this type by name.
    qRegisterMetaType<QGeoCoordinate>("QGeoCoordinate");
    qRegisterMetaType<MarkerModel::MarkerAttributes>("MarkerModel::MarkerAttributes");
}

void MarkerModel::addMarker(const QGeoCoordinate &p_coordinate, const MarkerAttributes &p_attributes)
{
    const int l_iRow = m_coordinates.count();
    beginInsertRows(QModelIndex(), l_iRow, l_iRow);
    m_coordinates.append(p_coordinate);
    m_attributes.append(p_attributes);
    // An empty source keeps the lists equally long; data() indexes all three with one row number.
    m_sources.append(AttributeSource());
    endInsertRows();
}

void MarkerModel::addMarkers(const QVector<Marker> &p_markers)
{
    if (p_markers.isEmpty())
        return;
    const int l_iFirst = m_coordinates.count();
    // The last row is inclusive: 2 markers added to 3 rows announce rows 3 to 4. An empty list
    // would give a last row before the first, hence the early return.
    beginInsertRows(QModelIndex(), l_iFirst, l_iFirst + p_markers.count() - 1);
    m_coordinates.reserve(l_iFirst + p_markers.count());
    m_attributes.reserve(l_iFirst + p_markers.count());
    m_sources.reserve(l_iFirst + p_markers.count());
    for (const Marker &l_marker : p_markers) {
        m_coordinates.append(l_marker.coordinate);
        m_attributes.append(l_marker.attributes);
        m_sources.append(l_marker.source);
    }
    endInsertRows();
}

bool MarkerModel::setAttributes(int p_iRow, const MarkerAttributes &p_changes)
{
    if (p_iRow < 0 || p_iRow >= m_attributes.count())
        return false;
    MarkerAttributes &l_attributes = m_attributes[p_iRow];
    QVector<int> l_changed;
    for (auto l_it = p_changes.constBegin(); l_it != p_changes.constEnd(); ++l_it) {
        const auto l_old = l_attributes.constFind(l_it.key());
        if (l_old != l_attributes.constEnd() && l_old.value() == l_it.value())
            continue;
        l_attributes.insert(l_it.key(), l_it.value());
        // Looks the role up backwards from its name. An attribute without a role is stored but not
        // announced, as no view can ask for it.
        const int l_iRole = roles().key(l_it.key().toLatin1(), -1);
        if (l_iRole >= 0)
            l_changed.append(l_iRole);
    }
    if (l_changed.isEmpty())
        return false;
    const QModelIndex l_index = index(p_iRow);
    emit dataChanged(l_index, l_index, l_changed);
    return true;
}

void MarkerModel::addMarker(const QGeoCoordinate &p_coordinate)
{
    addMarker(p_coordinate, MarkerAttributes());
}

void MarkerModel::removeAll()
{
    beginResetModel();
    m_coordinates.clear();
    m_attributes.clear();
    m_sources.clear();
    endResetModel();
}

int MarkerModel::rowCount(const QModelIndex &p_parent) const
{
    return p_parent.isValid() ? 0 : m_coordinates.count();
}

QVariant MarkerModel::data(const QModelIndex &p_index, int p_iRole) const
{
    const int l_iRow = p_index.row();
    if (!p_index.isValid() || l_iRow < 0 || l_iRow >= m_coordinates.count())
        return QVariant();
    if (p_iRole == PositionRole)
        return QVariant::fromValue(m_coordinates.at(l_iRow));
    // An unknown role gives an invalid QVariant, unlike a known role without text, which gives an
    // empty string.
    const auto l_it = roles().constFind(p_iRole);
    if (l_it == roles().constEnd())
        return QVariant();
    const QString l_sKey = QString::fromLatin1(l_it.value());
    const MarkerAttributes &l_attributes = m_attributes.at(l_iRow);
    const auto l_value = l_attributes.constFind(l_sKey);
    // A stored value wins even when it is empty; the source is asked only if the key is absent.
    if (l_value != l_attributes.constEnd())
        return l_value.value();
    const AttributeSource &l_source = m_sources.at(l_iRow);
    return l_source ? l_source(l_sKey) : QString();
}

// Filled on first use, not in the constructor, where the virtual call would reach only the base's
// roles. Returning a reference lets data() compare iterators of two calls, which must come from
// the same hash.
const QHash<int, QByteArray> &MarkerModel::roles() const
{
    // The kind's roles are fixed: asked for once, not for every value read.
    if (m_roles.isEmpty())
        m_roles = roleNames();
    return m_roles;
}

QHash<int, QByteArray> MarkerModel::roleNames() const
{
    return {{PositionRole, "position"}};
}
