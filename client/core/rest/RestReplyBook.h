#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QByteArray;
class RestApiReply;

// The book of a caller's requests on their way. Every request keeps the
// handler it was sent with: when a reply finishes, exactly its handler runs
// with exactly that reply, once, and that reply is released afterwards
// (deleteLater). A reply released elsewhere leaves the book; a request the
// REST client refuses never enters it, and its handler never runs.
// Replies still on their way when the book goes are released unanswered.
class RestReplyBook final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(RestReplyBook)
public:
    using Handler = std::function<void(RestApiReply *p_pReply)>;

    explicit RestReplyBook(QObject *p_pParent = nullptr);
    ~RestReplyBook() override;

    // Sends a request through the process-wide REST client and keeps
    // p_handler for its reply. Null when the client refused it.
    RestApiReply *send(int p_iMethod, const QString &p_sPath, const QByteArray *p_pBody, Handler p_handler,
                       bool p_boShowWaiting = true);
    // Keeps p_handler for a reply made elsewhere; false for no reply.
    bool keep(RestApiReply *p_pReply, Handler p_handler);

    // Requests sent and not yet answered.
    int pending() const { return m_pending.size(); }

signals:
    // A finished reply has been handled and released.
    void handled();

private:
    void finished(RestApiReply *p_pReply);

    QHash<RestApiReply *, Handler> m_pending;
};
