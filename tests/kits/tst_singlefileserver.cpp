// The file-push web server on loopback: the one peer gets the file, whole, by
// ranges and by HEAD; anyone else is closed at accept without an answer and
// without stopping the peer; connections are bounded in number and in the
// time their request head may take; stop() ends open transfers at once. Out
// of descriptors the server sleeps and serves the push once one frees (a file
// it cannot open for want of one is "try again", not "not found"); the
// strangers it logs one by one are bounded.
#include "kits/singlefileserver.h"
#include "tests/support/logcapture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
const QString kPeer = QStringLiteral("127.0.0.3");
const QString kStranger = QStringLiteral("127.0.0.4");

std::unique_ptr<QTcpSocket> connectFrom(const QString &from, int port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->bind(QHostAddress(from));
    s->connectToHost(QHostAddress(kHost), quint16(port));
    return s;
}

// Sends request and reads until the server closes or answered bytes have come.
QByteArray exchange(QTcpSocket *s, const QByteArray &request, qint64 until = -1)
{
    if (!s->waitForConnected(10000))
        return QByteArray();
    s->write(request);
    QByteArray in;
    while (s->state() == QAbstractSocket::ConnectedState && (until < 0 || in.size() < until)) {
        if (!s->waitForReadyRead(15000))
            break;
        in += s->readAll();
    }
    return in + s->readAll();
}

int status(const QByteArray &answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : -1;
}

QByteArray body(const QByteArray &answer)
{
    const int end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

// A plain TCP socket bound to the peer's address, not yet connected (a test
// may connect it once no descriptor is left); -1 on failure.
int plainSocketFromPeer()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, kPeer.toLatin1().constData(), &from.sin_addr);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

sockaddr_in serverAddress(int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    inet_pton(AF_INET, kHost.toLatin1().constData(), &to.sin_addr);
    return to;
}

// What a plain socket reads until the server closes it, or, untilHead, until
// an answer's head has come.
QByteArray readPlain(int fd, bool untilHead)
{
    QByteArray in;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && !(untilHead && in.contains("\r\n\r\n"))) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        in.append(buf, int(n));
    }
    return in;
}

bool closedByServer(QTcpSocket *s, int ms)
{
    if (s->state() == QAbstractSocket::UnconnectedState)
        return true;
    QSignalSpy gone(s, &QTcpSocket::disconnected);
    return gone.wait(ms) || s->state() == QAbstractSocket::UnconnectedState;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// This process's open descriptors (the server's, too), as /proc lists them.
std::vector<int> openDescriptors()
{
    std::vector<int> fds;
    DIR *d = ::opendir("/proc/self/fd");
    while (dirent *e = d ? ::readdir(d) : nullptr) {
        if (e->d_name[0] != '.' && std::atoi(e->d_name) != dirfd(d))
            fds.push_back(std::atoi(e->d_name));
    }
    if (d)
        ::closedir(d);
    return fds;
}

int highestDescriptor()
{
    int highest = 2;
    for (const int fd : openDescriptors())
        highest = std::max(highest, fd);
    return highest;
}

// The connections accepted on port that this process (the server's) still
// holds open: sockets whose own end is on port and that do not listen.
int acceptedHere(quint16 port)
{
    int held = 0;
    for (const int fd : openDescriptors()) {
        sockaddr_storage own{};
        socklen_t len = sizeof own;
        int listening = 0;
        socklen_t optLen = sizeof listening;
        if (fd <= 2 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&own), &len) != 0
            || (own.ss_family != AF_INET && own.ss_family != AF_INET6)
            || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen) != 0 || listening)
            continue;
        const in_port_t ownPort = own.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in &>(own).sin_port
                                                           : reinterpret_cast<const sockaddr_in6 &>(own).sin6_port;
        held += ntohs(ownPort) == port;
    }
    return held;
}

// Whether this process (the server's, too) has path open.
bool openHere(const QString &path)
{
    const QByteArray target = QFile::encodeName(path);
    for (const int fd : openDescriptors()) {
        char link[4096];
        const QByteArray entry = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t n = ::readlink(entry.constData(), link, sizeof link);
        if (n > 0 && QByteArray(link, int(n)) == target)
            return true;
    }
    return false;
}

// Every descriptor this process may still open, taken until released.
class DescriptorTableFull {
public:
    DescriptorTableFull()
    {
        getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit low = m_old;
        low.rlim_cur = rlim_t(highestDescriptor() + 64);
        if (low.rlim_cur < m_old.rlim_cur)
            setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_taken.push_back(fd);
        m_full = errno == EMFILE;
    }
    ~DescriptorTableFull() { release(); }
    bool isFull() const { return m_full; }
    void release()
    {
        for (int fd : m_taken)
            ::close(fd);
        m_taken.clear();
        setrlimit(RLIMIT_NOFILE, &m_old);
    }

private:
    rlimit m_old{};
    std::vector<int> m_taken;
    bool m_full = false;
};

} // namespace

class TestSingleFileServer : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString file;
    QByteArray bytes;
    SingleFileServer server;
    int port = 0;
    const QByteArray path = "/%2Ftmp%2Fclip.mp4";

    // Connections of the tests before are closed and forgotten when the loop
    // next wakes: a stranger wakes it. A connection's thread counts itself
    // done only after its shutdown, which a busy machine may delay past the
    // pokes; the loop's next wake, a second later, would then free a
    // descriptor in the middle of a test. So: poked until none is held.
    bool reapEarlierConnections()
    {
        const QDeadlineTimer deadline(20000);
        do {
            for (int i = 0; i < 2; ++i) {
                auto poke = connectFrom(kStranger, port);
                if (!closedByServer(poke.get(), 10000))
                    return false;
            }
            if (acceptedHere(quint16(port)) == 0)
                return true;
            QTest::qSleep(50);
        } while (!deadline.hasExpired());
        qWarning("%d earlier connections still held", acceptedHere(quint16(port)));
        return false;
    }

    QByteArray get(const QByteArray &headers = QByteArray(), const QByteArray &method = "GET")
    {
        auto s = connectFrom(kPeer, port);
        return exchange(s.get(), method + " " + path + " HTTP/1.1\r\nHost: pc\r\nConnection: close\r\n" + headers
                                     + "\r\n");
    }

private slots:
    void initTestCase()
    {
        file = dir.filePath(QStringLiteral("clip.mp4"));
        for (int i = 0; i < 300000; ++i)
            bytes.append(char((i * 13 + i / 7) & 0xff));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        for (port = 18989; !server.start(kHost, port); ++port)
            QVERIFY(port < 19100);
        server.serve(path, file, QStringLiteral("video/mp4"), kPeer);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("length"); // -1: no body
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("whole") << QByteArray("GET") << QByteArray() << 200 << 0 << 300000 << QByteArray();
        QTest::newRow("from a byte") << QByteArray("GET") << QByteArray("Range: bytes=1000-\r\n") << 206 << 1000
                                     << 299000 << QByteArray("bytes 1000-299999/300000");
        QTest::newRow("a slice") << QByteArray("GET") << QByteArray("Range: bytes=10-19\r\n") << 206 << 10 << 10
                                 << QByteArray("bytes 10-19/300000");
        QTest::newRow("the last bytes") << QByteArray("GET") << QByteArray("Range: bytes=-100\r\n") << 206 << 299900
                                        << 100 << QByteArray("bytes 299900-299999/300000");
        QTest::newRow("past the end") << QByteArray("GET") << QByteArray("Range: bytes=300000-\r\n") << 416 << 0
                                      << -1 << QByteArray("bytes */300000");
        QTest::newRow("several ranges: whole") << QByteArray("GET") << QByteArray("Range: bytes=0-1,5-9\r\n") << 200
                                               << 0 << 300000 << QByteArray();
        QTest::newRow("head") << QByteArray("HEAD") << QByteArray() << 200 << 0 << -1 << QByteArray();
        QTest::newRow("other method") << QByteArray("PUT") << QByteArray() << 405 << 0 << -1 << QByteArray();
    }
    void answers()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        QFETCH(int, from);
        QFETCH(int, length);
        QFETCH(QByteArray, contentRange);
        const QByteArray answer = get(headers, method);
        QCOMPARE(::status(answer), status);
        if (length >= 0)
            QCOMPARE(body(answer), bytes.mid(from, length));
        else
            QVERIFY(body(answer).isEmpty());
        if (!contentRange.isEmpty())
            QVERIFY2(answer.contains("Content-Range: " + contentRange), answer.left(300).constData());
        if (status == 200)
            QVERIFY(answer.contains("Content-Type: video/mp4"));
    }

    void otherPathsAreNotFound()
    {
        auto s = connectFrom(kPeer, port);
        const QByteArray answer = exchange(s.get(), "GET /%2Fetc%2Fpasswd HTTP/1.1\r\nConnection: close\r\n\r\n");
        QCOMPARE(status(answer), 404);
    }

    void keepAliveServesSeveralRequests()
    {
        auto s = connectFrom(kPeer, port);
        const QByteArray one = "GET " + path + " HTTP/1.1\r\nRange: bytes=0-9\r\n\r\n";
        QByteArray in = exchange(s.get(), one + one, 2 * 200);
        QTRY_VERIFY_WITH_TIMEOUT((in += s->readAll()).count("HTTP/1.1 206") == 2, 10000);
        QCOMPARE(in.count(bytes.left(10)), 2);
    }

    void strangersAreClosedAtAccept()
    {
        // Many idle strangers: each is closed before it says anything, and the peer still gets the file.
        std::vector<std::unique_ptr<QTcpSocket>> strangers;
        for (int i = 0; i < 200; ++i)
            strangers.push_back(connectFrom(kStranger, port));
        for (auto &s : strangers)
            QVERIFY(closedByServer(s.get(), 10000));
        const QByteArray answer = get();
        QCOMPARE(status(answer), 200);
        QCOMPARE(body(answer), bytes);
        // A stranger who speaks gets no answer either.
        auto talker = connectFrom(kStranger, port);
        QVERIFY(exchange(talker.get(), "GET " + path + " HTTP/1.1\r\n\r\n").isEmpty());
    }

    void refusedAddressesLoggedWithinABound()
    {
        // More strangers than are logged one by one: the rest are counted, no address kept.
        LogCapture log;
        std::vector<std::unique_ptr<QTcpSocket>> strangers;
        const int many = SingleFileServer::kMaxRefusedLogged + 40;
        for (int i = 0; i < many; ++i)
            strangers.push_back(connectFrom(QStringLiteral("127.0.1.%1").arg(1 + i), port));
        for (auto &s : strangers)
            QVERIFY(closedByServer(s.get(), 10000));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("more connections from other addresses")) >= 1, 10000);
        QVERIFY2(log.count(QStringLiteral("refused a connection from 127.0.1."))
                     <= SingleFileServer::kMaxRefusedLogged,
                 qPrintable(log.text().right(2000)));
        // A stranger already logged is not logged again; the peer is served as before.
        strangers.clear();
        log.mark();
        auto again = connectFrom(QStringLiteral("127.0.1.1"), port);
        QVERIFY(closedByServer(again.get(), 10000));
        QCOMPARE(status(get()), 200);
        QCOMPARE(log.countMatches(QStringLiteral("refused a connection from 127\\.0\\.1\\.1(?!\\d)")), 0);
    }

    void fullDescriptorTableNeitherSpinsNorLoses()
    {
        // The peer's socket is made first; then the process has no descriptor left.
        const int client = plainSocketFromPeer();
        QVERIFY(client >= 0);
        sockaddr_in to = serverAddress(port);
        const QByteArray request = "GET " + path + " HTTP/1.1\r\nConnection: close\r\n\r\n";
        QVERIFY(reapEarlierConnections());
        double spent = 0;
        {
            DescriptorTableFull full;
            QVERIFY(full.isFull());
            QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
            QCOMPARE(::send(client, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
            // CPU time, not wall time: the machine may be busy with others.
            const double before = cpuSeconds();
            QTest::qSleep(2000);
            spent = cpuSeconds() - before;
            pollfd p{client, POLLIN, 0};
            QCOMPARE(::poll(&p, 1, 0), 0); // nothing answered while no descriptor is free
        }
        QVERIFY2(spent < 0.1, qPrintable(QStringLiteral("%1 s of CPU in 2 s").arg(spent)));
        // Descriptors free again: the waiting push is served, whole.
        const QByteArray in = readPlain(client, false);
        ::close(client);
        QCOMPARE(status(in), 200);
        QCOMPARE(body(in), bytes);
    }

    // A request whose file cannot be opened for want of a descriptor waits for
    // one; when none frees in time it is told to try again, never "not found".
    void fileOpenWaitsForADescriptor()
    {
        // (A descriptor freed by the reaping would spoil the shortage.)
        QVERIFY(reapEarlierConnections());
        // One kept-alive connection throughout: its thread is there, so only
        // the file's open needs a descriptor, and no connection ends meanwhile.
        const int client = plainSocketFromPeer();
        QVERIFY(client >= 0);
        const std::unique_ptr<const int, void (*)(const int *)> closer(&client, [](const int *fd) { ::close(*fd); });
        sockaddr_in to = serverAddress(port);
        QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        const QByteArray head = "HEAD " + path + " HTTP/1.1\r\n\r\n";
        // The next answer's head; holdMs < 0 keeps the table full until it comes.
        const auto ask = [&](int holdMs) {
            // The server closes the file just after it has answered.
            QDeadlineTimer closed(20000);
            while (openHere(file) && !closed.hasExpired())
                QTest::qSleep(10);
            DescriptorTableFull full;
            if (!full.isFull())
                return QByteArray("table not full");
            if (::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL) != ssize_t(head.size()))
                return QByteArray("not sent");
            if (holdMs >= 0) {
                QTest::qSleep(holdMs);
                full.release();
            }
            return readPlain(client, true);
        };
        QCOMPARE(::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL), ssize_t(head.size()));
        QCOMPARE(status(readPlain(client, true)), 200);

        LogCapture log;
        const QByteArray served = ask(500);
        QVERIFY2(status(served) == 200, served.constData());
        QVERIFY(served.contains("\r\nContent-Length: " + QByteArray::number(bytes.size()) + "\r\n"));
        QVERIFY(served.contains("\r\nConnection: keep-alive\r\n"));

        const QByteArray busy = ask(-1);
        QVERIFY2(status(busy) == 503, busy.constData());
        QVERIFY(busy.contains("\r\nRetry-After: 1\r\n"));
        QVERIFY(busy.contains("\r\nConnection: close\r\n"));
        QVERIFY(log.text().contains(QStringLiteral("cannot open the pushed file now")));
        readPlain(client, false); // until the server has closed it
    }

    void connectionsAreBounded()
    {
        // Those of the tests before would count.
        QVERIFY(reapEarlierConnections());
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < SingleFileServer::kMaxConnections; ++i) {
            idle.push_back(connectFrom(kPeer, port));
            QVERIFY(idle.back()->waitForConnected(10000));
        }
        // One more is closed at once while the others are held.
        auto extra = connectFrom(kPeer, port);
        QVERIFY(closedByServer(extra.get(), 10000));
        for (auto &s : idle)
            QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
        // A head never finished is dropped after its time.
        for (auto &s : idle)
            QVERIFY(closedByServer(s.get(), SingleFileServer::kRequestHeadMs + 10000));
        QCOMPARE(status(get()), 200);
    }

    void slowHeadIsDropped()
    {
        auto s = connectFrom(kPeer, port);
        QVERIFY(s->waitForConnected(10000));
        s->write("GET " + path); // and never the rest
        QVERIFY(closedByServer(s.get(), SingleFileServer::kRequestHeadMs + 10000));
        QVERIFY(s->readAll().isEmpty());
    }

    void anotherPeerOnlyAfterServe()
    {
        server.serve(path, file, QStringLiteral("video/mp4"), kStranger);
        auto old = connectFrom(kPeer, port);
        QVERIFY(exchange(old.get(), "GET " + path + " HTTP/1.1\r\n\r\n").isEmpty());
        auto now = connectFrom(kStranger, port);
        QCOMPARE(status(exchange(now.get(), "GET " + path + " HTTP/1.1\r\nConnection: close\r\n\r\n")), 200);
        server.serve(path, file, QStringLiteral("video/mp4"), kPeer);
    }

    void stopEndsOpenTransfersAndThePort()
    {
        auto s = connectFrom(kPeer, port);
        QVERIFY(s->waitForConnected(10000));
        s->write("GET " + path + " HTTP/1.1\r\n\r\n");
        QVERIFY(s->waitForReadyRead(10000)); // the transfer runs; the client reads slowly
        server.stop();
        QVERIFY(!server.isRunning());
        QVERIFY(closedByServer(s.get(), 10000) || s->bytesAvailable() < bytes.size());
        auto after = connectFrom(kPeer, port);
        QSignalSpy failed(after.get(), &QTcpSocket::errorOccurred);
        QVERIFY(failed.wait(10000) || !failed.isEmpty());
        QCOMPARE(after->error(), QAbstractSocket::ConnectionRefusedError);
    }
};

QTEST_GUILESS_MAIN(TestSingleFileServer)
#include "tst_singlefileserver.moc"
