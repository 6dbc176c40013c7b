#pragma once

#include "DataManager.h"
#include "RestReplyBook.h"

#include <QMutexLocker>
#include <QString>
#include <QWidget>

#include <functional>

class BaseObject;
class IMessageBox;
class QByteArray;
class RestApiReply;

// What the console's editors share: CANCEL and the page requests, the
// re-parenting of the REST client, and the book of their requests.
//
// An editor may have several requests outstanding at once (an APPLY while
// the gateway keepalive is still running), so every request keeps the
// handler it was sent with (RestReplyBook).
// Handlers capture what they need from the moment of sending (the object as
// it was sent, the chosen parent), never the working copy of a later edit.
class EditorBase : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(EditorBase)
public:
    explicit EditorBase(QWidget *p_pParent = nullptr);
    ~EditorBase() override;

    // Requests sent and not yet answered.
    int pendingRequests() const { return m_replies.pending(); }

    // Where the editor's message boxes go (tests script the answers);
    // real boxes by default.
    void setMessageBox(IMessageBox *p_pMessageBox) { m_pMessageBox = p_pMessageBox; }

    using ReplyHandler = RestReplyBook::Handler;

    // The reply carries no network or HTTP error.
    static bool succeeded(const RestApiReply *p_pReply);

    // The object of that type and id the store holds now (VPNs from the VPN
    // list); null when a reload or a delete has taken it away.
    static BaseObject *storeObject(int p_iType, ObjectId p_iId);

signals:
    void ChangePageRequest(int p_iPageNum);
    // Emits ChangePageRequest with -1 (the page shown before).
    void ChangePageRequest();
    // A finished reply has been handled and released.
    void deleteReplay();

public slots:
    // Back to the page shown before; the form and the working copy keep
    // their content.
    virtual void cancelClicked();

protected:
    // The REST client and its waiting dialog go under the page that holds
    // this editor.
    void reparentRestClient();

    // Sends a request with the waiting dialog. False when the REST client
    // refused it; then nothing else happens and the handler never runs.
    bool sendRequest(int p_iMethod, const QString &p_sPath, const QByteArray *p_pBody,
                     ReplyHandler p_handler, const QString &p_sReplyName = QString());

    // The save step every editor ends with: p_copy, as JSON at this moment,
    // goes with POST to p_sPath when p_boNew (then p_onCreated runs with the
    // reply), otherwise with PUT to p_sPath/p_sId (then p_onUpdated runs),
    // unless p_sId is not a usable id. False when nothing was sent.
    bool sendSave(BaseObject &p_copy, bool p_boNew, const QString &p_sPath, const QString &p_sId,
                  ReplyHandler p_onCreated, ReplyHandler p_onUpdated);

    // Sends DELETE to p_sPath/p_sId for the object in p_copy (already copied
    // from the store), unless p_sId is not a usable id. On success it is
    // unlinked from the parent it had, when that was of type p_iParentType
    // (as the store holds that parent now), and p_done runs with whether it
    // had such a parent. False when nothing was sent.
    bool sendDelete(const QString &p_sPath, const QString &p_sId, const BaseObject &p_copy, int p_iParentType,
                    std::function<void(bool p_boHadParent)> p_done);

    IMessageBox *messageBox() const;

    // Store access. The MQTT thread walks the store's objects: copies and
    // changes go under the store lock (changes through the store's own
    // operations).
    //
    // A copy of a stored object, with the status fields of its kind.
    template <class T>
    static void copyFromStore(T &p_copy, const T &p_stored)
    {
        QMutexLocker l_lock(DataManager::StoreLock());
        p_copy = p_stored;
    }
    // After a successful change: the stored object of the saved one's type
    // and id takes its attributes and, when it has a parent, moves under
    // the saved one's parent when that is of type p_iParentType and stored
    // (DataManager::ApplySaved). False when the store no longer holds the
    // object.
    static bool storeTakeSaved(const BaseObject &p_saved, int p_iParentType);

private:
    // Destroyed before the widget: replies still on their way go nowhere.
    RestReplyBook m_replies;
    IMessageBox *m_pMessageBox = nullptr;
};
