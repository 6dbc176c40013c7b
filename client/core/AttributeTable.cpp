#include "AttributeTable.h"

#include <algorithm>

AttributeTable::AttributeTable(const QExplicitlySharedDataPointer<Keys> &p_keys, QVector<QString> &&p_values)
    : m_keys(p_keys)
    , m_values(std::move(p_values))
{
}

int AttributeTable::lowerBound(const QString &p_sKey) const
{
    if (!m_keys)
        return 0;
    const QVector<QString> &names = m_keys->names;
    return static_cast<int>(std::lower_bound(names.cbegin(), names.cend(), p_sKey) - names.cbegin());
}

int AttributeTable::indexOf(const QString &p_sKey) const
{
    const int i = lowerBound(p_sKey);
    return m_keys && i < m_keys->names.size() && m_keys->names.at(i) == p_sKey ? i : -1;
}

const QString *AttributeTable::find(const QString &p_sKey) const
{
    const int i = indexOf(p_sKey);
    return i < 0 ? nullptr : &m_values.at(i);
}

QString AttributeTable::value(const QString &p_sKey) const
{
    const int i = indexOf(p_sKey);
    return i < 0 ? QString() : m_values.at(i);
}

void AttributeTable::insert(const QString &p_sKey, const QString &p_sValue)
{
    const int i = lowerBound(p_sKey);
    if (m_keys && i < m_keys->names.size() && m_keys->names.at(i) == p_sKey) {
        m_values[i] = p_sValue;
        return;
    }
    if (!m_keys)
        m_keys = new Keys;
    m_keys.detach();
    m_keys->names.insert(i, p_sKey);
    m_values.insert(i, p_sValue);
}

void AttributeTable::remove(const QString &p_sKey)
{
    const int i = indexOf(p_sKey);
    if (i < 0)
        return;
    m_keys.detach();
    m_keys->names.removeAt(i);
    m_values.removeAt(i);
}

QMap<QString, QString> AttributeTable::toMap() const
{
    QMap<QString, QString> map;
    for (int i = 0; i < m_values.size(); ++i)
        map.insert(m_keys->names.at(i), m_values.at(i));
    return map;
}
