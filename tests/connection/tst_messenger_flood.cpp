// The JSON control session against a receiver that floods it: lines that
// repeat a key for half a minute, and requests for replies while it reads
// nothing. The session's memory stays where it was and it keeps working.
#include "connection/Messenger.h"
#include "connection/socketPortTool.h"
#include "tests/connection/messengertestutil.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/hangbound.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>
#include <memory>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

using sessiontest::CodeLog;

namespace {

// Resident memory of this process (the session and the fake receiver), in KiB.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The session's end of its connection to address:port, found among this
// process's descriptors (the session keeps its socket to itself); -1 if none.
int clientSocket(const QString &address, quint16 port)
{
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        int type = 0;
        socklen_t typeLength = sizeof type;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        if (!ok || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM
            || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0
            || peer.sin_family != AF_INET)
            continue;
        if (ntohs(peer.sin_port) == port && QHostAddress(ntohl(peer.sin_addr.s_addr)) == QHostAddress(address))
            return fd;
    }
    return -1;
}

// Bytes the kernel holds on a socket's sending side: unsent, or sent and not acknowledged.
qint64 sendQueueBytes(int fd)
{
    int n = 0;
    return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

// Bytes the kernel holds on a socket's sending side that have not gone out:
// above zero for long only while the peer's window is closed.
qint64 unsentBytes(int fd)
{
    int n = 0;
    return ::ioctl(fd, SIOCOUTQNSD, &n) == 0 ? n : -1;
}

// About 1 KB: an array under a key, then the same key again.
QByteArray repeatedKeyLine()
{
    QByteArray line = "{\"a\":[";
    for (int i = 0; i < 250; ++i)
        line += QByteArray::number(i) + ',';
    line += "0],\"a\":1}\n";
    return line;
}

struct Session : sessiontest::MessengerSession {
    // socketBuffer: the kernel buffer size of the receiver's end (0: the system's own).
    explicit Session(int socketBuffer = 0)
        : MessengerSession([socketBuffer](fake::JsonSessionSide *s) {
              if (socketBuffer > 0)
                  s->setAcceptedBufferSize(socketBuffer);
          })
    {
    }
    // Lines the client sent that hold the text (cheaper than parsing them all).
    int sent(const QByteArray &text) const
    {
        int n = 0;
        for (const fake::Record &r : side->lines.all())
            n += r.bytes.contains(text) ? 1 : 0;
        return n;
    }
    int beats() const { return sent("\"heartbeat\""); }
};

} // namespace

class TestMessengerFlood : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A debug line per flooded line would only measure the log.
        nvlog::Logger::instance().setLevel(nvlog::InfoLevel);
        nvlog::Logger::instance().setDebugOutput(false);
    }

    void init()
    {
        socketPortTool::instance()->resetPorts();
        saveClientName(QStringLiteral("Office PC"));
    }

    void repeatedKeysForHalfAMinute()
    {
        Session s;
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, hang::kBoundMs);
        s.side->flood(repeatedKeyLine(), 33000);
        // Buffers on both sides reach their working size first.
        QTest::qWait(3000);
        const qint64 start = residentKb();
        const int beatsAtStart = s.beats();
        QTRY_VERIFY_WITH_TIMEOUT(!s.side->flooding(), 45000);
        const qint64 end = residentKb();
        QVERIFY2(s.side->floodedLines() > 20000, qPrintable(QString::number(s.side->floodedLines())));
        QVERIFY2(start > 0 && end - start < 8 * 1024,
                 qPrintable(QStringLiteral("%1 KiB -> %2 KiB after %3 lines")
                                .arg(start)
                                .arg(end)
                                .arg(s.side->floodedLines())));
        // The heart-beat went on and was answered all along.
        QVERIFY2(s.beats() - beatsAtStart >= 20, qPrintable(QString::number(s.beats() - beatsAtStart)));
        QCOMPARE(s.log->count(QStringLiteral("10")), 0);
        // And a plain message still gets through, behind what the kernel
        // still held of the flood: seconds of work on a loaded machine.
        s.side->sendRaw("{\"castMode\":2}\n");
        QTRY_VERIFY_WITH_TIMEOUT(s.log->codes.contains(QStringLiteral("2:2")), hang::kBoundMs);
    }

    void repliesToAReceiverThatDoesNotRead()
    {
        sessiontest::LogCapture capture;
        Session s;
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, hang::kBoundMs);
        s.side->setReading(false);
        s.side->flood("{\"reportInfo\":\"N\"}\n", 7000);
        QTest::qWait(1500);
        const qint64 start = residentKb();
        QTRY_VERIFY_WITH_TIMEOUT(!s.side->flooding(), 15000);
        const qint64 end = residentKb();
        QVERIFY2(s.side->floodedLines() > 20000, qPrintable(QString::number(s.side->floodedLines())));
        QVERIFY2(start > 0 && end - start < 8 * 1024,
                 qPrintable(QStringLiteral("%1 KiB -> %2 KiB after %3 requests")
                                .arg(start)
                                .arg(end)
                                .arg(s.side->floodedLines())));
        QCOMPARE(capture.count(QStringLiteral("the receiver is not keeping up")), 1);

        // Once the receiver reads again it catches up and the beats flow.
        const int beats = s.beats();
        s.side->setReading(true);
        QTRY_VERIFY_WITH_TIMEOUT(s.beats() >= beats + 3, 15000);
        QVERIFY(s.sent("\"replyInfo\"") > 0);
    }

    // Many different lines while the receiver reads nothing: what the socket
    // and the queue hold is bounded, the rest is dropped, and it is said once.
    void manyLinesToAReceiverThatDoesNotRead()
    {
        // Small kernel buffers on both ends, so that what they hold is small
        // beside what an unbounded queue would let through.
        const int socketBuffer = 4096;
        sessiontest::LogCapture capture;
        Session s(socketBuffer);
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, hang::kBoundMs);
        const int fd = clientSocket(s.rx.address(), s.side->port());
        QVERIFY(fd >= 0);
        QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &socketBuffer, sizeof socketBuffer), 0);
        s.side->setReading(false);

        // Fed until the receiver's window is shut and the session's socket
        // holds what it cannot send.
        QElapsedTimer hang;
        hang.start();
        for (int n = 0; unsentBytes(fd) <= 0;) {
            QVERIFY2(hang.elapsed() < 60000, "the session's socket never backed up");
            for (int i = 0; i < 100; ++i)
                s.messenger->sendShareFileState(n++ % 100000);
            QTest::qWait(1);
        }
        const qint64 start = residentKb();
        for (int i = 0; i < 200000; ++i)
            s.messenger->sendShareFileState(100000 + i);
        const qint64 end = residentKb();
        QVERIFY2(end - start < 8 * 1024, qPrintable(QStringLiteral("%1 KiB -> %2 KiB").arg(start).arg(end)));

        // All that can still reach the receiver: the kernel's bytes on both
        // ends (the sending side first, so that bytes moving across meanwhile
        // count twice rather than not at all), the queue and the line in the
        // session's socket.
        const qint64 buffered = sendQueueBytes(fd) + s.side->unreadBytes();
        QVERIFY(buffered > 0);

        s.side->setReading(true);
        const int beats = s.beats();
        QTRY_VERIFY_WITH_TIMEOUT(s.beats() >= beats + 3, 15000);
        QCOMPARE(capture.count(QStringLiteral("the receiver is not keeping up")), 1);
        // Of the 200000 lines sent while backed up, nearly all were dropped.
        int through = 0;
        int shortest = std::numeric_limits<int>::max();
        for (const fake::Record &r : s.side->lines.all()) {
            const QJsonObject o = QJsonDocument::fromJson(r.bytes).object();
            if (o.value(QLatin1String("shareFileStatus")).toInt() >= 100000) {
                ++through;
                shortest = qMin(shortest, int(r.bytes.size()));
            }
        }
        // The 64 waiting lines, the one in the socket, a partial line at each
        // boundary, and as many whole lines as the kernel held bytes for.
        const qint64 bound = 64 + 1 + 3 + (through > 0 ? buffered / shortest : 0);
        const QString counts =
            QStringLiteral("%1 through, %2 bytes buffered, bound %3").arg(through).arg(buffered).arg(bound);
        QVERIFY2(through <= bound, qPrintable(counts));
        // The test tells a bounded queue from an unbounded one only while the
        // buffers stay far below what the lines sent would fill.
        QVERIFY2(bound < 20000, qPrintable(counts));
        qInfo().noquote() << counts;
    }
};

QTEST_MAIN(TestMessengerFlood)
#include "tst_messenger_flood.moc"
