#include "RestReplyBook.h"

#include "RestApiManager.h"
#include "RestApiReply.h"

#include <QByteArray>
#include <QPointer>

RestReplyBook::RestReplyBook(QObject *p_pParent)
    : QObject(p_pParent)
{
}

RestReplyBook::~RestReplyBook()
{
    // Replies have no Qt parent; answers still on their way go nowhere.
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it) {
        disconnect(it.key(), nullptr, this, nullptr);
        it.key()->deleteLater();
    }
}

RestApiReply *RestReplyBook::send(int p_iMethod, const QString &p_sPath, const QByteArray *p_pBody,
                                  Handler p_handler, bool p_boShowWaiting)
{
    QByteArray body = p_pBody ? *p_pBody : QByteArray();
    RestApiReply *reply =
        RestApiManager::instance()->request(p_iMethod, p_sPath, p_pBody ? &body : nullptr, p_boShowWaiting);
    keep(reply, std::move(p_handler));
    return reply;
}

bool RestReplyBook::keep(RestApiReply *p_pReply, Handler p_handler)
{
    if (!p_pReply)
        return false;
    m_pending.insert(p_pReply, std::move(p_handler));
    connect(p_pReply, &RestApiReply::Finished, this, [this, p_pReply]() { finished(p_pReply); });
    // A reply released elsewhere must not stay in the book.
    connect(p_pReply, &QObject::destroyed, this, [this, p_pReply]() { m_pending.remove(p_pReply); });
    return true;
}

void RestReplyBook::finished(RestApiReply *p_pReply)
{
    const auto it = m_pending.find(p_pReply);
    if (it == m_pending.end())
        return;
    const Handler handler = it.value();
    m_pending.erase(it);
    disconnect(p_pReply, nullptr, this, nullptr);
    // A handler may end the book's owner, and the book with it.
    const QPointer<RestReplyBook> self(this);
    if (handler)
        handler(p_pReply);
    p_pReply->deleteLater();
    if (self)
        emit handled();
}
