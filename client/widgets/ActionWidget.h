#pragma once

#include <QMap>
#include <QWidget>

class QMenu;
class QPushButton;

namespace Ui {
class ActionWidget;
}

// The strip of icon buttons in the last column of a table row. A page makes
// one per row, says by a bit mask which buttons the row offers and connects
// the signals; every signal carries the row the strip was made for, however
// the table is sorted later. The strip also keeps the row's PPTP state,
// shown by one of three power icons.
class ActionWidget final : public QWidget
{
    Q_OBJECT
public:
    // One bit per button: the vocabulary of every page's row buttons.
    enum ButtonFlags {
        BUTTON_DELETE = 1,
        BUTTON_EDIT = 2,
        BUTTON_CONNECT = 4, // connect, or launch applications
        BUTTON_SAVE = 8,
        BUTTON_CANCEL = 16,
        BUTTON_UP = 32,
        BUTTON_DOWN = 64,
        BUTTON_ADD = 128,
        BUTTON_PPTP = 256,
    };
    // Key of the forbidden icon: a mask of 0 shows it; it has no bit.
    static constexpr int KEY_FORBIDDEN = 0;

    // Button states for setButtonState.
    static constexpr int STATE_HIDDEN = 0;
    static constexpr int STATE_DISABLED = 1;
    static constexpr int STATE_ENABLED = 2;
    // States of the PPTP button: no link, link being made, link up.
    static constexpr int PPTP_IDLE = 3;
    static constexpr int PPTP_CONNECTING = 4;
    static constexpr int PPTP_CONNECTED = 5;

    ActionWidget(QWidget *p_pParent, int p_iRow);
    ~ActionWidget() override;

    // Shows the buttons of the mask; recorded states stay as they are.
    void setButtons(int p_iMask);
    // Records one button's state and shows it; unknown keys are ignored.
    void setButtonState(int p_iButton, int p_iState);
    // The state last set for a key; 0 for a key that is not a button.
    int buttonState(int p_iButton) const;
    // White add, edit and delete icons, for rows on a dark background.
    void setWhiteIcons();
    // The add button opens the menu (drawn without a menu arrow).
    void setAddMenu(QMenu *p_pMenu);
    // Tooltip of the button of one bit, shown as plain text; any other value
    // is ignored.
    void setButtonToolTip(int p_iButton, const QString &p_sText);

signals:
    void sigDeleteClicked(int p_iRow);
    void sigEditClicked(int p_iRow);
    void sigConnectClicked(int p_iRow);
    void sigSaveClicked(int p_iRow);
    void sigCancelClicked(int p_iRow);
    void sigUpClicked(int p_iRow);
    void sigDownClicked(int p_iRow);
    void sigAddClicked(int p_iRow);
    void sigPptpClicked(int p_iRow);

private slots:
    void iconDeleteClicked();
    void iconEditClicked();
    void iconConnectClicked();
    void iconSaveClicked();
    void iconCancelClicked();
    void iconUpClicked();
    void iconDownClicked();
    void iconAddClicked();
    void iconPptpClicked();

private:
    struct Entry
    {
        int iState = 0;
        QPushButton *pButton = nullptr;
    };

    Ui::ActionWidget *ui;
    const int m_iRow;
    QMap<int, Entry> m_buttons;
};
