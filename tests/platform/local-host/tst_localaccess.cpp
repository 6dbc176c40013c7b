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
