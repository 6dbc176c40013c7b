/*
 * Ties a page's form to its row table and adds the behaviour that pages share. setupForm builds
 * both and gives the row table three callbacks, through which it asks the page for a row's status,
 * its strip's connections and its cells. The row appenders, the PPTP handling and the launcher
 * then address rows by index through that table. PPTP state itself stays in the link object the
 * page passes in.
 */
#include "ListPageBase.h"

#include "ActionWidget.h"
#include "BaseObject.h"
#include "ConnectionAppWidget.h"
#include "IMessageBox.h"
#include "StandardMessageBox.h"

#include <QTableWidget>

namespace {

constexpr int kVpnTitleHeight = 30;
constexpr int kMessageHeight = 20;

} // namespace

ListPageBase::ListPageBase(QWidget *p_pParent)
    : QWidget(p_pParent)
{
}

ListPageBase::~ListPageBase()
{
    // The popup has no parent, so it would outlive the page.
    delete m_pLauncher;
}

void ListPageBase::setMessageBox(IMessageBox *p_pBox)
{
    m_pMessageBox = p_pBox;
}

IMessageBox *ListPageBase::messageBox() const
{
    // Chosen at each call, so setting a null box brings the standard one back.
    return m_pMessageBox ? m_pMessageBox : StandardMessageBox::instance();
}

bool ListPageBase::confirm(const QString &p_sTitle, const QString &p_sText)
{
    // Closing the box without an answer does not give Yes, so it counts as a refusal.
    return messageBox()->question(this, p_sTitle, p_sText,
                                  QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No))
        == QMessageBox::Yes;
}

void ListPageBase::setupForm(const PageForm &p_form)
{
    // The form comes first because the row table works on the QTableWidget that the form creates.
    m_pForm = std::make_unique<ListPageForm>(this, p_form);
    m_pRows = std::make_unique<RowTable>(m_pForm->table(), p_form.iStatusColumn, p_form.iActionsColumn,
                                         p_form.boStatusInContainer);
    // The callbacks reach virtual methods, so a page's overrides answer them. Capturing this holds
    // because the page owns the row table.
    m_pRows->setStatusSource([this](int p_iRow, int &p_iStatus, ObjectId &p_iVpnId) {
        return rowStatus(p_iRow, p_iStatus, p_iVpnId);
    });
    m_pRows->setStripSetup([this](ActionWidget *p_pStrip, int p_iRow) { setupStrip(p_pStrip, p_iRow); });
    m_pRows->setCellSource([this](int p_iRow) { makeRowCells(p_iRow); });
    connect(m_pRows.get(), &RowTable::fillDone, this, &ListPageBase::fillDone);
}

// ------------------------------------------------------------------- rows

QTableWidgetItem *ListPageBase::appendVpnTitleRow(const QString &p_sName, int p_iColumns)
{
    // Loaded with the first title row and reused for later ones.
    if (m_vpnIcon.isNull())
        m_vpnIcon = QIcon(QStringLiteral(":/images/logo_ico_64x64_White.png"));
    const int l_iRow = appendRow(KindVpnTitle, kVpnTitleHeight);
    auto *l_pItem = new QTableWidgetItem(m_vpnIcon, p_sName);
    l_pItem->setBackground(QColor(140, 140, 140));
    l_pItem->setForeground(QColor(Qt::white));
    QFont l_font = table()->font();
    l_font.setWeight(QFont::Bold);
    l_font.setPointSize(12);
    l_pItem->setFont(l_font);
    // Enabled alone leaves out the selectable and editable flags, so the row cannot be picked or
    // typed into.
    l_pItem->setFlags(Qt::ItemIsEnabled);
    setRowItem(l_iRow, 0, l_pItem);
    spanRow(l_iRow, 0, p_iColumns);
    return l_pItem;
}

QTableWidgetItem *ListPageBase::appendMessageRow(const QString &p_sText)
{
    const int l_iRow = appendRow(KindMessage, kMessageHeight);
    // The tab that indents the message is part of the item's text, so code reading the item gets
    // it too.
    auto *l_pItem = new QTableWidgetItem(QLatin1Char('\t') + p_sText);
    l_pItem->setForeground(QColor(Qt::gray));
    l_pItem->setBackground(QColor(Qt::white));
    QFont l_font = table()->font();
    l_font.setItalic(true);
    l_font.setPointSize(10);
    l_pItem->setFont(l_font);
    l_pItem->setFlags(Qt::ItemIsEnabled);
    setRowItem(l_iRow, 0, l_pItem);
    spanRow(l_iRow, 0, table()->columnCount());
    return l_pItem;
}

bool ListPageBase::rowStatus(int, int &, ObjectId &)
{
    return false;
}

void ListPageBase::setupStrip(ActionWidget *, int)
{
}

void ListPageBase::makeRowCells(int)
{
}

void ListPageBase::applyPptpSnapshot(PptpRowLink &p_link, const ConnectionStatus &p_status)
{
    for (int l_iRow = 0; l_iRow < rowCount(); ++l_iRow) {
        BaseObject *l_pObject = rowObject(l_iRow);
        if (!l_pObject || l_pObject->GetType() != ObjectGateway)
            continue;
        // A negative state means no change: the row's button keeps what it shows.
        const int l_iState = p_link.stateAfter(l_pObject->GetId(), p_status);
        if (l_iState >= 0)
            setRowButtonState(l_iRow, ActionWidget::BUTTON_PPTP, l_iState);
    }
    // Told last, since the link then remembers this snapshot's gateway, while the loop above still
    // has to ask it about each row.
    p_link.snapshotApplied(p_status);
}

PptpRowLink::Request ListPageBase::pressPptp(PptpRowLink &p_link, int p_iRow)
{
    BaseObject *l_pObject = rowObject(p_iRow);
    // A mask below 0 means the row has no strip and so no PPTP button; such a press yields a
    // default-constructed request.
    if (!l_pObject || l_pObject->GetType() != ObjectGateway || rowMask(p_iRow) < 0)
        return PptpRowLink::Request();
    return p_link.press(l_pObject->GetId(), rowButtonState(p_iRow, ActionWidget::BUTTON_PPTP));
}

// ------------------------------------------------------- the launcher

void ListPageBase::openLauncher(BaseObject *p_pObject, int p_iRow)
{
    if (!p_pObject)
        return;
    // The guarded pointer turns null once the popup is destroyed, so a popup that is already gone
    // is not closed or deleted again.
    if (m_pLauncher) {
        m_pLauncher->close();
        delete m_pLauncher;
    }
    // Without a parent: a window of its own, which closes when it loses
    // the focus. It opens next to the row's application button.
    auto *launcher = new ConnectionAppWidget(nullptr, p_pObject);
    m_pLauncher = launcher;
    // rowStrip makes the strip now if the row has not been on screen yet. Without a strip or a
    // visible button, the popup is placed by the table's viewport instead.
    ActionWidget *strip = rowStrip(p_iRow);
    QWidget *button = strip ? strip->findChild<QWidget *>(QStringLiteral("pushButApp")) : nullptr;
    launcher->showNextTo(button && button->isVisible() ? button : static_cast<QWidget *>(table()->viewport()));
    m_pLauncher->activateWindow();
    m_pLauncher->setFocus(Qt::OtherFocusReason);
}
