#pragma once

#include <QExplicitlySharedDataPointer>
#include <QMap>
#include <QSharedData>
#include <QString>
#include <QVector>

// The text attributes of one data object, kept compactly: the key names in
// a table that every object loaded with the same keys shares, the values in
// a vector beside it (repeated values share their string). Keys are kept in
// ascending order, as in a QMap.
class AttributeTable
{
public:
    // Sorted, without repeats; shared by the objects that have these keys.
    class Keys : public QSharedData
    {
    public:
        QVector<QString> names;
    };

    AttributeTable() = default;
    // p_values in the order of p_keys->names.
    AttributeTable(const QExplicitlySharedDataPointer<Keys> &p_keys, QVector<QString> &&p_values);

    bool contains(const QString &p_sKey) const { return indexOf(p_sKey) >= 0; }
    // The value, null when the key is missing.
    const QString *find(const QString &p_sKey) const;
    // The value, or an empty text when the key is missing.
    QString value(const QString &p_sKey) const;
    // Sets or inserts the value; the keys are copied first when shared.
    void insert(const QString &p_sKey, const QString &p_sValue);
    void remove(const QString &p_sKey);
    QMap<QString, QString> toMap() const;

private:
    int indexOf(const QString &p_sKey) const;
    // Where p_sKey belongs in the sorted names.
    int lowerBound(const QString &p_sKey) const;

    QExplicitlySharedDataPointer<Keys> m_keys;
    QVector<QString> m_values;
};
