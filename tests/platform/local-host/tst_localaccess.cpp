#include "LocalAccess.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <unistd.h>

class tst_LocalAccess : public QObject
{
    Q_OBJECT
private slots:
    void tableLookup_data();
    void tableLookup();
    void realLoopbackPeer();
    void rootAlwaysAllowed();
};

void tst_LocalAccess::tableLookup_data()
{
    // Two rows of a kernel table: the listening socket and the client's end
    // of one connection 127.0.0.1:40000 -> 127.0.0.1:9999 (owned by uid 1000).
    const QByteArray table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:270F 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0 100 0 0 10 0\n"
        "   1: 0100007F:9C40 0100007F:270F 01 00000000:00000000 00:00000000 00000000  1000        0 2 1 0 20 4 30 10 -1\n"
        "   2: 0100007F:270F 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 3 1 0 20 4 30 10 -1\n";
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<quint32>("peer");
    QTest::addColumn<quint16>("peerPort");
    QTest::addColumn<quint16>("localPort");
    QTest::addColumn<long>("uid");
    const quint32 lo = 0x7F000001;
    QTest::newRow("client end gives its owner") << table << lo << quint16(40000) << quint16(9999) << 1000L;
    QTest::newRow("server end is not mistaken for the peer")
        << table << lo << quint16(9999) << quint16(40000) << 0L;
    QTest::newRow("unknown connection") << table << lo << quint16(40001) << quint16(9999) << -1L;
    QTest::newRow("empty table") << QByteArray() << lo << quint16(40000) << quint16(9999) << -1L;

    // Only a live socket that a process owns names its peer. Once the
    // client has closed its end, the kernel keeps the entry for a while
    // with uid 0 and inode 0: that must not pass for root.
    const QByteArray head = table.left(table.indexOf('\n') + 1);
    auto clientEnd = [&](const char *p_pszState, const char *p_pszUid, const char *p_pszInode) {
        return head + "   1: 0100007F:9C40 0100007F:270F " + p_pszState
            + " 00000000:00000000 00:00000000 00000000 " + p_pszUid + " 0 " + p_pszInode + " 1 0 20 4 30 10 -1\n";
    };
    QTest::newRow("established, owned") << clientEnd("01", "1000", "4711") << lo << quint16(40000) << quint16(9999)
                                        << 1000L;
    QTest::newRow("established, no inode") << clientEnd("01", "0", "0") << lo << quint16(40000) << quint16(9999)
                                           << -1L;
    QTest::newRow("fin-wait-1 orphan") << clientEnd("04", "0", "0") << lo << quint16(40000) << quint16(9999) << -1L;
    QTest::newRow("fin-wait-2 orphan") << clientEnd("05", "0", "0") << lo << quint16(40000) << quint16(9999) << -1L;
    QTest::newRow("fin-wait-2, half-closed by its owner")
        << clientEnd("05", "1000", "4711") << lo << quint16(40000) << quint16(9999) << -1L;
    QTest::newRow("time-wait") << clientEnd("06", "0", "0") << lo << quint16(40000) << quint16(9999) << -1L;
    QTest::newRow("close-wait, owned") << clientEnd("08", "1000", "4711") << lo << quint16(40000) << quint16(9999)
                                       << -1L;
    QTest::newRow("a closing entry does not hide the live one")
        << clientEnd("06", "0", "0") + clientEnd("01", "1000", "4711").mid(head.size()) << lo << quint16(40000)
        << quint16(9999) << 1000L;
}

void tst_LocalAccess::tableLookup()
{
    QFETCH(QByteArray, table);
    QFETCH(quint32, peer);
    QFETCH(quint16, peerPort);
    QFETCH(quint16, localPort);
    QFETCH(long, uid);
    QCOMPARE(LocalAccess::uidOfConnection(peer, peerPort, 0x7F000001, localPort, table), uid);
}

void tst_LocalAccess::realLoopbackPeer()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(3000));
    QTcpSocket *accepted = server.nextPendingConnection();
    QVERIFY(accepted);
    QCOMPARE(LocalAccess::peerUid(accepted), long(::getuid()));
}

void tst_LocalAccess::rootAlwaysAllowed()
{
    QVERIFY(LocalAccess::isUidAllowed(0));
    QVERIFY(!LocalAccess::isUidAllowed(-1));
    // "nobody" is never in the group unless someone put it there.
    if (LocalAccess::tessalGroupId() < 0)
        QVERIFY(!LocalAccess::isUidAllowed(65534));
}

QTEST_GUILESS_MAIN(tst_LocalAccess)
#include "tst_localaccess.moc"
