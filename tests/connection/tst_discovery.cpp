// Discovery between two hosts: the client at 192.0.2.1 broadcasts, the fake
// receiver at 192.0.2.2 answers.
#include "connection/desktop_mdns.h"
#include "connection/discoveryreply.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {
// Seven fields parted by colons. findsReceiver() expects "Room 5" from the second and "0x3043ff"
// from behind the "=" in the sixth.
const QByteArray kRoom5("Pelmora516:Room 5:8121:25123:56789:sn=0x3043ff:8");

// The name goes in as it is, so a colon inside it would shift all the fields after it.
QByteArray replyNamed(const char *name)
{
    return QByteArray("Pelmora516:") + name + ":8121:25123:56789:sn=0x40:8";
}

// Takes every batch in the UI thread, as the main window does, and owns it.
class BatchSink : public QObject {
public:
    // Passing this as the context object makes Qt run the lambda in the sink's thread. A batch
    // emitted by another thread therefore waits in the event queue until the test spins the event
    // loop, and the list needs no lock.
    explicit BatchSink(desktop_mdns *mdns)
    {
        connect(mdns, &desktop_mdns::notifyResults, this, [this](void *p) {
            // The pointer travels as void*, so the cast must name the exact type the sender
            // allocated. The batch is copied into the list before the unique_ptr frees it.
            std::unique_ptr<MdnsDeviceList> batch(static_cast<MdnsDeviceList *>(p));
            batches.append(*batch);
        });
    }
    QList<MdnsDeviceList> batches;
};

QStringList names(const MdnsDeviceList &batch)
{
    QStringList out;
    for (const MdnsDeviceInfo &r : batch)
        out << r.name;
    return out;
}
// Another account's process on the discovery port, bound the way that shares
// it. It counts the datagrams that reach it from one address until told to end.
class Squatter {
public:
    // Forks a child that talks over two pipes: closing control tells it to end, and result carries
    // one state byte, then the count. The constructor blocks until the state byte arrives, so
    // bound() and bindFailed() are settled when it returns.
    Squatter(quint16 port, const QString &countFrom)
    {
        int control[2], result[2];
        if (::pipe(control) != 0 || ::pipe(result) != 0)
            return;
        // Converted before the fork: a child forked from a process with other threads must keep to
        // bare system calls, and the discovery thread may already be running.
        in_addr from{};
        inet_pton(AF_INET, countFrom.toLatin1().constData(), &from);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(control[1]);
            ::close(result[0]);
            // Stays 'n' when the change of account fails, and then neither bound() nor
            // bindFailed() is true.
            char state = 'n';
            // The group has to change first, because after setuid() the process no longer has the
            // right to change it.
            if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
                const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
                // Both options take effect only if they are set before bind().
                const int one = 1;
                ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
                ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
                // Zeroed, so sin_addr is the wildcard address and the socket takes datagrams for
                // any local address.
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(port);
                state = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? 'b' : 'f';
                (void)!::write(result[1], &state, 1);
                unsigned count = 0;
                // The second entry watches the control pipe. Its hang-up shows only when no write
                // end is left open, which is why the child closed its own copy first.
                pollfd p[2] = {{fd, POLLIN, 0}, {control[0], POLLIN, 0}};
                // Waits without a timeout for a datagram or the end signal. After a failed bind
                // the loop is skipped and a count of 0 is written.
                while (state == 'b' && ::poll(p, 2, -1) >= 0 && !(p[1].revents & (POLLIN | POLLHUP))) {
                    char buf[2048];
                    sockaddr_in sender{};
                    socklen_t len = sizeof sender;
                    // Both addresses are in network byte order, so they compare directly.
                    // Datagrams from other senders are read but not counted.
                    if (::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&sender), &len) >= 0
                        && sender.sin_addr.s_addr == from.s_addr)
                        ++count;
                }
                (void)!::write(result[1], &count, sizeof count);
            } else {
                (void)!::write(result[1], &state, 1);
            }
            ::_exit(0);
        }
        ::close(control[0]);
        ::close(result[1]);
        m_control = control[1];
        m_result = result[0];
        // Stays 0 if the fork fails or the child dies before it reports, since read() then returns
        // no byte.
        char state = 0;
        if (m_pid > 0 && ::read(m_result, &state, 1) == 1)
            m_state = state;
    }
    // A failed QVERIFY returns from the test early; the destructor still ends the child and reaps
    // it.
    ~Squatter() { finish(); }
    bool bound() const { return m_state == 'b'; }
    bool bindFailed() const { return m_state == 'f'; }
    qint64 pid() const { return m_pid; }
    // Ends it; the datagrams it got from the counted address.
    int finish()
    {
        // A second call, such as the destructor's after an explicit finish(), returns the stored
        // count. A failed fork ends here too.
        if (m_pid <= 0)
            return m_count;
        ::close(m_control);
        // The read blocks until the child has seen the closed control pipe and written its total.
        unsigned count = 0;
        if (m_state == 'b' && ::read(m_result, &count, sizeof count) == sizeof count)
            m_count = int(count);
        ::close(m_result);
        ::waitpid(pid_t(m_pid), nullptr, 0);
        // Marks the child as reaped. pid() returns 0 from here on, so a caller that needs the
        // number must take it before finish().
        m_pid = 0;
        return m_count;
    }

private:
    // -1 before the fork or after it failed, the child's number while it runs, 0 once finish() has
    // reaped it.
    qint64 m_pid = -1;
    int m_control = -1, m_result = -1;
    // 'b' bound, 'f' bind refused, 'n' account not changed, 0 when no report came.
    char m_state = 0;
    int m_count = 0;
};

} // namespace

// Each test makes the fake receiver first, then the desktop_mdns thread, then the sink.
// Destruction runs the other way, so the sink is disconnected first and the receiver outlives the
// thread that talks to it. What went over the wire is read from the fake's records, what became of
// it from the sink's batches.
class TestDiscovery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class.
        if (!fake::inTwoHostNetwork())
            QSKIP("needs the two-host network (run-with --netns)");
    }

    void findsReceiver()
    {
        fake::FakeReceiver rx;
        auto *disc = rx.make<fake::FakeDiscovery>(kRoom5);
        QVERIFY(disc->bound());

        desktop_mdns mdns;
        BatchSink sink(&mdns);
        mdns.startThread();
        QTRY_VERIFY_WITH_TIMEOUT(!sink.batches.isEmpty(), hang::kBoundMs);

        const MdnsDeviceInfo r = sink.batches.first().first();
        QCOMPARE(r.name, QStringLiteral("Room 5"));
        QCOMPARE(r.ip, rx.address());
        QCOMPARE(r.feature, QStringLiteral("0x3043ff"));

        const QList<fake::Record> requests = disc->received().all();
        QVERIFY(!requests.isEmpty());
        // The replace takes out 11 bytes and puts in 11, so the length stays 50: the word fills
        // bytes 20 to 30 and the rest stays zero, except byte 15.
        QByteArray expected(50, '\0');
        expected[15] = 11;
        expected.replace(20, 11, "FindPelmora");
        for (const fake::Record &req : requests) {
            QCOMPARE(req.bytes, expected);
            QCOMPARE(req.peer, fake::pcAddress());
            // Requests must leave from this fixed port, not from one the system picks.
            QCOMPARE(req.peerPort, quint16(48689));
        }
        // The wait has a limit, so a thread that does not end fails the test instead of hanging
        // it.
        mdns.stopThread();
        QVERIFY(!mdns.isRunning() || mdns.wait(hang::kBoundMs));
    }

    void portSharedWithNoOne_data()
    {
        QTest::addColumn<bool>("squatterFirst");
        QTest::newRow("another account bound it first") << true;
        QTest::newRow("another account tries after us") << false;
    }
    void portSharedWithNoOne()
    {
        QFETCH(bool, squatterFirst);
        // The child can switch to account 65534 only when it starts as root.
        if (::geteuid() != 0)
            QSKIP("needs root to run a process as another account");
        fake::FakeReceiver rx;
        auto *disc = rx.make<fake::FakeDiscovery>(kRoom5);
        QVERIFY(disc->bound());
        // In place before the thread starts, so a warning given while it takes the port is caught.
        LogCapture log;
        std::unique_ptr<Squatter> squatter;
        if (squatterFirst) {
            // Returns once the child has tried to bind, so the thread started below meets a port
            // that is already taken.
            squatter = std::make_unique<Squatter>(quint16(kDiscoveryPort), rx.address());
            QVERIFY(squatter->bound());
        }
        desktop_mdns mdns;
        BatchSink sink(&mdns);
        mdns.startThread();
        if (!squatterFirst) {
            QTRY_VERIFY_WITH_TIMEOUT(!disc->received().all().isEmpty(), hang::kBoundMs); // we hold the port now
            squatter = std::make_unique<Squatter>(quint16(kDiscoveryPort), rx.address());
            // The child asked for sharing and was still refused, so our socket holds the port
            // exclusively.
            QVERIFY(squatter->bindFailed());
        }
        // Replies keep coming to us, and none went to the other process.
        QTRY_VERIFY_WITH_TIMEOUT(sink.batches.size() >= 2, 15000);
        QCOMPARE(sink.batches.first().first().name, QStringLiteral("Room 5"));
        // Read before finish(), which resets it to 0; the warning is checked for this number
        // below.
        const qint64 pid = squatter->pid();
        // Counts what reached the other process from the receiver's address. In the second row
        // that process has no port, so the case rests on bindFailed() above.
        QCOMPARE(squatter->finish(), 0);
        if (squatterFirst) {
            // One warning names who holds the port.
            const QStringList warnings = log.lines().filter(QStringLiteral("discovery port 48689 is held by"));
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.first().startsWith(QLatin1String("WARN")), qPrintable(warnings.first()));
            QVERIFY2(warnings.first().contains(QStringLiteral("uid 65534")), qPrintable(warnings.first()));
            QVERIFY2(warnings.first().contains(QStringLiteral("process %1").arg(pid)), qPrintable(warnings.first()));
        } else {
            // When we bind first there is nothing to warn about, and each request still has to
            // leave from the discovery port.
            QVERIFY(log.lines().filter(QStringLiteral("discovery port")).isEmpty());
            for (const fake::Record &req : disc->received().all())
                QCOMPARE(req.peerPort, quint16(kDiscoveryPort));
        }
        mdns.stopThread();
        QVERIFY(!mdns.isRunning() || mdns.wait(hang::kBoundMs));
    }

    void pauseHoldsRequestsAndKeepsReplies()
    {
        fake::FakeReceiver rx;
        auto *disc = rx.make<fake::FakeDiscovery>(kRoom5);
        desktop_mdns mdns;
        BatchSink sink(&mdns);
        mdns.startThread();
        QTRY_VERIFY_WITH_TIMEOUT(!sink.batches.isEmpty(), hang::kBoundMs);

        mdns.setPause(true);
        // The pause is read at the start of each pass, at most 100 ms apart.
        QTest::qWait(300);
        // Cleared only after the pause has taken hold, so whatever turns up from here on was sent
        // or delivered during the pause.
        disc->received().clear();
        sink.batches.clear();

        // This line answers a request, while the two below are sent unasked. The names tell
        // afterwards which way a record came.
        disc->setReplyLine(replyNamed("After pause"));
        disc->sendTo(replyNamed("Queued A"), fake::pcAddress());
        disc->sendTo(replyNamed("Queued B"), fake::pcAddress());
        // Longer than the request interval: a running thread would have asked again.
        QVERIFY(!disc->received().waitForCount(1, 5000));
        // Delivers any batch still waiting in the event queue; without it the list could be empty
        // merely because nothing had been dispatched.
        QCoreApplication::processEvents();
        QVERIFY(sink.batches.isEmpty());

        // Taken before the resume and from the receiver's own clock, so it can be set against the
        // atMs of a recorded request.
        const qint64 resumedAt = rx.elapsedMs();
        mdns.setPause(false);
        QTRY_VERIFY_WITH_TIMEOUT(!sink.batches.isEmpty(), hang::kBoundMs);
        // Both came from one receiver: its latest reply stands for it (an
        // answer to the last request before the pause came before them).
        QCOMPARE(names(sink.batches.first()), QStringList{"Queued B"});
        // The request goes out in the same pass, so it is answered at once,
        // not after the 4 s interval that a restarted count would wait: that
        // one could not arrive sooner than the interval after the resume.
        QVERIFY(disc->received().waitForCount(1, hang::kBoundMs));
        const qint64 requestAfter = disc->received().all().first().atMs - resumedAt;
        QVERIFY2(requestAfter < 4000,
                 qPrintable(QStringLiteral("the request came %1 ms after the resume").arg(requestAfter)));
        QTRY_VERIFY_WITH_TIMEOUT(sink.batches.size() >= 2, hang::kBoundMs);
        QVERIFY(names(sink.batches.at(1)).contains(QStringLiteral("After pause")));
    }

    // One host on the network sends thousands of replies a second, some with
    // a name of 60 KB full of line breaks and markup.
    void floodFromOneSenderIsBounded()
    {
        LogCapture log;
        fake::FakeReceiver rx;
        auto *disc = rx.make<fake::FakeDiscovery>(QByteArray());
        desktop_mdns mdns;
        BatchSink sink(&mdns);
        mdns.startThread();
        QVERIFY(disc->received().waitForCount(1, hang::kBoundMs));
        log.mark();

        // The unit is 18 bytes, so 3000 of them make 54000 and left() cuts nothing. With the
        // fields around it the datagram stays below the 65507 bytes that UDP over IPv4 can carry.
        const QByteArray hugeName = QByteArray("Evil\r\n<b>Room</b>\x01").repeated(3000).left(60000);
        QList<QByteArray> datagrams;
        // Fifty different names from one address: the limit and the merging must go by sender, not
        // by name.
        for (int i = 0; i < 50; ++i)
            datagrams << replyNamed(QByteArray("Flood " + QByteArray::number(i)).constData());
        datagrams << QByteArray("Pelmora516:") + hugeName + ":8121:25123:56789:sn=0x40:8";
        QElapsedTimer clock;
        clock.start();
        disc->flood(datagrams, fake::pcAddress(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!disc->flooding(), 10000);
        // Whatever was still queued in the socket comes through within a pass.
        QTest::qWait(500);
        QCoreApplication::processEvents();
        const double seconds = clock.elapsed() / 1000.0;
        mdns.stopThread();
        QVERIFY(!mdns.isRunning() || mdns.wait(hang::kBoundMs));

        // Without a real flood the upper bound on records below would prove nothing.
        QVERIFY2(disc->floodedDatagrams() > 3000, qPrintable(QString::number(disc->floodedDatagrams())));
        int records = 0;
        bool sawHuge = false;
        for (const MdnsDeviceList &batch : sink.batches) {
            // A new set for each batch: a sender may return in a later batch, but not twice in the
            // same one.
            QSet<QString> senders;
            for (const MdnsDeviceInfo &r : batch) {
                QVERIFY2(!senders.contains(r.ip), "one record per sender in a batch");
                senders.insert(r.ip);
                QVERIFY(r.name.size() <= 256);
                for (const QChar c : r.name)
                    QVERIFY2(c.category() != QChar::Other_Control, qPrintable(r.name.left(40)));
                if (r.name.startsWith(QLatin1String("Evil")))
                    sawHuge = true;
                ++records;
            }
        }
        // The fraction is cut off, and the 2 makes up for part seconds at both ends: 3.6 s allows
        // 5 times the rate for one sender.
        const int bound = DiscoveryLimiter::kPerSenderPerSecond * (int(seconds) + 2);
        QVERIFY2(records >= 1 && records <= bound,
                 qPrintable(QStringLiteral("%1 records in %2 s (bound %3) from %4 datagrams")
                                .arg(records)
                                .arg(seconds)
                                .arg(bound)
                                .arg(disc->floodedDatagrams())));
        Q_UNUSED(sawHuge);
        // One line for the whole flood, though it runs over several seconds.
        QCOMPARE(log.lines().filter(QStringLiteral("too many replies")).size(), 1);
    }

    void silentPassEmitsNothing()
    {
        fake::FakeReceiver rx;
        // A receiver answering with lines that make no record.
        auto *disc = rx.make<fake::FakeDiscovery>(QByteArray("Pelmora516:Room 5:8121:sn=0x40"));
        desktop_mdns mdns;
        BatchSink sink(&mdns);
        mdns.startThread();
        // Waits until the useless answer has gone out, so it precedes the two datagrams below.
        QVERIFY(disc->sent().waitForCount(1, hang::kBoundMs));
        disc->sendTo(QByteArray("hello"), fake::pcAddress());
        // The one line here that makes a record. Its batch shows that the thread got past the
        // others.
        disc->sendTo(replyNamed("Last"), fake::pcAddress());
        QTRY_VERIFY_WITH_TIMEOUT(!sink.batches.isEmpty(), hang::kBoundMs);
        // An empty batch emitted earlier would be in the list too, and its empty name list would
        // fail here.
        for (const MdnsDeviceList &b : sink.batches)
            QCOMPARE(names(b), QStringList{"Last"});
    }
};

// Gives the test a QCoreApplication: queued batches need an event loop but no display.
QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
