// The virtual monitor client over the in-process display driver, whose
// monitor is a real XRandR monitor on a private Xvfb with room beside its
// one output: create and destroy with the display configuration and the
// screen's size, pictures of the monitor's area of the screen, images posted
// by a producer (for the frame-information rules), cancelled waits, the
// grabber on top, the mode table and setter.
#include "kits/logger.h"
#include "mirror/capture/desktop_excapture.h"
#include "mirror/virtual/virtualmonitor.h"
#include "platform/display.h"
#include "platform/displaygeometry.h"
#include "platform/randrmonitor.h"
#include "platform/virtualdisplaydriver.h"
#include "tests/support/hangbound.h"
#include "tests/support/x11room.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <algorithm>
#include <atomic>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/x11undef.h"

#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>

using platform::VirtualDisplayDriver;

namespace {

// The driver is one object for the whole process, so whatever a test sets on it stays until init()
// or cleanup() resets it.
VirtualDisplayDriver &drv() { return VirtualDisplayDriver::instance(); }

QString gLogPath;
// Byte offset into the log where the text of interest begins. markLog() moves it to the present
// end of the file and logSinceMark() reads from there.
qint64 gLogMark = 0;

void markLog() { gLogMark = QFileInfo(gLogPath).size(); }

// Opens the file anew on each call, so lines written since the last call are included. An
// unreadable log gives an empty string: a check that a line is there then fails, but a check that
// a line is absent would pass and needs a positive one beside it.
QString logSinceMark()
{
    QFile f(gLogPath);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    f.seek(gLogMark);
    return QString::fromUtf8(f.readAll());
}

// Test picture of 4 bytes per pixel whose bytes depend on column, row and seed: byte 10 of row 2
// with seed 1 is 30 + 14 + 1 = 45, wrapping at 256. Another seed shifts every picture byte, so a
// stale frame cannot pass for a new one. Padding keeps 0xCD. The stride must be at least width *
// 4, or the rows overlap.
std::vector<unsigned char> picture(int width, int height, int stride, int seed)
{
    std::vector<unsigned char> p(size_t(stride) * size_t(height), 0xCD);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x)
            p[size_t(y) * size_t(stride) + size_t(x)] = static_cast<unsigned char>(x * 3 + y * 7 + seed);
    return p;
}

// The frame has packed rows while the source may have padded ones, so each side steps by its own
// row length and only width * 4 bytes are compared. Padding never counts.
bool samePicture(const unsigned char *frame, const std::vector<unsigned char> &src, int width, int height, int stride)
{
    for (int y = 0; y < height; ++y)
        if (std::memcmp(frame + size_t(y) * size_t(width) * 4, src.data() + size_t(y) * size_t(stride),
                        size_t(width) * 4) != 0)
            return false;
    return true;
}

// Looks the monitor up in the display configuration by its device string, not through the client.
// It is empty when there is none, so a caller must know that the monitor exists before it reads
// the rect.
std::optional<platform::DisplayDevice> virtualDisplay()
{
    for (const platform::DisplayDevice &d : platform::displayDevices())
        if (d.deviceString == QLatin1String(kVirtualMonitorDeviceString))
            return d;
    return std::nullopt;
}

// Cancels until the wait has ended; the wait must have begun for a cancel to hit it.
template <typename F>
bool cancelUntilDone(MonitorDevice *device, F &future)
{
    QElapsedTimer t;
    t.start();
    // A cancel sent before the other thread has begun to wait may hit nothing, so it is sent again
    // every 5 ms until the future is ready, for 5 seconds at most.
    while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        CancelWaitMonitorImage(device);
        if (t.elapsed() > 5000)
            return false;
    }
    return true;
}

// The test's own connection to the X server, opened in initTestCase(). Through it the tests draw
// on the screen and read it back independently of the grabber.
Display *gDpy = nullptr;

// What the server holds in an area of the screen, in the frame format.
std::vector<unsigned char> screenArea(const QRect &r)
{
    std::vector<unsigned char> out(size_t(r.width()) * size_t(r.height()) * 4);
    // The area must lie wholly on the screen, otherwise the server answers with an error instead
    // of an image. An area beside the output is therefore readable only while the screen is grown.
    XImage *img = XGetImage(gDpy, DefaultRootWindow(gDpy), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()),
                            AllPlanes, ZPixmap);
    if (!img)
        return {};
    // The server's rows may be longer than the visible pixels, so each row is copied alone to give
    // the packed layout of a captured frame.
    for (int y = 0; y < r.height(); ++y)
        std::memcpy(out.data() + size_t(y) * size_t(r.width()) * 4, img->data + size_t(y) * size_t(img->bytes_per_line),
                    size_t(r.width()) * 4);
    XDestroyImage(img);
    return out;
}

void fillRoot(const QRect &r, unsigned long colour)
{
    GC gc = XCreateGC(gDpy, DefaultRootWindow(gDpy), 0, nullptr);
    XSetForeground(gDpy, gc, colour);
    XFillRectangle(gDpy, DefaultRootWindow(gDpy), gc, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()));
    XFreeGC(gDpy, gc);
    // Waits until the server has carried out the drawing, so that a picture taken afterwards over
    // another connection shows it.
    XSync(gDpy, False);
}

quint32 pixelAt(const unsigned char *frame, int width, int x, int y)
{
    quint32 v;
    // Pixel (319, 239) of a 320 wide frame is at (239 * 320 + 319) * 4 = 307196, the last 4 bytes
    // of 307200. The mask below drops the top byte, which carries no colour: 0xFF204080 becomes
    // 0x204080.
    std::memcpy(&v, frame + (size_t(y) * size_t(width) + size_t(x)) * 4, 4);
    return v & 0xFFFFFF;
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row. They matter
// because all tests share one driver, one X screen and one log file.
class TestVirtualMonitor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void createShowsInGeometryAndDestroyRemoves();
    void roomBesideTheOutputs_data();
    void roomBesideTheOutputs();
    void screenFeedShowsTheArea();
    void screenFeedWaitEndsOnDestroy();
    void targetNames_data();
    void targetNames();
    void driverMissing();
    void nullArguments();
    void noMonitorMeansNoWait();
    void grabberCopiesProducerFrames_data();
    void grabberCopiesProducerFrames();
    void frameInfoWithoutImage();
    void cancelFromAnotherThread();
    void grabberOutlivesDestroy();
    void modeChangeNeedsNewGrabber();
    void fitTable_data();
    void fitTable();
    void setResolution();
};

void TestVirtualMonitor::initTestCase()
{
    const QString work = qEnvironmentVariable("NORTAVIA_TEST_WORK", QDir::tempPath());
    gLogPath = work + QStringLiteral("/vm.log");
    QVERIFY(nvlog::Logger::instance().setLogFile(gLogPath));
    // Many tests take log lines as their evidence, so the level has to let them into the file.
    nvlog::Logger::instance().setLevel(nvlog::DebugLevel);
    // The driver's waits and this test talk to the server from several threads.
    XInitThreads();
    gDpy = XOpenDisplay(nullptr);
    QVERIFY(gDpy);
}

void TestVirtualMonitor::init()
{
    // One 1920 x 1080 output on a screen of the same size that may grow.
    QVERIFY(fake::setOutputAndScreen(QSize(1920, 1080), QSize(1920, 1080)));
    // Reset first, then the settings the tests count on: nothing set by the previous row may reach
    // this one.
    drv().resetForTests();
    // With this feed pictures come only from what a test posts, so a wait without a posted image
    // blocks until it is cancelled. The two screen feed tests switch it over.
    drv().setImageFeed(VirtualDisplayDriver::ImageFeed::Producer);
    drv().setDefaultMode(QSize(64, 48));
    drv().setConfirmDelayMs(100);
    markLog();
}

void TestVirtualMonitor::cleanup()
{
    // Runs after a failed test as well, so a monitor left by an early return cannot keep the
    // screen grown for the next test. After many tests there is no monitor left to destroy, which
    // has to be harmless.
    destroyVirtualMonitor();
    drv().resetForTests();
}

void TestVirtualMonitor::createShowsInGeometryAndDestroyRemoves()
{
    QVERIFY(!virtualDisplay());
    QCOMPARE(createVirtualMonitor(), 0);
    QVERIFY(getVirtualMonitorDevice());
    QVERIFY(logSinceMark().contains(QLatin1String("Create monitor success waste time: ")));
    const auto shown = virtualDisplay();
    QVERIFY(shown);
    // Right of the real screen.
    QCOMPARE(shown->rect, QRect(1920, 0, 64, 48));
    int w = 0, h = 0, x = -1, y = -1;
    getVirtualMonitorRect(&w, &h, &x, &y);
    QCOMPARE(QRect(x, y, w, h), QRect(1920, 0, 64, 48));
    // False needs both a monitor that exists and one that is not the primary. After the destroy
    // below, the same call must give true.
    QVERIFY(!isVirtualMonitorPrimaryOrAbsent());
    // A monitor of the window system, without outputs, on a screen grown to hold it.
    QList<platform::RandrMonitor> monitors;
    QVERIFY(platform::randrMonitors(&monitors));
    // Asks RandR itself, so the check does not rest on the driver's own account of what it made.
    const auto own = std::find_if(monitors.cbegin(), monitors.cend(),
                                  [](const platform::RandrMonitor &m) { return m.name == QLatin1String("Vimbly"); });
    QVERIFY(own != monitors.cend());
    QCOMPARE(own->rect, QRect(1920, 0, 64, 48));
    QCOMPARE(own->outputs, 0);
    // The width is 1920 + 64 = 1984. The height stays 1080 because the monitor is only 48 high.
    QCOMPARE(fake::screenSize(), QSize(1984, 1080));
    QCOMPARE(platform::monitorCount(), 2);

    QCOMPARE(destroyVirtualMonitor(), 0);
    QVERIFY(!getVirtualMonitorDevice());
    QVERIFY(!virtualDisplay());
    QVERIFY(isVirtualMonitorPrimaryOrAbsent());
    QVERIFY(platform::randrMonitors(&monitors));
    QCOMPARE(monitors.size(), 1);
    QCOMPARE(fake::screenSize(), QSize(1920, 1080));
    // Shrinking the screen back must leave the real output where it was, at its full size.
    QCOMPARE(fake::outputArea(), QRect(0, 0, 1920, 1080));
}

// Where the monitor goes and what becomes of the screen; the layout is
// always as it was once the monitor is gone.
void TestVirtualMonitor::roomBesideTheOutputs_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("mode");
    QTest::addColumn<int>("result");
    // Screen size expected while the monitor exists. For the row that fails it equals the size at
    // the start.
    QTest::addColumn<QSize>("grown");
    // Widths add up and the greater height counts: 1920 + 1920 = 3840 by 1080 here, 1920 + 1080 =
    // 3000 by 1920 in the next row. In the third, 1920 + 1280 = 3200 by 720 already fits into 3840
    // x 1200, so nothing grows.
    QTest::newRow("the screen grows") << QSize(1920, 1080) << QSize(1920, 1080) << 0 << QSize(3840, 1080);
    QTest::newRow("taller than the output") << QSize(1920, 1080) << QSize(1080, 1920) << 0 << QSize(3000, 1920);
    QTest::newRow("room already there") << QSize(3840, 1200) << QSize(1280, 720) << 0 << QSize(3840, 1200);
    // 1920 + 4000 is beyond the 5760 pixels this server may grow to.
    QTest::newRow("no room") << QSize(1920, 1080) << QSize(4000, 1080) << -1 << QSize(1920, 1080);
}

void TestVirtualMonitor::roomBesideTheOutputs()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, mode);
    QFETCH(int, result);
    QFETCH(QSize, grown);
    // Replaces the screen that init() set up. It comes before the monitor is made, as the room for
    // it is worked out from this size.
    QVERIFY(fake::setOutputAndScreen(QSize(1920, 1080), screen));
    drv().setDefaultMode(mode);
    QString why;
    // The question asked beforehand has to agree with what creating really does, and on a refusal
    // it fills in the reason that is checked below.
    QCOMPARE(drv().canAddMonitor(&why), result == 0);
    QCOMPARE(createVirtualMonitor(), result);
    // Also checked for the refused monitor: a failed attempt must not leave the screen partly
    // grown.
    QCOMPARE(fake::screenSize(), grown);
    if (result == 0) {
        QCOMPARE(virtualDisplay()->rect, QRect(QPoint(1920, 0), mode));
    } else {
        QVERIFY(why.contains(QLatin1String("may grow to 5760x2160")));
        const QString log = logSinceMark();
        QVERIFY(log.contains(QLatin1String("virtual monitor: cannot add one: the X screen may grow to 5760x2160")));
        QVERIFY(log.contains(QLatin1String("Create monitor failed waste time: ")));
        QVERIFY(!virtualDisplay());
        QVERIFY(!getVirtualMonitorDevice());
    }
    // In the row that failed this destroys nothing and must still leave the screen as it was.
    destroyVirtualMonitor();
    QCOMPARE(fake::screenSize(), screen);
    QVERIFY(!virtualDisplay());
}

// The pictures are what the server draws in the monitor's area: a window
// moved there shows in the next one.
void TestVirtualMonitor::screenFeedShowsTheArea()
{
    drv().setImageFeed(VirtualDisplayDriver::ImageFeed::Screen);
    drv().setDefaultMode(QSize(320, 240));
    QCOMPARE(createVirtualMonitor(), 0);
    const QRect area(1920, 0, 320, 240);
    QCOMPARE(virtualDisplay()->rect, area);
    // Gives the area a known background before the first capture.
    fillRoot(area, 0x204080);
    desktop_excapture grabber(getVirtualMonitorDevice());
    QCOMPARE(grabber.GetBufferSize(), 320 * 240 * 4);
    const unsigned char *frame = grabber.Capture();
    QVERIFY(frame);
    // The first and the last pixel of the frame. A wrong offset or row length would show in at
    // least one of them if it reached outside the filled area.
    QCOMPARE(pixelAt(frame, 320, 0, 0), 0x204080u);
    QCOMPARE(pixelAt(frame, 320, 319, 239), 0x204080u);

    // Made on the real output at (100, 100), then moved to x = 1920 + 40 = 1960, y = 30. In the
    // frame it covers columns 40 to 139 and rows 30 to 109.
    const Window win = XCreateSimpleWindow(gDpy, DefaultRootWindow(gDpy), 100, 100, 100, 80, 0, 0, 0xc03010);
    XMapWindow(gDpy, win);
    XMoveWindow(gDpy, win, area.x() + 40, 30);
    XSync(gDpy, False);
    // The pixel probed is (90, 70), the middle of the window. Each try evaluates the whole
    // expression, so it takes a new capture, and frame is left pointing at the picture that
    // passed.
    QTRY_VERIFY_WITH_TIMEOUT((frame = grabber.Capture()) && pixelAt(frame, 320, 40 + 50, 30 + 40) == 0xc03010u,
                             hang::kBoundMs);
    // Read from the server once the window is in place. Nothing draws after that, so frame and
    // screen can be compared byte for byte.
    const std::vector<unsigned char> want = screenArea(area);
    QVERIFY(std::memcmp(frame, want.data(), want.size()) == 0);
    // Column 39 is the last one left of the window and must still show the background.
    QCOMPARE(pixelAt(frame, 320, 39, 30), 0x204080u);
    // A still screen still gives pictures, the same again.
    frame = grabber.Capture();
    QVERIFY(frame);
    QVERIFY(std::memcmp(frame, want.data(), want.size()) == 0);
    // A window left behind would be on the screen for later tests too.
    XDestroyWindow(gDpy, win);
    XSync(gDpy, False);
}

// The engine's stop destroys the monitor while its loop captures: the
// capture ends and nothing is waited for any more.
void TestVirtualMonitor::screenFeedWaitEndsOnDestroy()
{
    drv().setImageFeed(VirtualDisplayDriver::ImageFeed::Screen);
    QCOMPARE(createVirtualMonitor(), 0);
    // Declared before the future on purpose: locals die in reverse order and a future from
    // std::async waits for its thread, so the loop has ended before the grabber and the counter
    // go.
    std::unique_ptr<desktop_excapture> grabber(new desktop_excapture(getVirtualMonitorDevice()));
    std::atomic<int> frames{0};
    auto loop = std::async(std::launch::async, [&] {
        // As the engine's loop: until a capture fails or the monitor is gone.
        while (grabber->Capture() && getVirtualMonitorDevice())
            ++frames;
    });
    // Three frames prove that the loop is really capturing when the monitor is taken away.
    QTRY_VERIFY_WITH_TIMEOUT(frames.load() >= 3, hang::kBoundMs);
    destroyVirtualMonitor();
    QVERIFY(loop.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    QVERIFY(!virtualDisplay());
    // The screen shrinks back although the grabber still exists.
    QCOMPARE(fake::screenSize(), QSize(1920, 1080));
}

void TestVirtualMonitor::targetNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::newRow("Vimbly") << "Vimbly" << 0;
    QTest::newRow("lower case") << "vimbly" << 0;
    QTest::newRow("PRAXDSP") << "PRAXDSP" << 0;
    QTest::newRow("praxdsp") << "praxdsp" << 0;
    // Plugged in but never seen under a known name: 2 s, then failure.
    QTest::newRow("unknown") << "Other" << -1;
}

void TestVirtualMonitor::targetNames()
{
    QFETCH(QString, name);
    QFETCH(int, result);
    // Sets the name under which the monitor appears, so it has to come before creating. Both known
    // names are accepted in either case.
    drv().setTargetName(name);
    QElapsedTimer t;
    t.start();
    QCOMPARE(createVirtualMonitor(), result);
    if (result == 0) {
        QVERIFY(getVirtualMonitorDevice());
    } else {
        // Shows that the failure came from waiting out the full time for a known name, not from an
        // early refusal.
        QVERIFY(t.elapsed() >= 2000);
        QVERIFY(!getVirtualMonitorDevice());
        QVERIFY(logSinceMark().contains(QLatin1String("Create monitor failed waste time: ")));
        // The half-made monitor went away with its device.
        QVERIFY(!virtualDisplay());
    }
}

void TestVirtualMonitor::driverMissing()
{
    // Without the driver there is no device to open, so creating fails, readiness is 0 and the
    // usual failure line is logged.
    drv().setInstalled(false);
    QVERIFY(!CreateMonitorDevice());
    QCOMPARE(isMonitorDriverReady(), 0);
    QCOMPARE(createVirtualMonitor(), -1);
    QVERIFY(logSinceMark().contains(QLatin1String("Create monitor failed waste time: ")));
    drv().setInstalled(true);
    QCOMPARE(isMonitorDriverReady(), 1);
    // The attempt made while the driver was missing must not have left anything plugged in.
    QVERIFY(!drv().isPlugged());
}

// Result codes of the device calls as these tests see them: 0 is success, 1 a refused image
// layout, 2 no image to be had, 3 a null argument, 4 a cancelled wait.
void TestVirtualMonitor::nullArguments()
{
    MonitorImage image{};
    QCOMPARE(PlugInMonitor(nullptr), 3);
    QCOMPARE(PlugOutMonitor(nullptr), 3);
    QCOMPARE(WaitforMonitorImage(nullptr, &image), 3);
    QCOMPARE(CancelWaitMonitorImage(nullptr), 3);
    QCOMPARE(DestroyMonitorDevice(nullptr), 3);
    // A real device is needed here, so that the null image is the only reason left for the 3.
    QCOMPARE(createVirtualMonitor(), 0);
    QCOMPARE(WaitforMonitorImage(getVirtualMonitorDevice(), nullptr), 3);
}

void TestVirtualMonitor::noMonitorMeansNoWait()
{
    MonitorDevice *device = CreateMonitorDevice();
    QVERIFY(device);
    MonitorImage image{};
    // Nothing is plugged in, so the wait must answer 2 at once. If it blocked, nobody here would
    // cancel it. The same holds after plugging in and out again.
    QCOMPARE(WaitforMonitorImage(device, &image), 2);
    QCOMPARE(PlugInMonitor(device), 0);
    QCOMPARE(PlugOutMonitor(device), 0);
    QVERIFY(!virtualDisplay());
    QCOMPARE(WaitforMonitorImage(device, &image), 2);
    // This device was opened by the test itself and not by createVirtualMonitor(), so the test
    // also closes it.
    QCOMPARE(DestroyMonitorDevice(device), 0);
}

void TestVirtualMonitor::grabberCopiesProducerFrames_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("stride");
    QTest::addColumn<bool>("zeroStride");
    QTest::addColumn<int>("expectedStride");
    QTest::newRow("rows packed") << 64 << 48 << 256 << false << 256;
    // 52 bytes of padding make rows of 308 bytes. A copy that took them for 256 would drift from
    // the second row on.
    QTest::newRow("rows padded") << 64 << 48 << 256 + 52 << false << 256 + 52;
    // Stride 0 means width rounded up to 16 pixels, 4 bytes each.
    QTest::newRow("stride zero") << 1000 << 8 << 4032 << true << 4032;
}

void TestVirtualMonitor::grabberCopiesProducerFrames()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, stride);
    QFETCH(bool, zeroStride);
    QFETCH(int, expectedStride);
    drv().setDefaultMode(QSize(width, height));
    QCOMPARE(createVirtualMonitor(), 0);
    MonitorDevice *device = getVirtualMonitorDevice();

    // The raw wait first: the description the driver handed out.
    const std::vector<unsigned char> first = picture(width, height, stride, 1);
    // Posted before anybody waits, so the driver has to keep the image for the wait that follows.
    drv().postImage(first.data(), width, height, stride, true, zeroStride);
    MonitorImage image{};
    QCOMPARE(WaitforMonitorImage(device, &image), 0);
    QCOMPARE(image.width, width);
    QCOMPARE(image.height, height);
    // For the row with stride zero, 1000 pixels round up to 1008, and 1008 * 4 = 4032. The caller
    // gets the worked out value, not the 0.
    QCOMPARE(image.stride, expectedStride);
    QCOMPARE(drv().acknowledgements(), 1);

    desktop_excapture grabber(device);
    // Even with the cursor asked for, the frames below must equal the producer's bytes.
    grabber.SetDrawCursor(true);
    // The buffer holds packed rows, so the producer's padding does not count.
    QCOMPARE(grabber.GetBufferSize(), width * height * 4);
    for (int seed = 2; seed < 5; ++seed) {
        const std::vector<unsigned char> pic = picture(width, height, stride, seed);
        // The producer runs on its own thread, as the driver does.
        std::thread producer([&] { drv().postImage(pic.data(), width, height, stride, true, zeroStride); });
        // The image may be posted before or after this call begins to wait, and both orders must
        // give the same frame.
        const unsigned char *frame = grabber.Capture();
        // Joined before any check: a failing QVERIFY returns from the function, and destroying a
        // thread that is still joinable ends the whole process.
        producer.join();
        QVERIFY(frame);
        // The result is the grabber's own buffer, not a copy, so it is compared before the next
        // capture.
        QCOMPARE(frame, grabber.GetBuffer());
        QVERIFY(samePicture(frame, pic, width, height, stride));
    }
    QVERIFY(logSinceMark().contains(QLatin1String(" ex capture success")));
    QVERIFY(logSinceMark().contains(
        QStringLiteral("desktop_excapture screen-real: x = 1920 y = 0 w=%1 h=%2 ").arg(width).arg(height)));
}

void TestVirtualMonitor::frameInfoWithoutImage()
{
    QCOMPARE(createVirtualMonitor(), 0);
    MonitorDevice *device = getVirtualMonitorDevice();
    unsigned char empty[platform::vdd::kFrameInfoSize] = {};
    MonitorImage image{};
    // Nothing mapped yet: no image.
    drv().postFrameInfo(empty);
    QCOMPARE(WaitforMonitorImage(device, &image), 2);

    const std::vector<unsigned char> pic = picture(64, 48, 256, 9);
    drv().postImage(pic.data(), 64, 48, 256, true);
    QCOMPARE(WaitforMonitorImage(device, &image), 0);
    // Kept aside because image is cleared below, to prove that the next wait fills it in again.
    const MonitorImage mapped = image;
    QCOMPARE(drv().acknowledgements(), 1);

    // Bit 0 clear: the previous description, no new mapping, no acknowledgement.
    image = MonitorImage{};
    drv().postFrameInfo(empty);
    QCOMPARE(WaitforMonitorImage(device, &image), 0);
    // The same address as before shows that the section was not mapped anew.
    QCOMPARE(image.pixels, mapped.pixels);
    QCOMPARE(image.width, 64);
    QCOMPARE(image.stride, 256);
    QCOMPARE(drv().acknowledgements(), 1);

    // A driver that lies about the layout is refused, not read past the section.
    unsigned char lying[platform::vdd::kFrameInfoSize] = {};
    lying[0] = platform::vdd::ImageAvailable | platform::vdd::RemapSection;
    // These bytes claim 64 pixels by 200 rows, which at 4 bytes a pixel is 51200 bytes. The image
    // posted above had 256 * 48 = 12288.
    lying[8] = 64;
    lying[12] = 200;  // taller than the section holds
    QCOMPARE(int(lying[16]), 0);
    drv().postFrameInfo(lying);
    QCOMPARE(WaitforMonitorImage(device, &image), 1);
}

void TestVirtualMonitor::cancelFromAnotherThread()
{
    QCOMPARE(createVirtualMonitor(), 0);
    MonitorDevice *device = getVirtualMonitorDevice();
    // No image is ever posted in this test, so only a cancel can end this wait.
    auto raw = std::async(std::launch::async, [device] {
        MonitorImage image{};
        return WaitforMonitorImage(device, &image);
    });
    // Checked before get(), which would block for good if the wait had not ended.
    QVERIFY(cancelUntilDone(device, raw));
    QCOMPARE(raw.get(), 4);

    // Through the grabber: a cancelled wait gives no frame.
    desktop_excapture grabber(device);
    markLog();
    auto captured = std::async(std::launch::async, [&grabber] { return grabber.Capture(); });
    QVERIFY(cancelUntilDone(device, captured));
    QVERIFY(!captured.get());
    QVERIFY(logSinceMark().contains(QLatin1String("ex capture err: 4")));
}

void TestVirtualMonitor::grabberOutlivesDestroy()
{
    QCOMPARE(createVirtualMonitor(), 0);
    std::unique_ptr<desktop_excapture> grabber(new desktop_excapture(getVirtualMonitorDevice()));
    markLog();
    auto captured = std::async(std::launch::async, [&grabber] { return grabber->Capture(); });
    // The engine's stop while its capture thread waits (a monitor gone before
    // the capture began is a resolution change, another case).
    QTRY_VERIFY_WITH_TIMEOUT(logSinceMark().contains(QLatin1String("ex capture WaitforMonitorImage")), hang::kBoundMs);
    QElapsedTimer t;
    t.start();
    // The log line above does not prove that the wait itself has begun, so destroying is repeated
    // until the capture returns, for 5 seconds at most.
    while (captured.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready && t.elapsed() < 5000)
        destroyVirtualMonitor();
    // A wait of zero only asks whether the capture has ended, so get() below cannot block.
    QVERIFY(captured.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(!captured.get());
    QVERIFY(!getVirtualMonitorDevice());
    QVERIFY(!virtualDisplay());
    // The grabber still holds the device: later calls fail cleanly.
    QVERIFY(!grabber->Capture() || grabber->Capture() == grabber->GetBuffer());
    // Letting go of the grabber after the monitor is destroyed is an order the client must bear
    // too.
    grabber.reset();
}

void TestVirtualMonitor::modeChangeNeedsNewGrabber()
{
    QCOMPARE(createVirtualMonitor(), 0);
    MonitorDevice *device = getVirtualMonitorDevice();
    desktop_excapture grabber(device);
    const std::vector<unsigned char> pic = picture(64, 48, 256, 3);
    drv().postImage(pic.data(), 64, 48, 256);
    QVERIFY(grabber.Capture());
    // The mode changes under a grabber whose buffer was made for 64 x 48, or 12288 bytes.
    QCOMPARE(SetMonitorResolution(80, 60), 0);
    markLog();
    // No wait: the old frame with its old picture.
    const unsigned char *frame = grabber.Capture();
    QCOMPARE(frame, grabber.GetBuffer());
    QVERIFY(samePicture(frame, pic, 64, 48, 256));
    QCOMPARE(grabber.GetBufferSize(), 64 * 48 * 4);
    QVERIFY(logSinceMark().contains(QLatin1String("ex capture resolution changed")));
    // A grabber made on the same device after the change takes the new size, 80 * 60 * 4 = 19200
    // bytes.
    desktop_excapture fresh(device);
    QCOMPARE(fresh.GetBufferSize(), 80 * 60 * 4);
}

void TestVirtualMonitor::fitTable_data()
{
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("mode");
    // The monitor keeps the 64 x 48 it was created with, and the call still returns 0.
    QTest::newRow("nothing fits") << QSize(1000, 700) << QSize(64, 48);
    QTest::newRow("exact entry") << QSize(1366, 768) << QSize(1366, 768);
    QTest::newRow("portrait") << QSize(1200, 1920) << QSize(1080, 1920);
    QTest::newRow("full hd") << QSize(1920, 1080) << QSize(1920, 1080);
    // 1920 x 1080 is too wide for 1700, so a smaller mode that fits in both directions is taken.
    QTest::newRow("between entries") << QSize(1700, 1100) << QSize(1680, 1050);
    // Beside the output this needs 1920 + 3840 = 5760 by 2160, exactly what the server may grow
    // to.
    QTest::newRow("huge") << QSize(8000, 5000) << QSize(3840, 2160);
}

void TestVirtualMonitor::fitTable()
{
    QFETCH(QSize, wanted);
    QFETCH(QSize, mode);
    QCOMPARE(createVirtualMonitor(), 0);
    QCOMPARE(fitMonitorResolution(wanted.width(), wanted.height()), 0);
    QCOMPARE(virtualDisplay()->rect.size(), mode);
}

void TestVirtualMonitor::setResolution()
{
    QCOMPARE(SetMonitorResolution(800, 600), -1);  // no virtual monitor
    QVERIFY(logSinceMark().contains(QLatin1String("SetMonitorResolution failed!")));
    QCOMPARE(createVirtualMonitor(), 0);

    markLog();
    // Asking for the size the monitor already has counts as success without a change, hence no
    // success line in the log.
    QCOMPARE(SetMonitorResolution(64, 48), 0);
    QString log = logSinceMark();
    QVERIFY(log.contains(QLatin1String("cur resolution:   64 x 48")));
    QVERIFY(!log.contains(QLatin1String("SetMonitorResolution success")));

    markLog();
    QCOMPARE(SetMonitorResolution(800, 600), 0);
    QVERIFY(logSinceMark().contains(QLatin1String("SetMonitorResolution success ")));
    // The monitor grows in place: its left edge stays at the right side of the output.
    QCOMPARE(virtualDisplay()->rect, QRect(1920, 0, 800, 600));

    // A refused change is reported as failure.
    drv().setModeChangeRefused(true);
    markLog();
    QCOMPARE(SetMonitorResolution(1024, 768), -1);
    QVERIFY(logSinceMark().contains(QLatin1String("SetMonitorResolution failed!")));
    // After a refusal the size set before is still in force.
    QCOMPARE(virtualDisplay()->rect.size(), QSize(800, 600));
}

// No window system plugin of Qt is loaded. The test talks to X directly.
QTEST_GUILESS_MAIN(TestVirtualMonitor)
#include "tst_virtualmonitor.moc"
