// The receiver port table: what a "getListenedPort" reply changes, and reset.
#include "connection/socketPortTool.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"

#include <QTest>
#include <QThread>
#include <QVector>

#include <atomic>
#include <vector>

using Ports = QVector<int>;

namespace {
// The slot order used throughout: video, RTSP, heart-beat, control, state, messenger, spare. The
// first six numbers are also the keys under which a reply names these ports.
const Ports kDefaults{51030, 51040, 51060, 52020, 52030, 57395, 54696};
// A state that differs from the defaults in every settable slot, so that
// "unchanged" cannot pass by accident.
const Ports kBefore{40001, 40002, 40003, 40004, 40005, 40006, 54696};

// Reads the slots in the order of kDefaults, so that whole tables can be compared at once.
Ports currentSlots()
{
    socketPortTool *t = socketPortTool::instance();
    return {t->getVideoPort(), t->getRtspPort(), t->getHeartbeatPort(), t->getControlPort(),
            t->getStatePort(), t->getMessengerPort(), t->getSparePort()};
}

// Sets six slots and ignores p[6]. The spare slot is not set here, which is why kBefore carries
// its default of 54696.
void setSlots(const Ports &p)
{
    socketPortTool *t = socketPortTool::instance();
    t->setVideoPort(p[0]);
    t->setRtspPort(p[1]);
    t->setHeartbeatPort(p[2]);
    t->setControlPort(p[3]);
    t->setStatePort(p[4]);
    t->setMessengerPort(p[5]);
}

// The expected table when a reply changes one slot: with(2, 41000) is kBefore with 40003 replaced
// by 41000.
Ports with(int slot, int value)
{
    Ports p = kBefore;
    p[slot] = value;
    return p;
}
} // namespace

// All the tests work on the one table that instance() returns, so its state passes from one to the
// next. Those that change ports first call setSlots(kBefore) and do not rely on what ran earlier.
class TestPortTable : public QObject {
    Q_OBJECT
private slots:
    // Runs first, so the table is created here, by many threads at once.
    void oneTableForAllThreads()
    {
        // Holds the threads back until all eight have started, so that their first calls to
        // instance() fall as close together as possible.
        std::atomic<bool> go{false};
        std::vector<socketPortTool *> seen(8, nullptr);
        std::vector<QThread *> threads;
        for (int i = 0; i < 8; ++i) {
            // i is captured by value because the loop goes on changing it. Each thread writes only
            // its own element of seen, so no lock is needed.
            threads.push_back(QThread::create([&, i] {
                while (!go.load()) {
                }
                seen[i] = socketPortTool::instance();
            }));
            threads.back()->start();
        }
        go.store(true);
        for (QThread *t : threads) {
            // The wait also makes the thread's write to seen visible here, so the comparison must
            // come after it.
            QVERIFY(t->wait(hang::kBoundMs));
            delete t;
        }
        for (socketPortTool *p : seen)
            QCOMPARE(p, socketPortTool::instance());
        // Has to be checked before any test calls a setter, since it is about the table as first
        // created.
        QCOMPARE(currentSlots(), kDefaults);
    }

    void pausePortJson_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Ports>("expected");
        // The log lines expected after the first one, which repeats the reply and is written in
        // every case.
        QTest::addColumn<QStringList>("extraLog");

        const QStringList none;
        QTest::newRow("all six moved")
            << R"({"hasChanged":true,"ports":{"51030":41001,"51040":41002,"51060":41003,"52020":41004,"52030":41005,"57395":41006}})"
            << Ports{41001, 41002, 41003, 41004, 41005, 41006, 54696} << none;
        QTest::newRow("hasChanged false")
            << R"({"hasChanged":false,"ports":{"51030":41001,"51040":41002,"51060":41003,"52020":41004,"52030":41005,"57395":41006}})"
            << kBefore << none;
        QTest::newRow("hasChanged missing") << R"({"ports":{"51060":41000}})" << kBefore << none;
        // Only a JSON true counts as a change; the text "true" leaves the slots alone.
        QTest::newRow("hasChanged as text") << R"({"hasChanged":"true","ports":{"51060":41000}})" << kBefore << none;
        QTest::newRow("one port") << R"({"hasChanged":true,"ports":{"51060":41000}})" << with(2, 41000) << none;
        QTest::newRow("null keeps") << R"({"hasChanged":true,"ports":{"51060":null}})" << kBefore << none;
        // Text that is no number is stored as 0, while null keeps the old port.
        QTest::newRow("non-number text gives 0") << R"({"hasChanged":true,"ports":{"52020":"abc"}})" << with(3, 0) << none;
        QTest::newRow("numeric text") << R"({"hasChanged":true,"ports":{"52030":" 41234 "}})" << with(4, 41234) << none;
        // Rounded, not cut off: 41000.6 becomes 41001.
        QTest::newRow("fraction rounds") << R"({"hasChanged":true,"ports":{"51030":41000.6}})" << with(0, 41001) << none;
        QTest::newRow("true gives 1") << R"({"hasChanged":true,"ports":{"57395":true}})" << with(5, 1) << none;
        QTest::newRow("array gives 0") << R"({"hasChanged":true,"ports":{"51040":[1]}})" << with(1, 0) << none;
        QTest::newRow("spare key ignored") << R"({"hasChanged":true,"ports":{"54696":1}})" << kBefore << none;
        QTest::newRow("ports not an object") << R"({"hasChanged":true,"ports":[41000]})" << kBefore << none;
        QTest::newRow("not JSON") << "getListenedPort fail" << kBefore << none;
        QTest::newRow("empty") << "" << kBefore << none;
        QTest::newRow("JSON array") << "[1,2]" << kBefore << none;
        QTest::newRow("JSON cut short") << R"({"hasChanged":true,"ports":{"51060":41)" << kBefore << none;
        // No port at all: keep the slot instead of storing a truncated or undefined value.
        QTest::newRow("above 65535") << R"({"hasChanged":true,"ports":{"51060":70000}})" << kBefore
                                     << QStringList{"WARN socketPortTool::pausePortJson ignores port \"51060\""};
        QTest::newRow("negative") << R"({"hasChanged":true,"ports":{"51060":-5}})" << kBefore
                                  << QStringList{"WARN socketPortTool::pausePortJson ignores port \"51060\""};
        // Far beyond the range of an int, so the limits have to be applied before any conversion
        // to one.
        QTest::newRow("huge number") << R"({"hasChanged":true,"ports":{"51060":1e300}})" << kBefore
                                     << QStringList{"WARN socketPortTool::pausePortJson ignores port \"51060\""};
        // Qt reads "inf" as a valid number, so unlike "abc" it does not become 0 but fails the
        // range check.
        QTest::newRow("text inf") << R"({"hasChanged":true,"ports":{"51060":"inf"}})" << kBefore
                                  << QStringList{"WARN socketPortTool::pausePortJson ignores port \"51060\""};
    }

    void pausePortJson()
    {
        QFETCH(QString, reply);
        QFETCH(Ports, expected);
        QFETCH(QStringList, extraLog);
        LogCapture log;
        setSlots(kBefore);
        // Marked after setSlots(), so that only what pausePortJson() logs is compared.
        log.mark();
        socketPortTool::instance()->pausePortJson(reply);
        QCOMPARE(currentSlots(), expected);
        const QStringList lines = log.lines();
        QCOMPARE(lines.value(0), QStringLiteral("DEBUG socketPortTool::pausePortJson content \"%1\"")
                                     .arg(QString(reply).replace(QLatin1String("\""), QLatin1String("\\\""))));
        // The rest must match exactly, so an unexpected warning fails a row that lists none.
        QCOMPARE(lines.mid(1), extraLog);
    }

    void resetRestoresAllSeven()
    {
        // Moves every settable slot off its default first, so that a slot the reset forgot would
        // show.
        setSlots(kBefore);
        socketPortTool::instance()->pausePortJson(
            R"({"hasChanged":true,"ports":{"51030":1,"51040":2,"51060":3,"52020":4,"52030":5,"57395":6}})");
        QCOMPARE(currentSlots(), (Ports{1, 2, 3, 4, 5, 6, 54696}));
        socketPortTool::instance()->resetPorts();
        QCOMPARE(currentSlots(), kDefaults);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPortTable)
#include "tst_port_table.moc"
