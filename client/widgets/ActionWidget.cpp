/*
 * Shows a row's action buttons and turns each click into a signal carrying the row number given at
 * construction. The buttons sit in a map keyed by button code, each with its last recorded state,
 * and the mask, state and tooltip calls look them up there. A mask sets which buttons are visible,
 * and a state call then adjusts a single button. The mask call comes first, because it overwrites
 * visibility without consulting the recorded states.
 */
#include "ActionWidget.h"

#include "ui_ActionWidget.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QTextDocument>

namespace {

// Loads the image at once; a path that cannot be loaded gives a null icon, so the button shows no
// picture.
QIcon iconOf(const QString &p_sPath)
{
    return QIcon(QPixmap(p_sPath));
}

} // namespace

ActionWidget::ActionWidget(QWidget *p_pParent, int p_iRow)
    : QWidget(p_pParent)
    , ui(new Ui::ActionWidget)
    , m_iRow(p_iRow)
{
    ui->setupUi(this);
    m_buttons.insert(KEY_FORBIDDEN, {0, ui->pushButForbidden});
    m_buttons.insert(BUTTON_DELETE, {0, ui->pushButDel});
    m_buttons.insert(BUTTON_EDIT, {0, ui->pushButEdit});
    m_buttons.insert(BUTTON_CONNECT, {0, ui->pushButApp});
    m_buttons.insert(BUTTON_SAVE, {0, ui->pushButSave});
    m_buttons.insert(BUTTON_CANCEL, {0, ui->pushButCancel});
    m_buttons.insert(BUTTON_UP, {0, ui->pushButUp});
    m_buttons.insert(BUTTON_DOWN, {0, ui->pushButDown});
    m_buttons.insert(BUTTON_ADD, {0, ui->pushButAdd});
    m_buttons.insert(BUTTON_PPTP, {0, ui->pushBtnPptp});
    // Never enabled by setButtons, which changes only its visibility, and it has no click
    // connection: it serves as a sign.
    ui->pushButForbidden->setEnabled(false);

    connect(ui->pushButDel, &QPushButton::clicked, this, &ActionWidget::iconDeleteClicked);
    connect(ui->pushButEdit, &QPushButton::clicked, this, &ActionWidget::iconEditClicked);
    connect(ui->pushButApp, &QPushButton::clicked, this, &ActionWidget::iconConnectClicked);
    connect(ui->pushButSave, &QPushButton::clicked, this, &ActionWidget::iconSaveClicked);
    connect(ui->pushButCancel, &QPushButton::clicked, this, &ActionWidget::iconCancelClicked);
    connect(ui->pushButUp, &QPushButton::clicked, this, &ActionWidget::iconUpClicked);
    connect(ui->pushButDown, &QPushButton::clicked, this, &ActionWidget::iconDownClicked);
    connect(ui->pushButAdd, &QPushButton::clicked, this, &ActionWidget::iconAddClicked);
    connect(ui->pushBtnPptp, &QPushButton::clicked, this, &ActionWidget::iconPptpClicked);
}

ActionWidget::~ActionWidget()
{
    delete ui;
}

// Mask 0 shows the forbidden sign alone. A nonzero mask hides it, even when none of the bits
// tested below is set. Recorded states stay untouched, so buttonState can differ from what is
// visible afterwards.
void ActionWidget::setButtons(int p_iMask)
{
    ui->pushButForbidden->setVisible(p_iMask == 0);
    // These follow the mask fully; save, cancel, up and down keep the
    // enabled state that setButtonState gave them.
    for (const int bit : {BUTTON_DELETE, BUTTON_EDIT, BUTTON_CONNECT, BUTTON_ADD, BUTTON_PPTP}) {
        QPushButton *button = m_buttons.value(bit).pButton;
        button->setVisible(p_iMask & bit);
        button->setEnabled(p_iMask & bit);
    }
    // A save button hidden through setButtonState comes back here if its bit is set, but still
    // disabled.
    for (const int bit : {BUTTON_SAVE, BUTTON_CANCEL, BUTTON_UP, BUTTON_DOWN})
        m_buttons.value(bit).pButton->setVisible(p_iMask & bit);
}

void ActionWidget::setButtonState(int p_iButton, int p_iState)
{
    // find gives access to the stored entry, so the new state is kept; value() would return a
    // copy.
    auto entry = m_buttons.find(p_iButton);
    if (entry == m_buttons.end())
        return;
    entry->iState = p_iState;
    QPushButton *button = entry->pButton;

    if (p_iButton == BUTTON_PPTP) {
        // Idle and connecting leave the button visible and clickable and return before the general
        // rule below. Any other state gets the power_on icon and then follows that rule.
        if (p_iState == PPTP_IDLE || p_iState == PPTP_CONNECTING) {
            button->setIcon(iconOf(p_iState == PPTP_IDLE ? QStringLiteral(":/images/power.png")
                                                         : QStringLiteral(":/images/power_ing.png")));
            button->setVisible(true);
            button->setEnabled(true);
            return;
        }
        button->setIcon(iconOf(QStringLiteral(":/images/power_on.png")));
    }
    button->setVisible(p_iState != STATE_HIDDEN);
    button->setEnabled(p_iState != STATE_HIDDEN && p_iState != STATE_DISABLED);
}

// Answers the last state given to setButtonState, or 0 for a known button before the first such
// call.
int ActionWidget::buttonState(int p_iButton) const
{
    return m_buttons.value(p_iButton).iState;
}

void ActionWidget::setWhiteIcons()
{
    ui->pushButAdd->setIcon(iconOf(QStringLiteral(":/images/add_White.png")));
    ui->pushButEdit->setIcon(iconOf(QStringLiteral(":/images/edit_White.png")));
    ui->pushButDel->setIcon(iconOf(QStringLiteral(":/images/delete_White.png")));
}

// The button does not take ownership of the menu, so the caller keeps it alive. The style sheet
// hides the arrow Qt would draw.
void ActionWidget::setAddMenu(QMenu *p_pMenu)
{
    ui->pushButAdd->setMenu(p_pMenu);
    ui->pushButAdd->setStyleSheet(QStringLiteral("QPushButton::menu-indicator{width:0px;}"));
}

void ActionWidget::setButtonToolTip(int p_iButton, const QString &p_sText)
{
    // An unknown key must stop here, since value() would return a default entry instead of a real
    // button.
    if (p_iButton == KEY_FORBIDDEN || !m_buttons.contains(p_iButton))
        return;
    // Tooltips that look like markup are shown as rich text; names from the
    // backend are not markup.
    m_buttons.value(p_iButton).pButton->setToolTip(
        Qt::mightBeRichText(p_sText) ? Qt::convertFromPlainText(p_sText, Qt::WhiteSpaceNormal) : p_sText);
}

void ActionWidget::iconDeleteClicked()
{
    emit sigDeleteClicked(m_iRow);
}

void ActionWidget::iconEditClicked()
{
    emit sigEditClicked(m_iRow);
}

void ActionWidget::iconConnectClicked()
{
    emit sigConnectClicked(m_iRow);
}

void ActionWidget::iconSaveClicked()
{
    emit sigSaveClicked(m_iRow);
}

void ActionWidget::iconCancelClicked()
{
    emit sigCancelClicked(m_iRow);
}

void ActionWidget::iconUpClicked()
{
    emit sigUpClicked(m_iRow);
}

void ActionWidget::iconDownClicked()
{
    emit sigDownClicked(m_iRow);
}

void ActionWidget::iconAddClicked()
{
    emit sigAddClicked(m_iRow);
}

// Only reports the press; the icon and recorded state stay as they are until setButtonState is
// called.
void ActionWidget::iconPptpClicked()
{
    emit sigPptpClicked(m_iRow);
}
