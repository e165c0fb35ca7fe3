// The camera and microphone control against the fake receiver's camera port
// (in its own namespace): the support answer reported once and on change, the
// exact start and stop pairs, a dropped connection asking for the camera
// again, a closed port ending the worker after its attempts, and a stop that
// ends the reply wait.
#include "preview/CamereProMonitor.h"
#include "tests/support/fake_cameracontrol.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using fake::CameraControlSide;

namespace {
const QByteArray kCheck("CameraAvailabilityCheck");
const QByteArray kCameraStart("CameraStart\n1280x720");
const QByteArray kMicStart("MicrophoneStart");
const QByteArray kCameraStop("CameraStop\r\n");
const QByteArray kMicStop("MicrophoneStop");

struct StopAndDelete {
    void operator()(CamereProMonitor *m) const
    {
        m->stopWork();
        delete m;
    }
};
using Monitor = std::unique_ptr<CamereProMonitor, StopAndDelete>;

// The commands from index `from` on, without the availability polls.
QList<QByteArray> requestsSince(const CameraControlSide *side, int from)
{
    QList<QByteArray> out;
    const QList<QByteArray> all = side->commandBytes();
    for (int i = from; i < all.size(); ++i)
        if (all.at(i) != kCheck)
            out << all.at(i);
    return out;
}

// The monitor sends a command only after it has handled the reply before it
// (and posted any report of it): once the fake side holds a command, the
// reports of every earlier reply are in this thread's queue.
void takeReportsBefore(QObject *relay) { QCoreApplication::sendPostedEvents(relay, QEvent::MetaCall); }

} // namespace

// The monitor's reports, passed to the test's thread (queued), where the
// spies read them.
class Relay : public QObject {
    Q_OBJECT
public:
    explicit Relay(CamereProMonitor *m)
    {
        connect(m, &CamereProMonitor::report_camera_support_signal, this, &Relay::support);
        connect(m, &CamereProMonitor::report_disconnect_signal, this, &Relay::disconnected);
        connect(m, &CamereProMonitor::report_camera_exit_signal, this, &Relay::exited);
    }
signals:
    void support(bool available);
    void disconnected();
    void exited();
};

class TestCameraMonitor : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void supportIsReportedOnceThenOnChange();
    void requestsSendExactlyTheirPairs();
    void droppedConnectionAsksForTheCameraAgain();
    void closedPortEndsTheWorkerAfterFiveAttempts();
    void aConnectionThatStoodEarnsTheRetriesAgain();
    void stopEndsTheReplyWait();

private:
    Monitor make();
    LogCapture m_log;
    std::unique_ptr<fake::FakeReceiver> m_rx;
    CameraControlSide *m_side = nullptr;
};

void TestCameraMonitor::init()
{
    QVERIFY(fake::inTwoHostNetwork());
    m_rx = std::make_unique<fake::FakeReceiver>();
    m_side = m_rx->make<CameraControlSide>();
    m_log.mark();
}

void TestCameraMonitor::cleanup()
{
    m_side = nullptr;
    m_rx.reset();
}

Monitor TestCameraMonitor::make()
{
    return Monitor(new CamereProMonitor(fake::receiverAddress()));
}

void TestCameraMonitor::supportIsReportedOnceThenOnChange()
{
    Monitor m = make();
    Relay relay(m.get());
    m->startWork();
    QSignalSpy support(&relay, &Relay::support);
    QTRY_COMPARE_WITH_TIMEOUT(support.count(), 1, 10000);
    QCOMPARE(support.at(0).at(0).toBool(), true);
    // Two later polls answering "1" say nothing: the fourth command shows
    // that the replies to the second and third were handled.
    QVERIFY(m_side->commands.waitFor([](const QList<fake::Record> &r) { return r.size() >= 4; }, 10000));
    takeReportsBefore(&relay);
    QCOMPARE(support.count(), 1);

    m_side->setSupport("0");
    QTRY_COMPARE_WITH_TIMEOUT(support.count(), 2, 10000);
    QCOMPARE(support.at(1).at(0).toBool(), false);
    const int afterZero = m_side->commands.count();
    QVERIFY(m_side->commands.waitFor([afterZero](const QList<fake::Record> &r) { return r.size() >= afterZero + 3; },
                                     10000));
    takeReportsBefore(&relay);
    QCOMPARE(support.count(), 2);

    // Neither digit: logged, nothing changes.
    m_side->setSupport("busy");
    QTRY_VERIFY_WITH_TIMEOUT(m_log.text().contains(QStringLiteral("Camera availability receive:")), 10000);
    QCOMPARE(support.count(), 2);
    // Only the known command ever went out.
    for (const fake::Record &r : m_side->commands.all())
        QCOMPARE(r.bytes, kCheck);
}

void TestCameraMonitor::requestsSendExactlyTheirPairs()
{
    // No reply to the camera's start: the microphone's follows after the wait.
    m_side->setReply(kCameraStart, QByteArray());
    Monitor m = make();
    Relay relay(m.get());
    m->startWork();
    QSignalSpy support(&relay, &Relay::support);
    QSignalSpy disconnected(&relay, &Relay::disconnected);
    QTRY_COMPARE_WITH_TIMEOUT(support.count(), 1, 10000);

    int from = m_side->commands.count();
    // The camera's start goes out after the request, the microphone's a
    // wait after that: not before the wait from the request, however late
    // the camera's start arrived.
    const qint64 requestedAt = m_rx->elapsedMs();
    m->setCameraRequest(true, true);
    QVERIFY(m_side->waitForSequence(from, {kCameraStart, kMicStart}, 10000));
    QCOMPARE(requestsSince(m_side, from), (QList<QByteArray>{kCameraStart, kMicStart}));
    QList<fake::Record> all = m_side->commands.all();
    qint64 micAt = -1;
    for (const fake::Record &r : all) {
        if (r.bytes == kMicStart)
            micAt = r.atMs;
    }
    QVERIFY2(micAt - requestedAt >= 1900, qPrintable(QString::number(micAt - requestedAt)));
    QTRY_VERIFY_WITH_TIMEOUT(m->isCameraRunning(), hang::kBoundMs);
    QCOMPARE(disconnected.count(), 0);

    from = m_side->commands.count();
    m->setCameraRequest(true, false);
    QVERIFY(m_side->waitForSequence(from, {kCameraStop, kMicStop}, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, hang::kBoundMs);
    QCOMPARE(requestsSince(m_side, from), (QList<QByteArray>{kCameraStop, kMicStop}));
    QVERIFY(!m->isCameraRunning());
    // One connection throughout; nothing but whole commands arrived.
    QCOMPARE(m_side->connections(), 1);
    for (const fake::Record &r : m_side->commands.all())
        QVERIFY(r.what != QLatin1String("unknown"));
    QVERIFY(m_log.text().contains(QStringLiteral("send start camera size:  20")));
    QVERIFY(m_log.text().contains(QStringLiteral("stop microphone result:  \"ok\"")));
}

void TestCameraMonitor::droppedConnectionAsksForTheCameraAgain()
{
    Monitor m = make();
    Relay relay(m.get());
    m->startWork();
    QSignalSpy support(&relay, &Relay::support);
    QSignalSpy disconnected(&relay, &Relay::disconnected);
    QTRY_COMPARE_WITH_TIMEOUT(support.count(), 1, 10000);
    m->setCameraRequest(true, true);
    QVERIFY(m_side->waitForSequence(0, {kCameraStart, kMicStart}, 10000));

    const int from = m_side->commands.count();
    m_side->closeClients();
    QVERIFY(m_side->events.waitFor(
        [](const QList<fake::Record> &r) {
            int n = 0;
            for (const fake::Record &x : r)
                n += x.what == QLatin1String("connect");
            return n >= 2;
        },
        15000));
    QVERIFY(m_side->waitForSequence(from, {kCameraStart, kMicStart}, 10000));
    QCOMPARE(requestsSince(m_side, from), (QList<QByteArray>{kCameraStart, kMicStart}));
    // The pair came on the new connection.
    const QList<fake::Record> all = m_side->commands.all();
    QVERIFY(all.last().peerPort != all.first().peerPort || all.at(from).peerPort != all.first().peerPort);
    QVERIFY(m_log.text().contains(QStringLiteral("camera sokcet is disconnect, begin connect....")));
    QVERIFY(m_log.text().contains(QStringLiteral("send restart camera size: ")));
    // No first check again, and the restart is no user's stop: a poll after
    // the pair shows the monitor has moved on.
    const int afterPair = m_side->commands.count();
    QVERIFY(m_side->commands.waitFor([afterPair](const QList<fake::Record> &r) { return r.size() > afterPair; },
                                     10000));
    takeReportsBefore(&relay);
    QCOMPARE(support.count(), 1);
    QCOMPARE(disconnected.count(), 0);
    QVERIFY(m->isCameraRunning());
}

void TestCameraMonitor::closedPortEndsTheWorkerAfterFiveAttempts()
{
    m_side->close();
    Monitor m = make();
    Relay relay(m.get());
    QSignalSpy exited(&relay, &Relay::exited);
    QSignalSpy support(&relay, &Relay::support);
    m->startWork();
    QVERIFY(exited.wait(15000) || exited.count() == 1);
    QCOMPARE(exited.count(), 1);
    QCOMPARE(m_log.count(QStringLiteral("camera monitor socket connect error")), 5);
    // Written just after the signal.
    QTRY_VERIFY_WITH_TIMEOUT(m_log.text().contains(QStringLiteral("camera monitor has been exit.......")),
                             hang::kBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m->isWorking(), hang::kBoundMs);
    QCOMPARE(support.count(), 0);
}

void TestCameraMonitor::aConnectionThatStoodEarnsTheRetriesAgain()
{
    m_side->close();
    Monitor m = make();
    Relay relay(m.get());
    QSignalSpy exited(&relay, &Relay::exited);
    m->startWork();
    // Let it fail once, then let it in.
    QTRY_VERIFY_WITH_TIMEOUT(m_log.count(QStringLiteral("camera monitor socket connect error")) >= 1, 10000);
    QVERIFY(m_side->reopen());
    QVERIFY(m_side->events.waitForCount(1, 10000));
    const int before = m_log.count(QStringLiteral("camera monitor socket connect error"));
    QVERIFY2(before >= 1 && before < 5, qPrintable(QString::number(before)));
    QCOMPARE(exited.count(), 0);

    // Gone for good now: five more attempts, counted from 0 again.
    m_log.mark();
    m_side->close();
    QVERIFY(exited.wait(20000) || exited.count() == 1);
    QCOMPARE(m_log.count(QStringLiteral("camera monitor socket connect error")), 5);
    const QRegularExpression first(QStringLiteral("camera monitor socket connect error .* 0\\s*$"),
                                   QRegularExpression::MultilineOption);
    QVERIFY(first.match(m_log.text()).hasMatch());
}

void TestCameraMonitor::stopEndsTheReplyWait()
{
    // A receiver that never answers, and a reply wait far longer than the
    // bound below: only a stop that ends the wait returns within it.
    const int replyWaitMs = 120000;
    const qint64 hangBoundMs = 15000;
    m_side->setSupport(QByteArray());
    Monitor m = make();
    m->setReplyWaitMsForTests(replyWaitMs);
    Relay relay(m.get());
    QSignalSpy exited(&relay, &Relay::exited);
    m->startWork();
    QVERIFY(m_side->commands.waitForCount(1, 10000));
    QElapsedTimer t;
    t.start();
    m->stopWork();
    const qint64 took = t.elapsed();
    QVERIFY2(took < hangBoundMs, qPrintable(QString::number(took)));
    QVERIFY(!m->isWorking());
    // Still the one unanswered command: the stop came during its wait.
    QCOMPARE(m_side->commands.count(), 1);
    QCOMPARE(m_side->commands.all().first().bytes, kCheck);
    QTRY_COMPARE_WITH_TIMEOUT(exited.count(), 1, hang::kBoundMs);
    // A wait the stop ended is no missing reply.
    QVERIFY(!m_log.text().contains(QStringLiteral("no reply in time")));
    QVERIFY(m_log.text().contains(QStringLiteral("camera monitor ready to exit")));
    QVERIFY(m_log.text().contains(QStringLiteral("camera monitor has been exit.......")));
}

QTEST_GUILESS_MAIN(TestCameraMonitor)
#include "tst_camera_monitor.moc"
