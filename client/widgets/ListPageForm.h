#pragma once

#include <QMargins>
#include <QSize>
#include <QSizePolicy>
#include <QString>
#include <QStringList>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QWidget;

// The form of a list page, laid out on the page itself: the title strip
// (title, and an add button when the page has one), an optional filter strip
// the page fills left to right, and the table with the list pages' look.
class ListPageForm
{
public:
    // How a page lays out its form; the names are the page's own.
    struct Layout
    {
        QString sObjectName;
        QSize size;
        QString sTitle;
        QString sAddButtonName; // empty: the page has no add button
        QString sAddButtonText;
        QString sTableName;
        QStringList columns;
        QMargins titleStripMargins;
        QSizePolicy::Policy titleHorizontalPolicy = QSizePolicy::Preferred;
        QSizePolicy::Policy titleVerticalPolicy = QSizePolicy::Preferred;
        bool boTitleFont = false; // the title label also gets the title font itself
        bool boFilterStrip = false;
        QMargins filterStripMargins;
        QMargins tableMargins{5, 0, 5, 0}; // the table keeps 5 px from the page's sides
        // Where the rows' status labels and strips go (-1: none).
        int iStatusColumn = -1;
        int iActionsColumn = -1;
        bool boStatusInContainer = false; // the label sits in a plain widget
    };

    // Lays the form out on p_pPage (which owns every widget made).
    ListPageForm(QWidget *p_pPage, const Layout &p_layout);

    QTableWidget *table() const { return m_pTable; }
    QPushButton *addButton() const { return m_pAddButton; }
    // Filter strip pieces, added left to right.
    QCheckBox *addFilterCheckBox(const QString &p_sName, const QString &p_sText,
                                 const QString &p_sStyleSheet = QString());
    void addFilterSpacer();
    // The search label's text and the search field.
    QLineEdit *addSearchField(const QString &p_sLabelText);
    // Add button enabled with its text, or disabled and blank.
    void setAddButton(bool p_boEnabled, const QString &p_sText);

private:
    QWidget *m_pPage;
    QHBoxLayout *m_pFilterStrip = nullptr;
    QPushButton *m_pAddButton = nullptr;
    QTableWidget *m_pTable = nullptr;
};
