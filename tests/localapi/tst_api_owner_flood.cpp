// The local API's owner check under a flood from another account: that
// account holds 10,000 listening sockets (a socket table of 1.5 MB) and
// connects to the API in a loop for 10 s: closing each at once, sending a
// byte first, or keeping the last 500 open. The listener lives in
// this test's main thread, as it would in the UI thread: that thread never
// stalls for a second, and a request of this user made during the flood is
// answered within a second; with the kernel's socket diagnostics and with the
// /proc tables they stand in for.
#include "connection/jsonline.h"
#include "localapi/ApiCommandTarget.h"
#include "localapi/ApiMessageHandlers.h"
#include "localapi/VimblyTCPServer.h"
#include "platform/socketowner.h"
#include "tests/support/forkedpeer.h"
#include "tests/support/logcapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

const QByteArray kNameReply = "{    \"name\": \"Office PC\",    \"replyGetClientName\": \"N\"}\n";
const int kListeningSockets = 10000;
const int kFloodSeconds = 10;
const int kHeldOpen = 500;

// What the flood does with each connection.
enum class Flood { Closes, SendsAndCloses, HoldsOpen };

class NameTarget : public ApiCommandTarget {
public:
    void runApiCommand(const QString &command, const QJsonObject &, quint64 client) override
    {
        if (command == QLatin1String("getClientName"))
            emit sendMsg(toJsonLine(QJsonObject{{"name", "Office PC"}, {"replyGetClientName", "N"}}), client);
    }
};

// The longest time between two turns of this thread's event loop.
class GapMeter {
public:
    GapMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(10);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = qMax(m_longest, m_since.restart());
        });
        m_since.start();
        m_tick.start();
    }
    qint64 longestMs() const { return qMax(m_longest, m_since.elapsed()); }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// What the two children count.
struct Shared {
    std::atomic<int> connects{0};
    std::atomic<int> requests{0};
    std::atomic<int> failures{0};
    std::atomic<int> slowestMs{0};
    std::atomic<int> flooderDone{0};
    std::atomic<int> requesterDone{0};
};

// Plain system calls below, for the forked children.
qint64 monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleepMs(int ms)
{
    const timespec t{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&t, nullptr);
}

// A connect waits at most waitMs (a full queue drops its first packet, and
// the kernel sends it again for minutes).
bool connectToApi(int fd, quint16 port, int waitMs)
{
    const timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

// One request of this user, answered (bounded by 30 s).
bool askName(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || !connectToApi(fd, port, 30000)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const char request[] = "{\"getClientName\":1}\n";
    bool ok = ::write(fd, request, sizeof request - 1) == ssize_t(sizeof request - 1);
    char got[256];
    size_t have = 0;
    while (ok && have < size_t(kNameReply.size())) {
        pollfd p{fd, POLLIN, 0};
        ok = ::poll(&p, 1, 30000) == 1;
        const ssize_t n = ok ? ::read(fd, got + have, sizeof got - have) : -1;
        ok = n > 0;
        have += ok ? size_t(n) : 0;
    }
    ::close(fd);
    return ok && have == size_t(kNameReply.size()) && std::memcmp(got, kNameReply.constData(), have) == 0;
}

int listenOn(quint32 address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0)
        return -1;
    return fd;
}

// The rows of this namespace's TCP tables (both families): what a read of them costs grows with it.
int tcpTableRows()
{
    int rows = 0;
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly))
            rows += qMax(0, f.readAll().count('\n') - 1);
    }
    return rows;
}

// Connections this namespace's listeners dropped for a full queue (a client's
// packet then comes again only after a second).
qint64 listenOverflows()
{
    QFile f(QStringLiteral("/proc/net/netstat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines.at(i).startsWith("TcpExt:") || !lines.at(i + 1).startsWith("TcpExt:"))
            continue;
        const QList<QByteArray> names = lines.at(i).simplified().split(' ');
        const QList<QByteArray> values = lines.at(i + 1).simplified().split(' ');
        const int at = names.indexOf("ListenOverflows");
        return at >= 0 && at < values.size() ? values.at(at).toLongLong() : -1;
    }
    return -1;
}

} // namespace

class TestApiOwnerFlood : public QObject {
    Q_OBJECT

    LogCapture log;

private slots:
    void floodOfAnotherAccount_data()
    {
        QTest::addColumn<bool>("tablesOnly");
        QTest::addColumn<int>("flood");
        QTest::newRow("socket diagnostics") << false << int(Flood::Closes);
        QTest::newRow("the /proc tables") << true << int(Flood::Closes);
        QTest::newRow("socket diagnostics, a byte sent first") << false << int(Flood::SendsAndCloses);
        QTest::newRow("the /proc tables, the last connections held open") << true << int(Flood::HoldsOpen);
    }
    void floodOfAnotherAccount()
    {
        QFETCH(bool, tablesOnly);
        QFETCH(int, flood);
        if (::getuid() != 0)
            QSKIP("switching to another user needs root");
        platform::setSocketDiagnosticsFailForTests(tablesOnly);
        const int rowsBefore = tcpTableRows();
        const qint64 overflowsBefore = listenOverflows();
        NameTarget target;
        ApiMessageHandlers handlers(&target);
        auto server = std::make_unique<VimblyTCPServer>(&handlers);
        QVERIFY(server->listen(0));
        const quint16 port = server->serverPort();

        // What the children count, in memory all three processes see.
        auto *shared = static_cast<Shared *>(
            ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        QVERIFY(shared != MAP_FAILED);
        new (shared) Shared;

        ForkedPeer flooder(
            65534,
            [] {
                // 2,500 on each of four loopback addresses: room in every one's port range.
                for (int i = 0; i < kListeningSockets; ++i)
                    if (listenOn(INADDR_LOOPBACK + 1 + quint32(i % 4)) < 0)
                        return 11;
                return 0;
            },
            [] {
                const rlimit files{kListeningSockets + 1000, kListeningSockets + 1000};
                return ::setrlimit(RLIMIT_NOFILE, &files) == 0 ? 0 : 13;
            },
            [port, shared, flood] {
                const qint64 start = monotonicMs();
                int held[kHeldOpen];
                int next = 0;
                std::fill(held, held + kHeldOpen, -1);
                do {
                    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                    if (fd >= 0 && connectToApi(fd, port, 1000)) {
                        shared->connects.fetch_add(1);
                        if (Flood(flood) == Flood::SendsAndCloses)
                            ::send(fd, "{", 1, MSG_NOSIGNAL);
                    }
                    if (Flood(flood) == Flood::HoldsOpen) {
                        if (held[next] >= 0)
                            ::close(held[next]);
                        held[next] = fd;
                        next = (next + 1) % kHeldOpen;
                    } else if (fd >= 0) {
                        ::close(fd);
                    }
                } while (monotonicMs() - start < kFloodSeconds * 1000);
                shared->flooderDone.store(1);
                return 0;
            });
        QVERIFY(flooder.ready(60000));
        // This user's program asks, every half second while the flood lasts,
        // and times each answer from its own clock: a stalled listener's
        // thread shows there too.
        ForkedPeer requester(-1, [] { return 0; }, {}, [port, shared] {
            const qint64 start = monotonicMs();
            while (monotonicMs() - start < (kFloodSeconds - 1) * 1000) {
                sleepMs(500);
                const qint64 asked = monotonicMs();
                if (askName(port))
                    shared->requests.fetch_add(1);
                else
                    shared->failures.fetch_add(1);
                const int took = int(monotonicMs() - asked);
                int slowest = shared->slowestMs.load();
                while (took > slowest && !shared->slowestMs.compare_exchange_weak(slowest, took)) {
                }
            }
            shared->requesterDone.store(1);
            return 0;
        });
        QVERIFY(requester.ready());
        GapMeter gaps;
        // The event loop runs, as the UI thread's would, until both are done (bounded).
        QElapsedTimer waited;
        waited.start();
        while (!(shared->flooderDone.load() && shared->requesterDone.load()) && waited.elapsed() < 120000)
            QTest::qWait(50);
        const qint64 longestGap = gaps.longestMs();
        QCOMPARE(flooder.release(), 0);
        QCOMPARE(requester.release(), 0);
        const int connects = shared->connects.load(), requests = shared->requests.load(),
                  failures = shared->failures.load(), slowest = shared->slowestMs.load();
        ::munmap(shared, sizeof(Shared));
        const int rowsAfter = tcpTableRows();
        const qint64 overflows = listenOverflows() - overflowsBefore;
        server.reset();
        platform::setSocketDiagnosticsFailForTests(false);

        qInfo("%s: %d connections of the other account, longest gap of the listener's thread %lld ms, "
              "this user's %d requests answered in at most %d ms (%d unanswered); TCP table rows %d before, %d after; %lld connections dropped for a full listen queue",
              qPrintable(QString::fromLatin1(QTest::currentDataTag())), connects, static_cast<long long>(longestGap),
              requests, slowest, failures, rowsBefore, rowsAfter, static_cast<long long>(overflows));
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        QCOMPARE(failures, 0);
        QVERIFY(requests >= 5);
        QVERIFY2(slowest < 1000, qPrintable(QString::number(slowest)));
        QVERIFY2(connects > 1000, qPrintable(QString::number(connects)));
    }
};

QTEST_GUILESS_MAIN(TestApiOwnerFlood)
#include "tst_api_owner_flood.moc"
