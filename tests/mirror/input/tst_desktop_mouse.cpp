// The cursor channel end to end: desktop_mouse on the PC, the fake receiver's
// cursor sink on UDP 51050 in the receiver's namespace.
#include "mirror/input/desktop_mouse.h"
#include "platform/paths.h"
#include "tests/support/fake_cursorsink.h"

#include <QApplication>
#include <QSettings>
#include <QTest>

#include "tests/support/cursortestutil.h"
#include "tests/support/hangbound.h"

using fake::CursorDatagram;
using fake::parseCursorDatagram;

class TestDesktopMouse : public QObject {
    Q_OBJECT

    static void setExtended(bool on)
    {
        QSettings s(platform::settingsIniPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("extend_screen_enable"), on ? 1 : 0);
        s.sync();
    }

private slots:
    void init() { setExtended(false); }

    void datagramsCarryScaledPositionAndPicture()
    {
        fake::FakeReceiver rx;
        auto *sink = rx.make<fake::CursorSink>();
        QVERIFY(sink->isBound());
        XCursorWindow win;
        win.moveTo(700, 400);
        QPoint hot;
        QImage expected;
        QTRY_VERIFY_WITH_TIMEOUT(!(expected = win.shape(&hot)).isNull() && hot != QPoint(0, 0), hang::kBoundMs);

        desktop_mouse mouse(rx.address());
        const qint64 startedAt = rx.elapsedMs();
        mouse.startSendMouse();
        QVERIFY(sink->datagrams.waitForCount(3, hang::kBoundMs));
        // The loop keeps its own X connection: none is opened a turn.
        const quint64 opened = platform::x11::displaysOpened();
        QVERIFY(sink->datagrams.waitForCount(20, hang::kBoundMs));
        QCOMPARE(platform::x11::displaysOpened(), opened);
        mouse.stopSendMouse();

        const QList<fake::Record> got = sink->datagrams.all();
        const CursorDatagram last = parseCursorDatagram(got.last().bytes);
        QVERIFY(last.valid);
        QCOMPARE(last.zeros, QByteArray(12, 0));
        QCOMPARE(last.visible, 1);
        QCOMPARE(QPoint(last.x, last.y), QPoint(700, 400) - hot);
        QCOMPARE(got.last().bytes.size(), 32 + last.length);
        QImage picture;
        QVERIFY(picture.loadFromData(last.png, "PNG"));
        QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32), expected);
        QCOMPARE(got.last().peer, fake::pcAddress());

        // One datagram every 16 ms or a little later, never sooner. Arrival
        // times only ever lag the sending, so datagram i cannot arrive before
        // i turns of the loop have passed since the start (15 ms: the loop
        // counts whole milliseconds).
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(got[i].atMs - startedAt >= 15 * i,
                     qPrintable(QStringLiteral("datagram %1 after %2 ms").arg(i).arg(got[i].atMs - startedAt)));

        // Stopped: what was sent has arrived, and nothing more comes.
        sink->drain();
        const int n = sink->datagrams.count();
        QVERIFY(!sink->datagrams.waitForCount(n + 1, 300));
    }

    void followsThePointer()
    {
        fake::FakeReceiver rx;
        auto *sink = rx.make<fake::CursorSink>();
        XCursorWindow win;
        win.moveTo(100, 100);
        QPoint hot;
        QTRY_VERIFY_WITH_TIMEOUT(!win.shape(&hot).isNull() && hot != QPoint(0, 0), hang::kBoundMs);
        desktop_mouse mouse(rx.address());
        mouse.startSendMouse();
        win.moveTo(1500, 900);
        const QPoint want = QPoint(1500, 900) - hot;
        QVERIFY(sink->datagrams.waitFor(
            [&](const QList<fake::Record> &r) {
                if (r.isEmpty())
                    return false;
                const CursorDatagram c = parseCursorDatagram(r.last().bytes);
                return c.valid && QPoint(c.x, c.y) == want;
            },
            hang::kBoundMs));
        mouse.stopSendMouse();
    }

    void nothingWhilePausedOrExtended_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("extended");
        QTest::newRow("paused (a button is held)") << true << false;
        QTest::newRow("extended screen switched on") << false << true;
    }
    void nothingWhilePausedOrExtended()
    {
        QFETCH(bool, paused);
        QFETCH(bool, extended);
        fake::FakeReceiver rx;
        auto *sink = rx.make<fake::CursorSink>();
        desktop_mouse mouse(rx.address());
        mouse.startSendMouse();
        QVERIFY(sink->datagrams.waitForCount(3, hang::kBoundMs));
        if (paused)
            mouse.pauseSendMouse(true);
        if (extended)
            setExtended(true);
        // A turn under way may still send one; let it and anything on its
        // way arrive, then expect silence.
        QVERIFY(sink->datagrams.waitForQuiet(200, 10000));
        sink->drain();
        const int n = sink->datagrams.count();
        QVERIFY(!sink->datagrams.waitForCount(n + 1, 500));
        // And back on.
        mouse.pauseSendMouse(false);
        setExtended(false);
        QVERIFY(sink->datagrams.waitForCount(n + 3, hang::kBoundMs));
        mouse.stopSendMouse();
    }

    void stopWithoutStartAndRestart()
    {
        fake::FakeReceiver rx;
        auto *sink = rx.make<fake::CursorSink>();
        {
            desktop_mouse never(rx.address());
            never.stopSendMouse(); // nothing runs: returns at once
        }
        desktop_mouse mouse(rx.address());
        mouse.startSendMouse();
        QVERIFY(sink->datagrams.waitForCount(1, hang::kBoundMs));
        mouse.stopSendMouse();
        // Back on this thread, so that it can be moved onto the next one.
        QCOMPARE(mouse.thread(), QThread::currentThread());
        sink->datagrams.clear();
        mouse.startSendMouse();
        QVERIFY(sink->datagrams.waitForCount(1, hang::kBoundMs));
        // Deleted while running: the destructor stops and joins the thread.
    }
};

QTEST_MAIN(TestDesktopMouse)
#include "tst_desktop_mouse.moc"
