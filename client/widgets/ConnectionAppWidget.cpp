/*
 * Turns a click in a small popup into a started program or an opened web page. The constructor
 * adds the rows through addRow, and a row's button hands its application or action to
 * handleAction. From there buildCommand picks the template and the program, variableValue supplies
 * the placeholders, and the result goes to the desktop interface or, when a check fails with a
 * reason, to tell. The row object is shared by that whole path and is held in a QPointer, so it
 * reads as null once deleted. showNextTo places and shows the window, and losing the focus closes
 * it.
 */
#include "ConnectionAppWidget.h"

#include "ui_ConnectionAppWidget.h"

#include "BaseObject.h"
#include "DataManager.h"
#include "GatewayObject.h"
#include "IDesktop.h"
#include "Ipv4Text.h"
#include "StandardMessageBox.h"
#include "UserSettings.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QUrl>

namespace {

QString dotted(quint32 p_uiAddress)
{
    return QHostAddress(p_uiAddress).toString();
}

// The subnet and gateway above a device row (either may be missing).
BaseObject *subnetOf(BaseObject *p_pRow)
{
    // A null row gives null, as does a parent of another type, so the result can go straight into
    // gatewayOf without a check.
    BaseObject *parent = p_pRow ? p_pRow->GetParentObject() : nullptr;
    return parent && parent->GetType() == ObjectSubnet ? parent : nullptr;
}

GatewayObject *gatewayOf(BaseObject *p_pSubnet)
{
    BaseObject *parent = p_pSubnet ? p_pSubnet->GetParentObject() : nullptr;
    // The type is compared before the cast, because static_cast does no check of its own.
    return parent && parent->GetType() == ObjectGateway ? static_cast<GatewayObject *>(parent) : nullptr;
}

// Icon of an application, by the first word of the list that its
// description holds, in any letter case.
QString actionIcon(const QString &p_sDescription)
{
    // List order decides when several words occur: "Browser over SSH" gets web.png. The match is
    // on substrings, so "OpenSSH" gets ssh.png, and a text with none of the words, such as the
    // empty one addDeviceAction passes, falls to action.png.
    static const QList<QPair<QString, QString>> s_icons = {
        {QStringLiteral("BROWSER"), QStringLiteral(":/images/web.png")},
        {QStringLiteral("EXPLORER"), QStringLiteral(":/images/shared_folder_2.png")},
        {QStringLiteral("SSH"), QStringLiteral(":/images/ssh.png")},
        {QStringLiteral("VNC"), QStringLiteral(":/images/vnc.png")},
        {QStringLiteral("RDP"), QStringLiteral(":/images/rdp.png")},
    };
    for (const auto &icon : s_icons) {
        if (p_sDescription.contains(icon.first, Qt::CaseInsensitive))
            return icon.second;
    }
    return QStringLiteral(":/images/action.png");
}

// Returns false in every case, so that a check can store its reason and leave in one statement; a
// caller that wants no reason passes null.
bool fail(QString *p_pWhy, const QString &p_sText)
{
    if (p_pWhy)
        *p_pWhy = p_sText;
    return false;
}

} // namespace

// Codes start at 1, so the 0 that buildCommand takes for a name not in this map matches no
// variable and is replaced by nothing.
const QMap<QString, int> &ConnectionAppWidget::commandVariables()
{
    static const QMap<QString, int> s_variables = {
        {QStringLiteral("BIN"), VarBin},
        {QStringLiteral("DEVADDR"), VarDevAddr},
        {QStringLiteral("GWADDR"), VarGwAddr},
        {QStringLiteral("SUBNETADDR"), VarSubnetAddr},
        {QStringLiteral("SUBNETMASK"), VarSubnetMask},
        {QStringLiteral("SUBNETCIDR"), VarSubnetCidr},
    };
    return s_variables;
}

ConnectionAppWidget::ConnectionAppWidget(QWidget *p_pParent, BaseObject *p_pRowObject)
    : QWidget(p_pParent)
    , ui(new Ui::ConnectionAppWidget)
    , m_pObject(p_pRowObject)
{
    ui->setupUi(this);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    setFocusPolicy(Qt::ClickFocus);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setWindowOpacity(0.75);
    setAutoFillBackground(true);
    // Needs setupUi to have run, since the rows go into the form layouts it creates.
    fillActions();
}

ConnectionAppWidget::~ConnectionAppWidget()
{
    delete ui;
}

void ConnectionAppWidget::setMessageBox(IMessageBox *p_pBox)
{
    m_pMessageBox = p_pBox;
}

void ConnectionAppWidget::setDesktop(IDesktop *p_pDesktop)
{
    m_pDesktop = p_pDesktop;
}

// Runs once, from the constructor, so applications or actions added later do not appear in an
// existing window. A null row object, or one that is neither device nor gateway, adds no rows.
void ConnectionAppWidget::fillActions()
{
    if (!m_pObject)
        return;
    const int type = m_pObject->GetType();
    if (type != ObjectDevice && type != ObjectGateway)
        return;
    const auto apps = DataManager::instance()->GetObjects(ObjectApp);
    for (BaseObject *app : apps) {
        const QString name = app->GetValue(QStringLiteral("name"));
        // A gateway is reached by terminal or browser only.
        if (type == ObjectGateway && name != QLatin1String("PUTTY") && name != QLatin1String("BROWSER"))
            continue;
        addApplication(app);
    }
    if (type == ObjectDevice) {
        QList<BaseObject *> actions;
        m_pObject->GetChildren(actions, ObjectAction, 2);
        for (BaseObject *action : qAsConst(actions))
            addDeviceAction(action);
    }
}

void ConnectionAppWidget::addApplication(BaseObject *p_pApp)
{
    const QString description = p_pApp->GetValue(QStringLiteral("description"));
    addRow(ui->formLayout, description, description, p_pApp);
}

void ConnectionAppWidget::addDeviceAction(BaseObject *p_pAction)
{
    addRow(ui->formLayout_2, p_pAction->GetValue(QStringLiteral("name")), QString(), p_pAction);
}

void ConnectionAppWidget::addRow(QFormLayout *p_pLayout, const QString &p_sText, const QString &p_sDescription,
                                 BaseObject *p_pAction)
{
    auto *label = new QLabel(this);
    // Names come from the backend: shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(p_sText);
    label->setMinimumHeight(50);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *button = new QPushButton(this);
    button->setFlat(true);
    button->setMaximumHeight(50);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(QIcon(actionIcon(p_sDescription)));
    button->setIconSize(QSize(50, 50));
    // The focus stays with the window, which closes when it loses it.
    button->setFocusPolicy(Qt::NoFocus);
    // A guarded copy instead of the raw pointer: the object may be deleted while the window is
    // open, and a click then does nothing. With this as the context, the connection ends with the
    // window.
    const QPointer<BaseObject> action(p_pAction);
    connect(button, &QPushButton::clicked, this, [this, action]() {
        if (action)
            handleAction(action);
    });
    p_pLayout->addRow(label, button);
}

// Returns true with an empty value for whatever has none: no row object, a row of another type, an
// unknown code, a device without subnet or gateway. False comes only from the two text checks, on
// the device's address and on the subnet's network.
bool ConnectionAppWidget::variableValue(int p_iVariable, BaseObject *p_pRowObject, QString &p_sValue,
                                        QString *p_pWhy)
{
    p_sValue.clear();
    if (!p_pRowObject)
        return true;
    if (p_pRowObject->GetType() == ObjectGateway) {
        // For a gateway row only this variable has a value; the gateway and subnet ones stay
        // empty.
        if (p_iVariable == VarDevAddr)
            p_sValue = dotted(static_cast<GatewayObject *>(p_pRowObject)->GetVpnIp());
        return true;
    }
    if (p_pRowObject->GetType() != ObjectDevice)
        return true;

    BaseObject *subnet = subnetOf(p_pRowObject);
    switch (p_iVariable) {
    case VarDevAddr: {
        const QString address = p_pRowObject->GetValue(QStringLiteral("ipaddr"));
        if (!Ipv4Text::isAddress(address))
            return fail(p_pWhy, tr("The device's address \"%1\" is not an IPv4 address: nothing was started.")
                                    .arg(address));
        p_sValue = address;
        return true;
    }
    case VarGwAddr:
        if (GatewayObject *gateway = gatewayOf(subnet))
            p_sValue = dotted(gateway->GetVpnIp());
        return true;
    case VarSubnetAddr:
    case VarSubnetMask:
    case VarSubnetCidr: {
        if (!subnet)
            return true;
        const QString cidr = subnet->GetValue(QStringLiteral("cidr"));
        // Checked before parsing, because parseSubnet reports text it cannot read as prefix length
        // -1, which would make the shift below 33 bits wide.
        if (!Ipv4Text::isNetwork(cidr))
            return fail(p_pWhy, tr("The subnet \"%1\" is not an IPv4 network: nothing was started.").arg(cidr));
        const QPair<QHostAddress, int> network = QHostAddress::parseSubnet(cidr);
        const int prefix = network.second;
        const quint32 mask = prefix == 0 ? 0u : ~quint32(0) << (32 - prefix);
        if (p_iVariable == VarSubnetAddr)
            p_sValue = dotted(network.first.toIPv4Address() & mask);
        else if (p_iVariable == VarSubnetMask)
            p_sValue = dotted(mask);
        else
            p_sValue = cidr;
        return true;
    }
    default:
        return true;
    }
}

bool ConnectionAppWidget::buildCommand(BaseObject *p_pAction, BaseObject *p_pRowObject, QString &p_sProgram,
                                       QStringList &p_args, QString *p_pWhy)
{
    // The outputs are emptied first, so an early false return leaves neither the caller's old
    // values nor a reason, and handleAction then stays silent.
    p_sProgram.clear();
    p_args.clear();
    if (p_pWhy)
        p_pWhy->clear();
    if (!p_pAction)
        return false;

    QString commandTemplate;
    BaseObject *app = nullptr;
    if (p_pAction->GetType() == ObjectApp) {
        commandTemplate = p_pAction->GetValue(QStringLiteral("def_cmd"));
        app = p_pAction;
    } else if (p_pAction->GetType() == ObjectAction) {
        commandTemplate = p_pAction->GetValue(QStringLiteral("cmd"));
        bool ok = false;
        // A device action keeps its own template but takes its program from the application it
        // names by number; an id that is no number ends the call without a reason.
        const auto appId = p_pAction->GetValue(QStringLiteral("app_id")).toLongLong(&ok);
        if (!ok)
            return false;
        app = DataManager::instance()->GetObject(ObjectApp, appId);
        if (!app)
            return false;
    } else {
        return false;
    }

    const QString appName = app->GetValue(QStringLiteral("name"));
    // The path stored under this application's key is asked for first, with def_pathname as the
    // default. An empty result is not an error here: handleAction then treats the first argument
    // as a link.
    p_sProgram = UserSettings::open()
                     ->value(UserSettings::externalAppKey(appName), app->GetValue(QStringLiteral("def_pathname")))
                     .toString();

    // Arguments first, values second: a value can never add an argument or
    // be read again as a variable.
    static const QRegularExpression s_variable(QStringLiteral("\\$\\{([A-Z]+)\\}"));
    // Splits at spaces alone: quotes do not group words, and a run of spaces gives no empty
    // arguments.
    const QStringList words = commandTemplate.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        QString argument;
        int done = 0;
        auto matches = s_variable.globalMatch(word);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            argument += word.midRef(done, match.capturedStart() - done);
            QString value;
            if (!variableValue(commandVariables().value(match.captured(1), 0), p_pRowObject, value, p_pWhy)) {
                // Drops the arguments finished so far, so that a failed check cannot leave a
                // half-built command behind.
                p_sProgram.clear();
                p_args.clear();
                return false;
            }
            argument += value;
            done = match.capturedEnd();
        }
        argument += word.midRef(done);
        // A word that came out empty vanishes instead of becoming an empty argument: for a device,
        // "${BIN} -ssh ${DEVADDR}" yields two arguments, not three.
        if (!argument.isEmpty())
            p_args << argument;
    }
    return true;
}

void ConnectionAppWidget::handleAction(BaseObject *p_pAction)
{
    QString program;
    QStringList args;
    QString why;
    if (!buildCommand(p_pAction, m_pObject, program, args, &why)) {
        if (!why.isEmpty())
            tell(why);
        return;
    }
    // Chosen at click time, so setDesktop still takes effect after the constructor has built the
    // rows.
    IDesktop *desktop = m_pDesktop ? m_pDesktop : IDesktop::instance();
    if (program.isEmpty()) {
        if (args.isEmpty())
            return;
        // Without a program only the first argument counts, as the link, and further words are
        // ignored. The check comes before openUrl, so anything but a web link is reported to the
        // user and not handed to the desktop.
        const QUrl url(args.first(), QUrl::TolerantMode);
        if (!IDesktop::isWebLink(url)) {
            tell(tr("Only web links (http or https) can be opened: \"%1\" was not opened.").arg(args.first()));
            return;
        }
        desktop->openUrl(url);
        return;
    }
    // A failed start goes to the log, not to a message box.
    if (!desktop->startDetached(program, args))
        qWarning() << "application could not be started:" << program;
}

void ConnectionAppWidget::tell(const QString &p_sText)
{
    IMessageBox *box = m_pMessageBox ? m_pMessageBox : StandardMessageBox::instance();
    box->warning(this, tr("Warning"), p_sText);
}

QPoint ConnectionAppWidget::positionNextTo(const QRect &p_button, const QSize &p_size, const QRect &p_screen)
{
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. A button 50 wide at x
    // 100 has right() 149, so a popup 80 wide starts at 150 - 80 = 70.
    int x = p_button.right() + 1 - p_size.width();
    int y = p_button.bottom() + 1;
    if (y + p_size.height() > p_screen.bottom() + 1)
        y = p_button.top() - p_size.height();
    // The inner qMax keeps the upper bound from falling below the lower one when the popup is
    // larger than the screen; the popup then lines up with the screen's left or top edge.
    x = qBound(p_screen.left(), x, qMax(p_screen.left(), p_screen.right() + 1 - p_size.width()));
    y = qBound(p_screen.top(), y, qMax(p_screen.top(), p_screen.bottom() + 1 - p_size.height()));
    return QPoint(x, y);
}

void ConnectionAppWidget::showNextTo(const QWidget *p_pButton)
{
    // The size the layout gives the window once it is shown.
    ensurePolished();
    if (layout())
        layout()->activate();
    QRect button(p_pButton->mapToGlobal(QPoint(0, 0)), p_pButton->size());
    // Null when the button's centre lies on no screen; the button's own screen then takes over.
    QScreen *screen = QGuiApplication::screenAt(button.center());
    if (!screen)
        screen = p_pButton->screen();
    move(positionNextTo(button, size(), screen->availableGeometry()));
    show();
    // Once shown, the window's frame is known: place the frame.
    if (frameGeometry().size() != size())
        move(positionNextTo(button, frameGeometry().size(), screen->availableGeometry()));
}

void ConnectionAppWidget::focusOutEvent(QFocusEvent *p_pEvent)
{
    // The base class handles the event first; close() then hides the window, and deletes it only
    // if Qt::WA_DeleteOnClose is set.
    QWidget::focusOutEvent(p_pEvent);
    close();
}
