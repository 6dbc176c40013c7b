/*
 * Builds the widgets of a list page straight onto the page widget, driven by a Layout value. The
 * constructor stacks the title strip, the optional filter strip and the table from top to bottom.
 * The filter strip starts empty, and the page fills it afterwards through the add methods, which
 * append in call order. Optional parts leave their pointers null, which decides what may be called
 * later. Rows are not made here; the table starts with columns only.
 */
#include "ListPageForm.h"

#include "UiStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kTitleStyle = QStringLiteral(
    "background-color: rgb(0,155,219);\ncolor: rgb(255, 255, 255);\npadding: 4px;\n"
    "font: 12pt \"Franklin Gothic Medium Cond\";");
const QString kAddButtonStyle = QStringLiteral(
    "QPushButton {\n   background-color: rgb(70, 70, 70);\n\tcolor: rgb(255, 255, 255);\n"
    "\tfont: 12pt \"Franklin Gothic Medium Cond\";\n}");
const QString kSearchStyle = QStringLiteral(
    "QLineEdit {\n\tbackground: rgb(255,255,255);\n\tcolor: rgb(40,40,40);\n"
    "   border: 2px solid rgb(160,160,160);\n  \tborder-radius: 5px;\n\tpadding: 5px;\n"
    "    margin-right: 10px;\n}");

// Applies to rows that are given no height of their own.
constexpr int kDefaultRowHeight = 40;

} // namespace

ListPageForm::ListPageForm(QWidget *p_pPage, const Layout &p_layout)
    : m_pPage(p_pPage)
{
    // The page widget itself takes the name, size and window title, so values set on it before
    // this point are replaced.
    m_pPage->setObjectName(p_layout.sObjectName);
    m_pPage->resize(p_layout.size);
    m_pPage->setWindowTitle(QStringLiteral("Form"));

    auto *page = new QVBoxLayout(m_pPage);
    page->setObjectName(QStringLiteral("verticalLayout"));
    page->setContentsMargins(0, 0, 0, 5);

    auto *titleStrip = new QHBoxLayout();
    titleStrip->setObjectName(QStringLiteral("horizontalLayout"));
    titleStrip->setSpacing(0);
    titleStrip->setContentsMargins(p_layout.titleStripMargins);
    auto *title = new QLabel(m_pPage);
    title->setObjectName(QStringLiteral("label"));
    title->setSizePolicy(p_layout.titleHorizontalPolicy, p_layout.titleVerticalPolicy);
    title->setMinimumSize(0, 30);
    // Minimum and maximum height are both 30, which fixes the strip's height; 16777215 is Qt's own
    // widget size limit, so the width stays free.
    title->setMaximumSize(16777215, 30);
    if (p_layout.boTitleFont)
        title->setFont(QFont(QStringLiteral("Franklin Gothic Medium Cond"), 12, QFont::Normal));
    title->setStyleSheet(kTitleStyle);
    title->setText(p_layout.sTitle);
    titleStrip->addWidget(title);
    // Without a name no button is made: addButton() then answers null and setAddButton does
    // nothing.
    if (!p_layout.sAddButtonName.isEmpty()) {
        m_pAddButton = new QPushButton(m_pPage);
        m_pAddButton->setObjectName(p_layout.sAddButtonName);
        // Maximum keeps the button from growing past its size hint, which leaves spare width to
        // the title.
        m_pAddButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        m_pAddButton->setMinimumSize(100, 30);
        m_pAddButton->setMaximumHeight(30);
        m_pAddButton->setStyleSheet(kAddButtonStyle);
        m_pAddButton->setText(p_layout.sAddButtonText);
        titleStrip->addWidget(m_pAddButton);
    }
    page->addLayout(titleStrip);

    if (p_layout.boFilterStrip) {
        m_pFilterStrip = new QHBoxLayout();
        m_pFilterStrip->setObjectName(QStringLiteral("horizontalLayout_2"));
        m_pFilterStrip->setContentsMargins(p_layout.filterStripMargins);
        // Added while still empty to hold its place between title and table; pieces added later
        // appear there.
        page->addLayout(m_pFilterStrip);
    }

    auto *tableBox = new QVBoxLayout();
    tableBox->setObjectName(QStringLiteral("verticalLayout_2"));
    tableBox->setContentsMargins(p_layout.tableMargins);
    m_pTable = new QTableWidget(m_pPage);
    m_pTable->setObjectName(p_layout.sTableName);
    m_pTable->setFont(QFont(QStringLiteral("Calibri"), 10));
    m_pTable->setStyleSheet(TABLE_STYLE);
    m_pTable->setFrameShape(QFrame::NoFrame);
    m_pTable->setFrameShadow(QFrame::Plain);
    m_pTable->setLineWidth(0);
    // No horizontal bar is needed as long as the columns are stretched to share the table's width,
    // as set below.
    m_pTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setShowGrid(false);
    m_pTable->verticalHeader()->setVisible(false);
    // The count has to come before the labels, because setHorizontalHeaderLabels names only
    // columns that exist.
    m_pTable->setColumnCount(p_layout.columns.size());
    m_pTable->setHorizontalHeaderLabels(p_layout.columns);
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_pTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Fixed stops the user from dragging row heights, while code can still set them, as the 30 and
    // 20 pixel title and message rows require.
    m_pTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pTable->verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
    m_pTable->setAlternatingRowColors(true);
    tableBox->addWidget(m_pTable);
    page->addLayout(tableBox);
}

// Needs a layout with boFilterStrip set, since the strip exists only then; the same holds for the
// spacer and the search field. The page is the parent and so owns the box, and the returned
// pointer is for connecting signals.
QCheckBox *ListPageForm::addFilterCheckBox(const QString &p_sName, const QString &p_sText,
                                           const QString &p_sStyleSheet)
{
    auto *box = new QCheckBox(m_pPage);
    box->setObjectName(p_sName);
    if (!p_sStyleSheet.isEmpty())
        box->setStyleSheet(p_sStyleSheet);
    box->setText(p_sText);
    m_pFilterStrip->addWidget(box);
    return box;
}

void ListPageForm::addFilterSpacer()
{
    // The expanding width takes up the free space, so pieces added after the spacer move to the
    // right end. The layout owns the item.
    m_pFilterStrip->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

QLineEdit *ListPageForm::addSearchField(const QString &p_sLabelText)
{
    auto *label = new QLabel(m_pPage);
    label->setObjectName(QStringLiteral("label_2"));
    label->setText(p_sLabelText);
    m_pFilterStrip->addWidget(label);
    auto *edit = new QLineEdit(m_pPage);
    edit->setObjectName(QStringLiteral("lineEditSearch"));
    edit->setMaximumWidth(200);
    // The native frame is off because the style sheet draws its own rounded border.
    edit->setFrame(false);
    edit->setStyleSheet(kSearchStyle);
    m_pFilterStrip->addWidget(edit);
    return edit;
}

void ListPageForm::setAddButton(bool p_boEnabled, const QString &p_sText)
{
    if (!m_pAddButton)
        return;
    m_pAddButton->setEnabled(p_boEnabled);
    // A disabled button drops the given text but stays in the strip, so the title does not shift
    // into its place.
    m_pAddButton->setText(p_boEnabled ? p_sText : QString());
}
