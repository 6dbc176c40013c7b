/*
 * Checks how RestReplyBook ties each kept reply to its handler, using replies built by hand and
 * finished with SetError() instead of a server. A finished reply runs its handler once, leaves the
 * book and is deleted later through the event system. The cases therefore watch replies through
 * QPointer and call releaseLater() before they expect one to be gone. The remaining cases cover
 * replies deleted by someone else, requests refused at the door and a book destroyed before its
 * reply finishes.
 */
#include "RestApiReply.h"
#include "RestReplyBook.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

RestApiReply *makeReply(const QString &p_sPath)
{
    return new RestApiReply(0, p_sPath, QByteArray(), 1, false);
}

// Delivers pending deleteLater() requests at once. QCoreApplication::processEvents() does not
// handle DeferredDelete events, so they have to be asked for by type.
void releaseLater()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class tst_RestReplyBook : public QObject
{
    Q_OBJECT
private slots:
    void handlerRunsOnceWithItsReply();
    void twoRequestsInFlightEachGetTheirOwn();
    void replyReleasedElsewhereLeavesNothing();
    void refusedRequestRunsNoHandler();
    void bookGoneReleasesRepliesUnanswered();
};

void tst_RestReplyBook::handlerRunsOnceWithItsReply()
{
    RestReplyBook l_book;
    QSignalSpy l_handled(&l_book, &RestReplyBook::handled);
    QPointer<RestApiReply> l_pReply = makeReply(QStringLiteral("a"));
    QList<RestApiReply *> l_seen;
    QVERIFY(l_book.keep(l_pReply, [&l_seen](RestApiReply *p_pReply) { l_seen << p_pReply; }));
    QCOMPARE(l_book.pending(), 1);

    l_pReply->SetError(5, QStringLiteral("gone"));
    // A second Finished from the same reply finds no handler.
    l_pReply->SetError(5, QStringLiteral("gone"));
    // The reply is still alive here because its deletion is only posted, so the pointer the
    // handler noted can be compared with it.
    QCOMPARE(l_seen, QList<RestApiReply *>{l_pReply.data()});
    QCOMPARE(l_handled.count(), 1);
    QCOMPARE(l_book.pending(), 0);
    releaseLater();
    QVERIFY(l_pReply.isNull());
}

void tst_RestReplyBook::twoRequestsInFlightEachGetTheirOwn()
{
    RestReplyBook l_book;
    QPointer<RestApiReply> l_pFirst = makeReply(QStringLiteral("first"));
    QPointer<RestApiReply> l_pSecond = makeReply(QStringLiteral("second"));
    QStringList l_order;
    auto l_note = [&l_order](const QString &p_sWho) {
        return [&l_order, p_sWho](RestApiReply *p_pReply) { l_order << p_sWho + QLatin1Char('=') + p_pReply->GetUrl(); };
    };
    l_book.keep(l_pFirst, l_note(QStringLiteral("first")));
    l_book.keep(l_pSecond, l_note(QStringLiteral("second")));
    QCOMPARE(l_book.pending(), 2);

    // Finishing the second reply first shows that handlers are found by reply and not by the order
    // of the keep() calls.
    l_pSecond->SetError(0, QString());
    releaseLater();
    QVERIFY(l_pSecond.isNull());
    QVERIFY(!l_pFirst.isNull());
    QCOMPARE(l_book.pending(), 1);

    l_pFirst->SetError(0, QString());
    QCOMPARE(l_order, (QStringList{QStringLiteral("second=second"), QStringLiteral("first=first")}));
    QCOMPARE(l_book.pending(), 0);
    releaseLater();
    QVERIFY(l_pFirst.isNull());
}

void tst_RestReplyBook::replyReleasedElsewhereLeavesNothing()
{
    RestReplyBook l_book;
    QSignalSpy l_handled(&l_book, &RestReplyBook::handled);
    bool l_boRan = false;
    RestApiReply *l_pReply = makeReply(QStringLiteral("a"));
    l_book.keep(l_pReply, [&l_boRan](RestApiReply *) { l_boRan = true; });
    // A plain delete without finishing the reply: the entry must vanish at once, as pending() is
    // read before any event runs.
    delete l_pReply;
    QCOMPARE(l_book.pending(), 0);
    QCoreApplication::processEvents();
    QVERIFY(!l_boRan);
    QCOMPARE(l_handled.count(), 0);
}

void tst_RestReplyBook::refusedRequestRunsNoHandler()
{
    RestReplyBook l_book;
    bool l_boRan = false;
    const QByteArray l_body("{}");
    // A method code the REST client does not know is refused before anything is sent.
    QVERIFY(!l_book.send(7, QStringLiteral("x"), &l_body, [&l_boRan](RestApiReply *) { l_boRan = true; }, false));
    QVERIFY(!l_book.keep(nullptr, [&l_boRan](RestApiReply *) { l_boRan = true; }));
    QCoreApplication::processEvents();
    QVERIFY(!l_boRan);
    QCOMPARE(l_book.pending(), 0);
}

void tst_RestReplyBook::bookGoneReleasesRepliesUnanswered()
{
    bool l_boRan = false;
    QPointer<RestApiReply> l_pReply = makeReply(QStringLiteral("a"));
    {
        RestReplyBook l_book;
        l_book.keep(l_pReply, [&l_boRan](RestApiReply *) { l_boRan = true; });
    }
    // The reply outlives the book and is released only after it finishes, without its handler
    // being run.
    QVERIFY(!l_pReply.isNull());
    l_pReply->SetError(0, QString());
    QVERIFY(!l_boRan);
    releaseLater();
    QVERIFY(l_pReply.isNull());
}

QTEST_GUILESS_MAIN(tst_RestReplyBook)
#include "tst_restreplybook.moc"
