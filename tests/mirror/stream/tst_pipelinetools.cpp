// The pipeline's small tools: picture and stream dumps below the working
// directory, the sample gain, the secure-desktop flag (only a private
// segment of this user counts), the full-screen test of the active window,
// the execution state over the display-awake hold, the plain window grabber
// and the mute of the recorder's earlier output. Under Xvfb and PulseAudio.
#include "mirror/audio/AudioRecorder.h"
#include "mirror/stream/pipelinedumps.h"
#include "mirror/stream/pipelinetools.h"
#include "mirror/capture/windowgrabber.h"
#include "platform/displayawake.h"
#include "platform/executionstate.h"
#include "tests/support/pulsetools.h"
#include "tests/support/logcapture.h"
#include "tests/support/helperwindows.h"

#include <QDir>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {
// The System V id of a segment QSharedMemory made under key.
int segmentId(const QString &key)
{
    // The temporary QSharedMemory attaches to nothing and only turns the key into the path of the
    // key file. The 'Q' has to be the project id Qt itself hands to ftok, or another segment would
    // be looked up.
    const QByteArray file = QFile::encodeName(QSharedMemory(key).nativeKey());
    // Size 0 and no flags find an existing segment and never create one; without a segment the
    // result is -1.
    return ::shmget(::ftok(file.constData(), 'Q'), 0, 0);
}

// Rewrites the permission bits or the owner of the segment under key. A negative mode or uid
// leaves that field as it is; a missing segment or a refused call gives false.
bool changeSegment(const QString &key, int mode, int uid)
{
    const int id = segmentId(key);
    shmid_ds info;
    // IPC_SET writes owner and mode together, so the current values are read first and the field
    // not asked for goes back unchanged.
    if (id < 0 || ::shmctl(id, IPC_STAT, &info) != 0)
        return false;
    if (mode >= 0)
        info.shm_perm.mode = unsigned(mode);
    if (uid >= 0)
        info.shm_perm.uid = uid_t(uid);
    return ::shmctl(id, IPC_SET, &info) == 0;
}

QImage frameImage(const uint8_t *bgra, int w, int h)
{
    // A QImage built on a foreign buffer only points into it. The copy owns its pixels and stays
    // valid whatever later happens to the grabber's frame.
    return QImage(bgra, w, h, w * 4, QImage::Format_RGB32).copy();
}
} // namespace

class TestPipelineTools : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_dpy = XOpenDisplay(nullptr);
        // A failure here keeps the test functions from running, so they may use m_dpy without a
        // check of their own.
        QVERIFY(m_dpy);
    }
    void cleanupTestCase()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    void dumpsGoBelowTheWorkingDirectory();
    void gain_data();
    void gain();
    void secureDesktopFlag_data();
    void secureDesktopFlag();
    void foregroundFullScreen();
    void executionStateHoldsTheDisplay();
    void windowGrabberCopiesTheWindow();
    void earlierOutputMute();

private:
    Display *m_dpy = nullptr;
};

void TestPipelineTools::dumpsGoBelowTheWorkingDirectory()
{
    LogCapture log;
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // Both dump functions use relative names, so the process moves into the temporary directory
    // for the length of the test.
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(QDir().mkdir(QStringLiteral("img")));
    // Three pictures of 5 x 3 pixels, rows top-down.
    for (int n = 0; n < 3; ++n) {
        // The picture number goes into the red byte (0x00, 0x40, 0x80) and the place into green
        // and blue, at most 0xE0EE for i = 14. No two pixels are alike, so a flipped row or a
        // stale picture shows up.
        std::vector<quint32> px(15);
        for (int i = 0; i < 15; ++i)
            px[size_t(i)] = 0xFF000000u | quint32(n * 0x400000 + i * 0x1011);
        // A row of 20 bytes at 4 bytes a pixel makes the width of 5 expected below; the 12345 must
        // leave no trace in the picture's size.
        dumpBmp(reinterpret_cast<const uint8_t *>(px.data()), 12345, 3, 20);
        const QString name = QStringLiteral("img/surf%1.bmp").arg(n);
        QFile f(name);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(name));
        const QByteArray bytes = f.readAll();
        // The BMP's file header of 14 bytes and info header of 40 make 54; three rows of 20 bytes
        // make 60. Rows of 32-bit pixels need no padding.
        QCOMPARE(bytes.size(), 54 + 60);
        QCOMPARE(bytes.left(2), QByteArray("BM"));
        QImage picture;
        QVERIFY(picture.loadFromData(bytes, "BMP"));
        QCOMPARE(picture.size(), QSize(5, 3));
        // Only the 24 colour bits are compared, since the top byte of a loaded BMP says nothing
        // about the dump.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                QCOMPARE(picture.pixel(x, y) & 0xFFFFFF, px[size_t(y * 5 + x)] & 0xFFFFFF);
    }
    // Without the folder nothing is written and the log says so.
    QVERIFY(QDir(QStringLiteral("img")).removeRecursively());
    quint32 one = 0;
    dumpBmp(reinterpret_cast<const uint8_t *>(&one), 0, 1, 4);
    // The three pictures above used the numbers 0 to 2, so 3 would be the next name.
    QVERIFY(!QFile::exists(QStringLiteral("img/surf3.bmp")));
    QVERIFY(log.text().contains(QStringLiteral("open file failed")));

    // The stream dump appends; when it cannot open the file it writes nothing.
    dumpH264(reinterpret_cast<const uint8_t *>("\0\0\0\1ab"), 6);
    dumpH264(reinterpret_cast<const uint8_t *>("cd"), 2);
    QFile stream(QStringLiteral("dump.h264"));
    QVERIFY(stream.open(QIODevice::ReadOnly));
    // The length is given because the stream begins with zero bytes, where a plain C string would
    // end: 6 + 2 = 8 bytes.
    QCOMPARE(stream.readAll(), QByteArray("\0\0\0\1abcd", 8));
    stream.close();
    QVERIFY(QFile::remove(QStringLiteral("dump.h264")));
    // A directory of the same name makes the open fail for every user, root included, which
    // permission bits would not.
    QVERIFY(QDir().mkdir(QStringLiteral("dump.h264")));
    dumpH264(reinterpret_cast<const uint8_t *>("ef"), 2);
    QVERIFY(QFileInfo(QStringLiteral("dump.h264")).isDir());
    QVERIFY(QDir(QStringLiteral("dump.h264")).isEmpty());
    // Must come before dir goes out of scope, as its destructor deletes the directory the process
    // stands in.
    QVERIFY(QDir::setCurrent(before));
}

void TestPipelineTools::gain_data()
{
    QTest::addColumn<float>("db");
    QTest::addColumn<QVector<int>>("in");
    // Counts bytes, not samples: 4 bytes are two 16-bit samples, 5 are two and a half.
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QVector<int>>("out");
    QTest::newRow("0 dB") << 0.f << QVector<int>{1000, -7} << 4 << QVector<int>{1000, -7};
    // 20 dB is a factor of 10 in amplitude, so 1234 becomes 12340; -20 dB makes 123.4 of it, kept
    // as 123.
    QTest::newRow("+20 dB") << 20.f << QVector<int>{1234, -1234} << 4 << QVector<int>{12340, -12340};
    // Truncated toward zero.
    QTest::newRow("-20 dB") << -20.f << QVector<int>{1234, -1234, 9} << 6 << QVector<int>{123, -123, 0};
    // Held at the ends of the range instead of wrapping round.
    QTest::newRow("+20 dB beyond the range") << 20.f << QVector<int>{4000, -4000} << 4 << QVector<int>{32767, -32768};
    // An odd byte count leaves the last whole sample's neighbour alone.
    QTest::newRow("odd byte count") << 20.f << QVector<int>{10, 10, 10} << 5 << QVector<int>{100, 100, 10};
}

void TestPipelineTools::gain()
{
    QFETCH(float, db);
    QFETCH(QVector<int>, in);
    QFETCH(int, bytes);
    QFETCH(QVector<int>, out);
    std::vector<int16_t> samples(in.begin(), in.end());
    applyGain(db, samples.data(), bytes);
    // The whole vector is compared, so samples beyond the byte count must come back unchanged.
    QCOMPARE(QVector<int>(samples.begin(), samples.end()), out);
}

void TestPipelineTools::secureDesktopFlag_data()
{
    // -1 makes no segment at all; other values are written into one as a 32-bit integer.
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("mode");  // -1: as created (owner only)
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("visible");
    QTest::newRow("no segment") << -1 << -1 << false << false;
    QTest::newRow("1") << 1 << -1 << false << true;
    QTest::newRow("0") << 0 << -1 << false << false;
    // Exactly 1 counts as visible, not just a value other than 0.
    QTest::newRow("2") << 2 << -1 << false << false;
    QTest::newRow("writable by others") << 1 << 0666 << false << false;
    // Reading by the group is enough to have the flag ignored, even though only the owner could
    // write it.
    QTest::newRow("readable by the group") << 1 << 0640 << false << false;
    QTest::newRow("another account's") << 1 << -1 << true << false;
}

void TestPipelineTools::secureDesktopFlag()
{
    QFETCH(int, value);
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, visible);
    // Skipped before a segment exists, so nothing has to be undone.
    if (otherOwner && ::geteuid() != 0)
        QSKIP("handing a segment to another account needs root");
    // Must stay the same key that isSecureDesktopVisible() looks up.
    const QString key = QStringLiteral("vimbly_desktop_uac_visible");
    QSharedMemory flag(key);
    if (value >= 0) {
        QVERIFY2(flag.create(4), qPrintable(flag.errorString()));
        const qint32 v = value;
        std::memcpy(flag.data(), &v, 4);
        if (mode >= 0 || otherOwner)
            QVERIFY(changeSegment(key, mode, otherOwner ? 65534 : -1));
        // Held by someone: the read must not wait for the segment's lock.
        QVERIFY(flag.lock());
    }
    // The lock is still held by this same thread, so a read that took it would hang here and not
    // merely fail.
    QCOMPARE(isSecureDesktopVisible(), visible);
    if (value >= 0) {
        flag.unlock();
        // The owner is put back before flag's destructor detaches and, as the last one attached,
        // removes the segment. A segment left over would make create() fail in the next row.
        if (otherOwner)
            QVERIFY(changeSegment(key, -1, int(::geteuid())));
    }
}

void TestPipelineTools::foregroundFullScreen()
{
    // Covers the screen only if the X server's screen is 1920 x 1080, which this test takes for
    // granted.
    const Window full = helperwin::make(m_dpy, QRect(0, 0, 1920, 1080), "Slides", "Slides");
    const Window small = helperwin::make(m_dpy, QRect(100, 100, 400, 300), "Notes", "Notes");
    XSetInputFocus(m_dpy, full, RevertToParent, CurrentTime);
    // Xlib buffers its requests; the sync makes sure the server has handled the focus change
    // before the question is asked.
    XSync(m_dpy, False);
    QVERIFY(isForegroundFullScreen());
    XSetInputFocus(m_dpy, small, RevertToParent, CurrentTime);
    XSync(m_dpy, False);
    QVERIFY(!isForegroundFullScreen());
    // Moved by one pixel at unchanged size: a window of the screen's size counts only when it also
    // sits at the origin.
    XMoveWindow(m_dpy, full, 1, 0);
    XSetInputFocus(m_dpy, full, RevertToParent, CurrentTime);
    XSync(m_dpy, False);
    QVERIFY(!isForegroundFullScreen());
    XDestroyWindow(m_dpy, small);
    XDestroyWindow(m_dpy, full);
    XSync(m_dpy, False);
}

void TestPipelineTools::executionStateHoldsTheDisplay()
{
    using namespace platform;
    // Needs a process in which nothing holds the display yet.
    QCOMPARE(displayAwakeBacking(), DisplayAwakeBacking::Nothing);
    setExecutionState(true);
    setExecutionState(true);
    // Passing 0 reads the state in force without ending it, as the check of the hold right after
    // shows.
    QCOMPARE(setThreadExecutionState(0), kEsContinuous | kEsDisplayRequired | kEsSystemRequired);
    QVERIFY(displayAwakeBacking() != DisplayAwakeBacking::Nothing);
    // One "off" ends it, however many "on" came before.
    setExecutionState(false);
    QCOMPARE(setThreadExecutionState(0), kEsContinuous);
    QCOMPARE(displayAwakeBacking(), DisplayAwakeBacking::Nothing);
    // A surplus "off" changes nothing, so callers need not pair their calls.
    setExecutionState(false);
    QCOMPARE(displayAwakeBacking(), DisplayAwakeBacking::Nothing);
}

void TestPipelineTools::windowGrabberCopiesTheWindow()
{
    const QRect where(300, 200, 320, 240);
    const Window w = helperwin::make(m_dpy, where, "Chart", "Chart");
    helperwin::paint(m_dpy, w, where.width(), where.height(), 5);
    QImage want(where.size(), QImage::Format_RGB32);
    // The expected picture comes from the same pattern function and seed 5 that painted the
    // window, with opaque alpha as the frame has it.
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            want.setPixel(x, y, 0xFF000000u | helperwin::pixel(x, y, 5));

    WindowGrabber *g = createWindowGrabber(HWND(w));
    QVERIFY(g);
    QCOMPARE(QSize(g->width, g->height), where.size());
    // The pointer above and left of the window is not painted.
    XWarpPointer(m_dpy, 0, DefaultRootWindow(m_dpy), 0, 0, 0, 0, 10, 10);
    XSync(m_dpy, False);
    const uint8_t *frame = grabWindowFrame(g);
    QVERIFY(frame);
    QCOMPARE(frameImage(frame, g->width, g->height), want);
    // Inside the window it is, at its place in the window.
    XWarpPointer(m_dpy, 0, DefaultRootWindow(m_dpy), 0, 0, 0, 0, where.x() + 100, where.y() + 80);
    XSync(m_dpy, False);
    const QImage withPointer = frameImage(grabWindowFrame(g), g->width, g->height);
    // Grows into the bounding box of all pixels that differ from the window without pointer.
    QRect changed;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (withPointer.pixel(x, y) != want.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    QVERIFY(!changed.isEmpty());
    // A cursor's picture need not cover its hot spot, so touching the square from 90,70 to 110,90
    // around 100,80 is enough.
    QVERIFY2(changed.contains(100, 80) || changed.intersects(QRect(90, 70, 21, 21)),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())));
    // A larger box would mean that something besides the pointer changed.
    QVERIFY(changed.width() <= 64 && changed.height() <= 64);
    // The pointer still stands inside the window, so an equal picture shows both that the switch
    // works and that the earlier pointer left no trace in the frame.
    g->drawCursor = false;
    QCOMPARE(frameImage(grabWindowFrame(g), g->width, g->height), want);
    freeWindowGrabber(g);

    XDestroyWindow(m_dpy, w);
    XSync(m_dpy, False);
    // The sync has made sure the window is gone, so its id is stale and must give null.
    QVERIFY(!createWindowGrabber(HWND(w)));
}

void TestPipelineTools::earlierOutputMute()
{
    const QString sink = pulsetest::defaultSink();
    QVERIFY(!sink.isEmpty());
    pulsetest::pactl({QStringLiteral("set-sink-mute"), sink, QStringLiteral("0")});
    AudioRecorder recorder;
    // Before a capture there is no earlier output to mute.
    recorder.setEarlierDeviceMute(true);
    QVERIFY(!pulsetest::sinkMuted(sink));

    // The callback lambda captures nothing, so its counter has to be static; it is atomic because
    // it is read here while the capture runs on another thread.
    static std::atomic<int> packets{0};
    packets = 0;
    recorder.setCallback(nullptr, [](void *, const uint8_t *, int, int, int) {
        ++packets;
        return 0;
    });
    // Kept in a variable so that the tone goes on for as long as the capture needs sound.
    auto tone = pulsetest::playTone(sink);
    // record() runs until it is told to stop, hence its own thread; recorder must outlive it,
    // which the join below ensures.
    std::thread capture([&recorder] { recorder.record(); });
    // The first packet shows the capture is running, and only from then on is there an output to
    // mute.
    QTRY_VERIFY_WITH_TIMEOUT(packets.load() > 0, 15000);
    recorder.setEarlierDeviceMute(true);
    QVERIFY(pulsetest::sinkMuted(sink));
    recorder.setEarlierDeviceMute(false);
    QVERIFY(!pulsetest::sinkMuted(sink));
    // Has to precede the join, which would otherwise wait for a capture that nobody ends.
    recorder.requestStop();
    capture.join();
}

QTEST_MAIN(TestPipelineTools)
#include "tst_pipelinetools.moc"
