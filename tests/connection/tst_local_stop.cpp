// The local stop listener on 127.0.0.1:48700.
#include "connection/localapi/LocalConmunicationReceiver.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/logcapture.h"

#include <QHostAddress>
#include <QJsonParseError>
#include <QTest>
#include <QUdpSocket>

namespace {
// Sends datagrams to one listener that runs in its own thread for the whole test class, then
// compares the states it signals and the lines it logs. As a datagram without effect leaves
// nothing to wait for, each check sends this sentinel afterwards and waits for its state. Both
// records start empty for each test or data row, so a comparison sees one case plus its sentinel.
// The port is fixed, which is why the tests run only in a network of their own.
const QByteArray kSentinel("{\"stopRunning\":\"sentinel\"}");
// The log shows the text quoted with its inner quotes escaped, hence the doubled escaping here.
const QString kSentinelInfo("INFO LocalConmunicationReceiver::run Message:  \"{\\\"stopRunning\\\":\\\"sentinel\\\"}\"");
} // namespace

class TestLocalStop : public QObject {
    Q_OBJECT

    LocalConmunicationReceiver *listener = nullptr;
    // Filled through the event loop of the test's thread, so it grows only while a wait lets
    // events run.
    QList<int> states;
    LogCapture *log = nullptr;

    // Binding to a chosen address decides which sender the listener sees; port 0 lets the system
    // pick a free one.
    void send(const QByteArray &bytes, const QHostAddress &from = QHostAddress::LocalHost)
    {
        QUdpSocket s;
        QVERIFY(s.bind(from, 0));
        QCOMPARE(s.writeDatagram(bytes, QHostAddress(QHostAddress::LocalHost), kLocalStopPort), qint64(bytes.size()));
    }

    // Datagrams are handled in order: once the sentinel's state arrives, so
    // has the effect of everything sent before it.
    bool settle(int expectedBefore)
    {
        send(kSentinel);
        // With two states expected, this waits for a third, the sentinel's. If one is missing, the
        // wait runs out and the result is false.
        if (!QTest::qWaitFor([&] { return states.size() > expectedBefore; }, 5000))
            return false;
        return states.size() == expectedBefore + 1;
    }

private slots:
    void initTestCase()
    {
        if (!fake::inTwoHostNetwork())
            QSKIP("needs a network of its own (run-with --netns): the port is fixed");
        log = new LogCapture;
        listener = new LocalConmunicationReceiver;
        // The context object brings the lambda into this thread even when the signal is emitted in
        // the listener's, so states needs no lock.
        connect(listener, &LocalConmunicationReceiver::signalNotifyStatus, this, [this](int s) { states << s; });
        listener->startThread();
        // The socket is bound inside the thread: knock until it answers.
        QVERIFY(QTest::qWaitFor([&] {
            // A datagram sent before the bind is simply lost, so a new one goes out about every
            // 200 ms for up to five seconds.
            send(kSentinel);
            return QTest::qWaitFor([&] { return !states.isEmpty(); }, 200);
        }, 5000));
        QTest::qWait(300); // a second knock may still be on its way
    }

    void cleanupTestCase()
    {
        // This also runs after a skip in initTestCase, when neither object was created.
        if (listener) {
            listener->stopThread();
            // The thread must have ended before its object is deleted; if it has not, the check
            // returns before the delete.
            QVERIFY(listener->wait(2000));
        }
        delete listener;
        delete log;
    }

    void init()
    {
        // Runs before each data row too, and also removes the states left by the knocks of
        // initTestCase.
        states.clear();
        log->mark();
    }

    void datagrams_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("logLines");

        QTest::newRow("stopRunning") << QByteArray("{\"stopRunning\":\"N\"}") << 1
                                     << QStringList{"INFO LocalConmunicationReceiver::run Message:  \"{\\\"stopRunning\\\":\\\"N\\\"}\""};
        // A line that cannot be parsed logs two errors but does not stop the rest of the datagram:
        // the second line still signals once.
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
        // Valid JSON that is not an object gives an error line and no signal.
        QTest::newRow("not an object") << QByteArray("[1,2]") << 0
                                       << QStringList{"ERROR Json is Null \"[1,2]\""};
        QTest::newRow("empty lines only") << QByteArray("\n\n") << 0 << QStringList();
        // The length covers the zero byte: 11 + 1 + 1 + 17 = 30. The stop request behind it is not
        // read, so no signal is expected.
        QTest::newRow("text ends at zero byte") << QByteArray("{\"other\":1}\n\0{\"stopRunning\":1}", 30) << 0
                                                << QStringList();
    }

    void datagrams()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, count);
        QFETCH(QStringList, logLines);
        send(datagram);
        // Must come before the comparisons, as it is what waits for the datagram to be handled.
        // Afterwards states holds count + 1 entries, the sentinel's included.
        QVERIFY(settle(count));
        for (int s : states)
            QCOMPARE(s, 38);
        QCOMPARE(log->lines(), logLines + QStringList{kSentinelInfo});
    }

    void nonLoopbackSenderIsDropped()
    {
        // Same machine, but not a loopback address: dropped by the sender check.
        send("{\"stopRunning\":\"N\"}", QHostAddress(fake::pcAddress()));
        // From the receiver's host: nothing listens on the network address.
        fake::FakeReceiver rx;
        // The socket is created inside the lambda so that it is opened by the thread that runs it,
        // on that side of the network.
        rx.runOnThread([&] {
            QUdpSocket s;
            s.writeDatagram("{\"stopRunning\":\"N\"}", QHostAddress(fake::pcAddress()), kLocalStopPort);
        });
        QVERIFY(settle(0));
        QCOMPARE(log->lines(), QStringList{kSentinelInfo});
    }

    void listensOnLoopbackOnly()
    {
        // The wildcard and network addresses stay free, and the port is not shared.
        QUdpSocket onNetwork;
        // This bind would fail if the listener held the port on the wildcard address.
        QVERIFY(onNetwork.bind(QHostAddress(fake::pcAddress()), kLocalStopPort));
        QUdpSocket intruder;
        // Even a bind that asks to share the address must fail; otherwise another program could
        // take datagrams meant for the listener.
        QVERIFY(!intruder.bind(QHostAddress(QHostAddress::LocalHost), kLocalStopPort,
                               QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    }
};

QTEST_GUILESS_MAIN(TestLocalStop)
#include "tst_local_stop.moc"
