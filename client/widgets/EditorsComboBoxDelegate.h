#pragma once

#include <QItemDelegate>

// Paints the editors' grouped choosers (gateway, subnet and VPN choosers):
// blue group headers and entries, indented when their indent flag is set.
class EditorsComboBoxDelegate final : public QItemDelegate
{
    Q_OBJECT
public:
    explicit EditorsComboBoxDelegate(QObject *p_pParent = nullptr);
    ~EditorsComboBoxDelegate() override;

    void paint(QPainter *p_pPainter, const QStyleOptionViewItem &p_option, const QModelIndex &p_index) const override;
    QSize sizeHint(const QStyleOptionViewItem &p_option, const QModelIndex &p_index) const override;
};
