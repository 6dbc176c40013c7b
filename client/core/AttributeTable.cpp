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

namespace {

// Where a key was last found in a table of names, by the addresses of both:
// the pages read the same few keys of a hundred thousand objects that share
// one table. Only a hint, checked against the names before it is used, so a
// table or key that has changed since merely misses. One per thread (the
// MQTT thread reads objects too).
struct KeyHint
{
    const void *pNames = nullptr;
    const void *pKey = nullptr;
    int iIndex = 0;
};
constexpr int kKeyHints = 64;
thread_local KeyHint s_keyHints[kKeyHints];

KeyHint &keyHint(const void *p_pNames, const void *p_pKey)
{
    const quintptr l_uiMix = (quintptr(p_pKey) >> 4) ^ (quintptr(p_pNames) >> 6);
    return s_keyHints[(l_uiMix ^ (l_uiMix >> 7)) % kKeyHints];
}

} // namespace

int AttributeTable::indexOf(const QString &p_sKey) const
{
    if (!m_keys)
        return -1;
    const QVector<QString> &names = m_keys->names;
    KeyHint &hint = keyHint(m_keys.data(), p_sKey.constData());
    if (hint.pNames == m_keys.data() && hint.pKey == p_sKey.constData() && hint.iIndex < names.size()
        && names.at(hint.iIndex) == p_sKey)
        return hint.iIndex;
    const int i = lowerBound(p_sKey);
    if (i < names.size() && names.at(i) == p_sKey) {
        hint = KeyHint{m_keys.data(), p_sKey.constData(), i};
        return i;
    }
    return -1;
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
