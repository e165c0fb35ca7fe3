// The timed desktop grab worker under a private X server: its pacing rules,
// a frame at one frame per second and then none until the next capture, the
// frame showing what is on the screen, and stop, start, stop without a hang.
#include "mirror/capture/desktop_grab.h"
#include "tests/support/hangbound.h"

#include <QPalette>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

// The colour of the frame's pixel (B, G, R, X bytes).
QColor pixelAt(const unsigned char *frame, int width, int x, int y)
{
    const unsigned char *p = frame + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return QColor(p[2], p[1], p[0]);
}

} // namespace

class TestDesktopGrab : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> patch;

private slots:
    void initTestCase()
    {
        // A coloured window at a known place, to find in the frames.
        patch = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        patch->setAutoFillBackground(true);
        QPalette pal = patch->palette();
        pal.setColor(QPalette::Window, QColor(200, 30, 60));
        patch->setPalette(pal);
        patch->setGeometry(300, 200, 160, 120);
        patch->show();
        QVERIFY(QTest::qWaitForWindowExposed(patch.get(), hang::kBoundMs));
        QCoreApplication::processEvents();
    }

    void pacing_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<uint>("elapsed");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("sleep");
        QTest::newRow("25 fps, just captured") << 25 << 0u << 40 << 40;
        QTest::newRow("25 fps, 11 ms left") << 25 << 29u << 40 << 11;
        QTest::newRow("25 fps, 10 ms left: due") << 25 << 30u << 40 << 0;
        QTest::newRow("a capture longer than the interval") << 25 << 55u << 40 << 0;
        QTest::newRow("exactly one interval") << 25 << 40u << 40 << 0;
        QTest::newRow("first capture (elapsed from 0)") << 25 << 0xFFFFFF00u << 40 << 0;
        QTest::newRow("1 fps") << 1 << 1u << 1000 << 999;
        QTest::newRow("30 fps") << 30 << 3u << 33 << 30;
        QTest::newRow("1000 fps never sleeps") << 1000 << 0u << 1 << 0;
    }
    void pacing()
    {
        QFETCH(int, fps);
        QFETCH(uint, elapsed);
        QFETCH(int, interval);
        QFETCH(int, sleep);
        QCOMPARE(desktop_grab::intervalMs(fps), interval);
        QCOMPARE(desktop_grab::sleepBeforeCaptureMs(interval, elapsed), sleep);
    }

    void frameRateKeptInRange_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("used");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("negative") << -5 << 1;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("25") << 25 << 25;
        QTest::newRow("1000") << 1000 << 60;
    }
    void frameRateKeptInRange()
    {
        QFETCH(int, asked);
        QFETCH(int, used);
        QCOMPARE(desktop_grab(asked).framesPerSecond(), used);
    }

    void noFrameBeforeStart()
    {
        desktop_grab grab(25);
        QCOMPARE(grab.frameWidth(), 1920);
        QCOMPARE(grab.frameHeight(), 1080);
        QVERIFY(!grab.getFrame());
        QVERIFY(!grab.isRunning());
        grab.stopGrab(); // idle: nothing to stop
        QVERIFY(!grab.getFrame());
    }

    // One frame per second: a frame once captured, then none until the next
    // capture; the frame shows the screen, and stays as it was until the next call.
    void oneFramePerSecond()
    {
        desktop_grab grab(1);
        grab.startGrab();
        QVERIFY(grab.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(grab.capturedFrames() >= 1, hang::kBoundMs);
        const int captured = grab.capturedFrames();
        const unsigned char *frame = grab.getFrame();
        QVERIFY(frame);
        // The next capture is about a second away.
        if (grab.capturedFrames() == captured)
            QVERIFY(!grab.getFrame());
        const QColor inside = pixelAt(frame, grab.frameWidth(), 380, 260);
        QCOMPARE(inside, QColor(200, 30, 60));
        const QColor outside = pixelAt(frame, grab.frameWidth(), 100, 100);
        QVERIFY(outside != QColor(200, 30, 60));

        // The screen changes: the next frame shows it.
        QPalette pal = patch->palette();
        pal.setColor(QPalette::Window, QColor(20, 180, 90));
        patch->setPalette(pal);
        patch->update();
        bool changed = false;
        QTRY_VERIFY_WITH_TIMEOUT(changed || [&] {
            const unsigned char *f = grab.getFrame();
            return changed = f && pixelAt(f, grab.frameWidth(), 380, 260) == QColor(20, 180, 90);
        }(), hang::kBoundMs);
        grab.stopGrab();
        QVERIFY(!grab.isRunning());
        pal.setColor(QPalette::Window, QColor(200, 30, 60));
        patch->setPalette(pal);
        patch->update();
        QCoreApplication::processEvents();
    }

    // Frames at a higher rate; after the stop none are captured any more, and
    // an untaken frame can still be read.
    void stopStartStop()
    {
        desktop_grab grab(30);
        grab.startGrab();
        QTRY_VERIFY_WITH_TIMEOUT(grab.capturedFrames() >= 3, hang::kBoundMs);
        grab.stopGrab();
        QVERIFY(!grab.isRunning());
        const int afterFirst = grab.capturedFrames();
        QVERIFY(grab.getFrame());
        QVERIFY(!grab.getFrame());
        QCOMPARE(grab.capturedFrames(), afterFirst);

        // A start after a stop runs the loop again, on a new thread.
        grab.startGrab();
        QVERIFY(grab.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(grab.capturedFrames() >= afterFirst + 3, hang::kBoundMs);
        grab.stopGrab();
        const int afterSecond = grab.capturedFrames();
        const unsigned char *last = grab.getFrame();
        QVERIFY(last);
        QCOMPARE(pixelAt(last, grab.frameWidth(), 380, 260), QColor(200, 30, 60));
        QCOMPARE(grab.capturedFrames(), afterSecond);
        QCOMPARE(grab.thread(), QThread::currentThread());

        // Stopping twice, starting twice: nothing hangs.
        grab.stopGrab();
        grab.startGrab();
        grab.startGrab();
        QTRY_VERIFY_WITH_TIMEOUT(grab.capturedFrames() > afterSecond, hang::kBoundMs);
        grab.stopGrab();
    }

    // A worker still running when it goes away is stopped first.
    void destroyedWhileRunning()
    {
        auto grab = std::make_unique<desktop_grab>(60);
        grab->setDrawCursor(true);
        grab->startGrab();
        QTRY_VERIFY_WITH_TIMEOUT(grab->capturedFrames() >= 1, hang::kBoundMs);
        grab.reset();
    }

    // Started and stopped from another thread than the one it was made on.
    void fromAnotherThread()
    {
        desktop_grab grab(30);
        std::unique_ptr<QThread> other(QThread::create([&] {
            grab.startGrab();
            QElapsedTimer t;
            t.start();
            while (grab.capturedFrames() < 2 && t.elapsed() < 5000)
                QThread::msleep(10);
            grab.stopGrab();
        }));
        other->start();
        QVERIFY(other->wait(15000));
        QVERIFY(grab.capturedFrames() >= 2);
        QVERIFY(!grab.isRunning());
        QCOMPARE(grab.thread(), QThread::currentThread());
    }
};

QTEST_MAIN(TestDesktopGrab)
#include "tst_desktop_grab.moc"
