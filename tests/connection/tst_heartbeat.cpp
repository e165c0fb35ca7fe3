// The RTSP-style heart-beat against the fake receiver in the other namespace.
#include "connection/desktop_heartbeat.h"
#include "connection/socketPortTool.h"
#include "tests/connection/messengertestutil.h"
#include "tests/support/fake_heartbeat.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/hangbound.h"
#include "tests/support/linktolerance.h"

#include <QTest>

#include <memory>

namespace {
// Tests compare the whole request with this, so the order of the headers and each line end count.
// The name goes in as raw bytes; the sequence starts at 0 on a new heart-beat.
QByteArray request(const QString &ip, int seq, const QByteArray &name, int status)
{
    return "OPTIONS rtsp://" + ip.toUtf8() + " RTSP/1.0\r\nCSeq: " + QByteArray::number(seq) + "\r\nName: " + name +
           "\r\nStatus: " + QByteArray::number(status) + "\r\nSystem: 1\r\nContent-Length: 0\r\n\r\n";
}

// Wraps the number in a JSON body: 768 becomes {"command":768}, the 15 bytes that the hand-written
// answers below give as Content-Length.
QByteArray command(int c) { return fake::HeartbeatSide::okReply("{\"command\":" + QByteArray::number(c) + "}"); }

// One receiver, one heart-beat, and the states it relayed.
struct Beat : QObject {
    fake::FakeReceiver rx;
    fake::HeartbeatSide *side = nullptr;
    // Empty until start(), which lets a test set up replies or the client name before the first
    // request goes out.
    std::unique_ptr<desktop_heartbeat> hb;
    QList<int> states;

    void start()
    {
        hb.reset(new desktop_heartbeat(rx.address().toUtf8().constData()));
        // Connected before the work starts, so the first state cannot be missed.
        connect(hb.get(), &desktop_heartbeat::signalCmdFromAirplay, this, [this](int s) { states << s; });
        hb->startWork();
    }
    Beat()
    {
        side = rx.make<fake::HeartbeatSide>();
        // The heart-beat is given just the address. It finds the port through this shared object,
        // so the port has to be there before start().
        socketPortTool::instance()->setHeartbeatPort(side->port());
    }
    // Stops the heart-beat while the receiver and the list of states still exist. The check covers
    // a Beat that was not started.
    ~Beat() override
    {
        if (hb)
            hb->stopWork();
    }
};
} // namespace

class TestHeartbeat : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The ports and the client name outlive a single test, and tests change both, so each one
        // starts from known values.
        socketPortTool::instance()->resetPorts();
        saveClientName(QStringLiteral("Office PC"));
    }

    void requestBytes()
    {
        Beat b;
        // Taken before start(), because the lower limit below is measured from the start and not
        // from the first arrival.
        const qint64 startedAt = b.rx.elapsedMs();
        b.start();
        QVERIFY(b.side->requests.waitForCount(2, hang::kBoundMs));
        QList<fake::Record> r = b.side->requests.all();
        QCOMPARE(r.at(0).bytes, request(b.rx.address(), 0, "Office PC", 0));
        QCOMPARE(r.at(1).bytes, request(b.rx.address(), 1, "Office PC", 0));
        QCOMPARE(r.at(0).peer, fake::pcAddress());
        // About twice a second: the second cannot arrive before an interval
        // after the start, however late the first arrived; never so far apart
        // that a receiver would take the link for lost.
        QVERIFY2(r.at(1).atMs - startedAt >= 450, qPrintable(QString::number(r.at(1).atMs - startedAt)));
        QVERIFY2(r.at(1).atMs - r.at(0).atMs < fake::kToleratedSilenceMs,
                 qPrintable(QString::number(r.at(1).atMs - r.at(0).atMs)));

        // The status set between two requests shows in the very next one.
        b.hb->setStatus(true);
        QVERIFY(b.side->requests.waitForCount(4, hang::kBoundMs));
        r = b.side->requests.all();
        QCOMPARE(r.at(2).bytes, request(b.rx.address(), 2, "Office PC", 1));
        b.hb->setStatus(false);
        // Four requests or more were out when the status was cleared, so the one at index 4 is the
        // earliest that may show 0.
        QVERIFY(b.side->requests.waitForCount(5, hang::kBoundMs));
        QVERIFY(b.side->requests.all().at(4).bytes.contains("\r\nStatus: 0\r\n"));
        // One connection for all of it.
        QCOMPARE(b.side->events.count(), 1);
    }

    void clientName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("utf-8") << QString::fromUtf8("Zoë 日本") << QByteArray("Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac");
        // A line break in the name must not start a header line of its own.
        QTest::newRow("line breaks taken out") << QStringLiteral("PC\r\nStatus: 1") << QByteArray("PCStatus: 1");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void clientName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, header);
        // Replaces the name that init() saved, before the first request is built.
        saveClientName(name);
        Beat b;
        b.start();
        QVERIFY(b.side->requests.waitForCount(1, hang::kBoundMs));
        QCOMPARE(b.side->requests.all().at(0).bytes, request(b.rx.address(), 0, header, 0));
    }

    void clientNameReadForEveryRequest()
    {
        Beat b;
        b.start();
        QVERIFY(b.side->requests.waitForCount(1, hang::kBoundMs));
        saveClientName(QStringLiteral("Renamed"));
        // Looks at the latest request, not at the second: one built before the name was saved may
        // still arrive with the old name.
        QVERIFY(b.side->requests.waitFor([](const QList<fake::Record> &r) {
            return !r.isEmpty() && r.last().bytes.contains("\r\nName: Renamed\r\n");
        }, hang::kBoundMs));
    }

    void replies_data()
    {
        QTest::addColumn<QByteArrayList>("pieces"); // the first answer, written apart
        QTest::addColumn<QList<int>>("states");     // before the 35 of the answers that follow

        auto row = [](const char *name, const QByteArrayList &pieces, const QList<int> &states) {
            QTest::newRow(name) << pieces << states;
        };
        // 768 is relayed as 34 and 769 as 35. Other commands, 770 among them, relay nothing.
        row("start", {command(768)}, {34});
        row("stop", {command(769)}, {35});
        row("pause", {command(770)}, {});
        row("other command", {command(5)}, {});
        row("command as text", {fake::HeartbeatSide::okReply("{\"command\":\"768\"}")}, {34});
        row("no command", {fake::HeartbeatSide::okReply("{\"x\":768}")}, {});
        row("body not json", {fake::HeartbeatSide::okReply("command 768")}, {});
        row("body an array", {fake::HeartbeatSide::okReply("[768]")}, {});
        // The body is a valid start command, so the missing 34 comes from the status line alone.
        // The next two rows use the same body with a different fault in the head.
        row("status line of four words",
            {"RTSP/1.0 404 Not Found\r\nContent-Length: 15\r\n\r\n{\"command\":768}"}, {});
        row("broken status line", {"HELLO\r\nContent-Length: 15\r\n\r\n{\"command\":768}"}, {});
        row("no content-length", {"RTSP/1.0 200 OK\r\n\r\n{\"command\":768}"}, {});
        row("over-long body", {"RTSP/1.0 200 OK\r\nContent-Length: 20000\r\n\r\n" + QByteArray(20000, 'x')}, {});
        row("over-long header", {"RTSP/1.0 200 OK\r\nX: " + QByteArray(17000, 'h') + "\r\n\r\n"}, {});
        row("split at the body", {"RTSP/1.0 200 OK\r\nContent-Length: 15\r\n\r\n", "{\"command\":768}"}, {34});
        // The cuts fall inside the status code and inside a JSON key, so the reader has to gather
        // bytes until header and body are complete.
        row("split in the status line", {"RTSP/1.0 2", "00 OK\r\nContent-Length: 15\r\n\r\n{\"comm", "and\":768}"},
            {34});
    }

    void replies()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QList<int>, states);
        Beat b;
        b.side->queueReply(fake::HeartbeatSide::Reply{pieces, 150});
        // Answers each request after the first with 769. The 35 this gives is the sign that the
        // heart-beat survived the first answer.
        b.side->setDefaultReply(command(769));
        b.start();
        // The size check matters for the "stop" row, whose first answer already ends the list with
        // 35: there it waits for a second one.
        QTRY_VERIFY_WITH_TIMEOUT(!b.states.isEmpty() && b.states.last() == 35 && b.states.size() > states.size(), 10000);
        // Whatever the first answer was, the heart-beat goes on.
        QCOMPARE(b.states.mid(0, states.size()), states);
        for (int s : b.states.mid(states.size()))
            QCOMPARE(s, 35);
    }

    void startCommandEveryTime()
    {
        Beat b;
        b.side->setDefaultReply(command(768));
        b.start();
        QTRY_VERIFY_WITH_TIMEOUT(b.states.size() >= 3, hang::kBoundMs);
        // The same command is relayed for each answer, not just when it changes.
        QCOMPARE(b.states.mid(0, 3), (QList<int>{34, 34, 34}));
        QVERIFY(b.side->requests.count() >= 3);
    }

    void emptyBodyIsLogged()
    {
        sessiontest::LogCapture capture;
        Beat b;
        // A complete answer with neither a Content-Length nor a body.
        b.side->setDefaultReply("RTSP/1.0 200 OK\r\nCSeq: 0\r\n\r\n");
        b.start();
        QVERIFY(b.side->requests.waitForCount(3, hang::kBoundMs));
        // Two lines are enough for three requests, since the third answer may still be on its way.
        QTRY_VERIFY_WITH_TIMEOUT(capture.count(QStringLiteral("HeartBeat get body null!")) >= 2, hang::kBoundMs);
        // Answered: no reconnection.
        QCOMPARE(b.side->events.count(), 1);
        QVERIFY(b.states.isEmpty());
    }

    void stopIsPrompt()
    {
        Beat b;
        b.start();
        QVERIFY(b.side->requests.waitForCount(1, hang::kBoundMs));
        QElapsedTimer t;
        t.start();
        b.hb->stopWork();
        // Checked straight after the call: stopWork() returns with the work already ended.
        QVERIFY(!b.hb->isWorking());
        QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
        // The first event was the connection opening, the second is its end as the receiver sees
        // it.
        QVERIFY(b.side->events.waitForCount(2, hang::kBoundMs)); // the connection is closed
    }
};

QTEST_GUILESS_MAIN(TestHeartbeat)
#include "tst_heartbeat.moc"
