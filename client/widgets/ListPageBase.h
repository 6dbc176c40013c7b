#pragma once

#include <QIcon>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

#include "BaseObject.h"
#include "ListPageForm.h"
#include "ObjectType.h"
#include "PptpRowLink.h"
#include "RowTable.h"
#include "VpnScope.h"

class ActionWidget;
class IMessageBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
struct ConnectionStatus;

// What the console's list pages and the connections page share as pages:
// the form (ListPageForm) and the rows of its table (RowTable, whose calls
// the page makes through the forwarders below), the VPN title and message
// rows, questions through the message-box seam, the launcher, the PPTP
// presses of gateway rows, and the scope and administrator rules (VpnScope's,
// at hand). A page adds its columns, row kinds, filters and masks.
class ListPageBase : public QWidget
{
    Q_OBJECT
public:
    // How a page lays out its form; the names are the page's own.
    using PageForm = ListPageForm::Layout;

    // Row kinds the base makes; pages use their own kinds from 0 up.
    enum : int { KindVpnTitle = -1, KindMessage = -2 };

    ~ListPageBase() override;

    // The questions and messages of this page go through this seam (the real
    // boxes unless given another; not owned).
    void setMessageBox(IMessageBox *p_pBox);

    QTableWidget *table() const { return m_pForm ? m_pForm->table() : nullptr; }
    int rowCount() const { return m_pRows->rowCount(); }
    // A fill is under way: its rows are not all in the table yet.
    bool isFilling() const { return m_pRows->isFilling(); }

signals:
    // The fill under way has ended: every row is in the table, and what
    // waited for it (status updates, filters) has been applied.
    void fillDone();

public:
    // The object a row shows (none for title and message rows, or outside).
    BaseObject *rowObject(int p_iRow) const { return m_pRows->rowObject(p_iRow); }
    // The same when it is of the kind (Kind's type code p_iType), else null.
    template <class Kind>
    Kind *rowObjectOf(int p_iRow, int p_iType) const
    {
        BaseObject *l_pObject = rowObject(p_iRow);
        return l_pObject && l_pObject->GetType() == p_iType ? static_cast<Kind *>(l_pObject) : nullptr;
    }
    // Rows outside the table count as message rows.
    int rowKind(int p_iRow) const { return m_pRows->rowKind(p_iRow, KindMessage); }
    // The mask of a row's strip, -1 when the row has none.
    int rowMask(int p_iRow) const { return m_pRows->rowMask(p_iRow); }
    // The row shows a status label (made once it is on screen).
    bool rowHasStatus(int p_iRow) const { return m_pRows->rowHasStatus(p_iRow); }

    // A row's widgets as the user sees them once the row is on screen: made
    // now when they do not exist yet; null when the row has none.
    ActionWidget *rowStrip(int p_iRow) { return m_pRows->rowStrip(p_iRow); }
    QLabel *rowStatusLabel(int p_iRow) { return m_pRows->rowStatusLabel(p_iRow); }

protected:
    explicit ListPageBase(QWidget *p_pParent);

    // Lays out the form and makes the rows of its table; once, in the
    // page's constructor, before anything else of the base is used.
    void setupForm(const PageForm &p_form);
    QPushButton *addButton() const { return m_pForm->addButton(); }
    // Filter strip pieces, added left to right.
    QCheckBox *addFilterCheckBox(const QString &p_sName, const QString &p_sText,
                                 const QString &p_sStyleSheet = QString())
    {
        return m_pForm->addFilterCheckBox(p_sName, p_sText, p_sStyleSheet);
    }
    void addFilterSpacer() { m_pForm->addFilterSpacer(); }
    // "SEARCH:" and the search field.
    QLineEdit *addSearchField(const QString &p_sLabelText) { return m_pForm->addSearchField(p_sLabelText); }
    // Add button enabled with its text, or disabled and blank.
    void setAddButton(bool p_boEnabled, const QString &p_sText) { m_pForm->setAddButton(p_boEnabled, p_sText); }

    // A fill of the table's rows (see RowTable for its steps and slices).
    void beginFill() { m_pRows->beginFill(); }
    void addFillStep(std::function<void()> p_step) { m_pRows->addFillStep(std::move(p_step)); }
    int appendRow(int p_iKind, int p_iHeight, BaseObject *p_pObject = nullptr)
    {
        return m_pRows->appendRow(p_iKind, p_iHeight, p_pObject);
    }
    void setRowItem(int p_iRow, int p_iColumn, QTableWidgetItem *p_pItem)
    {
        m_pRows->setRowItem(p_iRow, p_iColumn, p_pItem);
    }
    void spanRow(int p_iRow, int p_iColumn, int p_iColumns) { m_pRows->spanRow(p_iRow, p_iColumn, p_iColumns); }
    // The VPN's title row (height 30), spanning p_iColumns columns, and
    // a grey italic message row (height 20) across every column. Both answer
    // their item, which the page may still mark.
    QTableWidgetItem *appendVpnTitleRow(const QString &p_sName, int p_iColumns);
    QTableWidgetItem *appendMessageRow(const QString &p_sText);
    void setRowStatus(int p_iRow) { m_pRows->setRowStatus(p_iRow); }
    void setRowStrip(int p_iRow, int p_iMask) { m_pRows->setRowStrip(p_iRow, p_iMask); }
    // The row's items are made by makeRowCells when the row is near the
    // view (or read), not now.
    void deferRowCells(int p_iRow) { m_pRows->deferRowCells(p_iRow); }
    void endFill(std::function<void()> p_then = nullptr) { m_pRows->endFill(std::move(p_then)); }
    bool deferUntilFilled(std::function<void()> p_call) { return m_pRows->deferUntilFilled(std::move(p_call)); }

    static QTableWidgetItem *makeItem(const QString &p_sText) { return RowTable::makeItem(p_sText); }
    void setCellText(int p_iRow, int p_iColumn, const QString &p_sText)
    {
        m_pRows->setCellText(p_iRow, p_iColumn, p_sText);
    }
    // The text a cell shows, whether the row's items exist now or not.
    QString cellText(int p_iRow, int p_iColumn) const { return m_pRows->cellText(p_iRow, p_iColumn); }

    // The status a row's label shows and the VPN of the object; false when
    // the row shows none.
    virtual bool rowStatus(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId);
    // Connects a strip just made for a row (its buttons are already set).
    virtual void setupStrip(ActionWidget *p_pStrip, int p_iRow);
    // Makes the items of a row given to deferRowCells, each with setRowItem.
    virtual void makeRowCells(int p_iRow);

    void refreshStatusLabels(ObjectId p_iConnectedVpnId) { m_pRows->refreshStatusLabels(p_iConnectedVpnId); }
    void setRowButtonState(int p_iRow, int p_iKey, int p_iState)
    {
        m_pRows->setRowButtonState(p_iRow, p_iKey, p_iState);
    }
    int rowButtonState(int p_iRow, int p_iKey) const { return m_pRows->rowButtonState(p_iRow, p_iKey); }
    void setRowShown(int p_iRow, bool p_boShown) { m_pRows->setRowShown(p_iRow, p_boShown); }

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
    IMessageBox *m_pMessageBox = nullptr;
    std::unique_ptr<ListPageForm> m_pForm;
    std::unique_ptr<RowTable> m_pRows;
    QIcon m_vpnIcon;
    QPointer<QWidget> m_pLauncher;
};
