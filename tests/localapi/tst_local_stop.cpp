// The local stop listener on 127.0.0.1:48700.
#include "localapi/LocalConmunicationReceiver.h"
#include "platform/socketowner.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/forkedpeer.h"
#include "tests/support/hangbound.h"
#include "tests/support/plainsockets.h"
#include "tests/support/logcapture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

#include <cstring>
#include <functional>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {
const QByteArray kSentinel("{\"stopRunning\":\"sentinel\"}");
const QString kSentinelInfo("INFO LocalConmunicationReceiver::run Message:  \"{\\\"stopRunning\\\":\\\"sentinel\\\"}\"");
// A UDP socket made with plain system calls (fit for a forked child): the
// family, the address it binds (port 0: any), SO_REUSEADDR, and where it
// connects first (to port 9) when connectTo is set. -1 when it fails.
int udpSocket(int family, const char *bindAddress, quint16 port, bool reuse, const char *connectTo = nullptr)
{
    return plainsockets::bound(SOCK_DGRAM, family, bindAddress, port, reuse, connectTo, 9);
}

using plainsockets::localPort;

// Sends to the listener from fd, to the address in the socket's family;
// source (IPv4 only) picks the datagram's source address per packet.
bool sendToListener(int fd, int family, const char *to, const char *message, const char *source = nullptr)
{
    sockaddr_storage a{};
    socklen_t len = 0;
    if (family == AF_INET) {
        auto *in = reinterpret_cast<sockaddr_in *>(&a);
        in->sin_family = AF_INET;
        in->sin_port = htons(kLocalStopPort);
        len = sizeof *in;
        if (::inet_pton(AF_INET, to, &in->sin_addr) != 1)
            return false;
    } else {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&a);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(kLocalStopPort);
        len = sizeof *in6;
        if (::inet_pton(AF_INET6, to, &in6->sin6_addr) != 1)
            return false;
    }
    iovec iov{const_cast<char *>(message), std::strlen(message)};
    msghdr msg{};
    msg.msg_name = &a;
    msg.msg_namelen = len;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (source) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        if (::inet_pton(AF_INET, source, &info.ipi_spec_dst) != 1)
            return false;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    return ::sendmsg(fd, &msg, 0) == ssize_t(iov.iov_len);
}

// A program of this user that sends what it is given to the listener, from
// one socket it keeps: the client refuses stops from its own sockets, so the
// test's stops come from another process. send returns once the datagram is out.
class Relay {
public:
    Relay()
    {
        if (::pipe(m_in) != 0 || ::pipe(m_ack) != 0)
            return;
        m_pid = ::fork();
        if (m_pid != 0) {
            ::close(m_in[0]);
            ::close(m_ack[1]);
            return;
        }
        // Only plain system calls in the child.
        ::close(m_in[1]);
        ::close(m_ack[0]);
        const int fd = udpSocket(AF_INET, "127.0.0.1", 0, false);
        if (fd < 0)
            ::_exit(11);
        static char buf[65536];
        for (;;) {
            quint32 size = 0;
            if (!readAll(m_in[0], &size, sizeof size) || size >= sizeof buf || !readAll(m_in[0], buf, size))
                ::_exit(0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(kLocalStopPort);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const char ok = ::sendto(fd, buf, size, 0, reinterpret_cast<sockaddr *>(&a), sizeof a) == ssize_t(size);
            if (::write(m_ack[1], &ok, 1) != 1)
                ::_exit(12);
        }
    }
    ~Relay()
    {
        if (m_pid <= 0)
            return;
        ::close(m_in[1]);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_ack[0]);
    }
    bool send(const QByteArray &bytes)
    {
        const quint32 size = quint32(bytes.size());
        char ok = 0;
        return m_pid > 0 && ::write(m_in[1], &size, sizeof size) == ssize_t(sizeof size)
            && ::write(m_in[1], bytes.constData(), size) == ssize_t(size) && readAll(m_ack[0], &ok, 1) && ok;
    }

private:
    static bool readAll(int fd, void *to, size_t n)
    {
        char *p = static_cast<char *>(to);
        while (n > 0) {
            const ssize_t got = ::read(fd, p, n);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
    pid_t m_pid = -1;
    int m_in[2] = {-1, -1};
    int m_ack[2] = {-1, -1};
};

// The listener's row in the kernel's table: how many bytes wait in its queue.
long listenerQueueBytes()
{
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = "0100007F:" + QByteArray::number(kLocalStopPort, 16).toUpper();
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 4 && cols.at(1) == local)
            return cols.at(4).mid(cols.at(4).indexOf(':') + 1).toLong(nullptr, 16);
    }
    return -1;
}

} // namespace

class TestLocalStop : public QObject {
    Q_OBJECT

    LocalConmunicationReceiver *listener = nullptr;
    QList<int> states;
    LogCapture *log = nullptr;
    // The listener looks a sender up after its datagram has come: the sender
    // keeps its socket for the whole test.
    Relay *sender = nullptr;

    void send(const QByteArray &bytes) { QVERIFY(sender->send(bytes)); }

    // Datagrams are handled in order: once the sentinel's state arrives, so
    // has the effect of everything sent before it.
    bool settle(int expectedBefore)
    {
        send(kSentinel);
        if (!QTest::qWaitFor([&] { return states.size() > expectedBefore; }, hang::kBoundMs))
            return false;
        return states.size() == expectedBefore + 1;
    }

    void startListener()
    {
        listener = new LocalConmunicationReceiver;
        connect(listener, &LocalConmunicationReceiver::signalNotifyStatus, this, [this](int s) { states << s; });
        listener->startThread();
        // The socket is bound inside the thread: knock until it answers.
        const bool answered = QTest::qWaitFor([&] {
            send(kSentinel);
            return QTest::qWaitFor([&] { return !states.isEmpty(); }, 200);
        }, hang::kBoundMs);
        QTest::qWait(300); // a second knock may still be on its way
        states.clear();
        if (!answered)
            stopListener();
    }
    void stopListener()
    {
        if (listener) {
            listener->stopThread();
            listener->wait(2000);
        }
        delete listener;
        listener = nullptr;
    }

private slots:
    void initTestCase()
    {
        if (!fake::inTwoHostNetwork())
            QSKIP("needs a network of its own (run-with --netns): the port is fixed");
        log = new LogCapture;
        sender = new Relay; // forked before the listener's thread starts
        startListener();
        QVERIFY(listener);
    }

    void cleanupTestCase()
    {
        stopListener();
        delete sender;
        delete log;
    }

    void init()
    {
        states.clear();
        log->mark();
    }
    void cleanup() { platform::setSocketDiagnosticsFailForTests(false); }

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
    // refused although it keeps its socket, and so is one that sends and
    // closes at once (no socket is left to tell whose it was); the user's own
    // program, forked the same way, stops the client, from an IPv4 or a
    // dual-stack IPv6 socket.
    void sendersOfOneUserOnly_data()
    {
        QTest::addColumn<bool>("tables"); // the /proc tables answer, the kernel's diagnostics failing
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("closeAtOnce");
        QTest::addColumn<QString>("refusal"); // a pattern; empty: it stops the client
        for (bool tables : {false, true}) {
            auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(tables ? qPrintable(QStringLiteral("%1 (tables)").arg(QLatin1String(name))) : name)
                       << tables;
            };
            row("the same user") << -1 << int(AF_INET) << false << QString();
            row("the same user, dual-stack") << -1 << int(AF_INET6) << false << QString();
            row("another user") << 65534 << int(AF_INET) << false << QString("of another user \\(uid 65534\\)");
            row("another user, dual-stack") << 65534 << int(AF_INET6) << false
                                            << QString("of another user \\(uid 65534\\)");
            // Gone by the time its port is looked up, or not yet.
            row("another user sends and closes")
                << 65534 << int(AF_INET) << true << QString("whose owner is not known|of another user \\(uid 65534\\)");
        }
    }
    void sendersOfOneUserOnly()
    {
        QFETCH(bool, tables);
        QFETCH(int, uid);
        QFETCH(int, family);
        QFETCH(bool, closeAtOnce);
        QFETCH(QString, refusal);
        if (uid >= 0 && ::getuid() != 0)
            QSKIP("switching to another user needs root");
        platform::setSocketDiagnosticsFailForTests(tables);
        ForkedPeer child(uid, [&] {
            const int fd = udpSocket(family, family == AF_INET ? "127.0.0.1" : "::", 0, false);
            if (fd < 0)
                return 11;
            if (!sendToListener(fd, family, family == AF_INET ? "127.0.0.1" : "::ffff:127.0.0.1",
                                "{\"stopRunning\":\"child\"}"))
                return 12;
            if (closeAtOnce)
                ::close(fd);
            return 0;
        });
        // The child's datagram is queued before the sentinel.
        const bool childSent = child.ready();
        const bool settled = childSent && settle(refusal.isEmpty() ? 1 : 0);
        const QStringList lines = log->lines();
        QCOMPARE(child.release(), 0);
        QVERIFY(childSent);
        QVERIFY2(settled, qPrintable(lines.join('\n')));
        if (refusal.isEmpty()) {
            QVERIFY(lines.contains("INFO LocalConmunicationReceiver::run Message:  \"{\\\"stopRunning\\\":\\\"child\\\"}\""));
            return;
        }
        // Within a second of the last refusal line, the line waits.
        QTRY_COMPARE_WITH_TIMEOUT(log->lines().filter(QStringLiteral("WARN stop listener: refused")).size(), 1,
                                  hang::kBoundMs);
        QCOMPARE(log->lines().filter(QStringLiteral("WARN stop listener: refused a datagram from port")).size(), 1);
        QCOMPARE(log->lines().filter(QRegularExpression(refusal)).size(), 1);
        QVERIFY(!log->text().contains("child"));
    }

    // Another account shares a port with a socket of this user and sends
    // from it: every socket that could have sent from the sender's address
    // and port counts, in the IPv4 and IPv6 tables, whatever address it is
    // bound to or connected to. The user's socket is here; the stranger's
    // is in a child.
    void strangerSharingAPortIsRefused_data()
    {
        QTest::addColumn<bool>("tables");
        QTest::addColumn<int>("userFamily");
        QTest::addColumn<QString>("userAddress");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("connectTo");
        QTest::addColumn<QString>("source");
        const int v4 = AF_INET, v6 = AF_INET6;
        for (bool tables : {false, true}) {
            auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(tables ? qPrintable(QStringLiteral("%1 (tables)").arg(QLatin1String(name))) : name)
                       << tables;
            };
            row("dual-stack wildcard beside the user's IPv4 wildcard")
                << v4 << "0.0.0.0" << v6 << "::" << QString() << QString();
            row("IPv4 wildcard beside the user's dual-stack wildcard")
                << v6 << "::" << v4 << "0.0.0.0" << QString() << QString();
            row("mapped loopback beside the user's loopback")
                << v4 << "127.0.0.1" << v6 << "::ffff:127.0.0.1" << QString() << QString();
            row("mapped wildcard beside the user's IPv4 wildcard")
                << v4 << "0.0.0.0" << v6 << "::ffff:0.0.0.0" << QString() << QString();
            row("another loopback address choosing its source")
                << v4 << "127.0.0.1" << v4 << "127.0.0.2" << QString() << QString("127.0.0.1");
            row("connected elsewhere, sending to the listener")
                << v4 << "0.0.0.0" << v4 << "0.0.0.0" << QString("127.0.0.1") << QString();
        }
    }
    void strangerSharingAPortIsRefused()
    {
        QFETCH(bool, tables);
        QFETCH(int, userFamily);
        QFETCH(QString, userAddress);
        QFETCH(int, family);
        QFETCH(QString, address);
        QFETCH(QString, connectTo);
        QFETCH(QString, source);
        if (::getuid() != 0)
            QSKIP("switching to another user needs root");
        platform::setSocketDiagnosticsFailForTests(tables);
        const int mine = udpSocket(userFamily, userAddress.toLatin1().constData(), 0, true);
        QVERIFY(mine >= 0);
        const quint16 port = localPort(mine);
        const QByteArray bindAt = address.toLatin1(), connectAt = connectTo.toLatin1(), from = source.toLatin1();
        ForkedPeer child(65534, [&] {
            const int fd = udpSocket(family, bindAt.constData(), port, true,
                                     connectAt.isEmpty() ? nullptr : connectAt.constData());
            if (fd < 0)
                return 11;
            return sendToListener(fd, family, family == AF_INET ? "127.0.0.1" : "::ffff:127.0.0.1",
                                  "{\"stopRunning\":\"child\"}", from.isEmpty() ? nullptr : from.constData())
                       ? 0
                       : 12;
        });
        const bool childSent = child.ready();
        const bool settled = childSent && settle(0);
        const QStringList lines = log->lines();
        QCOMPARE(child.release(), 0);
        ::close(mine);
        QVERIFY(childSent);
        QVERIFY2(settled, qPrintable(lines.join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(log->lines().filter(QStringLiteral("WARN stop listener: refused")).size(), 1,
                                  hang::kBoundMs);
        const QString line = log->lines().filter(QStringLiteral("WARN stop listener: refused")).first();
        QCOMPARE(line, QStringLiteral("WARN stop listener: refused a datagram from port %1, which sockets of more than "
                                      "one user share (uid %2, 65534)")
                           .arg(port)
                           .arg(::getuid()));
        QVERIFY(!log->text().contains("child"));
    }

    // The client itself sends no stop. A datagram from one of its own
    // sockets is refused, and so is another account's that shares a port
    // with one of them and closes its socket at once (once it is gone, only
    // the client's socket is left on the port): the embedded receiver binds
    // its ports on the wildcard with SO_REUSEADDR.
    void clientsOwnSocketsSendNoStop()
    {
        const int mine = udpSocket(AF_INET, "0.0.0.0", 0, true);
        QVERIFY(mine >= 0);
        const quint16 port = localPort(mine);
        QVERIFY(sendToListener(mine, AF_INET, "127.0.0.1", "{\"stopRunning\":\"own\"}"));
        QVERIFY(settle(0));
        QTRY_COMPARE_WITH_TIMEOUT(log->lines().filter(QStringLiteral("WARN stop listener: refused")).size(), 1,
                                  hang::kBoundMs);
        QCOMPARE(log->lines().filter(QStringLiteral("WARN stop listener: refused")).first(),
                 QStringLiteral("WARN stop listener: refused a datagram from port %1, which only the client's own "
                                "sockets hold (its sender is gone)")
                     .arg(port));
        if (::getuid() != 0) {
            ::close(mine);
            QSKIP("switching to another user needs root");
        }
        for (int i = 0; i < 3; ++i) {
            log->mark();
            states.clear();
            ForkedPeer child(65534, [&] {
                const int fd = udpSocket(AF_INET6, "::", port, true);
                if (fd < 0)
                    return 11;
                const bool sent = sendToListener(fd, AF_INET6, "::ffff:127.0.0.1", "{\"stopRunning\":\"child\"}");
                ::close(fd);
                return sent ? 0 : 12;
            });
            const bool childSent = child.ready();
            const bool settled = childSent && settle(0);
            QCOMPARE(child.release(), 0);
            QVERIFY(childSent);
            QVERIFY2(settled, qPrintable(log->lines().join('\n')));
            QTRY_COMPARE_WITH_TIMEOUT(log->lines().filter(QStringLiteral("WARN stop listener: refused a datagram from port %1")
                                                              .arg(port))
                                          .size(),
                                      1, hang::kBoundMs);
        }
        ::close(mine);
        QVERIFY(!log->text().contains("child"));
    }

    // The owner lookup on sockets of this user: found on every address and
    // family that can send from 127.0.0.1, connected or not; gone once closed.
    void senderLookup_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("connectTo");
        QTest::newRow("IPv4 loopback") << int(AF_INET) << "127.0.0.1" << QString();
        QTest::newRow("IPv4 wildcard") << int(AF_INET) << "0.0.0.0" << QString();
        QTest::newRow("another loopback address") << int(AF_INET) << "127.0.0.2" << QString();
        QTest::newRow("connected elsewhere") << int(AF_INET) << "127.0.0.1" << QString("127.0.0.1");
        QTest::newRow("IPv6 wildcard") << int(AF_INET6) << "::" << QString();
        QTest::newRow("IPv6 mapped loopback") << int(AF_INET6) << "::ffff:127.0.0.1" << QString();
    }
    void senderLookup()
    {
        QFETCH(int, family);
        QFETCH(QString, address);
        QFETCH(QString, connectTo);
        const QByteArray connectAt = connectTo.toLatin1();
        const int fd = udpSocket(family, address.toLatin1().constData(), 0, false,
                                 connectAt.isEmpty() ? nullptr : connectAt.constData());
        QVERIFY(fd >= 0);
        const quint16 port = localPort(fd);
        const QHostAddress lo(QHostAddress::LocalHost);
        QCOMPARE(platform::udpSenderOwner(lo, port), long(::getuid()));
        QCOMPARE(platform::udpSenderOwner(QHostAddress(QStringLiteral("::ffff:127.0.0.1")), port), long(::getuid()));
        // An IPv6 sender is none of these, but for the IPv6 wildcard.
        QCOMPARE(platform::udpSenderOwner(QHostAddress::LocalHostIPv6, port),
                 address == QLatin1String("::") ? long(::getuid()) : -1L);
        ::close(fd);
        QCOMPARE(platform::udpSenderOwner(lo, port), -1L);
    }

    // An IPv6 socket bound to an IPv6 address cannot send IPv4: another
    // account's on the port leaves an IPv4 sender the user's, and an IPv6
    // sender its own.
    void ipv6OnlySocketIsNoIPv4Sender()
    {
        if (::getuid() != 0)
            QSKIP("switching to another user needs root");
        const int mine = udpSocket(AF_INET, "127.0.0.1", 0, true);
        QVERIFY(mine >= 0);
        const quint16 port = localPort(mine);
        ForkedPeer child(65534, [&] { return udpSocket(AF_INET6, "::1", port, true) >= 0 ? 0 : 11; });
        const bool bound = child.ready();
        const platform::UdpSocketTable table = platform::UdpSocketTable::read({port});
        QCOMPARE(child.release(), 0);
        ::close(mine);
        QVERIFY(bound);
        QCOMPARE(table.senderOwners(QHostAddress::LocalHost, port).uids, QList<long>{long(::getuid())});
        QCOMPARE(table.senderOwners(QHostAddress::LocalHostIPv6, port).uids, QList<long>{65534});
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

    // Another account holds the port first: the warning names it, as the
    // discovery port's does.
    void heldPortNamesItsHolder()
    {
        if (::getuid() != 0)
            QSKIP("switching to another user needs root");
        stopListener();
        ForkedPeer holder(65534, [] { return udpSocket(AF_INET, "127.0.0.1", kLocalStopPort, false) >= 0 ? 0 : 11; });
        QVERIFY(holder.ready());
        {
            LocalConmunicationReceiver second;
            second.startThread();
            QTRY_VERIFY_WITH_TIMEOUT(log->text().contains("LocalConmunicationReceiver cannot listen on 48700"),
                                     hang::kBoundMs);
            second.stopThread();
        }
        const QString warning = log->lines().filter("cannot listen on 48700").value(0);
        const pid_t holderPid = holder.pid();
        QCOMPARE(holder.release(), 0);
        startListener();
        QVERIFY(listener);
        QVERIFY2(warning.startsWith("WARN "), qPrintable(warning));
        const QString named = QStringLiteral("held by uid 65534 (%1), process %2 (")
                                  .arg(QString::fromLocal8Bit(::getpwuid(65534) ? ::getpwuid(65534)->pw_name : ""))
                                  .arg(holderPid);
        QVERIFY2(warning.contains(named), qPrintable(warning + " / " + named));
    }

    // Another account floods the port, then the user's program asks the
    // client to stop: the flood costs one lookup per batch of datagrams (of
    // the kernel; where the tables answer, one read of them) and at most one
    // log line a second (with its count), and the stop is obeyed. Last: its
    // final refusal line comes up to a second later.
    void floodThenStop_data()
    {
        QTest::addColumn<bool>("tables");
        QTest::newRow("socket diagnostics") << false;
        QTest::newRow("the /proc tables") << true;
    }
    void floodThenStop()
    {
        QFETCH(bool, tables);
        if (::getuid() != 0)
            QSKIP("switching to another user needs root");
        platform::setSocketDiagnosticsFailForTests(tables);
        const int batchesBefore = listener->batchesForTests();
        const int readsBefore = listener->lookupsForTests();
        const int tableReadsBefore = platform::socketTableReadsForTests();
        const int refusedBefore = listener->refusalsForTests();
        QElapsedTimer clock;
        clock.start();
        ForkedPeer flooder(65534, [] {
            const int fd = udpSocket(AF_INET, "127.0.0.1", 0, false);
            if (fd < 0)
                return 11;
            timespec start{}, now{};
            ::clock_gettime(CLOCK_MONOTONIC, &start);
            do {
                for (int i = 0; i < 256; ++i)
                    sendToListener(fd, AF_INET, "127.0.0.1", "{\"stopRunning\":\"flood\"}");
                ::clock_gettime(CLOCK_MONOTONIC, &now);
            } while (now.tv_sec - start.tv_sec < 3);
            return 0;
        });
        QVERIFY(flooder.ready());
        // What the flood left in the queue is read; then the user's stop.
        QTRY_COMPARE_WITH_TIMEOUT(listenerQueueBytes(), 0L, 20000);
        send("{\"stopRunning\":\"after the flood\"}");
        QTRY_COMPARE_WITH_TIMEOUT(states, QList<int>{kLocalStopState}, hang::kBoundMs);
        QVERIFY(log->text().contains("Message:  \"{\\\"stopRunning\\\":\\\"after the flood\\\"}\""));
        QVERIFY(!log->text().contains("\\\"flood\\\""));

        const int refused = listener->refusalsForTests() - refusedBefore;
        const int batches = listener->batchesForTests() - batchesBefore;
        const int reads = listener->lookupsForTests() - readsBefore;
        QVERIFY2(refused > 100, qPrintable(QString::number(refused)));
        QVERIFY2(reads <= batches, qPrintable(QStringLiteral("%1 lookups, %2 batches").arg(reads).arg(batches)));
        const int tableReads = platform::socketTableReadsForTests() - tableReadsBefore;
        if (tables)
            QVERIFY2(tableReads <= batches,
                     qPrintable(QStringLiteral("%1 table reads, %2 batches").arg(tableReads).arg(batches)));
        else
            QCOMPARE(tableReads, 0);
        // Every refusal is counted in a line, the last one within a second.
        auto logged = [&] {
            int sum = 0;
            static const QRegularExpression count(QStringLiteral("refused (\\d+) datagrams since the last line"));
            for (const QString &line : log->lines().filter("stop listener: refused")) {
                const QRegularExpressionMatch m = count.match(line);
                sum += m.hasMatch() ? m.captured(1).toInt() : 1;
            }
            return sum;
        };
        QTRY_COMPARE_WITH_TIMEOUT(logged(), refused, hang::kBoundMs);
        QCOMPARE(flooder.release(), 0);
        // One line a second at most, from the first refusal to the last line.
        QList<QDateTime> times;
        for (const QString &line : log->text().split('\n'))
            if (line.contains("stop listener: refused"))
                times << QDateTime::fromString(line.mid(6, 23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        QVERIFY(!times.isEmpty());
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times.at(i - 1).msecsTo(times.at(i)) >= 950,
                     qPrintable(times.at(i - 1).toString("hh:mm:ss.zzz") + " " + times.at(i).toString("hh:mm:ss.zzz")));
        QVERIFY2(times.size() <= clock.elapsed() / 1000 + 2, qPrintable(QString::number(times.size())));
    }
};

QTEST_GUILESS_MAIN(TestLocalStop)
#include "tst_local_stop.moc"
