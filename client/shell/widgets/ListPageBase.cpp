/*
 * Builds a page from a title strip, an optional filter strip and a table, and fills that table in
 * short turns of the event loop. A page calls setupForm once; each refill is beginFill, then the
 * row and step calls, then endFill. Slices collect rows in m_rows, move them to the table in
 * batches, and finish by running the callbacks and emitting fillDone. m_rows is the lasting record
 * of the rows, while status labels and button strips are made only near the visible part and
 * dropped again when the table scrolls far away.
 */
#include "ListPageBase.h"

#include "ActionWidget.h"
#include "BaseObject.h"
#include "ConnectionAppWidget.h"
#include "IMessageBox.h"
#include "StandardMessageBox.h"
#include "StatusLabel.h"
#include "UiStyle.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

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

// Row heights in pixels. The default only seeds the choice in flushRows, where the first height
// counted replaces it.
constexpr int kDefaultRowHeight = 40;
constexpr int kVpnTitleHeight = 30;
constexpr int kMessageHeight = 20;
// A fill keeps the event loop at most about this long at a time.
constexpr qint64 kFillSliceNs = 15 * 1000 * 1000;
// Part of a slice that deleting the items of an earlier fill may take.
constexpr qint64 kDropSliceNs = 8 * 1000 * 1000;
// The first slice, run within the page's fill call, stops after this many
// rows: a fill of a few hundred rows ends there, and one of many pages after
// another (the main window's refill) keeps the loop briefly.
constexpr int kFirstSliceRows = 500;

} // namespace

// Both timers are single-shot with interval 0: start() runs the work once on a later turn of the
// event loop, and further starts before then merge into that one run.
ListPageBase::ListPageBase(QWidget *p_pParent)
    : QWidget(p_pParent)
{
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(0);
    connect(&m_syncTimer, &QTimer::timeout, this, &ListPageBase::syncRowWidgets);
    m_fillTimer.setSingleShot(true);
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, [this]() { runFillSlice(false); });
}

// Items already placed in the table belong to it and go with it. m_pendingCells and m_oldItems
// hold only items outside the table, so nothing is deleted twice.
ListPageBase::~ListPageBase()
{
    // The popup has no parent, so it would outlive the page.
    delete m_pLauncher;
    // Items of a fill that never reached the table, and of earlier fills.
    for (const PendingCell &l_cell : qAsConst(m_pendingCells))
        delete l_cell.pItem;
    qDeleteAll(m_oldItems);
}

void ListPageBase::setMessageBox(IMessageBox *p_pBox)
{
    m_pMessageBox = p_pBox;
}

// A box given to setMessageBox takes precedence over the standard one. It is not owned here, so it
// has to outlive its use by the page.
IMessageBox *ListPageBase::messageBox() const
{
    return m_pMessageBox ? m_pMessageBox : StandardMessageBox::instance();
}

bool ListPageBase::confirm(const QString &p_sTitle, const QString &p_sText)
{
    return messageBox()->question(this, p_sTitle, p_sText,
                                  QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No))
        == QMessageBox::Yes;
}

// ------------------------------------------------------------------- form

void ListPageBase::setupForm(const PageForm &p_form)
{
    // The widgets are made here and not in the constructor, so a page has to call this once before
    // it adds filters or rows.
    setObjectName(p_form.sObjectName);
    resize(p_form.size);
    setWindowTitle(QStringLiteral("Form"));
    // A negative column index means the table has no such column; no label or strip is then made
    // or looked up.
    m_iStatusColumn = p_form.iStatusColumn;
    m_iActionsColumn = p_form.iActionsColumn;
    m_boStatusInContainer = p_form.boStatusInContainer;

    m_pVerticalLayout = new QVBoxLayout(this);
    m_pVerticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_pVerticalLayout->setContentsMargins(0, 0, 0, 5);

    m_pTitleStrip = new QHBoxLayout();
    m_pTitleStrip->setObjectName(QStringLiteral("horizontalLayout"));
    m_pTitleStrip->setSpacing(0);
    m_pTitleStrip->setContentsMargins(p_form.titleStripMargins);
    m_pTitle = new QLabel(this);
    m_pTitle->setObjectName(QStringLiteral("label"));
    m_pTitle->setSizePolicy(p_form.titleHorizontalPolicy, p_form.titleVerticalPolicy);
    m_pTitle->setMinimumSize(0, 30);
    // 16777215 is Qt's upper limit for a widget's size, so the width stays free while the height
    // is held at 30.
    m_pTitle->setMaximumSize(16777215, 30);
    if (p_form.boTitleFont)
        m_pTitle->setFont(QFont(QStringLiteral("Franklin Gothic Medium Cond"), 12, QFont::Normal));
    m_pTitle->setStyleSheet(kTitleStyle);
    m_pTitle->setText(p_form.sTitle);
    m_pTitleStrip->addWidget(m_pTitle);
    // An empty name means a page without an add button; setAddButton tests the pointer for that
    // case.
    if (!p_form.sAddButtonName.isEmpty()) {
        m_pAddButton = new QPushButton(this);
        m_pAddButton->setObjectName(p_form.sAddButtonName);
        m_pAddButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        m_pAddButton->setMinimumSize(100, 30);
        m_pAddButton->setMaximumHeight(30);
        m_pAddButton->setStyleSheet(kAddButtonStyle);
        m_pAddButton->setText(p_form.sAddButtonText);
        m_pTitleStrip->addWidget(m_pAddButton);
    }
    m_pVerticalLayout->addLayout(m_pTitleStrip);

    // Without this strip the addFilter... and addSearchField calls have no layout to add to, so
    // only pages that ask for it may use them.
    if (p_form.boFilterStrip) {
        m_pFilterStrip = new QHBoxLayout();
        m_pFilterStrip->setObjectName(QStringLiteral("horizontalLayout_2"));
        m_pFilterStrip->setContentsMargins(p_form.filterStripMargins);
        m_pVerticalLayout->addLayout(m_pFilterStrip);
    }

    m_pTableLayout = new QVBoxLayout();
    m_pTableLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    m_pTableLayout->setContentsMargins(p_form.tableMargins);
    m_pTable = new QTableWidget(this);
    m_pTable->setObjectName(p_form.sTableName);
    m_pTable->setFont(QFont(QStringLiteral("Calibri"), 10));
    m_pTable->setStyleSheet(TABLE_STYLE);
    m_pTable->setFrameShape(QFrame::NoFrame);
    m_pTable->setFrameShadow(QFrame::Plain);
    m_pTable->setLineWidth(0);
    m_pTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setShowGrid(false);
    m_pTable->verticalHeader()->setVisible(false);
    m_pTable->setColumnCount(p_form.columns.size());
    m_pTable->setHorizontalHeaderLabels(p_form.columns);
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_pTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Fixed keeps the user from dragging row heights, which come from the rows' iHeight in
    // flushRows.
    m_pTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pTable->verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
    m_pTable->setAlternatingRowColors(true);
    m_pTableLayout->addWidget(m_pTable);
    m_pVerticalLayout->addLayout(m_pTableLayout);

    // Rows coming into view get their widgets.
    m_pTable->viewport()->installEventFilter(this);
    // Scrolling is reported here; the event filter covers resizing and showing, which can reveal
    // rows without the scroll bar's value changing.
    connect(m_pTable->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ListPageBase::scheduleRowWidgets);
}

// Filter widgets stand in the strip in the order of the calls that add them.
QCheckBox *ListPageBase::addFilterCheckBox(const QString &p_sName, const QString &p_sText,
                                           const QString &p_sStyleSheet)
{
    auto *l_pBox = new QCheckBox(this);
    l_pBox->setObjectName(p_sName);
    if (!p_sStyleSheet.isEmpty())
        l_pBox->setStyleSheet(p_sStyleSheet);
    l_pBox->setText(p_sText);
    m_pFilterStrip->addWidget(l_pBox);
    return l_pBox;
}

// Takes up the spare width, so whatever is added after it moves to the right.
void ListPageBase::addFilterSpacer()
{
    m_pFilterStrip->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

QLineEdit *ListPageBase::addSearchField(const QString &p_sLabelText)
{
    auto *l_pLabel = new QLabel(this);
    l_pLabel->setObjectName(QStringLiteral("label_2"));
    l_pLabel->setText(p_sLabelText);
    m_pFilterStrip->addWidget(l_pLabel);
    auto *l_pEdit = new QLineEdit(this);
    l_pEdit->setObjectName(QStringLiteral("lineEditSearch"));
    l_pEdit->setMaximumWidth(200);
    l_pEdit->setFrame(false);
    l_pEdit->setStyleSheet(kSearchStyle);
    m_pFilterStrip->addWidget(l_pEdit);
    return l_pEdit;
}

// Disabling also blanks the text, so it has to be passed again when the button is enabled.
void ListPageBase::setAddButton(bool p_boEnabled, const QString &p_sText)
{
    if (!m_pAddButton)
        return;
    m_pAddButton->setEnabled(p_boEnabled);
    m_pAddButton->setText(p_boEnabled ? p_sText : QString());
}

// ------------------------------------------------------------------- rows

BaseObject *ListPageBase::rowObject(int p_iRow) const
{
    // Indexes refer to m_rows, which can differ from the table's rows while a fill runs. One
    // outside it gives null here, and KindMessage, -1 or false from the next three methods, so
    // callers may pass -1 for no row.
    return p_iRow >= 0 && p_iRow < m_rows.size() ? m_rows.at(p_iRow).pObject : nullptr;
}

int ListPageBase::rowKind(int p_iRow) const
{
    return p_iRow >= 0 && p_iRow < m_rows.size() ? m_rows.at(p_iRow).iKind : KindMessage;
}

int ListPageBase::rowMask(int p_iRow) const
{
    return p_iRow >= 0 && p_iRow < m_rows.size() ? m_rows.at(p_iRow).iMask : -1;
}

bool ListPageBase::rowHasStatus(int p_iRow) const
{
    return p_iRow >= 0 && p_iRow < m_rows.size() && m_rows.at(p_iRow).boStatus;
}

// Starts a fill and abandons one still under way: its rows, steps and closing callback are
// dropped. Calls kept by deferUntilFilled stay and run after a later fill. Until finishFill clears
// m_boFilling, setRowItem and spanRow queue their work instead of touching the table.
void ListPageBase::beginFill()
{
    m_syncTimer.stop();
    m_fillTimer.stop();
    // These are indexes into m_rows, so both are emptied together; the widgets themselves go when
    // the table loses its rows.
    m_liveRows.clear();
    m_rows.clear();
    m_fillSteps.clear();
    m_iNextStep = 0;
    m_fillThen = nullptr;
    // Items of a fill that never ended are still ours.
    for (const PendingCell &l_cell : qAsConst(m_pendingCells))
        delete l_cell.pItem;
    m_pendingCells.clear();
    m_pendingSpans.clear();
    // Labels made from here on take the translucent form in styleStatusLabel until
    // refreshStatusLabels is called again.
    m_boStatusRefreshed = false;
    m_iConnectedVpnId = -1;
    m_boFilling = true;
    // A large table is emptied in the fill's first slice, after the page's
    // fill call has returned (the main window refills every page at once),
    // when the fill has steps.
    m_boClearPending = m_pTable->rowCount() > kFirstSliceRows;
    // A table of 500 rows is emptied at once, one of 501 later. Until then m_boClearPending tells
    // the other methods that the table still shows the previous fill.
    if (!m_boClearPending)
        clearTable();
}

// takeItem passes ownership to the caller, so the items must all land in m_oldItems, which
// dropOldItems and the destructor empty.
void ListPageBase::clearTable()
{
    m_boClearPending = false;
    // The items shown leave the table without being deleted (deleting a
    // hundred thousand at once would keep the loop): the next slices delete
    // them. Nobody watches the model meanwhile; the rows' removal below
    // tells the view.
    QAbstractItemModel *l_pModel = m_pTable->model();
    const bool l_boBlocked = l_pModel->blockSignals(true);
    const int l_iRows = m_pTable->rowCount();
    const int l_iColumns = m_pTable->columnCount();
    for (int l_iRow = 0; l_iRow < l_iRows; ++l_iRow) {
        for (int l_iColumn = 0; l_iColumn < l_iColumns; ++l_iColumn) {
            if (QTableWidgetItem *l_pItem = m_pTable->takeItem(l_iRow, l_iColumn))
                m_oldItems.append(l_pItem);
        }
    }
    // The former state is restored, not simply false, so signals blocked by a caller stay blocked.
    l_pModel->blockSignals(l_boBlocked);
    // Removing the rows also releases their labels and strips.
    m_pTable->clearSpans();
    // This has to follow the unblocking: with signals still blocked the view would not learn that
    // its rows are gone.
    m_pTable->setRowCount(0);
}

// Steps run in the order added, and a running step may add more. The limits are tested only
// between steps, so one step should append a modest number of rows. Whatever it captures has to
// stay valid until the fill ends or beginFill drops it.
void ListPageBase::addFillStep(std::function<void()> p_step)
{
    m_fillSteps.append(std::move(p_step));
}

// Only m_rows grows here; the table gets the row at the next flushRows, so rows are appended
// during a fill. The index returned is the one the setRow... calls and spanRow take.
int ListPageBase::appendRow(int p_iKind, int p_iHeight, BaseObject *p_pObject)
{
    Row l_row;
    l_row.pObject = p_pObject;
    l_row.iKind = p_iKind;
    l_row.iHeight = p_iHeight;
    m_rows.append(l_row);
    return m_rows.size() - 1;
}

// The item is handed over in both cases: a queued one is deleted by beginFill or the destructor if
// its fill is abandoned, and a placed one belongs to the table.
void ListPageBase::setRowItem(int p_iRow, int p_iColumn, QTableWidgetItem *p_pItem)
{
    if (m_boFilling)
        m_pendingCells.append({p_iRow, p_iColumn, p_pItem});
    else
        m_pTable->setItem(p_iRow, p_iColumn, p_pItem);
}

// Queued during a fill because the row does not exist in the table yet.
void ListPageBase::spanRow(int p_iRow, int p_iColumn, int p_iColumns)
{
    if (m_boFilling)
        m_pendingSpans.append({p_iRow, p_iColumn, p_iColumns});
    else
        m_pTable->setSpan(p_iRow, p_iColumn, 1, p_iColumns);
}

QTableWidgetItem *ListPageBase::appendVpnTitleRow(const QString &p_sName, int p_iColumns)
{
    // Loaded once and then shared by the page's title rows.
    if (m_vpnIcon.isNull())
        m_vpnIcon = QIcon(QStringLiteral(":/images/logo_ico_64x64_White.png"));
    const int l_iRow = appendRow(KindVpnTitle, kVpnTitleHeight);
    auto *l_pItem = new QTableWidgetItem(m_vpnIcon, p_sName);
    l_pItem->setBackground(QColor(140, 140, 140));
    l_pItem->setForeground(QColor(Qt::white));
    QFont l_font = m_pTable->font();
    l_font.setWeight(QFont::Bold);
    l_font.setPointSize(12);
    l_pItem->setFont(l_font);
    // Enabled but not selectable: a click on a title or message row does not select it like an
    // entry. The item returned may be adjusted by the caller but not deleted.
    l_pItem->setFlags(Qt::ItemIsEnabled);
    setRowItem(l_iRow, 0, l_pItem);
    spanRow(l_iRow, 0, p_iColumns);
    return l_pItem;
}

QTableWidgetItem *ListPageBase::appendMessageRow(const QString &p_sText)
{
    const int l_iRow = appendRow(KindMessage, kMessageHeight);
    auto *l_pItem = new QTableWidgetItem(QLatin1Char('\t') + p_sText);
    l_pItem->setForeground(QColor(Qt::gray));
    l_pItem->setBackground(QColor(Qt::white));
    QFont l_font = m_pTable->font();
    l_font.setItalic(true);
    l_font.setPointSize(10);
    l_pItem->setFont(l_font);
    l_pItem->setFlags(Qt::ItemIsEnabled);
    setRowItem(l_iRow, 0, l_pItem);
    spanRow(l_iRow, 0, m_pTable->columnCount());
    return l_pItem;
}

// Marks the row only; makeRowWidgets builds the label when the row comes near the screen. The
// index is not checked, and the mark has to be set before the row's widgets are made, since a
// second makeRowWidgets call returns early.
void ListPageBase::setRowStatus(int p_iRow)
{
    m_rows[p_iRow].boStatus = true;
}

// A negative mask means no strip, while 0 still makes one. The same conditions hold as for
// setRowStatus.
void ListPageBase::setRowStrip(int p_iRow, int p_iMask)
{
    m_rows[p_iRow].iMask = p_iMask;
}

// The first slice runs inside this call, so a short fill has already run p_then and emitted
// fillDone when it returns, while a long one goes on from the timer. Callers have to work with
// either order.
void ListPageBase::endFill(std::function<void()> p_then)
{
    m_fillThen = std::move(p_then);
    // A fill without steps (its rows appended at once) ends here.
    if (m_boClearPending && !m_fillSteps.isEmpty()) {
        m_fillTimer.start();
        return;
    }
    // flushRows counts new rows from the table's row count, so the old rows must be gone before
    // the slice runs.
    if (m_boClearPending)
        clearTable();
    runFillSlice(true);
}

// False means nothing was stored and the caller goes on by itself; true means the call is kept and
// finishFill runs it, in order of arrival.
bool ListPageBase::deferUntilFilled(std::function<void()> p_call)
{
    if (!m_boFilling)
        return false;
    m_deferred.append(std::move(p_call));
    return true;
}

// The clock is read after each piece of up to 1000, so every call makes progress whatever its time
// limit. 2500 items go as 1000, 1000 and 500, in one call if time allows.
void ListPageBase::dropOldItems(qint64 p_iForNs)
{
    // From the back: each piece leaves the vector without moving the rest.
    QElapsedTimer l_clock;
    l_clock.start();
    while (!m_oldItems.isEmpty()) {
        for (int l_i = 0; l_i < 1000 && !m_oldItems.isEmpty(); ++l_i)
            delete m_oldItems.takeLast();
        if (l_clock.nsecsElapsed() >= p_iForNs)
            break;
    }
    if (m_oldItems.isEmpty())
        m_oldItems.squeeze();
}

// Does one turn of a fill or, with no fill running, one turn of deleting old items. p_boFirst
// marks the call made within endFill, which deletes nothing and stops by row count instead of
// time.
void ListPageBase::runFillSlice(bool p_boFirst)
{
    QElapsedTimer l_clock;
    l_clock.start();
    // Deleting gets up to about 8 ms beside a fill and 15 ms when there is nothing else to do.
    if (!p_boFirst)
        dropOldItems(m_boFilling ? kDropSliceNs : kFillSliceNs);
    if (!m_boFilling) {
        if (!m_oldItems.isEmpty())
            m_fillTimer.start();
        return;
    }
    if (m_boClearPending) {
        clearTable();
        // The items of a page that was full wait for the following slices.
        m_fillTimer.start();
        return;
    }
    // Only rows added by this slice's steps count: with steps of 200 rows the first slice stops
    // after the third, at 600.
    const int l_iFirstRow = m_rows.size();
    while (m_iNextStep < m_fillSteps.size()) {
        // Moved out first: the vector may grow while the step runs.
        std::function<void()> l_step = std::move(m_fillSteps[m_iNextStep++]);
        l_step();
        // Tested after the step, so each pass through here advances the fill by at least one. The
        // clock also covers the deleting above: when that used its full 8 ms, the 7.5 ms limit
        // ends the loop after a single step.
        if (p_boFirst ? m_rows.size() - l_iFirstRow >= kFirstSliceRows
                      : l_clock.nsecsElapsed() >= kFillSliceNs / 2)
            break;
    }
    // Making the table's rows takes about as long as collecting them.
    flushRows();
    if (m_iNextStep < m_fillSteps.size()) {
        m_fillTimer.start();
        return;
    }
    finishFill();
    // A callback in finishFill may have begun a new fill whose timer is already running; that
    // one's slices then delete the leftovers too.
    if (!m_oldItems.isEmpty() && !m_fillTimer.isActive())
        m_fillTimer.start();
}

// Brings the table up to m_rows. Rows below the table's present count are taken as already
// flushed, which holds only because clearTable has removed the previous fill's rows first.
void ListPageBase::flushRows()
{
    const int l_iFrom = m_pTable->rowCount();
    const int l_iTo = m_rows.size();
    QHeaderView *l_pRows = m_pTable->verticalHeader();
    if (l_iTo > l_iFrom) {
        // Rows of the most common height take the header's default size,
        // so only the others are resized: with its updates on, the header
        // would place every row again after each height change.
        if (l_iFrom == 0) {
            // The default height is chosen from the fill's first batch and kept for the later
            // ones. With 3 rows of 30 and 200 rows of 40 it becomes 40, and only three rows are
            // resized.
            QHash<int, int> l_counts;
            for (int l_iRow = 0; l_iRow < l_iTo; ++l_iRow)
                ++l_counts[m_rows.at(l_iRow).iHeight];
            int l_iCommon = kDefaultRowHeight;
            int l_iMost = 0;
            for (auto l_it = l_counts.constBegin(); l_it != l_counts.constEnd(); ++l_it) {
                // On equal counts the smaller height wins, so the result does not depend on the
                // hash's arbitrary order.
                if (l_it.value() > l_iMost || (l_it.value() == l_iMost && l_it.key() < l_iCommon)) {
                    l_iMost = l_it.value();
                    l_iCommon = l_it.key();
                }
            }
            l_pRows->setDefaultSectionSize(l_iCommon);
        }
        // Read back from the header because later batches skip the choice above.
        const int l_iDefault = l_pRows->defaultSectionSize();
        l_pRows->setUpdatesEnabled(false);
        m_pTable->setRowCount(l_iTo);
        for (int l_iRow = l_iFrom; l_iRow < l_iTo; ++l_iRow) {
            const int l_iHeight = m_rows.at(l_iRow).iHeight;
            if (l_iHeight != l_iDefault)
                m_pTable->setRowHeight(l_iRow, l_iHeight);
        }
        l_pRows->setUpdatesEnabled(true);
    }
    for (const PendingSpan &l_span : qAsConst(m_pendingSpans))
        m_pTable->setSpan(l_span.iRow, l_span.iColumn, 1, l_span.iColumns);
    if (!m_pendingCells.isEmpty()) {
        // One change for the rows, not one per cell: the view and its
        // listeners would otherwise take each cell in turn.
        QAbstractItemModel *l_pModel = m_pTable->model();
        const bool l_boBlocked = l_pModel->blockSignals(true);
        for (const PendingCell &l_cell : qAsConst(m_pendingCells))
            m_pTable->setItem(l_cell.iRow, l_cell.iColumn, l_cell.pItem);
        l_pModel->blockSignals(l_boBlocked);
        // Going from 500 to 700 rows reports rows 500 to 699. qMin keeps the first index valid
        // when no row was added: with 700 and 700 it is row 699.
        if (l_iTo > 0)
            emit l_pModel->dataChanged(l_pModel->index(qMin(l_iFrom, l_iTo - 1), 0),
                                       l_pModel->index(l_iTo - 1, m_pTable->columnCount() - 1));
    }
    // The table owns these items now; left in the list, they would be deleted a second time by
    // beginFill or the destructor.
    m_pendingCells.clear();
    m_pendingSpans.clear();
}

// The flag is cleared first because syncRowWidgets does nothing while it is set. Then come p_then,
// the waiting calls and last fillDone, which is held back if a callback left a new fill running. A
// short fill that starts and ends inside a callback emits its own signal, so listeners may hear
// two in a row.
void ListPageBase::finishFill()
{
    m_boFilling = false;
    m_fillSteps.clear();
    m_fillSteps.squeeze();
    m_iNextStep = 0;
    m_pendingCells.squeeze();
    m_pendingSpans.squeeze();
    syncRowWidgets();
    // Moved out before the call, since the callback may start a fill that overwrites m_fillThen
    // while it is still executing.
    std::function<void()> l_then = std::move(m_fillThen);
    m_fillThen = nullptr;
    if (l_then)
        l_then();
    // A call that waited may start a new fill: the rest wait for that one.
    while (!m_deferred.isEmpty() && !m_boFilling) {
        // Taken off the list first; otherwise a fill started and finished by the call would run it
        // again.
        std::function<void()> l_call = m_deferred.takeFirst();
        l_call();
    }
    if (!m_boFilling)
        emit fillDone();
}

// Leaves out the editable flag that a new item has by default, so cells cannot be changed by
// typing.
QTableWidgetItem *ListPageBase::makeItem(const QString &p_sText)
{
    auto *l_pItem = new QTableWidgetItem(p_sText);
    l_pItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return l_pItem;
}

// Looks in the table only, not among queued cells. During a fill the row may not be there yet,
// which is what deferUntilFilled is for.
void ListPageBase::setCellText(int p_iRow, int p_iColumn, const QString &p_sText)
{
    if (QTableWidgetItem *l_pItem = m_pTable->item(p_iRow, p_iColumn))
        l_pItem->setText(p_sText);
    else
        m_pTable->setItem(p_iRow, p_iColumn, makeItem(p_sText));
}

void ListPageBase::setRowShown(int p_iRow, bool p_boShown)
{
    // An unchanged row must not restart the timer. A real change moves other rows into or out of
    // view, so the widgets are checked again.
    if (m_pTable->isRowHidden(p_iRow) == !p_boShown)
        return;
    m_pTable->setRowHidden(p_iRow, !p_boShown);
    scheduleRowWidgets();
}

// ------------------------------------------------------- row widgets

bool ListPageBase::rowStatus(int, int &, ObjectId &)
{
    // False makes styleStatusLabel leave the label as it was created.
    return false;
}

// Called for each new strip, after its buttons and stored states are set and before it enters the
// table. A row that scrolls far away and back gets a new strip and a new call, so lasting state
// belongs in the row.
void ListPageBase::setupStrip(ActionWidget *, int)
{
}

// Makes the row's widgets if needed, so a row out of view gets a strip too. Null means the row has
// none or is not in the table yet. The pointer should not be kept, because syncRowWidgets may drop
// the strip.
ActionWidget *ListPageBase::rowStrip(int p_iRow)
{
    if (p_iRow < 0 || p_iRow >= m_rows.size() || m_rows.at(p_iRow).iMask < 0)
        return nullptr;
    makeRowWidgets(p_iRow);
    return liveStrip(p_iRow);
}

QLabel *ListPageBase::rowStatusLabel(int p_iRow)
{
    if (p_iRow < 0 || p_iRow >= m_rows.size() || !m_rows.at(p_iRow).boStatus)
        return nullptr;
    makeRowWidgets(p_iRow);
    return liveStatusLabel(p_iRow);
}

// Looks up without making anything. While clearing is pending, the table's widgets belong to the
// previous fill, where the same index meant another row.
ActionWidget *ListPageBase::liveStrip(int p_iRow) const
{
    if (m_iActionsColumn < 0 || m_boClearPending)
        return nullptr;
    return qobject_cast<ActionWidget *>(m_pTable->cellWidget(p_iRow, m_iActionsColumn));
}

StatusLabel *ListPageBase::liveStatusLabel(int p_iRow) const
{
    if (m_iStatusColumn < 0 || m_boClearPending)
        return nullptr;
    QWidget *l_pCell = m_pTable->cellWidget(p_iRow, m_iStatusColumn);
    if (!l_pCell)
        return nullptr;
    if (auto *l_pLabel = qobject_cast<StatusLabel *>(l_pCell))
        return l_pLabel;
    // The cell holds a plain container when m_boStatusInContainer is set, with the label inside
    // it.
    return l_pCell->findChild<StatusLabel *>();
}

void ListPageBase::styleStatusLabel(StatusLabel *p_pLabel, int p_iRow)
{
    int l_iStatus = 0;
    ObjectId l_iVpnId = -1;
    if (!rowStatus(p_iRow, l_iStatus, l_iVpnId))
        return;
    if (m_boStatusRefreshed)
        p_pLabel->showStatus(l_iStatus, l_iVpnId, m_iConnectedVpnId);
    else
        // No VPN given: translucent (0 only spares asking the service link,
        // since an object of no VPN is never solid).
        p_pLabel->showStatus(l_iStatus, -1, 0);
}

void ListPageBase::makeRowWidgets(int p_iRow)
{
    // A row of a fill under way that is not in the table yet (or the table
    // still shows the last fill's rows).
    if (p_iRow >= m_pTable->rowCount() || m_boClearPending)
        return;
    // This reference is read again after styleStatusLabel has called rowStatus, so a page's
    // rowStatus must not add or clear rows.
    Row &l_row = m_rows[p_iRow];
    if (l_row.boWidgets || (!l_row.boStatus && l_row.iMask < 0))
        return;
    // Set before anything is made: if setupStrip asks for rowStrip of the same row, the nested
    // call returns at once instead of recursing.
    l_row.boWidgets = true;
    m_liveRows.insert(p_iRow);

    if (l_row.boStatus && m_iStatusColumn >= 0) {
        // Made without a parent; the layout or setCellWidget takes ownership.
        auto *l_pLabel = new StatusLabel();
        styleStatusLabel(l_pLabel, p_iRow);
        if (m_boStatusInContainer) {
            auto *l_pBox = new QWidget();
            auto *l_pLayout = new QHBoxLayout(l_pBox);
            l_pLayout->setContentsMargins(0, 0, 0, 0);
            l_pLayout->addWidget(l_pLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
            m_pTable->setCellWidget(p_iRow, m_iStatusColumn, l_pBox);
        } else {
            m_pTable->setCellWidget(p_iRow, m_iStatusColumn, l_pLabel);
        }
    }
    if (l_row.iMask >= 0 && m_iActionsColumn >= 0) {
        auto *l_pStrip = new ActionWidget(this, p_iRow);
        l_pStrip->setButtons(l_row.iMask);
        // A new strip knows nothing of earlier changes, so the states kept in the row are applied
        // again.
        for (const auto &l_state : qAsConst(l_row.buttonStates))
            l_pStrip->setButtonState(l_state.first, l_state.second);
        setupStrip(l_pStrip, p_iRow);
        m_pTable->setCellWidget(p_iRow, m_iActionsColumn, l_pStrip);
    }
}

// Only the widgets go; status mark, mask and button states stay in m_rows for the next
// makeRowWidgets. The conditions mirror those used for making them, so a mark changed in between
// would leave a widget behind.
void ListPageBase::dropRowWidgets(int p_iRow)
{
    Row &l_row = m_rows[p_iRow];
    if (!l_row.boWidgets)
        return;
    l_row.boWidgets = false;
    m_liveRows.remove(p_iRow);
    if (l_row.boStatus && m_iStatusColumn >= 0)
        m_pTable->removeCellWidget(p_iRow, m_iStatusColumn);
    if (l_row.iMask >= 0 && m_iActionsColumn >= 0)
        m_pTable->removeCellWidget(p_iRow, m_iActionsColumn);
}

// Bursts of scroll and resize events end in one pass. Nothing is scheduled during a fill, since
// finishFill does the pass itself.
void ListPageBase::scheduleRowWidgets()
{
    if (!m_boFilling)
        m_syncTimer.start();
}

bool ListPageBase::eventFilter(QObject *p_pWatched, QEvent *p_pEvent)
{
    // Show matters because syncRowWidgets skips an invisible table. The event is only observed and
    // goes on to the base class.
    if (m_pTable && p_pWatched == m_pTable->viewport()
        && (p_pEvent->type() == QEvent::Resize || p_pEvent->type() == QEvent::Show))
        scheduleRowWidgets();
    return QWidget::eventFilter(p_pWatched, p_pEvent);
}

void ListPageBase::syncRowWidgets()
{
    const int l_iCount = m_rows.size();
    // A page out of sight makes its widgets when it is shown.
    if (l_iCount == 0 || m_boFilling || !m_pTable->isVisible())
        return;
    int l_iFirst = m_pTable->rowAt(0);
    if (l_iFirst < 0)
        l_iFirst = 0;
    // rowAt gives -1 when the rows end above the viewport's bottom edge; the last row is used
    // then.
    int l_iLast = m_pTable->rowAt(qMax(0, m_pTable->viewport()->height() - 1));
    if (l_iLast < 0)
        l_iLast = l_iCount - 1;
    // A screen ahead and behind is made too, so scrolling shows no empty
    // cells; rows more than three screens away give their widgets back.
    const int l_iScreen = qMax(1, l_iLast - l_iFirst + 1);
    // With rows 100 to 119 on screen, l_iScreen is 20: rows 80 to 139 get widgets and those from
    // 40 to 179 keep theirs. The gap keeps small scrolls back and forth from dropping and remaking
    // the same rows.
    const int l_iFrom = qMax(0, l_iFirst - l_iScreen);
    const int l_iTo = qMin(l_iCount - 1, l_iLast + l_iScreen);
    const int l_iKeepFrom = l_iFirst - 3 * l_iScreen;
    const int l_iKeepTo = l_iLast + 3 * l_iScreen;

    // A copy, because dropRowWidgets removes entries from m_liveRows during the loop.
    const QList<int> l_live = m_liveRows.values();
    for (int l_iRow : l_live) {
        if (l_iRow < l_iKeepFrom || l_iRow > l_iKeepTo)
            dropRowWidgets(l_iRow);
    }
    // The rows on screen first, then those around them; a widget takes a
    // while to make, so the rest follow in the next turn when this one has
    // taken long.
    QElapsedTimer l_clock;
    l_clock.start();
    auto make = [&](int p_iFrom, int p_iTo) {
        for (int l_iRow = p_iFrom; l_iRow <= p_iTo; ++l_iRow) {
            // Hidden rows get their widgets after setRowShown reveals them and schedules another
            // pass.
            if (m_rows.at(l_iRow).boWidgets || m_pTable->isRowHidden(l_iRow))
                continue;
            // The next pass skips rows already done and so continues from here. Returning false
            // also keeps the surrounding rows from being started.
            if (l_clock.nsecsElapsed() >= kFillSliceNs) {
                m_syncTimer.start();
                return false;
            }
            makeRowWidgets(l_iRow);
        }
        return true;
    };
    if (make(l_iFirst, qMin(l_iLast, l_iCount - 1)))
        make(l_iFrom, l_iTo);
}

// Restyles existing labels only. The id is kept as well, so labels made later by scrolling show
// the same connection.
void ListPageBase::refreshStatusLabels(ObjectId p_iConnectedVpnId)
{
    m_boStatusRefreshed = true;
    m_iConnectedVpnId = p_iConnectedVpnId;
    for (int l_iRow : qAsConst(m_liveRows)) {
        if (StatusLabel *l_pLabel = liveStatusLabel(l_iRow))
            styleStatusLabel(l_pLabel, l_iRow);
    }
}

// The row's record is updated first, so the state outlives the strip and can be set while no strip
// exists; a live strip is changed at once.
void ListPageBase::setRowButtonState(int p_iRow, int p_iKey, int p_iState)
{
    if (p_iRow < 0 || p_iRow >= m_rows.size())
        return;
    auto &l_states = m_rows[p_iRow].buttonStates;
    auto l_it = std::find_if(l_states.begin(), l_states.end(),
                             [p_iKey](const QPair<int, int> &p_state) { return p_state.first == p_iKey; });
    if (l_it != l_states.end())
        l_it->second = p_iState;
    else
        l_states.append({p_iKey, p_iState});
    if (ActionWidget *l_pStrip = liveStrip(p_iRow))
        l_pStrip->setButtonState(p_iKey, p_iState);
}

// Reads the row's record, not the strip. A key never set gives 0, just like an unknown row.
int ListPageBase::rowButtonState(int p_iRow, int p_iKey) const
{
    if (p_iRow < 0 || p_iRow >= m_rows.size())
        return 0;
    for (const auto &l_state : m_rows.at(p_iRow).buttonStates) {
        if (l_state.first == p_iKey)
            return l_state.second;
    }
    return 0;
}

void ListPageBase::applyPptpSnapshot(PptpRowLink &p_link, const ConnectionStatus &p_status)
{
    for (int l_iRow = 0; l_iRow < m_rows.size(); ++l_iRow) {
        BaseObject *l_pObject = m_rows.at(l_iRow).pObject;
        if (!l_pObject || l_pObject->GetType() != ObjectGateway)
            continue;
        // A negative state leaves the button as it is. A gateway listed in several rows is handled
        // in each of them.
        const int l_iState = p_link.stateAfter(l_pObject->GetId(), p_status);
        if (l_iState >= 0)
            setRowButtonState(l_iRow, ActionWidget::BUTTON_PPTP, l_iState);
    }
    // Called once, after all rows have asked stateAfter about this status.
    p_link.snapshotApplied(p_status);
}

PptpRowLink::Request ListPageBase::pressPptp(PptpRowLink &p_link, int p_iRow)
{
    BaseObject *l_pObject = rowObject(p_iRow);
    // Rows without a gateway or without a strip get a default Request, and the link is not asked.
    if (!l_pObject || l_pObject->GetType() != ObjectGateway || rowMask(p_iRow) < 0)
        return PptpRowLink::Request();
    return p_link.press(l_pObject->GetId(), rowButtonState(p_iRow, ActionWidget::BUTTON_PPTP));
}

// ------------------------------------------------------- the VPNs listed

void ListPageBase::openLauncher(BaseObject *p_pObject, int p_iRow)
{
    if (!p_pObject)
        return;
    // One launcher per page: the earlier one is closed and deleted before the next is made.
    if (m_pLauncher) {
        m_pLauncher->close();
        delete m_pLauncher;
    }
    // Without a parent: a window of its own, which closes when it loses
    // the focus. It opens next to the row's application button.
    auto *launcher = new ConnectionAppWidget(nullptr, p_pObject);
    m_pLauncher = launcher;
    // Makes the strip if the row has none at the moment. Without a visible button the launcher
    // opens next to the table's viewport instead.
    ActionWidget *strip = rowStrip(p_iRow);
    QWidget *button = strip ? strip->findChild<QWidget *>(QStringLiteral("pushButApp")) : nullptr;
    launcher->showNextTo(button && button->isVisible() ? button : static_cast<QWidget *>(m_pTable->viewport()));
    // The launcher closes on losing the focus, so it is activated and given the focus right after
    // it is shown.
    m_pLauncher->activateWindow();
    m_pLauncher->setFocus(Qt::OtherFocusReason);
}
