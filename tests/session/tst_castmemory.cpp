// What a lost and restarted cast frees goes back to the system. A real cast
// from this PC to the fake receiver loses its stream; it is stopped and
// started again as the window's reconnect does, one start failing while the
// receiver is away, the next casting again; then it stops. Blocks of a
// cast's sizes taken afterwards on a new thread, as the next cast's threads
// take them, are still mapped on their own and unmapped as they are freed,
// not served from the arenas of the ended casts' threads, which would keep
// them. The program sets this up at its start, as the test does.
#include "mirror/stream/mirrorstatus.h"
#include "platform/freedmemory.h"
#include "platform/types.h"
#include "session/ReceiverSession.h"
#include "tests/support/castingreceiver.h"

#include <QSignalSpy>
#include <QtTest>

#include <malloc.h>

#include <cstring>
#include <thread>

namespace {

// Whether a block of this size, taken on a thread of its own, is mapped on
// its own while held and unmapped at its free.
bool mappedApart(size_t bytes, QString *why)
{
    size_t before = 0, held = 0, after = 0;
    std::thread([&] {
        before = mallinfo2().hblks;
        void *block = std::malloc(bytes);
        std::memset(block, 1, bytes);
        // Seen as used: the compiler may not drop the block.
        asm volatile("" : : "r"(block) : "memory");
        held = mallinfo2().hblks;
        std::free(block);
        after = mallinfo2().hblks;
    }).join();
    *why = QStringLiteral("%1 bytes: %2 blocks mapped apart before, %3 while held, %4 after")
               .arg(bytes)
               .arg(before)
               .arg(held)
               .arg(after);
    return held == before + 1 && after == before;
}

} // namespace

class TestCastMemory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        platform::returnLargeBlocksWhenFreed();
    }

    void lostCastGivesItsBuffersBack()
    {
        fake::FakeReceiver rx;
        fake::CastSides sides;
        sides.makeOn(rx);
        ReceiverSession session;
        QSignalSpy statuses(&session, &ReceiverSession::castStatus);
        const auto waitForStatus = [&](int code) {
            return QTest::qWaitFor([&] {
                for (const QList<QVariant> &s : statuses)
                    if (s.at(0).toInt() == code)
                        return true;
                return false;
            }, 60000);
        };

        QVERIFY(session.startCast(rx.address(), platform::desktopWindow(), false));
        QVERIFY(waitForStatus(MirrorFirstFrameSent));
        QVERIFY(fake::waitForPictures(sides.video, 1, 30000));
        statuses.clear();
        sides.rtsp->stopListening();
        sides.rtsp->closeClients();
        QVERIFY(waitForStatus(MirrorConnectionLost));
        session.stopCast();

        // The receiver is still away: the restart fails.
        statuses.clear();
        QVERIFY(session.startCast(rx.address(), platform::desktopWindow(), false));
        QVERIFY(waitForStatus(MirrorControlConnectFailed));
        session.stopCast();

        // Back: the cast goes on, then ends.
        QVERIFY(sides.rtsp->startListening());
        sides.video->clear();
        statuses.clear();
        QVERIFY(session.startCast(rx.address(), platform::desktopWindow(), false));
        QVERIFY(waitForStatus(MirrorFirstFrameSent));
        QVERIFY(fake::waitForPictures(sides.video, 1, 30000));
        session.stopCast();

        // A cast's sizes: 1280 x 720 pictures in I420 and BGRA, the 1920 x 1080 screen.
        QStringList kept;
        for (const size_t bytes : {size_t(1280 * 720 * 3 / 2), size_t(1280 * 720 * 4), size_t(1920 * 1080 * 4)}) {
            QString why;
            if (!mappedApart(bytes, &why))
                kept << why;
        }
        QVERIFY2(kept.isEmpty(), qPrintable(kept.join(QStringLiteral("; "))));
    }
};

QTEST_GUILESS_MAIN(TestCastMemory)
#include "tst_castmemory.moc"
