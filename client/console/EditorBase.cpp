/*
 * Carries the requests of the editors from the form to the REST client and their results into the
 * store. sendSave and sendDelete check the id, then go through sendRequest, which hands the
 * request and its handler to m_replies. Handlers test the reply with succeeded before they change
 * the store.
 */
#include "EditorBase.h"

#include "BaseObject.h"
#include "PageNumbers.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestMethod.h"
#include "RestPath.h"
#include "StandardMessageBox.h"
#include "VpnObject.h"

#include <QByteArray>

EditorBase::EditorBase(QWidget *p_pParent)
    : QWidget(p_pParent)
{
    // The signal without argument is turned into the one with a page number, so receivers need to
    // connect to that one alone.
    connect(this, qOverload<>(&EditorBase::ChangePageRequest), this,
            [this]() { emit ChangePageRequest(PAGE_PREVIOUS); });
    connect(&m_replies, &RestReplyBook::handled, this, &EditorBase::deleteReplay);
}

EditorBase::~EditorBase() = default;

void EditorBase::cancelClicked()
{
    emit ChangePageRequest(PAGE_PREVIOUS);
}

void EditorBase::reparentRestClient()
{
    RestApiManager::instance()->SetParent(parentWidget());
}

bool EditorBase::sendRequest(int p_iMethod, const QString &p_sPath, const QByteArray *p_pBody,
                             ReplyHandler p_handler, const QString &p_sReplyName)
{
    RestApiReply *l_pReply = m_replies.send(p_iMethod, p_sPath, p_pBody, std::move(p_handler));
    if (!l_pReply)
        return false;
    // The name is set after the request has been accepted, as there is no reply object before
    // that.
    if (!p_sReplyName.isEmpty())
        l_pReply->setObjectName(p_sReplyName);
    return true;
}

// With path "device" and id 12 a save becomes PUT to "device/12", and a new object becomes POST to
// "device". The id is checked for updates only, because a new object has none yet.
bool EditorBase::sendSave(BaseObject &p_copy, bool p_boNew, const QString &p_sPath, const QString &p_sId,
                          ReplyHandler p_onCreated, ReplyHandler p_onUpdated)
{
    if (!p_boNew && !RestPath::isId(p_sId))
        return false;
    QByteArray l_body;
    p_copy.ToJson(l_body);
    if (p_boNew)
        return sendRequest(RestPost, p_sPath, &l_body, std::move(p_onCreated));
    return sendRequest(RestPut, p_sPath + QLatin1Char('/') + p_sId, &l_body, std::move(p_onUpdated));
}

bool EditorBase::sendDelete(const QString &p_sPath, const QString &p_sId, const BaseObject &p_copy,
                            int p_iParentType, std::function<void(bool)> p_done)
{
    if (!RestPath::isId(p_sId))
        return false;
    BaseObject *l_pParent = p_copy.GetParentObject();
    // -1 stands for no parent as well as for a parent of another type; p_done receives false in
    // both cases.
    const ObjectId l_iParentId = l_pParent && l_pParent->GetType() == p_iParentType ? l_pParent->GetId() : -1;
    const int l_iType = p_copy.GetType();
    const ObjectId l_iId = const_cast<BaseObject &>(p_copy).GetId();
    // The ids are captured by value, so a later edit may reuse p_copy while the request is
    // running.
    return sendRequest(RestDelete, p_sPath + QLatin1Char('/') + p_sId, nullptr,
                       [p_iParentType, l_iParentId, l_iType, l_iId, p_done](RestApiReply *p_pReply) {
                           // A failed delete leaves the store untouched, and p_done does not run.
                           if (!succeeded(p_pReply))
                               return;
                           DataManager::instance()->RemoveSaved(p_iParentType, l_iParentId, l_iType, l_iId);
                           p_done(l_iParentId >= 0);
                       });
}

// A null reply counts as failed, so handlers need no null check of their own before using the
// reply.
bool EditorBase::succeeded(const RestApiReply *p_pReply)
{
    return p_pReply && p_pReply->GetErrorCode() == 0;
}

IMessageBox *EditorBase::messageBox() const
{
    return m_pMessageBox ? m_pMessageBox : StandardMessageBox::instance();
}

BaseObject *EditorBase::storeObject(int p_iType, ObjectId p_iId)
{
    return DataManager::instance()->GetStored(p_iType, p_iId);
}

// Uses the same rule as sendDelete: a parent that is missing or of another type is passed on as
// -1.
bool EditorBase::storeTakeSaved(const BaseObject &p_saved, int p_iParentType)
{
    const BaseObject *l_pParent = p_saved.GetParentObject();
    const ObjectId l_iParentId =
        l_pParent && l_pParent->GetType() == p_iParentType ? const_cast<BaseObject *>(l_pParent)->GetId() : -1;
    return DataManager::instance()->ApplySaved(p_saved, p_iParentType, l_iParentId);
}
