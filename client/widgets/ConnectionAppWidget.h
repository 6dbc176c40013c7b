#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class BaseObject;
class IDesktop;
class IMessageBox;
class QFormLayout;

namespace Ui {
class ConnectionAppWidget;
}

// The small window that a device's or gateway's application button opens:
// one button per application of the organisation ("DEFAULT ACTIONS") and,
// for a device, per action of the device ("DEVICE ACTIONS"). A button fills
// the variables of its command template from the device, its subnet and its
// gateway, and starts the program the user chose for the application with
// those arguments, or opens the command as a web link when no program is
// configured. The window closes when it loses the focus.
//
// The template is split into arguments before anything is filled in, and
// every value is checked (addresses and networks must be plain IPv4 text),
// so data from the backend can neither add arguments nor change what runs.
// Programs start detached: they outlive the window and never block on it.
class ConnectionAppWidget final : public QWidget
{
    Q_OBJECT
public:
    // Variables of a command template, written "${NAME}".
    enum CommandVariable {
        VarBin = 1,        // the program itself: leaves nothing in the arguments
        VarDevAddr = 2,    // the device's address (a gateway's VPN address)
        VarGwAddr = 3,     // the VPN address of the device's gateway
        VarSubnetAddr = 4, // network address of the device's subnet
        VarSubnetMask = 5, // netmask of the subnet's prefix length
        VarSubnetCidr = 6, // the subnet's "cidr" as stored
    };
    // Variable name to code.
    static const QMap<QString, int> &commandVariables();

    // p_pRowObject: the device (or gateway) of the row; not owned.
    ConnectionAppWidget(QWidget *p_pParent, BaseObject *p_pRowObject);
    ~ConnectionAppWidget() override;

    // Seams for the boxes and the desktop (the real ones unless set; not owned).
    void setMessageBox(IMessageBox *p_pBox);
    void setDesktop(IDesktop *p_pDesktop);

    // The program and arguments of an application (type 7) or a device
    // action (type 8) for the row object. False when the action cannot run
    // (another type, an action naming no application) or a value fails its
    // check; p_pWhy then says why, or stays empty when there is nothing to
    // tell the user.
    static bool buildCommand(BaseObject *p_pAction, BaseObject *p_pRowObject, QString &p_sProgram,
                             QStringList &p_args, QString *p_pWhy = nullptr);
    // The value of one variable for the row object; false (with the reason)
    // when the object's data fails the variable's check.
    static bool variableValue(int p_iVariable, BaseObject *p_pRowObject, QString &p_sValue,
                              QString *p_pWhy = nullptr);

    // Where a popup of p_size goes for the button at p_button (both in
    // screen coordinates): just below the button with the right edges lined
    // up, above it when there is no room below, and moved into p_screen.
    static QPoint positionNextTo(const QRect &p_button, const QSize &p_size, const QRect &p_screen);
    // Shows the popup next to the button that opened it, inside the screen
    // that shows the button.
    void showNextTo(const QWidget *p_pButton);

public slots:
    // Runs an application or a device action for the row object.
    void handleAction(BaseObject *p_pAction);

protected:
    void focusOutEvent(QFocusEvent *p_pEvent) override;

private:
    void fillActions();
    void addApplication(BaseObject *p_pApp);
    void addDeviceAction(BaseObject *p_pAction);
    void addRow(QFormLayout *p_pLayout, const QString &p_sText, const QString &p_sDescription,
                BaseObject *p_pAction);
    void tell(const QString &p_sText);

    Ui::ConnectionAppWidget *ui;
    QPointer<BaseObject> m_pObject;
    IMessageBox *m_pMessageBox = nullptr;
    IDesktop *m_pDesktop = nullptr;
};
