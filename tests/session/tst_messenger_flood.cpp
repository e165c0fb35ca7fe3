// The JSON control session against a receiver that floods it: lines that
// repeat a key for half a minute, and requests for replies while it reads
// nothing. The session's memory stays where it was and it keeps working.
#include "connection/Messenger.h"
#include "connection/socketPortTool.h"
#include "tests/session/sessiontestutil.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fakereceiver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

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

// About 1 KB: an array under a key, then the same key again.
QByteArray repeatedKeyLine()
{
    QByteArray line = "{\"a\":[";
    for (int i = 0; i < 250; ++i)
        line += QByteArray::number(i) + ',';
    line += "0],\"a\":1}\n";
    return line;
}

struct Session {
    fake::FakeReceiver rx;
    fake::JsonSessionSide *side = nullptr;
    std::unique_ptr<Messenger> messenger;
    std::unique_ptr<CodeLog> log;

    Session()
    {
        side = rx.make<fake::JsonSessionSide>();
        socketPortTool::instance()->setMessengerPort(side->port());
        messenger.reset(new Messenger(rx.address()));
        log.reset(new CodeLog(messenger.get()));
    }
    ~Session()
    {
        messenger->dealDisconnect();
        messenger.reset();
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
        sessiontest::setClientName(QStringLiteral("Office PC"));
    }

    void repeatedKeysForHalfAMinute()
    {
        Session s;
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, 5000);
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
        // And a plain message still gets through.
        s.side->sendRaw("{\"castMode\":2}\n");
        QTRY_VERIFY_WITH_TIMEOUT(s.log->codes.contains(QStringLiteral("2:2")), 5000);
    }

    void repliesToAReceiverThatDoesNotRead()
    {
        sessiontest::LogCapture capture;
        Session s;
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, 5000);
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
        sessiontest::LogCapture capture;
        Session s;
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, 5000);
        s.side->setReading(false);
        // Far more than the system's buffers between the two hold, fed as fast
        // as the session takes lines.
        QElapsedTimer feeding;
        feeding.start();
        for (int n = 0; feeding.elapsed() < 3000;) {
            for (int i = 0; i < 100; ++i)
                s.messenger->sendShareFileState(n++ % 100000);
            QTest::qWait(1);
        }
        const qint64 start = residentKb();
        for (int i = 0; i < 200000; ++i)
            s.messenger->sendShareFileState(100000 + i);
        QTest::qWait(500);
        const qint64 end = residentKb();
        QVERIFY2(end - start < 8 * 1024, qPrintable(QStringLiteral("%1 KiB -> %2 KiB").arg(start).arg(end)));
        QCOMPARE(capture.count(QStringLiteral("the receiver is not keeping up")), 1);

        s.side->setReading(true);
        const int beats = s.beats();
        QTRY_VERIFY_WITH_TIMEOUT(s.beats() >= beats + 3, 15000);
        // Of the 200000 lines sent while backed up, nearly all were dropped.
        int through = 0;
        for (const fake::Record &r : s.side->lines.all()) {
            const QJsonObject o = QJsonDocument::fromJson(r.bytes).object();
            if (o.value(QLatin1String("shareFileStatus")).toInt() >= 100000)
                ++through;
        }
        // The queue's lines and what the receiver's system let trickle in.
        QVERIFY2(through < 2000, qPrintable(QString::number(through)));
    }
};

QTEST_MAIN(TestMessengerFlood)
#include "tst_messenger_flood.moc"
