// Taking connections off a listening socket by hand: a connection whose peer
// ended it before sending a byte comes back closed, without holding a
// descriptor or counting against the batch, while anything with a request
// in it, or still open, comes back open; a run of ended ones stops at its cap.
#include "platform/socketaccept.h"
#include "tests/support/hangbound.h"
#include "tests/support/plainsockets.h"

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int listener()
{
    const int fd = plainsockets::bound(SOCK_STREAM, AF_INET, "127.0.0.1", 0, false);
    if (fd < 0 || ::listen(fd, 64) != 0 || ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0)
        return -1;
    return fd;
}

int connectTo(int listening)
{
    return plainsockets::bound(SOCK_STREAM, AF_INET, "127.0.0.1", 0, false, "127.0.0.1",
                               plainsockets::localPort(listening));
}

// What the peer does before its connection is taken.
enum class Peer { Waits, SendsAndWaits, SendsAndCloses, HalfClosesSilent, ClosesSilent, Resets };

void act(int fd, Peer peer)
{
    const char request[] = "{\"getClientName\":1}\n";
    switch (peer) {
    case Peer::Waits:
        break;
    case Peer::SendsAndWaits:
        QCOMPARE(::send(fd, request, sizeof request - 1, 0), ssize_t(sizeof request - 1));
        break;
    case Peer::SendsAndCloses:
        QCOMPARE(::send(fd, request, sizeof request - 1, 0), ssize_t(sizeof request - 1));
        ::close(fd);
        break;
    case Peer::HalfClosesSilent:
        QCOMPARE(::shutdown(fd, SHUT_WR), 0);
        break;
    case Peer::ClosesSilent:
        ::close(fd);
        break;
    case Peer::Resets: {
        const linger now{1, 0};
        QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now), 0);
        ::close(fd);
        break;
    }
    }
}

bool keepsOpenEnd(Peer peer)
{
    return peer != Peer::SendsAndCloses && peer != Peer::ClosesSilent && peer != Peer::Resets;
}

// Until the listening socket has something to take.
bool waitQueued(int listening)
{
    pollfd p{listening, POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1;
}

} // namespace

class TestSocketAccept : public QObject {
    Q_OBJECT
private slots:
    void peerEndedBeforeTaken_data()
    {
        QTest::addColumn<int>("peer");
        QTest::addColumn<bool>("ended");
        QTest::newRow("waits") << int(Peer::Waits) << false;
        QTest::newRow("sends and waits") << int(Peer::SendsAndWaits) << false;
        QTest::newRow("sends and closes: its request is there") << int(Peer::SendsAndCloses) << false;
        QTest::newRow("half-closes without sending") << int(Peer::HalfClosesSilent) << true;
        QTest::newRow("closes without sending") << int(Peer::ClosesSilent) << true;
        QTest::newRow("resets") << int(Peer::Resets) << true;
    }
    void peerEndedBeforeTaken()
    {
        QFETCH(int, peer);
        QFETCH(bool, ended);
        const int l = listener();
        QVERIFY(l >= 0);
        const int c = connectTo(l);
        QVERIFY(c >= 0);
        const quint16 peerPort = plainsockets::localPort(c);
        act(c, Peer(peer));
        QVERIFY(waitQueued(l));
        QTest::qWait(50); // the peer's end, sent after the connection was queued
        const QVector<platform::AcceptedConnection> got = platform::acceptWaitingConnections(l, 4);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.at(0).peerEnded, ended);
        QVERIFY(got.at(0).endsKnown);
        QCOMPARE(got.at(0).ends.remote.port, peerPort);
        if (ended) {
            QCOMPARE(got.at(0).descriptor, qintptr(-1));
        } else {
            QVERIFY(got.at(0).descriptor >= 0);
            QVERIFY(!platform::endedWithoutData(got.at(0).descriptor));
            platform::closeConnection(got.at(0).descriptor);
        }
        if (keepsOpenEnd(Peer(peer)))
            ::close(c);
        ::close(l);
    }

    // A connection taken open whose peer then leaves without a word is seen
    // as ended; one whose request is still unread is not.
    void endedAfterTaken()
    {
        const int l = listener();
        QVERIFY(l >= 0);
        const int silent = connectTo(l), asking = connectTo(l);
        QVERIFY(silent >= 0 && asking >= 0);
        const quint16 silentPort = plainsockets::localPort(silent);
        QVector<platform::AcceptedConnection> got;
        QTRY_VERIFY_WITH_TIMEOUT((got += platform::acceptWaitingConnections(l, 4), got.size() == 2), hang::kBoundMs);
        for (const platform::AcceptedConnection &a : qAsConst(got)) {
            QVERIFY(!a.peerEnded);
            QVERIFY(!platform::endedWithoutData(a.descriptor));
        }
        QCOMPARE(::send(asking, "x", 1, 0), ssize_t(1));
        ::close(asking);
        ::close(silent);
        QTest::qWait(50);
        int ended = 0;
        for (const platform::AcceptedConnection &a : qAsConst(got)) {
            const bool isEnded = platform::endedWithoutData(a.descriptor);
            QCOMPARE(isEnded, a.ends.remote.port == silentPort);
            ended += isEnded ? 1 : 0;
            platform::closeConnection(a.descriptor);
        }
        QCOMPARE(ended, 1);
        ::close(l);
    }

    // Ended connections hold no descriptor, so they do not count against
    // the batch; a long run of them stops at five batches' worth in all.
    void endedOnesBesideTheBatch()
    {
        const int l = listener();
        QVERIFY(l >= 0);
        for (int i = 0; i < 12; ++i) {
            const int c = connectTo(l);
            QVERIFY(c >= 0);
            ::close(c);
        }
        const int open = connectTo(l);
        QVERIFY(open >= 0);
        QTest::qWait(50);
        // max 2: ten at most in one call, here all of them ended; the rest next time.
        QVector<platform::AcceptedConnection> first = platform::acceptWaitingConnections(l, 2);
        QCOMPARE(first.size(), 10);
        for (const platform::AcceptedConnection &a : first)
            QVERIFY(a.peerEnded && a.descriptor == -1);
        const QVector<platform::AcceptedConnection> rest = platform::acceptWaitingConnections(l, 2);
        QCOMPARE(rest.size(), 3);
        QVERIFY(rest.at(0).peerEnded && rest.at(1).peerEnded);
        QVERIFY(!rest.at(2).peerEnded && rest.at(2).descriptor >= 0);
        platform::closeConnection(rest.at(2).descriptor);
        ::close(open);
        ::close(l);
    }
};

QTEST_GUILESS_MAIN(TestSocketAccept)
#include "tst_socket_accept.moc"
