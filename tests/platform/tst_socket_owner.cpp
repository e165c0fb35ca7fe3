// Whose a local peer's socket is, asked of the kernel's socket diagnostics
// and, with them made to fail, of the /proc tables: a table of peers of this
// user and of another account (forked, as uid 65534), TCP and UDP, IPv4 and
// IPv6, whose owners come out the same both ways, and one read of the tables
// per batch of questions where they answer.
#include "platform/socketowner.h"
#include "tests/support/forkedpeer.h"
#include "tests/support/plainsockets.h"

#include <QHostAddress>
#include <QtTest>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kOther = 65534;

// A socket bound to address (port 0: any), connected to
// connectTo:connectPort when given. SO_REUSEADDR for a shared UDP port.
int boundSocket(int type, int family, const char *address, quint16 port, const char *connectTo = nullptr,
                quint16 connectPort = 0)
{
    return plainsockets::bound(type, family, address, port, true, connectTo, connectPort);
}

using plainsockets::localPort;

int acceptWithin(int listening, int ms)
{
    pollfd p{listening, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1 ? ::accept(listening, nullptr, nullptr) : -1;
}

// The same owners, by uid and socket.
bool sameOwners(const platform::SocketOwners &a, const platform::SocketOwners &b)
{
    QList<quint64> sa = a.sockets, sb = b.sockets;
    std::sort(sa.begin(), sa.end());
    std::sort(sb.begin(), sb.end());
    return a.uids == b.uids && sa == sb;
}

QString describe(const platform::SocketOwners &o)
{
    QStringList uids;
    for (long u : o.uids)
        uids << QString::number(u);
    return QStringLiteral("uids [%1], %2 sockets").arg(uids.join(',')).arg(o.sockets.size());
}

// Asks once with the kernel's diagnostics and once with them failing; both
// answers, and the table reads each took.
template <typename Ask>
void askBothWays(Ask ask, platform::SocketOwners *kernel, platform::SocketOwners *tables, int *kernelReads,
                 int *tableReads)
{
    int before = platform::socketTableReadsForTests();
    *kernel = ask();
    *kernelReads = platform::socketTableReadsForTests() - before;
    platform::setSocketDiagnosticsFailForTests(true);
    before = platform::socketTableReadsForTests();
    *tables = ask();
    *tableReads = platform::socketTableReadsForTests() - before;
    platform::setSocketDiagnosticsFailForTests(false);
}

} // namespace

class TestSocketOwner : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { platform::setSocketDiagnosticsFailForTests(false); }

    void kernelHasTheDiagnostics()
    {
        // This machine's kernel has them; the rows below would otherwise ask the tables twice.
        QVERIFY(!platform::tcpOwnersFromTables());
        QVERIFY(!platform::udpOwnersFromTables());
        platform::setSocketDiagnosticsFailForTests(true);
        QVERIFY(platform::tcpOwnersFromTables());
        QVERIFY(platform::udpOwnersFromTables());
        platform::setSocketDiagnosticsFailForTests(false);
        QVERIFY(!platform::tcpOwnersFromTables());
    }

    // The peer of a connection accepted on 127.0.0.1 (asked in the IPv4
    // tables) or on the dual-stack wildcard (asked in the IPv6 ones, with
    // mapped addresses): found from either family, whatever the peer's.
    void tcpPeers_data()
    {
        QTest::addColumn<int>("uid"); // -1: this user
        QTest::addColumn<int>("listenFamily");
        QTest::addColumn<int>("peerFamily");
        QTest::addColumn<QString>("peerAddress"); // bound before it connects
        QTest::addColumn<QString>("connectTo");
        QTest::addColumn<bool>("closes"); // the peer closes before the question
        const int v4 = AF_INET, v6 = AF_INET6;
        for (int uid : {-1, kOther}) {
            const QByteArray who = uid < 0 ? "this user" : "another account";
            auto row = [&](const char *name) -> QTestData & { return QTest::newRow((who + ", " + name).constData()) << uid; };
            row("IPv4") << v4 << v4 << "127.0.0.1" << "127.0.0.1" << false;
            row("IPv4-mapped, dual-stack peer") << v4 << v6 << "::" << "::ffff:127.0.0.1" << false;
            row("IPv4 peer, dual-stack listener") << v6 << v4 << "127.0.0.1" << "127.0.0.1" << false;
            row("IPv4-mapped both ends") << v6 << v6 << "::" << "::ffff:127.0.0.1" << false;
            row("IPv6 on ::1") << v6 << v6 << "::1" << "::1" << false;
            row("another loopback address") << v4 << v4 << "127.0.0.2" << "127.0.0.1" << false;
            row("closed") << v4 << v4 << "127.0.0.1" << "127.0.0.1" << true;
        }
    }
    void tcpPeers()
    {
        QFETCH(int, uid);
        QFETCH(int, listenFamily);
        QFETCH(int, peerFamily);
        QFETCH(QString, peerAddress);
        QFETCH(QString, connectTo);
        QFETCH(bool, closes);
        if (uid >= 0 && ::getuid() != 0)
            QSKIP("switching to another user needs root");
        const int listening = boundSocket(SOCK_STREAM, listenFamily, listenFamily == AF_INET ? "127.0.0.1" : "::", 0);
        QVERIFY(listening >= 0);
        QCOMPARE(::listen(listening, 4), 0);
        const quint16 port = localPort(listening);
        const QByteArray from = peerAddress.toLatin1(), to = connectTo.toLatin1();
        ForkedPeer peer(uid, [&] {
            const int fd = boundSocket(SOCK_STREAM, peerFamily, from.constData(), 0, to.constData(), port);
            if (fd < 0)
                return 11;
            if (closes)
                ::close(fd);
            return 0;
        });
        QVERIFY(peer.ready());
        const int accepted = acceptWithin(listening, 5000);
        QVERIFY(accepted >= 0);
        platform::TcpConnectionEnds ends;
        QVERIFY(platform::tcpConnectionEnds(accepted, &ends));
        QCOMPARE(ends.family, listenFamily);

        platform::SocketOwners kernel, tables;
        int kernelReads = 0, tableReads = 0;
        askBothWays([&] { return platform::tcpPeerOwners({ends}).value(0); }, &kernel, &tables, &kernelReads,
                    &tableReads);
        QCOMPARE(peer.release(), 0);
        ::close(accepted);
        ::close(listening);

        const long owner = uid < 0 ? long(::getuid()) : long(uid);
        QCOMPARE(kernel.sole(), closes ? -1L : owner);
        QVERIFY2(sameOwners(kernel, tables), qPrintable(describe(kernel) + " / " + describe(tables)));
        QCOMPARE(kernelReads, 0);
        QCOMPARE(tableReads, 1);
    }

    // Every socket that could have sent from the sender's port: the sender
    // is 127.0.0.1 (or its mapped form, the same) on the port of a socket
    // held by uid (or by both users, on a shared port).
    void udpSenders_data()
    {
        QTest::addColumn<int>("uid"); // -1: this user
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("connectTo");
        QTest::addColumn<bool>("shared"); // a socket of this user on the port too
        const int v4 = AF_INET, v6 = AF_INET6;
        for (int uid : {-1, kOther}) {
            const QByteArray who = uid < 0 ? "this user" : "another account";
            auto row = [&](const char *name) -> QTestData & { return QTest::newRow((who + ", " + name).constData()) << uid; };
            row("IPv4") << v4 << "127.0.0.1" << QString() << false;
            row("IPv6 on ::") << v6 << "::" << QString() << false;
            row("IPv4-mapped") << v6 << "::ffff:127.0.0.1" << QString() << false;
            row("another loopback address") << v4 << "127.0.0.2" << QString() << false;
            row("connected") << v4 << "0.0.0.0" << QString("127.0.0.1") << false;
        }
        QTest::newRow("a port shared by both users") << kOther << v6 << "::" << QString() << true;
    }
    void udpSenders()
    {
        QFETCH(int, uid);
        QFETCH(int, family);
        QFETCH(QString, address);
        QFETCH(QString, connectTo);
        QFETCH(bool, shared);
        if (uid >= 0 && ::getuid() != 0)
            QSKIP("switching to another user needs root");
        const int mine = shared ? boundSocket(SOCK_DGRAM, AF_INET, "0.0.0.0", 0) : -1;
        QVERIFY(!shared || mine >= 0);
        const quint16 sharedPort = shared ? localPort(mine) : 0;
        const QByteArray at = address.toLatin1(), peerTo = connectTo.toLatin1();
        // The child says its port through memory both see: it binds first.
        auto *port = static_cast<quint16 *>(
            ::mmap(nullptr, sizeof(quint16), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        QVERIFY(port != MAP_FAILED);
        ForkedPeer peer(uid, [&] {
            const int fd = boundSocket(SOCK_DGRAM, family, at.constData(), sharedPort,
                                       peerTo.isEmpty() ? nullptr : peerTo.constData(), 9);
            if (fd < 0)
                return 11;
            *port = localPort(fd);
            return 0;
        });
        const bool ready = peer.ready();
        const quint16 p = *port;
        ::munmap(port, sizeof(quint16));
        QVERIFY(ready);

        for (const QHostAddress &sender : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QStringLiteral("::ffff:127.0.0.1"))}) {
            platform::SocketOwners kernel, tables;
            int kernelReads = 0, tableReads = 0;
            askBothWays([&] { return platform::UdpSocketTable::read({p}).senderOwners(sender, p); }, &kernel, &tables,
                        &kernelReads, &tableReads);
            const long owner = uid < 0 ? long(::getuid()) : long(uid);
            const QList<long> expected = shared ? QList<long>{long(::getuid()), long(kOther)} : QList<long>{owner};
            QCOMPARE(kernel.uids, expected);
            QCOMPARE(kernel.sole(), shared ? -1L : owner);
            QVERIFY2(sameOwners(kernel, tables), qPrintable(describe(kernel) + " / " + describe(tables)));
            QCOMPARE(kernelReads, 0);
            QCOMPARE(tableReads, 1);
        }
        QCOMPARE(peer.release(), 0);
        // Gone with its socket.
        const long left = platform::udpSenderOwner(QHostAddress::LocalHost, p);
        if (mine >= 0)
            ::close(mine);
        QCOMPARE(left, shared ? long(::getuid()) : -1L);
    }

    // Where the tables answer, one read serves a whole batch: several
    // connections' peers, several senders' ports; rows on other ports do
    // not get in the way.
    void oneTableReadPerBatch()
    {
        const int listening = boundSocket(SOCK_STREAM, AF_INET, "127.0.0.1", 0);
        QVERIFY(listening >= 0);
        QCOMPARE(::listen(listening, 8), 0);
        const quint16 port = localPort(listening);
        QVector<int> clients, accepted;
        QVector<platform::TcpConnectionEnds> ends;
        for (int i = 0; i < 5; ++i) {
            clients << boundSocket(SOCK_STREAM, i % 2 ? AF_INET6 : AF_INET, i % 2 ? "::" : "127.0.0.1", 0,
                                   i % 2 ? "::ffff:127.0.0.1" : "127.0.0.1", port);
            QVERIFY(clients.last() >= 0);
            accepted << acceptWithin(listening, 5000);
            QVERIFY(accepted.last() >= 0);
            platform::TcpConnectionEnds e;
            QVERIFY(platform::tcpConnectionEnds(accepted.last(), &e));
            ends << e;
        }
        QVector<int> udp;
        QSet<quint16> ports;
        for (int i = 0; i < 4; ++i) {
            udp << boundSocket(SOCK_DGRAM, i % 2 ? AF_INET6 : AF_INET, i % 2 ? "::" : "127.0.0.1", 0);
            QVERIFY(udp.last() >= 0);
            ports << localPort(udp.last());
        }
        for (bool tables : {false, true}) {
            platform::setSocketDiagnosticsFailForTests(tables);
            const int before = platform::socketTableReadsForTests();
            const QVector<platform::SocketOwners> owners = platform::tcpPeerOwners(ends);
            const platform::UdpSocketTable table = platform::UdpSocketTable::read(ports);
            QCOMPARE(platform::socketTableReadsForTests() - before, tables ? 2 : 0);
            QCOMPARE(owners.size(), ends.size());
            for (const platform::SocketOwners &o : owners)
                QCOMPARE(o.sole(), long(::getuid()));
            for (quint16 p : ports)
                QCOMPARE(table.senderOwners(QHostAddress::LocalHost, p).sole(), long(::getuid()));
        }
        platform::setSocketDiagnosticsFailForTests(false);
        for (int fd : clients + accepted + udp)
            ::close(fd);
        ::close(listening);
    }

    // Who a datagram to 127.0.0.1 reaches: the sockets bound to it or to a
    // wildcard, of either family; not one on another address.
    void loopbackReceivers_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("reached");
        QTest::newRow("IPv4 loopback") << int(AF_INET) << "127.0.0.1" << true;
        QTest::newRow("IPv4 wildcard") << int(AF_INET) << "0.0.0.0" << true;
        QTest::newRow("another loopback address") << int(AF_INET) << "127.0.0.2" << false;
        QTest::newRow("IPv6 wildcard") << int(AF_INET6) << "::" << true;
        QTest::newRow("IPv4-mapped loopback") << int(AF_INET6) << "::ffff:127.0.0.1" << true;
        QTest::newRow("IPv6 loopback") << int(AF_INET6) << "::1" << false;
    }
    void loopbackReceivers()
    {
        QFETCH(int, family);
        QFETCH(QString, address);
        QFETCH(bool, reached);
        const int fd = boundSocket(SOCK_DGRAM, family, address.toLatin1().constData(), 0);
        QVERIFY(fd >= 0);
        const quint16 port = localPort(fd);
        for (bool tables : {false, true}) {
            platform::setSocketDiagnosticsFailForTests(tables);
            const platform::SocketOwners o = platform::UdpSocketTable::read({port}).loopbackReceiverOwners(port);
            QCOMPARE(o.uids, reached ? QList<long>{long(::getuid())} : QList<long>());
        }
        ::close(fd);
    }
};

QTEST_GUILESS_MAIN(TestSocketOwner)
#include "tst_socket_owner.moc"
