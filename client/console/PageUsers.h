#pragma once

#include "ListPageBase.h"
#include "RestReplyBook.h"

#include <QPointer>

class QCheckBox;
class QLineEdit;
class QMenu;
class RestApiReply;
class UserObject;
struct UserVpnStatus;
class VpnObject;

// The users page (administrators): the users of the current VPN with their
// status and addresses there, or with show-all the users of its organisation,
// each followed by a row per VPN of the organisation they belong to. An
// administrator adds a user to further VPNs, removes a user from a VPN and
// deletes a user from the organisation (this page's own backend calls, after
// which it updates the store and refills), and asks for the user editor. A
// search text and "Connected Only" filter the rows.
class PageUsers : public ListPageBase
{
    Q_OBJECT
public:
    explicit PageUsers(QWidget *p_pParent = nullptr);

    void fillContent(bool p_boShowOrg);

    // Row kinds: a user, and (with show-all) a VPN the user above belongs to.
    enum : int { KindUser = 0, KindVpn = 1 };

public slots:
    void updateStatus(bool p_boShowOrg);
    void updateContent();
    void addUser();
    void editUser(int p_iRow = 1);
    void deleteUser(int p_iRow = 1);
    // Ids are 64-bit, as every backend id.
    void removeUserFromVpn(qint64 p_iUserId);
    void addVpnUser(int p_iRow, qint64 p_iVpnId);
    void deleteUserApi(qint64 p_iUserId, qint64 p_iCurrentOrgId);
    // The answers to the page's requests, each with its own reply (released
    // by the reply book afterwards).
    void handleAddUserVpn(RestApiReply *p_pReply);
    void handleRemoveUserVpn(RestApiReply *p_pReply);
    void handleUserDelete(RestApiReply *p_pReply);
    void filterRows();

signals:
    void sigEditUser(UserObject *p_pObjUser = nullptr);
    // A reply was handled and is released.
    void deleteReplay();

protected:
    bool rowStatus(int p_iRow, int &p_iStatus, ObjectId &p_iVpnId) override;
    void setupStrip(ActionWidget *p_pStrip, int p_iRow) override;

private:
    void addUserRows(UserObject *p_pUser);
    void addVpnRow(UserObject *p_pUser, VpnObject *p_pVpn);
    QMenu *addToVpnMenu(int p_iRow);
    UserObject *rowUser(int p_iRow) const;
    // The user a row belongs to: its own, or that of the user row above a
    // VPN row.
    UserObject *ownerOfRow(int p_iRow) const;
    void removeFromVpn(int p_iRow, VpnObject *p_pVpn);
    void send(int p_iMethod, const QString &p_sPath, QByteArray *p_pBody, ObjectId p_iTag,
              void (PageUsers::*p_handler)(RestApiReply *));
    // The status record a row shows and its VPN.
    bool rowRecord(int p_iRow, UserVpnStatus &p_record, ObjectId &p_iVpnId) const;

    QCheckBox *m_pOnlineOnly = nullptr;
    QLineEdit *m_pSearch = nullptr;
    bool m_boShowOrg = false;
    QPointer<VpnObject> m_pPendingVpn;
    RestReplyBook m_replies;
};
