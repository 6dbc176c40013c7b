#include "RowTable.h"

#include "ActionWidget.h"
#include "BaseObject.h"
#include "StatusLabel.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>

namespace {

// A fill keeps the event loop at most about this long at a time.
constexpr qint64 kFillSliceNs = 15 * 1000 * 1000;
// Part of a slice that deleting the items of an earlier fill may take.
constexpr qint64 kDropSliceNs = 8 * 1000 * 1000;
// The first slice, run within the fill call, stops after this many rows: a
// fill of a few hundred rows ends there, and one of many pages after another
// (the main window's refill) keeps the loop briefly.
constexpr int kFirstSliceRows = 500;
// Rows from the top whose cells made on demand are made with the fill (a
// table this size is made whole), rows around the view whose cells are
// made ahead of scrolling, and how far from it made cells are kept.
constexpr int kCellRowsAtFill = 1000;
constexpr int kCellRowsAhead = 200;
constexpr int kCellRowsKept = 1000;

} // namespace

RowTable::RowTable(QTableWidget *p_pTable, int p_iStatusColumn, int p_iActionsColumn, bool p_boStatusInContainer)
    : m_pTable(p_pTable)
    , m_iStatusColumn(p_iStatusColumn)
    , m_iActionsColumn(p_iActionsColumn)
    , m_boStatusInContainer(p_boStatusInContainer)
{
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(0);
    connect(&m_syncTimer, &QTimer::timeout, this, &RowTable::syncRowWidgets);
    m_fillTimer.setSingleShot(true);
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, [this]() { runFillSlice(false); });
    // Rows coming into view get their widgets.
    m_pTable->viewport()->installEventFilter(this);
    connect(m_pTable->verticalScrollBar(), &QScrollBar::valueChanged, this, &RowTable::scheduleRowWidgets);
}

RowTable::~RowTable()
{
    // Items of a fill that never reached the table, and of earlier fills.
    for (const PendingCell &cell : qAsConst(m_pendingCells))
        delete cell.pItem;
    qDeleteAll(m_oldItems);
}

void RowTable::setStatusSource(StatusSource p_source)
{
    m_statusSource = std::move(p_source);
}

void RowTable::setStripSetup(StripSetup p_setup)
{
    m_stripSetup = std::move(p_setup);
}

void RowTable::setCellSource(CellSource p_source)
{
    m_cellSource = std::move(p_source);
}

BaseObject *RowTable::rowObject(int p_iRow) const
{
    return p_iRow >= 0 && p_iRow < m_rows.size() ? m_rows.at(p_iRow).pObject : nullptr;
}

int RowTable::rowKind(int p_iRow, int p_iOutside) const
{
    return p_iRow >= 0 && p_iRow < m_rows.size() ? m_rows.at(p_iRow).iKind : p_iOutside;
}

int RowTable::rowMask(int p_iRow) const
{
    return p_iRow >= 0 && p_iRow < m_rows.size() ? m_rows.at(p_iRow).iMask : -1;
}

bool RowTable::rowHasStatus(int p_iRow) const
{
    return p_iRow >= 0 && p_iRow < m_rows.size() && m_rows.at(p_iRow).boStatus;
}

void RowTable::beginFill()
{
    m_syncTimer.stop();
    m_fillTimer.stop();
    m_liveRows.clear();
    m_cellRows.clear();
    m_rows.clear();
    m_fillSteps.clear();
    m_iNextStep = 0;
    m_fillThen = nullptr;
    // Items of a fill that never ended are still ours.
    for (const PendingCell &cell : qAsConst(m_pendingCells))
        delete cell.pItem;
    m_pendingCells.clear();
    m_pendingSpans.clear();
    m_boStatusRefreshed = false;
    m_iConnectedVpnId = -1;
    m_boFilling = true;
    // A large table is emptied in the fill's first slice, after the page's
    // fill call has returned (the main window refills every page at once),
    // when the fill has steps.
    m_boClearPending = m_pTable->rowCount() > kFirstSliceRows;
    if (!m_boClearPending)
        clearTable();
}

void RowTable::clearTable()
{
    m_boClearPending = false;
    // The items shown leave the table without being deleted (deleting a
    // hundred thousand at once would keep the loop): the next slices delete
    // them. Nobody watches the model meanwhile; the rows' removal below
    // tells the view.
    QAbstractItemModel *model = m_pTable->model();
    const bool blocked = model->blockSignals(true);
    const int rows = m_pTable->rowCount();
    const int columns = m_pTable->columnCount();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (QTableWidgetItem *item = m_pTable->takeItem(row, column))
                m_oldItems.append(item);
        }
    }
    model->blockSignals(blocked);
    // Removing the rows also releases their labels and strips.
    m_pTable->clearSpans();
    m_pTable->setRowCount(0);
}

void RowTable::addFillStep(std::function<void()> p_step)
{
    m_fillSteps.append(std::move(p_step));
}

int RowTable::appendRow(int p_iKind, int p_iHeight, BaseObject *p_pObject)
{
    Row row;
    row.pObject = p_pObject;
    row.iKind = p_iKind;
    row.iHeight = p_iHeight;
    m_rows.append(row);
    return m_rows.size() - 1;
}

void RowTable::setRowItem(int p_iRow, int p_iColumn, QTableWidgetItem *p_pItem)
{
    if (m_pCollect)
        m_pCollect->append({p_iRow, p_iColumn, p_pItem});
    else if (m_boFilling)
        m_pendingCells.append({p_iRow, p_iColumn, p_pItem});
    else
        m_pTable->setItem(p_iRow, p_iColumn, p_pItem);
}

void RowTable::spanRow(int p_iRow, int p_iColumn, int p_iColumns)
{
    if (m_boFilling)
        m_pendingSpans.append({p_iRow, p_iColumn, p_iColumns});
    else
        m_pTable->setSpan(p_iRow, p_iColumn, 1, p_iColumns);
}

void RowTable::setRowStatus(int p_iRow)
{
    m_rows[p_iRow].boStatus = true;
}

void RowTable::setRowStrip(int p_iRow, int p_iMask)
{
    m_rows[p_iRow].iMask = p_iMask;
}

void RowTable::deferRowCells(int p_iRow)
{
    m_rows[p_iRow].boDeferredCells = true;
}

void RowTable::endFill(std::function<void()> p_then)
{
    m_fillThen = std::move(p_then);
    // A fill without steps (its rows appended at once) ends here.
    if (m_boClearPending && !m_fillSteps.isEmpty()) {
        m_fillTimer.start();
        return;
    }
    if (m_boClearPending)
        clearTable();
    runFillSlice(true);
}

bool RowTable::deferUntilFilled(std::function<void()> p_call)
{
    if (!m_boFilling)
        return false;
    m_deferred.append(std::move(p_call));
    return true;
}

void RowTable::dropOldItems(qint64 p_iForNs)
{
    // From the back: each piece leaves the vector without moving the rest.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!m_oldItems.isEmpty()) {
        for (int i = 0; i < 1000 && !m_oldItems.isEmpty(); ++i)
            delete m_oldItems.takeLast();
        if (elapsed.nsecsElapsed() >= p_iForNs)
            break;
    }
    if (m_oldItems.isEmpty())
        m_oldItems.squeeze();
}

void RowTable::runFillSlice(bool p_boFirst)
{
    QElapsedTimer elapsed;
    elapsed.start();
    if (!p_boFirst)
        dropOldItems(m_boFilling ? kDropSliceNs : kFillSliceNs);
    if (!m_boFilling) {
        if (!m_oldItems.isEmpty())
            m_fillTimer.start();
        return;
    }
    if (m_boClearPending) {
        clearTable();
        // The items of a table that was full wait for the following slices.
        m_fillTimer.start();
        return;
    }
    const int firstRow = m_rows.size();
    while (m_iNextStep < m_fillSteps.size()) {
        // Moved out first: the vector may grow while the step runs.
        std::function<void()> step = std::move(m_fillSteps[m_iNextStep++]);
        step();
        if (p_boFirst ? m_rows.size() - firstRow >= kFirstSliceRows
                      : elapsed.nsecsElapsed() >= kFillSliceNs / 2)
            break;
    }
    // Making the table's rows takes about as long as collecting them.
    flushRows();
    if (m_iNextStep < m_fillSteps.size()) {
        m_fillTimer.start();
        return;
    }
    finishFill();
    if (!m_oldItems.isEmpty() && !m_fillTimer.isActive())
        m_fillTimer.start();
}

void RowTable::flushRows()
{
    const int from = m_pTable->rowCount();
    const int to = m_rows.size();
    QHeaderView *rows = m_pTable->verticalHeader();
    if (to > from) {
        // Rows of the most common height take the header's default size,
        // so only the others are resized: with its updates on, the header
        // would place every row again after each height change.
        if (from == 0) {
            QHash<int, int> counts;
            for (int row = 0; row < to; ++row)
                ++counts[m_rows.at(row).iHeight];
            int common = rows->defaultSectionSize();
            int most = 0;
            for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
                if (it.value() > most || (it.value() == most && it.key() < common)) {
                    most = it.value();
                    common = it.key();
                }
            }
            rows->setDefaultSectionSize(common);
        }
        const int defaultHeight = rows->defaultSectionSize();
        rows->setUpdatesEnabled(false);
        m_pTable->setRowCount(to);
        for (int row = from; row < to; ++row) {
            const int height = m_rows.at(row).iHeight;
            if (height != defaultHeight)
                m_pTable->setRowHeight(row, height);
        }
        rows->setUpdatesEnabled(true);
    }
    for (const PendingSpan &span : qAsConst(m_pendingSpans))
        m_pTable->setSpan(span.iRow, span.iColumn, 1, span.iColumns);
    // The first rows are on screen once the fill is shown.
    for (int row = from; row < qMin(to, kCellRowsAtFill); ++row) {
        Row &entry = m_rows[row];
        if (entry.boDeferredCells && !entry.boCells) {
            collectCells(row, m_pendingCells);
            entry.boCells = true;
            m_cellRows.insert(row);
        }
    }
    if (!m_pendingCells.isEmpty()) {
        // One change for the rows, not one per cell: the view and its
        // listeners would otherwise take each cell in turn.
        QAbstractItemModel *model = m_pTable->model();
        const bool blocked = model->blockSignals(true);
        for (const PendingCell &cell : qAsConst(m_pendingCells))
            m_pTable->setItem(cell.iRow, cell.iColumn, cell.pItem);
        model->blockSignals(blocked);
        if (to > 0)
            emit model->dataChanged(model->index(qMin(from, to - 1), 0),
                                       model->index(to - 1, m_pTable->columnCount() - 1));
    }
    m_pendingCells.clear();
    m_pendingSpans.clear();
}

void RowTable::finishFill()
{
    m_boFilling = false;
    m_fillSteps.clear();
    m_fillSteps.squeeze();
    m_iNextStep = 0;
    m_pendingCells.squeeze();
    m_pendingSpans.squeeze();
    syncRowWidgets();
    std::function<void()> then = std::move(m_fillThen);
    m_fillThen = nullptr;
    if (then)
        then();
    // A call that waited may start a new fill: the rest wait for that one.
    while (!m_deferred.isEmpty() && !m_boFilling) {
        std::function<void()> call = m_deferred.takeFirst();
        call();
    }
    if (!m_boFilling)
        emit fillDone();
}

QTableWidgetItem *RowTable::makeItem(const QString &p_sText)
{
    auto *item = new QTableWidgetItem(p_sText);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

void RowTable::setCellText(int p_iRow, int p_iColumn, const QString &p_sText)
{
    if (p_iRow >= 0 && p_iRow < m_rows.size() && m_rows.at(p_iRow).boDeferredCells) {
        Row &row = m_rows[p_iRow];
        auto it = std::find_if(row.cellTexts.begin(), row.cellTexts.end(),
                               [p_iColumn](const QPair<int, QString> &p_text) { return p_text.first == p_iColumn; });
        if (it != row.cellTexts.end())
            it->second = p_sText;
        else
            row.cellTexts.append({p_iColumn, p_sText});
        if (!row.boCells)
            return;
    }
    if (QTableWidgetItem *item = m_pTable->item(p_iRow, p_iColumn))
        item->setText(p_sText);
    else
        m_pTable->setItem(p_iRow, p_iColumn, makeItem(p_sText));
}

QString RowTable::cellText(int p_iRow, int p_iColumn)
{
    if (p_iRow < 0 || p_iRow >= m_rows.size())
        return QString();
    const Row &row = m_rows.at(p_iRow);
    if (!row.boDeferredCells || row.boCells) {
        const QTableWidgetItem *item = m_boClearPending ? nullptr : m_pTable->item(p_iRow, p_iColumn);
        return item ? item->text() : QString();
    }
    for (const auto &text : row.cellTexts) {
        if (text.first == p_iColumn)
            return text.second;
    }
    QVector<PendingCell> cells;
    collectCells(p_iRow, cells);
    QString text;
    for (const PendingCell &cell : qAsConst(cells)) {
        if (cell.iColumn == p_iColumn)
            text = cell.pItem->text();
        delete cell.pItem;
    }
    return text;
}

void RowTable::collectCells(int p_iRow, QVector<PendingCell> &p_cells)
{
    const int from = p_cells.size();
    if (m_cellSource) {
        m_pCollect = &p_cells;
        m_cellSource(p_iRow);
        m_pCollect = nullptr;
    }
    for (const auto &text : qAsConst(m_rows.at(p_iRow).cellTexts)) {
        auto it = std::find_if(p_cells.begin() + from, p_cells.end(),
                               [&text](const PendingCell &p_cell) { return p_cell.iColumn == text.first; });
        if (it != p_cells.end())
            it->pItem->setText(text.second);
        else
            p_cells.append({p_iRow, text.first, makeItem(text.second)});
    }
}

void RowTable::makeRowCells(int p_iRow)
{
    if (p_iRow >= m_pTable->rowCount() || m_boClearPending)
        return;
    Row &row = m_rows[p_iRow];
    if (!row.boDeferredCells || row.boCells)
        return;
    row.boCells = true;
    m_cellRows.insert(p_iRow);
    QVector<PendingCell> cells;
    collectCells(p_iRow, cells);
    QAbstractItemModel *model = m_pTable->model();
    const bool blocked = model->blockSignals(true);
    for (const PendingCell &cell : qAsConst(cells))
        m_pTable->setItem(cell.iRow, cell.iColumn, cell.pItem);
    model->blockSignals(blocked);
}

void RowTable::dropRowCells(int p_iRow)
{
    Row &row = m_rows[p_iRow];
    if (!row.boCells)
        return;
    row.boCells = false;
    m_cellRows.remove(p_iRow);
    QAbstractItemModel *model = m_pTable->model();
    const bool blocked = model->blockSignals(true);
    for (int column = 0; column < m_pTable->columnCount(); ++column)
        delete m_pTable->takeItem(p_iRow, column);
    model->blockSignals(blocked);
}

bool RowTable::rowsInView(int &p_iFirst, int &p_iLast) const
{
    const int count = m_pTable->rowCount();
    if (count == 0 || m_boClearPending)
        return false;
    p_iFirst = qMax(0, m_pTable->rowAt(0));
    p_iLast = m_pTable->rowAt(qMax(0, m_pTable->viewport()->height() - 1));
    if (p_iLast < 0)
        p_iLast = count - 1;
    return true;
}

void RowTable::makeCellsInView()
{
    int first = 0;
    int last = 0;
    if (!rowsInView(first, last))
        return;
    for (int row = first; row <= last && row < m_rows.size(); ++row) {
        if (!m_pTable->isRowHidden(row))
            makeRowCells(row);
    }
}

void RowTable::setRowShown(int p_iRow, bool p_boShown)
{
    if (m_pTable->isRowHidden(p_iRow) == !p_boShown)
        return;
    m_pTable->setRowHidden(p_iRow, !p_boShown);
    scheduleRowWidgets();
}

ActionWidget *RowTable::rowStrip(int p_iRow)
{
    if (p_iRow < 0 || p_iRow >= m_rows.size() || m_rows.at(p_iRow).iMask < 0)
        return nullptr;
    makeRowWidgets(p_iRow);
    return liveStrip(p_iRow);
}

QLabel *RowTable::rowStatusLabel(int p_iRow)
{
    if (p_iRow < 0 || p_iRow >= m_rows.size() || !m_rows.at(p_iRow).boStatus)
        return nullptr;
    makeRowWidgets(p_iRow);
    return liveStatusLabel(p_iRow);
}

ActionWidget *RowTable::liveStrip(int p_iRow) const
{
    if (m_iActionsColumn < 0 || m_boClearPending)
        return nullptr;
    return qobject_cast<ActionWidget *>(m_pTable->cellWidget(p_iRow, m_iActionsColumn));
}

StatusLabel *RowTable::liveStatusLabel(int p_iRow) const
{
    if (m_iStatusColumn < 0 || m_boClearPending)
        return nullptr;
    QWidget *cell = m_pTable->cellWidget(p_iRow, m_iStatusColumn);
    if (!cell)
        return nullptr;
    if (auto *label = qobject_cast<StatusLabel *>(cell))
        return label;
    return cell->findChild<StatusLabel *>();
}

void RowTable::styleStatusLabel(StatusLabel *p_pLabel, int p_iRow)
{
    int status = 0;
    ObjectId vpnId = -1;
    if (!m_statusSource || !m_statusSource(p_iRow, status, vpnId))
        return;
    if (m_boStatusRefreshed)
        p_pLabel->showStatus(status, vpnId, m_iConnectedVpnId);
    else
        // No VPN given: translucent (0 only spares asking the service link,
        // since an object of no VPN is never solid).
        p_pLabel->showStatus(status, -1, 0);
}

void RowTable::makeRowWidgets(int p_iRow)
{
    // A row of a fill under way that is not in the table yet (or the table
    // still shows the last fill's rows).
    if (p_iRow >= m_pTable->rowCount() || m_boClearPending)
        return;
    Row &row = m_rows[p_iRow];
    if (row.boWidgets || (!row.boStatus && row.iMask < 0))
        return;
    row.boWidgets = true;
    m_liveRows.insert(p_iRow);

    if (row.boStatus && m_iStatusColumn >= 0) {
        auto *label = new StatusLabel();
        styleStatusLabel(label, p_iRow);
        if (m_boStatusInContainer) {
            auto *box = new QWidget();
            auto *layout = new QHBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
            m_pTable->setCellWidget(p_iRow, m_iStatusColumn, box);
        } else {
            m_pTable->setCellWidget(p_iRow, m_iStatusColumn, label);
        }
    }
    if (row.iMask >= 0 && m_iActionsColumn >= 0) {
        // Made outside the table, whose style sheet would make building it
        // slower; the table takes it in below.
        auto *strip = new ActionWidget(m_pTable->parentWidget(), p_iRow);
        strip->setButtons(row.iMask);
        for (const auto &state : qAsConst(row.buttonStates))
            strip->setButtonState(state.first, state.second);
        if (m_stripSetup)
            m_stripSetup(strip, p_iRow);
        m_pTable->setCellWidget(p_iRow, m_iActionsColumn, strip);
    }
}

void RowTable::dropRowWidgets(int p_iRow)
{
    Row &row = m_rows[p_iRow];
    if (!row.boWidgets)
        return;
    row.boWidgets = false;
    m_liveRows.remove(p_iRow);
    if (row.boStatus && m_iStatusColumn >= 0)
        m_pTable->removeCellWidget(p_iRow, m_iStatusColumn);
    if (row.iMask >= 0 && m_iActionsColumn >= 0)
        m_pTable->removeCellWidget(p_iRow, m_iActionsColumn);
}

void RowTable::scheduleRowWidgets()
{
    if (!m_boFilling)
        m_syncTimer.start();
}

bool RowTable::eventFilter(QObject *p_pWatched, QEvent *p_pEvent)
{
    if (m_pTable && p_pWatched == m_pTable->viewport()) {
        if (p_pEvent->type() == QEvent::Resize || p_pEvent->type() == QEvent::Show)
            scheduleRowWidgets();
        // A row scrolled into view (or shown by a filter) is painted with
        // its cells, whether the rows near it have theirs yet or not.
        else if (p_pEvent->type() == QEvent::Paint)
            makeCellsInView();
    }
    return QObject::eventFilter(p_pWatched, p_pEvent);
}

void RowTable::syncRowWidgets()
{
    const int count = m_rows.size();
    // A table out of sight makes its widgets when it is shown.
    if (count == 0 || m_boFilling || !m_pTable->isVisible())
        return;
    int first = 0;
    int last = 0;
    if (!rowsInView(first, last))
        return;
    // Cells a few hundred rows around the view; those far away are
    // released (cells are cheap next to widgets).
    const QList<int> cellRows = m_cellRows.values();
    for (int row : cellRows) {
        if (row < first - kCellRowsKept || row > last + kCellRowsKept)
            dropRowCells(row);
    }
    for (int row = qMax(0, first - kCellRowsAhead); row <= qMin(count - 1, last + kCellRowsAhead); ++row)
        makeRowCells(row);
    // A screen ahead and behind is made too, so scrolling shows no empty
    // cells; rows more than three screens away give their widgets back.
    const int screen = qMax(1, last - first + 1);
    const int from = qMax(0, first - screen);
    const int to = qMin(count - 1, last + screen);
    const int keepFrom = first - 3 * screen;
    const int keepTo = last + 3 * screen;

    const QList<int> live = m_liveRows.values();
    for (int row : live) {
        if (row < keepFrom || row > keepTo)
            dropRowWidgets(row);
    }
    // The rows on screen first, then those around them; a widget takes a
    // while to make, so the rest follow in the next turn when this one has
    // taken long.
    QElapsedTimer elapsed;
    elapsed.start();
    auto make = [&](int p_iFrom, int p_iTo) {
        for (int row = p_iFrom; row <= p_iTo; ++row) {
            if (m_rows.at(row).boWidgets || m_pTable->isRowHidden(row))
                continue;
            if (elapsed.nsecsElapsed() >= kFillSliceNs) {
                m_syncTimer.start();
                return false;
            }
            makeRowWidgets(row);
        }
        return true;
    };
    if (make(first, qMin(last, count - 1)))
        make(from, to);
}

void RowTable::refreshStatusLabels(ObjectId p_iConnectedVpnId)
{
    m_boStatusRefreshed = true;
    m_iConnectedVpnId = p_iConnectedVpnId;
    for (int row : qAsConst(m_liveRows)) {
        if (StatusLabel *label = liveStatusLabel(row))
            styleStatusLabel(label, row);
    }
}

void RowTable::setRowButtonState(int p_iRow, int p_iKey, int p_iState)
{
    if (p_iRow < 0 || p_iRow >= m_rows.size())
        return;
    auto &states = m_rows[p_iRow].buttonStates;
    auto it = std::find_if(states.begin(), states.end(),
                             [p_iKey](const QPair<int, int> &p_state) { return p_state.first == p_iKey; });
    if (it != states.end())
        it->second = p_iState;
    else
        states.append({p_iKey, p_iState});
    if (ActionWidget *strip = liveStrip(p_iRow))
        strip->setButtonState(p_iKey, p_iState);
}

int RowTable::rowButtonState(int p_iRow, int p_iKey) const
{
    if (p_iRow < 0 || p_iRow >= m_rows.size())
        return 0;
    for (const auto &state : m_rows.at(p_iRow).buttonStates) {
        if (state.first == p_iKey)
            return state.second;
    }
    return 0;
}
