/*
 * Lists users and sends the requests that change their membership. Without show-all there is one
 * row per user of the current VPN; with it a dark user row is followed by a row per VPN, and
 * ownerOfRow walks up from such a row to its user. Menu and buttons lead through a confirmation to
 * send, which ties the REST reply to a handler and tags it with an id. On success the handler
 * looks the objects up in the store again, changes the store, refills the list and emits
 * deleteReplay. Editing and creating users only emit a signal.
 */
#include "PageUsers.h"

#include "ActionWidget.h"
#include "DataManager.h"
#include "IMessageBox.h"
#include "JsonText.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestApiToken.h"
#include "RestMethod.h"
#include "RestPath.h"
#include "UserObject.h"
#include "VpnObject.h"
#include "VpnTcpClient.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QWidgetAction>

namespace {

// Positions in the constructor's title list. The name cell of a user row spans ColVpn as well;
// only VPN rows put an item of their own there.
enum Column { ColName = 0, ColVpn = 1, ColCompany = 2, ColStatus = 3, ColAddress = 4, ColActions = 5 };

// Shared by the title cells and the empty cells of a show-all user row, so the row reads as one
// band.
const QColor kUserRowColour(140, 140, 140);
const QString kOrgTitleStyle = QStringLiteral(
    "QLabel{font-size: 22px;  font: 12pt 'Franklin Gothic Medium Cond'; background-color: rgb(0,155,219); "
    "color: rgb(255,255,255)};");

// A path id from an id we hold: a non-negative integer, else nothing is sent.
bool pathId(ObjectId p_iId, QString &p_sOut)
{
    // 0 passes. On false p_sOut is left as it was, so callers have to test the result before they
    // build a path.
    if (p_iId < 0)
        return false;
    p_sOut = QString::number(p_iId);
    return true;
}

} // namespace

PageUsers::PageUsers(QWidget *p_pParent)
    : ListPageBase(p_pParent)
{
    PageForm l_form;
    l_form.sObjectName = QStringLiteral("PageUsers");
    l_form.size = QSize(781, 614);
    l_form.sTitle = tr("USERS");
    l_form.sAddButtonName = QStringLiteral("pushButAddUser");
    l_form.sAddButtonText = tr("NEW USER");
    l_form.sTableName = QStringLiteral("tableWidgetUsers");
    // The second title is empty because the username covers that column; fillContent names it
    // "VPN" for show-all.
    l_form.columns =
        QStringList{tr("USERNAME"), QString(), tr("COMPANY"), tr("STATUS"), tr("ADDRESS"), tr("ACTIONS")};
    l_form.boFilterStrip = true;
    l_form.filterStripMargins = QMargins(0, 5, 0, 5);
    l_form.iStatusColumn = ColStatus;
    l_form.iActionsColumn = ColActions;
    l_form.boStatusInContainer = true;
    setupForm(l_form);

    m_pOnlineOnly = addFilterCheckBox(QStringLiteral("checkBoxOnlineOnly"), tr("Connected Only"));
    addFilterSpacer();
    m_pSearch = addSearchField(tr("SEARCH:"));

    connect(addButton(), &QPushButton::clicked, this, &PageUsers::addUser);
    connect(m_pSearch, &QLineEdit::textChanged, this, &PageUsers::filterRows);
    connect(m_pOnlineOnly, &QCheckBox::toggled, this, &PageUsers::filterRows);
}

// ------------------------------------------------------------------ fill

void PageUsers::fillContent(bool p_boShowOrg)
{
    // Remembered for updateContent, the reply handlers and the strips, which are to keep to the
    // layout chosen here.
    m_boShowOrg = p_boShowOrg;
    beginFill();
    DataManager *l_pStore = DataManager::instance();
    VpnObject *l_pCurrent = l_pStore->GetCurrentVpn();
    // Ending the fill at once leaves the list without users, and the add button goes too.
    if (!l_pCurrent || !hasToken()) {
        endFill();
        setAddButton(false, QString());
        return;
    }
    setAddButton(isAdministrator(l_pCurrent->GetOrgId()), tr("NEW USER"));
    // Set on each fill, since the same column is blank or "VPN" depending on the layout.
    table()->horizontalHeaderItem(ColVpn)->setText(p_boShowOrg ? tr("VPN") : QString());
    // Show-all takes the organisation's users, which can include some who are not in the current
    // VPN.
    QList<UserObject *> l_users;
    if (p_boShowOrg)
        l_pStore->GetOrgUsers(l_users);
    else
        l_pCurrent->GetUsers(l_users);
    // Fifty users at a time.
    for (int l_iFrom = 0; l_iFrom < l_users.size(); l_iFrom += 50) {
        // 120 users make steps of 50, 50 and 20. A user's VPN rows are added in the same step as
        // the user row, so a step never ends between them.
        const QList<UserObject *> l_part = l_users.mid(l_iFrom, 50);
        addFillStep([this, l_part]() {
            for (UserObject *l_pUser : l_part)
                addUserRows(l_pUser);
        });
    }
    // The new rows are filtered first and painted after that.
    endFill([this]() {
        filterRows();
        table()->viewport()->update();
    });
}

// Appends the rows of one user in one of two layouts: a single row about the current VPN, or a
// title row with a row per VPN below it. The name and company items are made up front because both
// layouts use them; the table owns them once they are set.
void PageUsers::addUserRows(UserObject *p_pUser)
{
    DataManager *l_pStore = DataManager::instance();
    const bool l_boAdmin = isAdministrator(p_pUser->GetOrgId());
    QTableWidgetItem *l_pName = makeItem(p_pUser->GetValue(QStringLiteral("username")));
    QTableWidgetItem *l_pCompany = makeItem(p_pUser->GetValue(QStringLiteral("company")));

    if (!m_boShowOrg) {
        const int l_iRow = appendRow(KindUser, 50, p_pUser);
        setRowItem(l_iRow, ColName, l_pName);
        // Name and VPN column become one cell, as there is no VPN to name in this layout.
        spanRow(l_iRow, ColName, 2);
        setRowItem(l_iRow, ColCompany, l_pCompany);
        UserVpnStatus l_record;
        // A user without a record for the current VPN gets neither status nor address.
        // updateStatus later skips such a row through rowHasStatus.
        if (p_pUser->GetVpnStatus(l_pStore->GetCurrentVpnId(), l_record)) {
            setRowStatus(l_iRow);
            setRowItem(l_iRow, ColAddress, makeItem(BaseObject::GetIpInfo(l_record.uiVpnIp, l_record.uiPublicIp)));
        }
        // Adding to a VPN is offered on every user row; the other buttons need the right over the
        // user's organisation.
        setRowStrip(l_iRow, l_boAdmin ? ActionWidget::BUTTON_ADD | ActionWidget::BUTTON_CANCEL | ActionWidget::BUTTON_EDIT
                                            | ActionWidget::BUTTON_DELETE
                                      : int(ActionWidget::BUTTON_ADD));
        return;
    }

    const int l_iRow = appendRow(KindUser, 30, p_pUser);
    QFont l_font = table()->font();
    l_font.setWeight(QFont::Bold);
    l_font.setPointSize(12);
    // Name and company get the same look, that of a title above the VPN rows.
    for (QTableWidgetItem *l_pItem : {l_pName, l_pCompany}) {
        l_pItem->setBackground(kUserRowColour);
        l_pItem->setForeground(QColor(Qt::white));
        l_pItem->setFont(l_font);
    }
    l_pName->setIcon(QIcon(QStringLiteral(":/images/user.png")));
    setRowItem(l_iRow, ColName, l_pName);
    spanRow(l_iRow, ColName, 2);
    setRowItem(l_iRow, ColCompany, l_pCompany);
    // The remaining columns get empty items only to carry the background colour, for a cell
    // without an item would break the band. ColVpn needs none because the name spans it.
    for (int l_iColumn : {int(ColStatus), int(ColAddress), int(ColActions)}) {
        QTableWidgetItem *l_pEmpty = makeItem(QString());
        l_pEmpty->setBackground(kUserRowColour);
        setRowItem(l_iRow, l_iColumn, l_pEmpty);
    }
    // There is no cancel button here, since the row stands for no single VPN; each VPN row below
    // has its own.
    setRowStrip(l_iRow, l_boAdmin ? ActionWidget::BUTTON_ADD | ActionWidget::BUTTON_EDIT | ActionWidget::BUTTON_DELETE
                                  : int(ActionWidget::BUTTON_ADD));

    // A row per VPN of the current organisation that the viewer administers.
    QMap<ObjectId, UserVpnStatus> l_records;
    p_pUser->GetVpnStatusMap(l_records);
    const QMap<ObjectId, VpnObject *> l_vpns = l_pStore->GetVpns();
    const ObjectId l_iCurrentOrg = l_pStore->GetCurrentOrgId();
    // A QMap runs in ascending key order, so the VPN rows are sorted by VPN id. A record whose VPN
    // the store does not hold is passed over.
    for (auto l_it = l_records.constBegin(); l_it != l_records.constEnd(); ++l_it) {
        VpnObject *l_pVpn = l_vpns.value(l_it.key(), nullptr);
        if (l_pVpn && l_pVpn->GetOrgId() == l_iCurrentOrg && isAdministrator(l_pVpn->GetOrgId()))
            addVpnRow(p_pUser, l_pVpn);
    }
}

// The row is bound to the VPN, not to the user. The user is found again only by position, so this
// row has to stay below its user row with no other user row in between.
void PageUsers::addVpnRow(UserObject *p_pUser, VpnObject *p_pVpn)
{
    const int l_iRow = appendRow(KindVpn, 50, p_pVpn);
    setRowItem(l_iRow, ColVpn, makeItem(p_pVpn->GetValue(QStringLiteral("name"))));
    UserVpnStatus l_record;
    // The result can be ignored here: addUserRows calls this only for VPNs taken from the user's
    // own records.
    p_pUser->GetVpnStatus(p_pVpn->GetId(), l_record);
    setRowStatus(l_iRow);
    setRowItem(l_iRow, ColAddress, makeItem(BaseObject::GetIpInfo(l_record.uiVpnIp, l_record.uiPublicIp)));
    // A user whom the viewer does not administer gets the forbidden icon.
    setRowStrip(l_iRow, isAdministrator(p_pUser->GetOrgId()) ? int(ActionWidget::BUTTON_CANCEL) : 0);
}

// Wires the buttons of a row by its kind and mask. A VPN row only has cancel, or nothing; a user
// row also gets the menu of VPNs to add the user to.
void PageUsers::setupStrip(ActionWidget *p_pStrip, int p_iRow)
{
    const int l_iMask = rowMask(p_iRow);
    if (rowKind(p_iRow) == KindVpn) {
        if (l_iMask & ActionWidget::BUTTON_CANCEL) {
            // The cast holds because addVpnRow binds a VpnObject to each row of this kind.
            auto *l_pVpn = static_cast<VpnObject *>(rowObject(p_iRow));
            p_pStrip->setButtonToolTip(ActionWidget::BUTTON_CANCEL,
                                       tr("Remove user from ") + l_pVpn->GetValue(QStringLiteral("name")));
            // The VPN is fixed when the strip is made, while the row number comes from the signal.
            connect(p_pStrip, &ActionWidget::sigCancelClicked, this,
                    [this, l_pVpn](int p_iRow) { removeFromVpn(p_iRow, l_pVpn); });
        }
        return;
    }
    QMenu *l_pMenu = addToVpnMenu(p_iRow);
    // The menu has no parent to delete it, so its life is tied to the strip's.
    connect(p_pStrip, &QObject::destroyed, l_pMenu, &QObject::deleteLater);
    p_pStrip->setAddMenu(l_pMenu);
    if (l_iMask & ActionWidget::BUTTON_CANCEL) {
        p_pStrip->setButtonToolTip(ActionWidget::BUTTON_CANCEL, tr("Remove user from the selected vpn"));
        // Here the current VPN is read at the click, not when the strip is made.
        connect(p_pStrip, &ActionWidget::sigCancelClicked, this, [this](int p_iRow) {
            removeFromVpn(p_iRow, DataManager::instance()->GetCurrentVpn());
        });
    }
    if (l_iMask & ActionWidget::BUTTON_DELETE) {
        p_pStrip->setButtonToolTip(ActionWidget::BUTTON_DELETE, tr("Delete user from organization"));
        connect(p_pStrip, &ActionWidget::sigDeleteClicked, this, &PageUsers::deleteUser);
    }
    if (l_iMask & ActionWidget::BUTTON_EDIT)
        connect(p_pStrip, &ActionWidget::sigEditClicked, this, &PageUsers::editUser);
    // Show-all user rows are dark.
    if (m_boShowOrg && l_iMask != ActionWidget::BUTTON_ADD)
        p_pStrip->setWhiteIcons();
}

// Builds the menu with one entry per VPN in each organisation that the viewer administers.
// Choosing an entry asks for confirmation and then calls addVpnUser for the row.
QMenu *PageUsers::addToVpnMenu(int p_iRow)
{
    // Without a parent, so it takes no style from the table; the strip that
    // shows it releases it.
    auto *l_pMenu = new QMenu();
    const QMap<ObjectId, QMap<ObjectId, QString>> l_orgs = DataManager::instance()->GetOrganisations();
    const RestApiToken *l_pToken = RestApiManager::instance()->GetToken();
    for (auto l_org = l_orgs.constBegin(); l_org != l_orgs.constEnd(); ++l_org) {
        if (!isAdministrator(l_org.key()))
            continue;
        // Title entries are needed only to tell organisations apart. The count takes in all
        // organisations, so with two of which one is administered that one still gets its title.
        if (l_orgs.size() > 1) {
            auto *l_pTitle = new QLabel(QStringLiteral("  ") + (l_pToken ? l_pToken->GetOrgName(l_org.key()) : QString()));
            // Keeps a name that contains markup from being rendered as rich text.
            l_pTitle->setTextFormat(Qt::PlainText);
            l_pTitle->setStyleSheet(kOrgTitleStyle);
            auto *l_pAction = new QWidgetAction(l_pMenu);
            // The action owns the label from here on, and the menu owns the action, so both go
            // with the menu.
            l_pAction->setDefaultWidget(l_pTitle);
            l_pMenu->addAction(l_pAction);
        }
        for (auto l_vpn = l_org->constBegin(); l_vpn != l_org->constEnd(); ++l_vpn) {
            // Id and name are copied because the handler outlives this loop and its map.
            const ObjectId l_iVpnId = l_vpn.key();
            const QString l_sName = l_vpn.value();
            // The backend's name as it stands: no "&" taken as a shortcut mark.
            QAction *l_pEntry = l_pMenu->addAction(QString(l_sName).replace(QLatin1Char('&'), QStringLiteral("&&")));
            connect(l_pEntry, &QAction::triggered, this, [this, p_iRow, l_iVpnId, l_sName]() {
                if (confirm(tr("Confirm"), tr("Add user to ") + l_sName + QStringLiteral("?")))
                    addVpnUser(p_iRow, l_iVpnId);
            });
        }
    }
    return l_pMenu;
}

// ------------------------------------------------------------- rows

UserObject *PageUsers::rowUser(int p_iRow) const
{
    return rowObjectOf<UserObject>(p_iRow, ObjectUser);
}

// Finds the user a row belongs to by going up to the nearest user row. With a user in row 4 and
// VPNs in rows 5 and 6, row 6 leads through 5 to the user of row 4; a user row yields its own
// user. A negative row gives null.
UserObject *PageUsers::ownerOfRow(int p_iRow) const
{
    for (int l_iRow = p_iRow; l_iRow >= 0; --l_iRow) {
        if (rowKind(l_iRow) == KindUser)
            return rowUser(l_iRow);
    }
    return nullptr;
}

// Fetches the record that a row shows: a VPN row stands for its own VPN, any other row for the
// current one. It fails without an owning user or without a record; in the second case p_iVpnId
// has been set all the same.
bool PageUsers::rowRecord(int p_iRow, UserVpnStatus &p_record, ObjectId &p_iVpnId) const
{
    UserObject *l_pUser = ownerOfRow(p_iRow);
    if (!l_pUser)
        return false;
    p_iVpnId = rowKind(p_iRow) == KindVpn ? rowObject(p_iRow)->GetId() : DataManager::instance()->GetCurrentVpnId();
    return l_pUser->GetVpnStatus(p_iVpnId, p_record);
}

// The VPN id is written by rowRecord, the status only when a record was found.
bool PageUsers::rowStatus(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId)
{
    UserVpnStatus l_record;
    if (!rowRecord(p_iRow, l_record, p_iVpnId))
        return false;
    p_iStatus = l_record.iStatus;
    return true;
}

void PageUsers::filterRows()
{
    // The fill's end filters with what the filters say then.
    if (isFilling())
        return;
    const QString l_sText = m_pSearch->text().trimmed();
    const bool l_boOnlineOnly = m_pOnlineOnly->isChecked();
    // Holds the verdict on the last user row and is applied to the VPN rows after it, which is why
    // the rows are walked from the top.
    bool l_boShown = true;
    for (int l_iRow = 0; l_iRow < rowCount(); ++l_iRow) {
        // A VPN row has no item in the name column, so it falls through and keeps the verdict
        // above.
        const QTableWidgetItem *l_pFirst = table()->item(l_iRow, ColName);
        if (l_pFirst && rowKind(l_iRow) == KindUser) {
            UserObject *l_pUser = rowUser(l_iRow);
            // Only the username is searched, and the connected test asks the user as a whole. If
            // "anna" in row 0 has VPN rows 1 and 2, a search for "bo" hides all three, and "AN"
            // shows all three.
            l_boShown = !((!l_sText.isEmpty() && !l_pFirst->text().contains(l_sText, Qt::CaseInsensitive))
                          || (l_boOnlineOnly && (!l_pUser || !l_pUser->IsConnected())));
        }
        // A VPN row follows the user row above it.
        setRowShown(l_iRow, l_boShown);
    }
}

// Rewrites addresses from the current records and then refreshes the status labels.
void PageUsers::updateStatus(bool p_boShowOrg)
{
    if (deferUntilFilled([this, p_boShowOrg]() { updateStatus(p_boShowOrg); }))
        return;
    const ObjectId l_iConnectedVpnId = GetConnectedVpnId();
    for (int l_iRow = 0; l_iRow < rowCount(); ++l_iRow) {
        UserVpnStatus l_record;
        ObjectId l_iVpnId = -1;
        // Show-all user rows are titles; without this test rowRecord would give them the current
        // VPN's record and an address would be written into the band. Rows without a status or
        // without a record keep their text.
        if ((p_boShowOrg && rowKind(l_iRow) == KindUser) || !rowHasStatus(l_iRow)
            || !rowRecord(l_iRow, l_record, l_iVpnId))
            continue;
        setCellText(l_iRow, ColAddress, BaseObject::GetIpInfo(l_record.uiVpnIp, l_record.uiPublicIp));
    }
    refreshStatusLabels(l_iConnectedVpnId);
}

void PageUsers::updateContent()
{
    fillContent(m_boShowOrg);
}

// ------------------------------------------------------------- requests

void PageUsers::addUser()
{
    // Null asks for a new user.
    emit sigEditUser(nullptr);
}

void PageUsers::editUser(int p_iRow)
{
    if (UserObject *l_pUser = rowUser(p_iRow))
        emit sigEditUser(l_pUser);
}

// Sends a request whose reply goes to the given member function. The tag carries the one id that
// the handler needs to find its object again: the VPN when adding, the user when removing or
// deleting.
void PageUsers::send(int p_iMethod, const QString &p_sPath, QByteArray *p_pBody, ObjectId p_iTag,
                     void (PageUsers::*p_handler)(RestApiReply *))
{
    RestApiReply *l_pReply = m_replies.send(p_iMethod, p_sPath, p_pBody,
                                            [this, p_handler](RestApiReply *p_pReply) { (this->*p_handler)(p_pReply); });
    // Set only after the request has been handed over, so a handler can rely on the tag only when
    // it runs later, not from within the send call.
    if (l_pReply)
        l_pReply->SetTag(p_iTag);
}

// Adds the row's user to another VPN by posting a user body that holds email, company, enabled and
// the VPN's id. A row that is not a user row sends nothing.
void PageUsers::addVpnUser(int p_iRow, qint64 p_iVpnId)
{
    UserObject *l_pUser = rowUser(p_iRow);
    if (!l_pUser || p_iVpnId < 0)
        return;
    // A working copy that never enters the store: the creation body.
    UserObject l_body;
    for (const QString &l_sKey : {QStringLiteral("email"), QStringLiteral("company"), QStringLiteral("enabled")})
        l_body.SetValue(l_sKey, l_pUser->GetValue(l_sKey));
    l_body.SetValue(QStringLiteral("vpnid"), QString::number(p_iVpnId));
    QByteArray l_json;
    l_body.ToJson(l_json);
    send(RestPost, QStringLiteral("/user"), &l_json, p_iVpnId, &PageUsers::handleAddUserVpn);
}

void PageUsers::handleAddUserVpn(RestApiReply *p_pReply)
{
    if (p_pReply->GetErrorCode() != 0) {
        messageBox()->critical(this, tr("Result"), tr("Error: ") + p_pReply->GetErrorText());
        return;
    }
    // The account id comes as a JSON string or a number.
    const QString l_sId = JsonText::scalarToText(p_pReply->GetJson().value(QStringLiteral("idacc")));
    // Text that is no valid id becomes 0, and the store lookup below decides whether there is such
    // a user.
    const ObjectId l_iUserId = RestPath::isId(l_sId) ? l_sId.toLongLong() : 0;
    DataManager *l_pStore = DataManager::instance();
    auto *l_pUser = static_cast<UserObject *>(l_pStore->GetObject(ObjectUser, l_iUserId));
    // Looked up by id again, since the store may have changed while the request was under way.
    VpnObject *l_pVpn = l_pStore->GetVpns().value(p_pReply->GetTag(), nullptr);
    // The local lists change only if both objects are still known; deleteReplay is emitted either
    // way.
    if (l_pUser && l_pVpn) {
        l_pStore->AddUserToVpn(l_pUser, l_pVpn);
        fillContent(m_boShowOrg);
    }
    emit deleteReplay();
}

void PageUsers::deleteUser(int p_iRow)
{
    UserObject *l_pUser = rowUser(p_iRow);
    const ObjectId l_iOrgId = DataManager::instance()->GetCurrentOrgId();
    // Checked against the current organisation because that is the one named in the delete
    // request.
    if (!l_pUser || !isAdministrator(l_iOrgId))
        return;
    if (confirm(tr("Confirm"), tr("Delete user?")))
        deleteUserApi(l_pUser->GetId(), l_iOrgId);
}

// Sends the deletion of a user from one organisation. Two ids are in play: the path takes the
// user's "iduser" value, while the store and the tag use the object id.
void PageUsers::deleteUserApi(qint64 p_iUserId, qint64 p_iCurrentOrgId)
{
    auto *l_pUser = static_cast<UserObject *>(DataManager::instance()->GetObject(ObjectUser, p_iUserId));
    QString l_sOrg;
    if (!l_pUser || !pathId(p_iCurrentOrgId, l_sOrg))
        return;
    const QString l_sUser = l_pUser->GetValue(QStringLiteral("iduser")).trimmed();
    // The value goes into the path, so anything but an id stops the request here.
    if (!RestPath::isId(l_sUser))
        return;
    // An "iduser" of 42 and organisation 7 give the path "users/42/7".
    send(RestDelete, QStringLiteral("users/%1/%2").arg(QString::number(l_sUser.toLongLong()), l_sOrg), nullptr,
         p_iUserId, &PageUsers::handleUserDelete);
}

void PageUsers::handleUserDelete(RestApiReply *p_pReply)
{
    // The REST client reports a failure itself; nothing changes here.
    if (p_pReply->GetErrorCode() != 0)
        return;
    DataManager *l_pStore = DataManager::instance();
    auto *l_pUser = static_cast<UserObject *>(l_pStore->GetObject(ObjectUser, p_pReply->GetTag()));
    if (l_pUser) {
        // Only the VPNs of the current organisation: the backend took the
        // user out of that organisation alone.
        const ObjectId l_iOrgId = l_pStore->GetCurrentOrgId();
        const QMap<ObjectId, VpnObject *> l_vpns = l_pStore->GetVpns();
        QMap<ObjectId, UserVpnStatus> l_records;
        // The loop walks this local map, so removing the user from a VPN does not disturb the
        // iteration.
        l_pUser->GetVpnStatusMap(l_records);
        for (auto l_it = l_records.constBegin(); l_it != l_records.constEnd(); ++l_it) {
            VpnObject *l_pVpn = l_vpns.value(l_it.key(), nullptr);
            if (l_pVpn && l_pVpn->GetOrgId() == l_iOrgId)
                l_pStore->RemoveUserFromVpn(l_pUser, l_pVpn);
        }
        // Follows the loop, which still needs the user; the refill then reads the store without
        // the user in this organisation's list.
        l_pStore->RemoveOrgUser(l_pUser);
        fillContent(m_boShowOrg);
    }
    emit deleteReplay();
}

// Starts the removal of the row's owner from a VPN. The reply's tag has room for the user id only,
// so the VPN is remembered in m_pPendingVpn for the request and for its handler.
void PageUsers::removeFromVpn(int p_iRow, VpnObject *p_pVpn)
{
    UserObject *l_pUser = ownerOfRow(p_iRow);
    if (!l_pUser)
        return;
    m_pPendingVpn = p_pVpn;
    removeUserFromVpn(l_pUser->GetId());
}

void PageUsers::removeUserFromVpn(qint64 p_iUserId)
{
    QString l_sUser;
    QString l_sVpn;
    // The null test comes first because the last condition reads the VPN's id; a cancel with no
    // current VPN ends here.
    if (!m_pPendingVpn || !pathId(p_iUserId, l_sUser) || !pathId(m_pPendingVpn->GetId(), l_sVpn))
        return;
    if (!confirm(tr("Confirm"),
                 tr("Remove user from ") + m_pPendingVpn->GetValue(QStringLiteral("name")) + QStringLiteral("?")))
        return;
    // User 42 and VPN 7 give "accounts/42/vpn/7". Here the path takes the object id, unlike the
    // deletion of a user.
    send(RestDelete, QStringLiteral("accounts/%1/vpn/%2").arg(l_sUser, l_sVpn), nullptr, p_iUserId,
         &PageUsers::handleRemoveUserVpn);
}

void PageUsers::handleRemoveUserVpn(RestApiReply *p_pReply)
{
    // The REST client reports a failure itself; nothing changes here.
    if (p_pReply->GetErrorCode() != 0)
        return;
    auto *l_pUser = static_cast<UserObject *>(DataManager::instance()->GetObject(ObjectUser, p_pReply->GetTag()));
    // Without the user or the remembered VPN the store stays as it is, and only deleteReplay is
    // emitted.
    if (l_pUser && m_pPendingVpn) {
        DataManager::instance()->RemoveUserFromVpn(l_pUser, m_pPendingVpn);
        m_pPendingVpn = nullptr;
        fillContent(m_boShowOrg);
    }
    emit deleteReplay();
}
