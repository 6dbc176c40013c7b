#pragma once

#include <QAbstractItemDelegate>

// Paints the main window's side menu: dark rows with a title and a subtitle
// beside the page's icon; the selected row in a blue gradient with the
// icon's white variant.
class SideMenuDelegate final : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    explicit SideMenuDelegate(QObject *p_pParent = nullptr);
    ~SideMenuDelegate() override;

    void paint(QPainter *p_pPainter, const QStyleOptionViewItem &p_option, const QModelIndex &p_index) const override;
    QSize sizeHint(const QStyleOptionViewItem &p_option, const QModelIndex &p_index) const override;
};
