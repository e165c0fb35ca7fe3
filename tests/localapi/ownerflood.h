#pragma once
// Another account's flood of connections to the local API while this user's
// program asks it something: the rig of the owner check's flood test, which
// holds it to what must never happen, and of its benchmark, which prints how
// fast this user was answered.
//
// The other account holds 10,000 listening sockets (a socket table of
// 1.5 MB) and connects to the API in a loop: closing each at once, sending a
// byte first, or keeping the last 500 open. The listener lives in the calling
// thread, as it would in the UI thread, whose event loop runs meanwhile. This
// user's program asks every half second during the first 9 s, at least 5
// times. The flood lasts 10 s and goes on while this user's program still
// asks, until one of its requests has waited as long as its connect may
// (30 s): a listener that answers only once the flood is over is seen doing
// so, while one that a loaded machine slows (its full listen queue drops a
// connect, which the kernel sends again 1, 3, 7 and 15 s later) still
// answers during the flood, however late its last request was asked.
//
//   const ownerflood::Figures f = ownerflood::run(ownerflood::kRows[i]);
//
// Needs root (the flood runs as nobody) in a private network namespace.

#include "connection/jsonline.h"
#include "localapi/ApiCommandTarget.h"
#include "localapi/ApiMessageHandlers.h"
#include "localapi/VimblyTCPServer.h"
#include "platform/socketowner.h"
#include "tests/support/forkedpeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace ownerflood {

const int kListeningSockets = 10000;
const int kFloodSeconds = 10;
// How long one request of this user may wait for its connect; the flood
// goes on until one has waited so long.
const int kRequestWaitSeconds = 30;
// While this user's program still asks: a bound that only ends a hang.
const int kLongestFloodSeconds = 100;
const int kHeldOpen = 500;
const int kAskingSeconds = kFloodSeconds - 1;
const int kLeastRequests = 5;
const int kMostRequests = 64;

// What the flood does with each connection.
enum class Flood { Closes, SendsAndCloses, HoldsOpen };

struct Row {
    const char *name;
    bool tablesOnly; // the kernel's socket diagnostics fail, as where it lacks them
    Flood flood;
};
const std::array<Row, 4> kRows{{
    {"socket diagnostics", false, Flood::Closes},
    {"the /proc tables", true, Flood::Closes},
    {"socket diagnostics, a byte sent first", false, Flood::SendsAndCloses},
    {"the /proc tables, the last connections held open", true, Flood::HoldsOpen},
}};

struct Figures {
    QString error; // the rig could not be set up: nothing was measured
    int flooderExit = -1, requesterExit = -1;
    int connects = 0; // of the other account, completed
    qint64 floodMs = 0;
    qint64 longestGapMs = 0; // between two turns of the listener's thread
    int requests = 0; // of this user, answered
    int failures = 0; // of this user, refused or unanswered (30 s each)
    int answeredAfterFlood = 0;
    QVector<int> answerMs; // each answered request, from its connect to its answer
    QString requestTimes; // each request: when it was asked (from the flood's start), how long it took, how it ended
    int rowsBefore = 0, rowsAfter = 0; // of the TCP tables
    qint64 overflows = 0; // connections dropped for a full listen queue (resent a second later)

    int slowestMs() const { return answerMs.isEmpty() ? -1 : *std::max_element(answerMs.begin(), answerMs.end()); }
    int medianMs() const
    {
        QVector<int> sorted = answerMs;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? -1 : sorted.at(sorted.size() / 2);
    }
};

const QByteArray kNameReply = "{    \"name\": \"Office PC\",    \"replyGetClientName\": \"N\"}\n";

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
        QObject::connect(&m_tick, &QTimer::timeout, [this] { m_longest = qMax(m_longest, m_since.restart()); });
        m_since.start();
        m_tick.start();
    }
    qint64 longestMs() const { return qMax(m_longest, m_since.elapsed()); }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// What the two children count, in memory all three processes see.
struct Shared {
    std::atomic<int> connects{0};
    std::atomic<int> requests{0};
    std::atomic<int> failures{0};
    std::atomic<int> answeredAfterFlood{0};
    std::atomic<int> answerMs[kMostRequests] = {};
    // Every request in the order asked: when (from the flood's start), how
    // long, and how it ended (0 answered during the flood, 1 after it, 2 not).
    std::atomic<int> asked{0};
    std::atomic<long long> askedAtMs[kMostRequests] = {};
    std::atomic<int> tookMs[kMostRequests] = {};
    std::atomic<int> ending[kMostRequests] = {};
    std::atomic<long long> floodStartMs{0};
    std::atomic<long long> lastAskedMs{0}; // this user's latest request (0: none yet)
    std::atomic<long long> floodMs{0};
    std::atomic<int> flooderDone{0};
    std::atomic<int> requesterDone{0};
};

// Plain system calls below, for the forked children.
inline qint64 monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

inline void sleepMs(int ms)
{
    const timespec t{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&t, nullptr);
}

// A connect waits at most waitMs (a full queue drops its first packet, and
// the kernel sends it again for minutes).
inline bool connectToApi(int fd, quint16 port, int waitMs)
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
inline bool askName(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || !connectToApi(fd, port, kRequestWaitSeconds * 1000)) {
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

inline int listenOn(quint32 address)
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
inline int tcpTableRows()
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
inline qint64 listenOverflows()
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

inline Figures run(const Row &row)
{
    Figures out;
    platform::setSocketDiagnosticsFailForTests(row.tablesOnly);
    out.rowsBefore = tcpTableRows();
    const qint64 overflowsBefore = listenOverflows();
    NameTarget target;
    ApiMessageHandlers handlers(&target);
    auto server = std::make_unique<VimblyTCPServer>(&handlers);
    auto *shared = static_cast<Shared *>(
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (!server->listen(0) || shared == MAP_FAILED) {
        if (shared != MAP_FAILED)
            ::munmap(shared, sizeof(Shared));
        platform::setSocketDiagnosticsFailForTests(false);
        out.error = QStringLiteral("cannot listen or share memory");
        return out;
    }
    const quint16 port = server->serverPort();
    new (shared) Shared;
    const Flood flood = row.flood;
    {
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
                shared->floodStartMs.store(start);
                int held[kHeldOpen];
                int next = 0;
                std::fill(held, held + kHeldOpen, -1);
                for (;;) {
                    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                    if (fd >= 0 && connectToApi(fd, port, 1000)) {
                        shared->connects.fetch_add(1);
                        if (flood == Flood::SendsAndCloses)
                            ::send(fd, "{", 1, MSG_NOSIGNAL);
                    }
                    if (flood == Flood::HoldsOpen) {
                        if (held[next] >= 0)
                            ::close(held[next]);
                        held[next] = fd;
                        next = (next + 1) % kHeldOpen;
                    } else if (fd >= 0) {
                        ::close(fd);
                    }
                    const qint64 now = monotonicMs();
                    const qint64 lastAsked = shared->lastAskedMs.load();
                    if (now - start >= kFloodSeconds * 1000
                        && (shared->requesterDone.load() || now - start >= kLongestFloodSeconds * 1000
                            || (lastAsked > 0 && now - lastAsked >= kRequestWaitSeconds * 1000)))
                        break;
                }
                shared->floodMs.store(monotonicMs() - start);
                shared->flooderDone.store(1);
                return 0;
            });
        if (!flooder.ready(60000)) {
            out.error = QStringLiteral("the flood's sockets could not be made");
        } else {
            // This user's program times each answer from its own clock: a
            // stalled listener's thread shows there too.
            ForkedPeer requester(-1, [] { return 0; }, {}, [port, shared] {
                const qint64 start = monotonicMs();
                for (int asked = 0; asked < kMostRequests && !shared->flooderDone.load()
                                    && (asked < kLeastRequests || monotonicMs() - start < kAskingSeconds * 1000);
                     ++asked) {
                    sleepMs(500);
                    // Asked only while the flood goes on.
                    if (shared->flooderDone.load())
                        break;
                    const qint64 askedAt = monotonicMs();
                    shared->lastAskedMs.store(askedAt);
                    const bool answered = askName(port);
                    const int took = int(monotonicMs() - askedAt);
                    const bool afterFlood = shared->flooderDone.load();
                    shared->askedAtMs[asked].store(askedAt - shared->floodStartMs.load());
                    shared->tookMs[asked].store(took);
                    shared->ending[asked].store(!answered ? 2 : afterFlood ? 1 : 0);
                    shared->asked.store(asked + 1);
                    if (!answered) {
                        shared->failures.fetch_add(1);
                        continue;
                    }
                    if (afterFlood)
                        shared->answeredAfterFlood.fetch_add(1);
                    shared->answerMs[shared->requests.fetch_add(1)].store(took);
                }
                shared->requesterDone.store(1);
                return 0;
            });
            if (!requester.ready()) {
                out.error = QStringLiteral("this user's requester did not start");
                shared->requesterDone.store(1);
            }
            GapMeter gaps;
            // The event loop runs, as the UI thread's would, until both are done (bounded).
            QElapsedTimer waited;
            waited.start();
            while (!(shared->flooderDone.load() && shared->requesterDone.load()) && waited.elapsed() < 120000)
                QTest::qWait(50);
            out.longestGapMs = gaps.longestMs();
            out.requesterExit = requester.release();
        }
        out.flooderExit = flooder.release();
    }
    out.connects = shared->connects.load();
    out.floodMs = shared->floodMs.load();
    out.requests = shared->requests.load();
    out.failures = shared->failures.load();
    out.answeredAfterFlood = shared->answeredAfterFlood.load();
    for (int i = 0; i < out.requests; ++i)
        out.answerMs << shared->answerMs[i].load();
    QStringList times;
    for (int i = 0; i < shared->asked.load(); ++i) {
        static const char *const endings[] = {"", " (answered after the flood)", " (unanswered)"};
        times << QStringLiteral("at %1 ms, %2 ms%3")
                     .arg(shared->askedAtMs[i].load())
                     .arg(shared->tookMs[i].load())
                     .arg(QLatin1String(endings[shared->ending[i].load()]));
    }
    out.requestTimes = times.join(QStringLiteral("; "));
    ::munmap(shared, sizeof(Shared));
    out.rowsAfter = tcpTableRows();
    out.overflows = listenOverflows() - overflowsBefore;
    server.reset();
    platform::setSocketDiagnosticsFailForTests(false);
    return out;
}

} // namespace ownerflood
