#pragma once

#include <QIcon>
#include <QMargins>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QSizePolicy>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>

#include "BaseObject.h"
#include "ObjectType.h"
#include "PptpRowLink.h"
#include "VpnScope.h"

class ActionWidget;
class IMessageBox;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class StatusLabel;
struct ConnectionStatus;

// What the console's list pages and the connections page share: the form
// (title strip with the add button, an optional filter strip, the table and
// its look), the VPN title and message rows, one status label and one row
// strip per object row, and the scope and administrator rules (VpnScope's,
// at hand). A page adds its columns, row kinds, filters and masks.
//
// Rows keep a plain reference to the store object they show; the store owns
// the objects, and the next fill drops the references.
//
// Large organisations list a hundred thousand rows, so a fill runs in slices
// that each keep the event loop only briefly: the page queues its steps
// (each appends a few rows, a gateway's for example), and the base runs them
// in order, a slice at a time, moving the rows each slice collected into the
// table in bulk. A small fill (a few hundred rows) ends before the page's
// fill call returns; a larger one ends later, with fillDone(). A new fill
// drops the one under way; status updates and filters that arrive meanwhile
// wait for its end (deferUntilFilled). The rows of the last fill go in the
// first slices of the next, so no slice keeps the loop long.
//
// The widgets of a row (its status label and strip) exist only while the
// row is on screen or near it: they are made when the row scrolls into view
// and released when it has scrolled far away. Everything a widget shows is
// kept with the row, so a widget made later looks as if it had been there
// since the fill.
class ListPageBase : public QWidget
{
    Q_OBJECT
public:
    // How a page lays out its form; the names are the page's own.
    struct PageForm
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
        int iStatusColumn = -1;
        int iActionsColumn = -1;
        bool boStatusInContainer = false; // the label sits in a plain widget
    };

    // Row kinds the base makes; pages use their own kinds from 0 up.
    enum : int { KindVpnTitle = -1, KindMessage = -2 };

    ~ListPageBase() override;

    // The questions and messages of this page go through this seam (the real
    // boxes unless given another; not owned).
    void setMessageBox(IMessageBox *p_pBox);

    QTableWidget *table() const { return m_pTable; }
    int rowCount() const { return m_rows.size(); }
    // A fill is under way: its rows are not all in the table yet.
    bool isFilling() const { return m_boFilling; }

signals:
    // The fill under way has ended: every row is in the table, and what
    // waited for it (status updates, filters) has been applied.
    void fillDone();

public:
    // The object a row shows (none for title and message rows, or outside).
    BaseObject *rowObject(int p_iRow) const;
    // The same when it is of the kind (Kind's type code p_iType), else null.
    template <class Kind>
    Kind *rowObjectOf(int p_iRow, int p_iType) const
    {
        BaseObject *l_pObject = rowObject(p_iRow);
        return l_pObject && l_pObject->GetType() == p_iType ? static_cast<Kind *>(l_pObject) : nullptr;
    }
    int rowKind(int p_iRow) const;
    // The mask of a row's strip, -1 when the row has none.
    int rowMask(int p_iRow) const;
    // The row shows a status label (made once it is on screen).
    bool rowHasStatus(int p_iRow) const;

    // A row's widgets as the user sees them once the row is on screen: made
    // now when they do not exist yet; null when the row has none.
    ActionWidget *rowStrip(int p_iRow);
    QLabel *rowStatusLabel(int p_iRow);

protected:
    explicit ListPageBase(QWidget *p_pParent);

    void setupForm(const PageForm &p_form);
    QPushButton *addButton() const { return m_pAddButton; }
    // Filter strip pieces, added left to right.
    QCheckBox *addFilterCheckBox(const QString &p_sName, const QString &p_sText,
                                 const QString &p_sStyleSheet = QString());
    void addFilterSpacer();
    // "SEARCH:" and the search field.
    QLineEdit *addSearchField(const QString &p_sLabelText);
    // Add button enabled with its text, or disabled and blank.
    void setAddButton(bool p_boEnabled, const QString &p_sText);

    // A fill: beginFill, steps queued in order (each appending rows with
    // appendRow and the calls below), endFill. p_then runs once the last
    // step's rows are in the table, before fillDone().
    void beginFill();
    void addFillStep(std::function<void()> p_step);
    int appendRow(int p_iKind, int p_iHeight, BaseObject *p_pObject = nullptr);
    void setRowItem(int p_iRow, int p_iColumn, QTableWidgetItem *p_pItem);
    void spanRow(int p_iRow, int p_iColumn, int p_iColumns);
    // The VPN's title row (height 30), spanning p_iColumns columns, and
    // a grey italic message row (height 20) across every column. Both answer
    // their item, which the page may still mark.
    QTableWidgetItem *appendVpnTitleRow(const QString &p_sName, int p_iColumns);
    QTableWidgetItem *appendMessageRow(const QString &p_sText);
    // The row shows a status label in the status column.
    void setRowStatus(int p_iRow);
    // The row has a strip in the actions column with these buttons.
    void setRowStrip(int p_iRow, int p_iMask);
    void endFill(std::function<void()> p_then = nullptr);
    // While a fill is under way, p_call waits for its end (true); otherwise
    // nothing happens (false) and the caller goes on now. Calls that waited
    // run in the order they came, after the fill's own p_then.
    bool deferUntilFilled(std::function<void()> p_call);

    // An item of an object row: selectable, not editable.
    static QTableWidgetItem *makeItem(const QString &p_sText);
    // Sets a cell's text (making its item when it has none).
    void setCellText(int p_iRow, int p_iColumn, const QString &p_sText);

    // The status a row's label shows and the VPN of the object; false when
    // the row shows none.
    virtual bool rowStatus(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId);
    // Connects a strip just made for a row (its buttons are already set).
    virtual void setupStrip(ActionWidget *p_pStrip, int p_iRow);

    // Restyles the status labels against the connected VPN; labels made
    // later follow the same style. Until the first refresh after a fill the
    // labels are styled with no VPN given (translucent).
    void refreshStatusLabels(ObjectId p_iConnectedVpnId);
    // Records a button state of a row and shows it on its strip.
    void setRowButtonState(int p_iRow, int p_iKey, int p_iState);
    int rowButtonState(int p_iRow, int p_iKey) const;
    // Rows shown or hidden by a filter.
    void setRowShown(int p_iRow, bool p_boShown);

    // The PPTP buttons of the gateway rows after a connection snapshot;
    // the link then remembers the snapshot's gateway.
    void applyPptpSnapshot(PptpRowLink &p_link, const ConnectionStatus &p_status);
    // A press on the PPTP button of a gateway row: the request to make.
    PptpRowLink::Request pressPptp(PptpRowLink &p_link, int p_iRow);

    IMessageBox *messageBox() const;
    // Asks a Yes/No question; true for Yes.
    bool confirm(const QString &p_sTitle, const QString &p_sText);

    // The VPNs a fill lists and the administrator rule (VpnScope).
    using ListedVpn = VpnScope::ListedVpn;
    static QVector<ListedVpn> listedVpns(bool p_boShowAll) { return VpnScope::listedVpns(p_boShowAll); }
    static bool isAdministrator(ObjectId p_iOrgId) { return VpnScope::isAdministrator(p_iOrgId); }
    static bool hasToken() { return VpnScope::hasToken(); }

    // Closes the launcher popup this page opened last and opens one for the
    // object of the row, next to the row's application button.
    void openLauncher(BaseObject *p_pObject, int p_iRow);

private:
    struct Row
    {
        BaseObject *pObject = nullptr;
        int iKind = 0;
        int iHeight = 0;
        int iMask = -1;
        bool boStatus = false;
        bool boWidgets = false;
        // Button states set for the row's strip (key, state), in order.
        QVector<QPair<int, int>> buttonStates;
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
    void styleStatusLabel(StatusLabel *p_pLabel, int p_iRow);
    StatusLabel *liveStatusLabel(int p_iRow) const;
    ActionWidget *liveStrip(int p_iRow) const;

    QVBoxLayout *m_pVerticalLayout = nullptr;
    QHBoxLayout *m_pTitleStrip = nullptr;
    QHBoxLayout *m_pFilterStrip = nullptr;
    QVBoxLayout *m_pTableLayout = nullptr;
    QLabel *m_pTitle = nullptr;
    QPushButton *m_pAddButton = nullptr;
    QTableWidget *m_pTable = nullptr;
    int m_iStatusColumn = -1;
    int m_iActionsColumn = -1;
    bool m_boStatusInContainer = false;
    IMessageBox *m_pMessageBox = nullptr;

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
    QTimer m_syncTimer;
    bool m_boStatusRefreshed = false;
    ObjectId m_iConnectedVpnId = -1;
    QIcon m_vpnIcon;
    QPointer<QWidget> m_pLauncher;
};
