#pragma once

#include <QObject>
#include <QPair>
#include <QSet>
#include <QTimer>
#include <QVector>

#include <functional>

#include "ObjectType.h"

class ActionWidget;
class BaseObject;
class QLabel;
class QTableWidget;
class QTableWidgetItem;
class StatusLabel;

// The rows of a list page's table: what each row shows (its object, kind,
// height, items and spans, status label and strip of buttons) and how the
// rows get into the table.
//
// Rows keep a plain reference to the store object they show; the store owns
// the objects, and the next fill drops the references.
//
// Large organisations list a hundred thousand rows, so a fill runs in slices
// that each keep the event loop only briefly: the owner queues its steps
// (each appends a few rows, a gateway's for example), and the rows run them
// in order, a slice at a time, moving the rows each slice collected into the
// table in bulk. A small fill (a few hundred rows) ends before the fill call
// returns; a larger one ends later, with fillDone(). A new fill drops the one
// under way; status updates and filters that arrive meanwhile wait for its
// end (deferUntilFilled). The rows of the last fill go in the first slices
// of the next, so no slice keeps the loop long.
//
// The widgets of a row (its status label and strip) exist only while the
// row is on screen or near it: they are made when the row scrolls into view
// and released when it has scrolled far away. Everything a widget shows is
// kept with the row, so a widget made later looks as if it had been there
// since the fill.
//
// The same goes for the cells of rows the owner makes on demand
// (deferRowCells): the owner's cell source makes their items when the row
// is among the first rows of the fill, on screen or within a few hundred
// rows of it, and they are released once the row is far away. Texts set
// meanwhile (setCellText) are kept with the row; cellText reads any row's
// cell, made or not.
class RowTable : public QObject
{
    Q_OBJECT
public:
    // The status a row's label shows and the VPN of its object; false when
    // the row shows none.
    using StatusSource = std::function<bool(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId)>;
    // Connects a strip just made for a row (its buttons are already set).
    using StripSetup = std::function<void(ActionWidget *p_pStrip, int p_iRow)>;
    // Makes the items of a row whose cells are made on demand, each given
    // with setRowItem.
    using CellSource = std::function<void(int p_iRow)>;

    // The rows of p_pTable (not owned; it outlives the rows), with the
    // status labels in p_iStatusColumn and the strips in p_iActionsColumn
    // (-1: none); p_boStatusInContainer: a label sits in a plain widget.
    RowTable(QTableWidget *p_pTable, int p_iStatusColumn, int p_iActionsColumn, bool p_boStatusInContainer);
    ~RowTable() override;

    void setStatusSource(StatusSource p_source);
    void setStripSetup(StripSetup p_setup);
    void setCellSource(CellSource p_source);

    QTableWidget *table() const { return m_pTable; }
    int rowCount() const { return m_rows.size(); }
    // A fill is under way: its rows are not all in the table yet.
    bool isFilling() const { return m_boFilling; }

    // The object a row shows (none for rows without one, or outside).
    BaseObject *rowObject(int p_iRow) const;
    // The kind given to appendRow; p_iOutside for a row outside the table.
    int rowKind(int p_iRow, int p_iOutside) const;
    // The mask of a row's strip, -1 when the row has none.
    int rowMask(int p_iRow) const;
    // The row shows a status label (made once it is on screen).
    bool rowHasStatus(int p_iRow) const;

    // A row's widgets as the user sees them once the row is on screen: made
    // now when they do not exist yet; null when the row has none.
    ActionWidget *rowStrip(int p_iRow);
    QLabel *rowStatusLabel(int p_iRow);

    // A fill: beginFill, steps queued in order (each appending rows with
    // appendRow and the calls below), endFill. p_then runs once the last
    // step's rows are in the table, before fillDone().
    void beginFill();
    void addFillStep(std::function<void()> p_step);
    int appendRow(int p_iKind, int p_iHeight, BaseObject *p_pObject = nullptr);
    void setRowItem(int p_iRow, int p_iColumn, QTableWidgetItem *p_pItem);
    void spanRow(int p_iRow, int p_iColumn, int p_iColumns);
    // The row shows a status label in the status column.
    void setRowStatus(int p_iRow);
    // The row has a strip in the actions column with these buttons.
    void setRowStrip(int p_iRow, int p_iMask);
    // The row's cells are made by the cell source when they are needed.
    void deferRowCells(int p_iRow);
    void endFill(std::function<void()> p_then = nullptr);
    // While a fill is under way, p_call waits for its end (true); otherwise
    // nothing happens (false) and the caller goes on now. Calls that waited
    // run in the order they came, after the fill's own p_then.
    bool deferUntilFilled(std::function<void()> p_call);

    // An item of an object row: selectable, not editable.
    static QTableWidgetItem *makeItem(const QString &p_sText);
    // Sets a cell's text (making its item when it has none); a row whose
    // cells are made on demand keeps it for its items made later.
    void setCellText(int p_iRow, int p_iColumn, const QString &p_sText);
    // The text a cell shows, whether its item exists now or not.
    QString cellText(int p_iRow, int p_iColumn);

    // Restyles the status labels against the connected VPN; labels made
    // later follow the same style. Until the first refresh after a fill the
    // labels are styled with no VPN given (translucent).
    void refreshStatusLabels(ObjectId p_iConnectedVpnId);
    // Records a button state of a row and shows it on its strip.
    void setRowButtonState(int p_iRow, int p_iKey, int p_iState);
    int rowButtonState(int p_iRow, int p_iKey) const;
    // Rows shown or hidden by a filter.
    void setRowShown(int p_iRow, bool p_boShown);

signals:
    // The fill under way has ended: every row is in the table, and what
    // waited for it (status updates, filters) has been applied.
    void fillDone();

private:
    struct Row
    {
        BaseObject *pObject = nullptr;
        int iKind = 0;
        int iHeight = 0;
        int iMask = -1;
        bool boStatus = false;
        bool boWidgets = false;
        // The cells are made by the cell source, and exist now.
        bool boDeferredCells = false;
        bool boCells = false;
        // Button states set for the row's strip (key, state), in order.
        QVector<QPair<int, int>> buttonStates;
        // Texts set for cells made on demand (column, text), in order.
        QVector<QPair<int, QString>> cellTexts;
    };
    struct PendingCell
    {
        int iRow;
        int iColumn;
        QTableWidgetItem *pItem;
    };
    struct PendingSpan
    {
        int iRow;
        int iColumn;
        int iColumns;
    };

    bool eventFilter(QObject *p_pWatched, QEvent *p_pEvent) override;
    // Takes the last fill's rows out of the table (their items are deleted
    // in later slices).
    void clearTable();
    // One slice of the fill under way; p_boFirst: the one run by endFill.
    void runFillSlice(bool p_boFirst);
    // Moves the rows collected so far into the table.
    void flushRows();
    // Deletes items of earlier fills for about p_iForNs.
    void dropOldItems(qint64 p_iForNs);
    void finishFill();
    void scheduleRowWidgets();
    void syncRowWidgets();
    void makeRowWidgets(int p_iRow);
    void dropRowWidgets(int p_iRow);
    // The items of a row whose cells are made on demand, with the texts
    // set for it, appended to p_cells.
    void collectCells(int p_iRow, QVector<PendingCell> &p_cells);
    // Puts a row's items made on demand into the table, or takes them out;
    // nobody watches the model meanwhile (rows out of sight, or about to be
    // painted).
    void makeRowCells(int p_iRow);
    void dropRowCells(int p_iRow);
    // Makes the cells of the rows on screen now.
    void makeCellsInView();
    // The rows on screen (first and last; false for none).
    bool rowsInView(int &p_iFirst, int &p_iLast) const;
    void styleStatusLabel(StatusLabel *p_pLabel, int p_iRow);
    StatusLabel *liveStatusLabel(int p_iRow) const;
    ActionWidget *liveStrip(int p_iRow) const;

    QTableWidget *m_pTable;
    const int m_iStatusColumn;
    const int m_iActionsColumn;
    const bool m_boStatusInContainer;
    StatusSource m_statusSource;
    StripSetup m_stripSetup;
    CellSource m_cellSource;
    // Where setRowItem puts items while the cell source runs.
    QVector<PendingCell> *m_pCollect = nullptr;

    QVector<Row> m_rows;
    QVector<PendingCell> m_pendingCells;
    QVector<PendingSpan> m_pendingSpans;
    bool m_boFilling = false;
    // The fill's steps and the next to run.
    QVector<std::function<void()>> m_fillSteps;
    int m_iNextStep = 0;
    std::function<void()> m_fillThen;
    QVector<std::function<void()>> m_deferred;
    // The table still shows the last fill's rows.
    bool m_boClearPending = false;
    // Items of earlier fills, taken out of the table, still to delete.
    QVector<QTableWidgetItem *> m_oldItems;
    QTimer m_fillTimer;
    // Rows whose widgets exist.
    QSet<int> m_liveRows;
    // Rows whose cells made on demand exist.
    QSet<int> m_cellRows;
    QTimer m_syncTimer;
    bool m_boStatusRefreshed = false;
    ObjectId m_iConnectedVpnId = -1;
};
