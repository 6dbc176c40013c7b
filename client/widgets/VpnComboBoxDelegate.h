#pragma once

#include <QIcon>
#include <QItemDelegate>

// Paints the main window's VPN selector: organisation headers and VPN
// entries, the indented ones after the networks icon.
class VpnComboBoxDelegate final : public QItemDelegate
{
    Q_OBJECT
public:
    explicit VpnComboBoxDelegate(QObject *p_pParent = nullptr);
    ~VpnComboBoxDelegate() override;

    void paint(QPainter *p_pPainter, const QStyleOptionViewItem &p_option, const QModelIndex &p_index) const override;
    QSize sizeHint(const QStyleOptionViewItem &p_option, const QModelIndex &p_index) const override;

private:
    QIcon m_networksIcon;
};
