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
    endInsertRows();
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
    // The kind's roles are fixed: asked for once, not for every value read.
    if (m_roles.isEmpty())
        m_roles = roleNames();
    const auto l_it = m_roles.constFind(p_iRole);
    if (l_it == m_roles.constEnd())
        return QVariant();
    return m_attributes.at(l_iRow).value(QString::fromLatin1(l_it.value()));
}

QHash<int, QByteArray> MarkerModel::roleNames() const
{
    return {{PositionRole, "position"}};
}
