// The mirror state channel against the fake receiver's state port.
#include "connection/socketPortTool.h"
#include "mirror/stream/MirrorStateManager.h"
#include "tests/support/fake_mirrorstate.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"

#include <QtTest>

#include <memory>

class TestMirrorState : public QObject {
    Q_OBJECT
    LogCapture logs; // from the first line on
private slots:
    void init() { socketPortTool::instance()->resetPorts(); }
    void texts_data();
    void texts();
    void noListenerKeepsAllowed();
    void followsThePortTable();
};

void TestMirrorState::texts_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("allowed");
    QTest::newRow("word and line end") << QList<QByteArray>{"STOP_MIRROR\r\n"} << 0;
    QTest::newRow("word inside a longer text") << QList<QByteArray>{"{\"cmd\":\"STOP_MIRROR\"}"} << 0;
    QTest::newRow("lower case") << QList<QByteArray>{"stop_mirror\r\n"} << 1;
    QTest::newRow("other text") << QList<QByteArray>{"PAUSE\r\n", "STOP\r\n"} << 1;
    // A word cut between two segments still counts.
    QTest::newRow("word split over two reads") << QList<QByteArray>{"STOP_", "MIRROR\r\n"} << 0;
    QTest::newRow("line ends and controls") << QList<QByteArray>{QByteArray("x\r\nINFO forged\x1b[0m\n")} << 1;
}

void TestMirrorState::texts()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, allowed);
    fake::FakeReceiver rx;
    auto *side = rx.make<fake::MirrorStateSide>();
    QVERIFY(side->isListening());
    MirrorStateManager manager(rx.address());
    QCOMPARE(manager.statePort(), 52030);
    QVERIFY(side->waitForClient(hang::kBoundMs));
    QCOMPARE(manager.mirrorAllowed.load(), 1);
    int texts = 0;
    connect(&manager, &MirrorStateManager::SignalStateMessag, this, [&texts] { ++texts; });
    QVERIFY(side->send(pieces, 200));
    QTRY_COMPARE_WITH_TIMEOUT(texts, pieces.size(), hang::kBoundMs);
    // The count moves as each text is emitted; the manager may act on it in
    // its own thread only after that. A call queued to that thread now runs
    // once it has.
    QVERIFY(QMetaObject::invokeMethod(&manager, [] {}, Qt::BlockingQueuedConnection));
    QCOMPARE(manager.mirrorAllowed.load(), allowed);
    // Peer text reaches the log on one line, control characters escaped.
    if (QByteArray(QTest::currentDataTag()) == "line ends and controls") {
        QVERIFY(logs.text().contains(QStringLiteral("Receive command:  x\\r\\nINFO forged\\x1b[0m\\n")));
        QVERIFY(!logs.text().contains(QStringLiteral("\nINFO forged")));
    }
    // The channel sends nothing.
    for (const fake::Record &r : side->events.all())
        QVERIFY(r.what != QLatin1String("data"));
}

void TestMirrorState::noListenerKeepsAllowed()
{
    fake::FakeReceiver rx;
    QElapsedTimer t;
    t.start();
    {
        MirrorStateManager manager(rx.address());
        QTest::qWait(500);
        QCOMPARE(manager.mirrorAllowed.load(), 1);
    }
    // Destruction does not hang on the failed connection.
    QVERIFY(t.elapsed() < 3000);
}

void TestMirrorState::followsThePortTable()
{
    fake::FakeReceiver rx;
    auto *side = rx.make<fake::MirrorStateSide>(quint16(43210));
    QVERIFY(side->isListening());
    socketPortTool::instance()->pausePortJson(QStringLiteral("{\"hasChanged\":true,\"ports\":{\"52030\":43210}}"));
    QCOMPARE(socketPortTool::instance()->getStatePort(), 43210);
    MirrorStateManager manager(rx.address());
    QCOMPARE(manager.statePort(), 43210);
    QVERIFY(side->waitForClient(hang::kBoundMs));
    QCOMPARE(side->events.all().first().peer, fake::pcAddress());
    QVERIFY(side->send(QByteArray("STOP_MIRROR")));
    QTRY_COMPARE_WITH_TIMEOUT(manager.mirrorAllowed.load(), 0, hang::kBoundMs);
}

QTEST_GUILESS_MAIN(TestMirrorState)
#include "tst_mirrorstate.moc"
