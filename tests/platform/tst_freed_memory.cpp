// Large blocks go back to the system as they are freed, as the program sets
// it up at its start: a thread that ends a cast frees a full-screen picture's
// block, and a later thread's blocks of a cast's sizes are still mapped on
// their own (counted by the C library) and unmapped at their free, instead
// of coming from that thread's arena, which would keep them.
#include "platform/freedmemory.h"

#include <QtTest>

#include <malloc.h>

#include <cstring>
#include <thread>

namespace {

struct Seen {
    size_t mappedBefore = 0, mappedWhileHeld = 0, mappedAfter = 0;
};

// On a thread of its own, as a cast's thread: allocates, touches, frees.
Seen allocateOnAThread(size_t bytes)
{
    Seen seen;
    std::thread([&] {
        seen.mappedBefore = mallinfo2().hblks;
        void *block = std::malloc(bytes);
        std::memset(block, 1, bytes);
        // Seen as used: the compiler may not drop the block.
        asm volatile("" : : "r"(block) : "memory");
        seen.mappedWhileHeld = mallinfo2().hblks;
        std::free(block);
        seen.mappedAfter = mallinfo2().hblks;
    }).join();
    return seen;
}

} // namespace

class TestFreedMemory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { platform::returnLargeBlocksWhenFreed(); }

    void laterBlocksAreMappedApart_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::newRow("a 256 KiB buffer") << qulonglong(256 * 1024);
        QTest::newRow("a 1280x720 I420 picture") << qulonglong(1280 * 720 * 3 / 2);
        QTest::newRow("a 1280x720 BGRA picture") << qulonglong(1280 * 720 * 4);
        QTest::newRow("a 1920x1080 BGRA picture") << qulonglong(1920 * 1080 * 4);
    }
    void laterBlocksAreMappedApart()
    {
        QFETCH(qulonglong, bytes);
        // An earlier cast ends: its thread frees the largest picture a cast holds.
        allocateOnAThread(1920 * 1080 * 4);
        const Seen later = allocateOnAThread(size_t(bytes));
        QCOMPARE(later.mappedWhileHeld, later.mappedBefore + 1);
        QCOMPARE(later.mappedAfter, later.mappedBefore);
    }
};

QTEST_GUILESS_MAIN(TestFreedMemory)
#include "tst_freed_memory.moc"
