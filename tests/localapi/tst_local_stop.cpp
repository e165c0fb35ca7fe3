// The local stop listener on 127.0.0.1:48700.
#include "localapi/LocalConmunicationReceiver.h"
#include "platform/socketowner.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/logcapture.h"

#include <QHostAddress>
#include <QJsonParseError>
#include <QTest>
#include <QUdpSocket>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const QByteArray kSentinel("{\"stopRunning\":\"sentinel\"}");
const QString kSentinelInfo("INFO LocalConmunicationReceiver::run Message:  \"{\\\"stopRunning\\\":\\\"sentinel\\\"}\"");
} // namespace

class TestLocalStop : public QObject {
    Q_OBJECT

    LocalConmunicationReceiver *listener = nullptr;
    QList<int> states;
    LogCapture *log = nullptr;
    // The listener looks a sender up as its datagram arrives: the sender keeps
    // its socket for the whole test.
    QUdpSocket *sender = nullptr;

    void send(const QByteArray &bytes)
    {
        QCOMPARE(sender->writeDatagram(bytes, QHostAddress(QHostAddress::LocalHost), kLocalStopPort),
                 qint64(bytes.size()));
    }

    // Datagrams are handled in order: once the sentinel's state arrives, so
    // has the effect of everything sent before it.
    bool settle(int expectedBefore)
    {
        send(kSentinel);
        if (!QTest::qWaitFor([&] { return states.size() > expectedBefore; }, 5000))
            return false;
        return states.size() == expectedBefore + 1;
    }

private slots:
    void initTestCase()
    {
        if (!fake::inTwoHostNetwork())
            QSKIP("needs a network of its own (run-with --netns): the port is fixed");
        log = new LogCapture;
        sender = new QUdpSocket;
        QVERIFY(sender->bind(QHostAddress(QHostAddress::LocalHost), 0));
        listener = new LocalConmunicationReceiver;
        connect(listener, &LocalConmunicationReceiver::signalNotifyStatus, this, [this](int s) { states << s; });
        listener->startThread();
        // The socket is bound inside the thread: knock until it answers.
        QVERIFY(QTest::qWaitFor([&] {
            send(kSentinel);
            return QTest::qWaitFor([&] { return !states.isEmpty(); }, 200);
        }, 5000));
        QTest::qWait(300); // a second knock may still be on its way
    }

    void cleanupTestCase()
    {
        if (listener) {
            listener->stopThread();
            QVERIFY(listener->wait(2000));
        }
        delete listener;
        delete sender;
        delete log;
    }

    void init()
    {
        states.clear();
        log->mark();
    }

    void datagrams_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("logLines");

        QTest::newRow("stopRunning") << QByteArray("{\"stopRunning\":\"N\"}") << 1
                                     << QStringList{"INFO LocalConmunicationReceiver::run Message:  \"{\\\"stopRunning\\\":\\\"N\\\"}\""};
        QTest::newRow("bad line, then a good one")
            << QByteArray("not json\n{\"stopRunning\":1}") << 1
            << QStringList{"ERROR JsonParseError::" + QString::number(QJsonParseError::IllegalValue),
                           "ERROR \"not json\"",
                           "INFO LocalConmunicationReceiver::run Message:  \"{\\\"stopRunning\\\":1}\""};
        QTest::newRow("null value") << QByteArray("{\"stopRunning\":null}") << 0 << QStringList();
        QTest::newRow("other key") << QByteArray("{\"other\":1}") << 0 << QStringList();
        QTest::newRow("two lines, two signals") << QByteArray("{\"stopRunning\":1}\n{\"stopRunning\":2}\n") << 2
                                                << QStringList{"INFO LocalConmunicationReceiver::run Message:  \"{\\\"stopRunning\\\":1}\"",
                                                               "INFO LocalConmunicationReceiver::run Message:  \"{\\\"stopRunning\\\":2}\""};
        QTest::newRow("not an object") << QByteArray("[1,2]") << 0
                                       << QStringList{"ERROR Json is Null \"[1,2]\""};
        QTest::newRow("empty lines only") << QByteArray("\n\n") << 0 << QStringList();
        QTest::newRow("text ends at zero byte") << QByteArray("{\"other\":1}\n\0{\"stopRunning\":1}", 30) << 0
                                                << QStringList();
    }

    void datagrams()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, count);
        QFETCH(QStringList, logLines);
        send(datagram);
        QVERIFY(settle(count));
        for (int s : states)
            QCOMPARE(s, 38);
        QCOMPARE(log->lines(), logLines + QStringList{kSentinelInfo});
    }

    void nonLoopbackSenderIsDropped()
    {
        // Same machine, but not a loopback address: dropped by the sender check.
        {
            QUdpSocket s;
            QVERIFY(s.bind(QHostAddress(fake::pcAddress()), 0));
            s.writeDatagram("{\"stopRunning\":\"N\"}", QHostAddress(QHostAddress::LocalHost), kLocalStopPort);
        }
        // From the receiver's host: nothing listens on the network address.
        fake::FakeReceiver rx;
        rx.runOnThread([&] {
            QUdpSocket s;
            s.writeDatagram("{\"stopRunning\":\"N\"}", QHostAddress(fake::pcAddress()), kLocalStopPort);
        });
        QVERIFY(settle(0));
        QCOMPARE(log->lines(), QStringList{kSentinelInfo});
    }

    // Any local account can reach the port. A program of another user is
    // refused although it keeps its socket; the user's own program, forked the
    // same way, stops the client. The child holds its socket until told.
    void sendersOfOneUserOnly_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("stops");
        QTest::newRow("the same user") << -1 << 1;
        QTest::newRow("another user") << 65534 << 0;
    }
    void sendersOfOneUserOnly()
    {
        QFETCH(int, uid);
        QFETCH(int, stops);
        if (uid >= 0 && ::getuid() != 0)
            QSKIP("switching to another user needs root");
        int sent[2], done[2];
        QVERIFY(::pipe(sent) == 0 && ::pipe(done) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Only plain system calls in the child.
            if (uid >= 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
                ::_exit(10);
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(kLocalStopPort);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const char msg[] = "{\"stopRunning\":\"child\"}";
            if (::sendto(fd, msg, sizeof msg - 1, 0, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0)
                ::_exit(11);
            if (::write(sent[1], "s", 1) != 1)
                ::_exit(12);
            pollfd p{done[0], POLLIN, 0};
            ::poll(&p, 1, 20000);
            ::_exit(0);
        }
        ::close(sent[1]);
        ::close(done[0]);
        char c = 0;
        pollfd p{sent[0], POLLIN, 0};
        const bool childSent = ::poll(&p, 1, 10000) == 1 && ::read(sent[0], &c, 1) == 1;
        // The child's datagram is queued before the sentinel.
        const bool settled = childSent && settle(stops);
        const QStringList lines = log->lines();
        QVERIFY(::write(done[1], "d", 1) == 1);
        ::close(done[1]);
        ::close(sent[0]);
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY(childSent);
        QVERIFY2(settled, qPrintable(lines.join('\n')));
        if (stops) {
            QVERIFY(lines.contains("INFO LocalConmunicationReceiver::run Message:  \"{\\\"stopRunning\\\":\\\"child\\\"}\""));
        } else {
            QCOMPARE(lines.filter(QStringLiteral("of another user (uid %1)").arg(uid)).size(), 1);
            QVERIFY(!log->text().contains("child"));
        }
    }

    // The owner lookup: a socket bound to the sender's address or to the
    // wildcard is found; once closed, its owner is unknown.
    void senderLookup()
    {
        const QHostAddress lo(QHostAddress::LocalHost);
        for (const QHostAddress &bound : {lo, QHostAddress(QHostAddress::AnyIPv4)}) {
            auto s = std::make_unique<QUdpSocket>();
            QVERIFY(s->bind(bound, 0));
            const quint16 port = s->localPort();
            QCOMPARE(platform::udpSenderOwner(lo, port, lo, kLocalStopPort), long(::getuid()));
            s.reset();
            QCOMPARE(platform::udpSenderOwner(lo, port, lo, kLocalStopPort), -1L);
        }
        // A socket connected to another port could not have sent to ours.
        QUdpSocket elsewhere;
        elsewhere.connectToHost(lo, 9);
        QVERIFY(elsewhere.waitForConnected(2000));
        QCOMPARE(platform::udpSenderOwner(lo, elsewhere.localPort(), lo, kLocalStopPort), -1L);
    }

    void listensOnLoopbackOnly()
    {
        // The wildcard and network addresses stay free, and the port is not shared.
        QUdpSocket onNetwork;
        QVERIFY(onNetwork.bind(QHostAddress(fake::pcAddress()), kLocalStopPort));
        QUdpSocket intruder;
        QVERIFY(!intruder.bind(QHostAddress(QHostAddress::LocalHost), kLocalStopPort,
                               QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    }
};

QTEST_GUILESS_MAIN(TestLocalStop)
#include "tst_local_stop.moc"
