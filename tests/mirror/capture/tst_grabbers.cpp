// The screen grabbers under a private X server: frames against independent
// X images of the same area, the pointer blended at its hot spot, the
// duplication grabber's first-frame, time-out, failure and fallback rules.
#include "mirror/capture/desktop_dccapture.h"
#include "mirror/capture/desktop_dxgicapture.h"
#include "mirror/capture/duplicationmanager.h"
#include "platform/display.h"
#include "platform/displaygeometry.h"
#include "platform/paths.h"
#include "platform/randrmonitor.h"
#include "platform/virtualdisplaydriver.h"

#include <QSettings>
#include <QtTest>

#include "platform/linux/x11util.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The tests' own connection, used by the helpers below. It is open from initTestCase to
// cleanupTestCase, so no helper may run outside that span.
Display *gDpy = nullptr;

// Independent read of an area with plain XGetImage.
Bytes xImage(Drawable d, const QRect &r)
{
    XImage *img = XGetImage(gDpy, d, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), AllPlanes, ZPixmap);
    Bytes out(size_t(r.width()) * size_t(r.height()) * 4);
    if (!img)
        return Bytes();
    // The server's rows may be padded to bytes_per_line. Copying them one at a time gives packed
    // rows of width * 4 bytes, the layout the grabbers' frames are compared in.
    for (int y = 0; y < r.height(); ++y)
        std::memcpy(out.data() + size_t(y) * size_t(r.width()) * 4, img->data + size_t(y) * size_t(img->bytes_per_line),
                    size_t(r.width()) * 4);
    XDestroyImage(img);
    return out;
}

// Each channel depends on the position, so a shifted or scaled picture shows up, and the seed
// changes red and blue so that a stale one does. Pixel (17, 9) is 0x772D1A with seed 0 and
// 0x822D3B with seed 11. The top byte stays 0, so readers mask the frame's fourth byte away.
quint32 patternPixel(int x, int y, int seed)
{
    return quint32(((x * 7 + seed) & 0xff) << 16 | ((y * 5) & 0xff) << 8 | ((x + y + seed * 3) & 0xff));
}

void paintPattern(Window w, int width, int height, int seed)
{
    // The final 0 lets Xlib work out the bytes per line, which the allocation below then needs.
    XImage *img = XCreateImage(gDpy, DefaultVisual(gDpy, DefaultScreen(gDpy)), 24, ZPixmap, 0, nullptr,
                               unsigned(width), unsigned(height), 32, 0);
    // This has to come from malloc: XDestroyImage releases the pixel data with free, together with
    // the image.
    img->data = static_cast<char *>(malloc(size_t(img->bytes_per_line) * size_t(height)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            XPutPixel(img, x, y, patternPixel(x, y, seed));
    GC gc = XCreateGC(gDpy, w, 0, nullptr);
    XPutImage(gDpy, w, gc, img, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(gDpy, gc);
    XDestroyImage(img);
    // Waits until the server has drawn the pattern, so that a grab on another connection cannot
    // see the old picture.
    XSync(gDpy, False);
}

Window makeWindow(const QRect &r)
{
    const int screen = DefaultScreen(gDpy);
    XSetWindowAttributes attrs;
    // Keeps a window manager from moving or framing the window, whose place on the screen the
    // tests count on.
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(gDpy, screen);
    Window w = XCreateWindow(gDpy, RootWindow(gDpy, screen), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(gDpy, w);
    XSync(gDpy, False);
    return w;
}

// Reads a packed B, G, R, X pixel as one number, 0xXXRRGGBB on a little-endian machine. The copy
// avoids any demand on the alignment of the frame pointer.
quint32 pixelAt(const unsigned char *frame, int stridePixels, int x, int y)
{
    quint32 v;
    std::memcpy(&v, frame + (size_t(y) * size_t(stridePixels) + size_t(x)) * 4, 4);
    return v;
}

// A duplication manager that plays back result codes.
struct Script {
    // Both lists are used up from the front, one code a call, and a list that has run out answers
    // 0, success. An empty list thus means that nothing fails.
    QList<int> rectCodes;
    QList<int> frameCodes;
    QRect rect{0, 0, 64, 32};
    int managers = 0;
    int frameCalls = 0;
};
// Global because the grabber gets its managers through the factory and may replace them; the
// script and its counts have to outlive each of them.
Script gScript;

class ScriptedManager : public DuplicationManager {
public:
    ScriptedManager() { ++gScript.managers; }
    int GetOutputRect(QRect *rect) override
    {
        *rect = QRect();
        // The caller's rectangle was cleared just above, so a failing code leaves it empty rather
        // than stale.
        const int code = gScript.rectCodes.isEmpty() ? 0 : gScript.rectCodes.takeFirst();
        if (code != 0)
            return code;
        *rect = gScript.rect;
        return 0;
    }
    int GetFrame(unsigned char *frame, const QRect &dest) override
    {
        // Counted before the fill, so the n-th call fills its frame with the byte n and a test can
        // tell which call a picture came from.
        ++gScript.frameCalls;
        const int code = gScript.frameCodes.isEmpty() ? 0 : gScript.frameCodes.takeFirst();
        // A negative code leaves the frame untouched, so whatever picture the buffer held stays
        // there.
        if (code >= 0)
            std::memset(frame, gScript.frameCalls, size_t(dest.width()) * size_t(dest.height()) * 4);
        return code;
    }
};

void setExtendScreen(bool on)
{
    QSettings s(platform::userDataDir() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    s.setValue(QStringLiteral("extend_screen_enable"), on ? 1 : 0);
    // Writes the value out at once, for code that opens the settings file on its own afterwards.
    s.sync();
}

} // namespace

// The tests share one patterned window at a known place and the server's pointer. Most take a
// frame from a grabber, read the same area with xImage and compare the bytes, then check a pixel
// against patternPixel so that two equally blank pictures cannot pass. duplicationRules is
// different: it swaps in ScriptedManager and checks how the grabber answers each result code. As
// tests change the pattern, the window's size or the settings, init restores the pattern and the
// setting before each one.
class TestGrabbers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void gdiFrameEqualsXImage();
    void duplicationFrameEqualsXImage();
    void pointerBlendedAtHotSpot_data();
    void pointerBlendedAtHotSpot();
    void windowTargetKeepsItsSize();
    void extendedScreenArea();
    void duplicationRules_data();
    void duplicationRules();

private:
    Window m_window = 0;
    // Pattern pixel (x, y) appears on the screen at (300 + x, 200 + y).
    QRect m_windowRect{300, 200, 320, 240};
    QRect m_root;
};

void TestGrabbers::initTestCase()
{
    gDpy = platform::x11::openDisplay();
    QVERIFY(gDpy);
    const int screen = DefaultScreen(gDpy);
    m_root = QRect(0, 0, DisplayWidth(gDpy, screen), DisplayHeight(gDpy, screen));
    // The helpers count on four bytes a pixel with eight bits a channel, and paintPattern creates
    // its image with depth 24.
    QCOMPARE(DefaultDepth(gDpy, screen), 24);
    m_window = makeWindow(m_windowRect);
    paintPattern(m_window, m_windowRect.width(), m_windowRect.height(), 0);
    // Pointer away from the picture unless a test moves it.
    XWarpPointer(gDpy, None, RootWindow(gDpy, screen), 0, 0, 0, 0, 5, 5);
    XSync(gDpy, False);
}

void TestGrabbers::cleanupTestCase()
{
    // duplicationRules puts the factory back at its end, but a failed check returns before that,
    // so it is done here as well.
    setDuplicationManagerFactory(nullptr);
    platform::x11::closeDisplay(gDpy);
}

void TestGrabbers::init()
{
    // A failed check leaves a test function early, so the extended mode may still be on from the
    // test before.
    setExtendScreen(false);
    // Earlier tests paint other seeds, and resizing a window with the default bit gravity discards
    // its contents.
    paintPattern(m_window, m_windowRect.width(), m_windowRect.height(), 0);
}

void TestGrabbers::gdiFrameEqualsXImage()
{
    desktop_dccapture grabber(platform::desktopWindow());
    grabber.SetDrawCursor(false);
    QCOMPARE(grabber.GetBufferSize(), m_root.width() * m_root.height() * 4);
    const unsigned char *frame = grabber.Capture();
    QVERIFY(frame);
    // Capture hands out the grabber's own buffer, not a copy, so the next capture may change what
    // this pointer shows.
    QCOMPARE(frame, grabber.GetBuffer());
    const Bytes want = xImage(DefaultRootWindow(gDpy), m_root);
    // All four bytes of a pixel are compared, so the unused fourth one has to match the server's
    // too.
    QVERIFY(std::memcmp(frame, want.data(), want.size()) == 0);
    // And the picture is the pattern, so the equality means something.
    QCOMPARE(pixelAt(frame, m_root.width(), 300 + 17, 200 + 9) & 0xFFFFFF, patternPixel(17, 9, 0));
}

void TestGrabbers::duplicationFrameEqualsXImage()
{
    desktop_dxgicapture grabber(platform::desktopWindow());
    grabber.SetDrawCursor(false);
    QVERIFY(!grabber.Capture());  // the first good frame is swallowed
    QCOMPARE(grabber.GetBufferSize(), m_root.width() * m_root.height() * 4);
    const unsigned char *frame = grabber.Capture();
    QVERIFY(frame);
    Bytes want = xImage(DefaultRootWindow(gDpy), m_root);
    QVERIFY(std::memcmp(frame, want.data(), want.size()) == 0);

    // Something drawn: the next frame shows it.
    paintPattern(m_window, m_windowRect.width(), m_windowRect.height(), 11);
    frame = grabber.Capture();
    QVERIFY(frame);
    want = xImage(DefaultRootWindow(gDpy), m_root);
    QVERIFY(std::memcmp(frame, want.data(), want.size()) == 0);
    // One capture after the drawing is enough: the pixel must already be 0x822D3B from seed 11, no
    // longer 0x772D1A from seed 0.
    QCOMPARE(pixelAt(frame, m_root.width(), 300 + 17, 200 + 9) & 0xFFFFFF, patternPixel(17, 9, 11));

    // Nothing new within the wait: the same buffer with the same picture.
    const unsigned char *again = grabber.Capture();
    QCOMPARE(again, frame);
    QVERIFY(std::memcmp(again, want.data(), want.size()) == 0);
}

void TestGrabbers::pointerBlendedAtHotSpot_data()
{
    QTest::addColumn<bool>("duplication");
    QTest::addColumn<QPoint>("where");
    QTest::newRow("gdi") << false << QPoint(400, 300);
    QTest::newRow("duplication") << true << QPoint(410, 310);
    // Hot spot near the top-left corner: the shape is clipped, not dropped.
    QTest::newRow("gdi at the corner") << false << QPoint(2, 1);
}

// The expected picture is built by hand: the root window read without its pointer, with the
// server's own cursor shape laid over it at the pointer less the hot spot. The whole frame has to
// match, so a pointer drawn at a wrong place fails just as a missing one does.
void TestGrabbers::pointerBlendedAtHotSpot()
{
    QFETCH(bool, duplication);
    QFETCH(QPoint, where);
    const int screen = DefaultScreen(gDpy);
    const Window root = RootWindow(gDpy, screen);
    // A 16 x 16 core cursor: mask 12 x 10, source striped, hot spot (5, 3).
    Pixmap source = XCreatePixmap(gDpy, root, 16, 16, 1);
    Pixmap mask = XCreatePixmap(gDpy, root, 16, 16, 1);
    GC gc = XCreateGC(gDpy, source, 0, nullptr);
    XSetForeground(gDpy, gc, 0);
    XFillRectangle(gDpy, source, gc, 0, 0, 16, 16);
    XFillRectangle(gDpy, mask, gc, 0, 0, 16, 16);
    XSetForeground(gDpy, gc, 1);
    // Only these 12 x 10 pixels are opaque; the rest of the 16 x 16 shape is clear.
    XFillRectangle(gDpy, mask, gc, 0, 0, 12, 10);
    // Even rows hold ones and take the foreground red, odd rows keep zeros and take the background
    // blue.
    for (int y = 0; y < 16; y += 2)
        XDrawLine(gDpy, source, gc, 0, y, 15, y);
    XColor fg{}, bg{};
    fg.red = 0xffff;
    bg.blue = 0xffff;
    Cursor cursor = XCreatePixmapCursor(gDpy, source, mask, &fg, &bg, 5, 3);
    XFreeGC(gDpy, gc);
    // The cursor no longer needs the bitmaps once it is made, so they can go at once.
    XFreePixmap(gDpy, source);
    XFreePixmap(gDpy, mask);
    XDefineCursor(gDpy, root, cursor);
    // Set on both windows because the pointer lies over the test window at (400, 300) and (410,
    // 310), but over the bare root at (2, 1).
    XDefineCursor(gDpy, m_window, cursor);
    XWarpPointer(gDpy, None, root, 0, 0, 0, 0, where.x(), where.y());
    XSync(gDpy, False);

    // Hot spot and position are checked first, so that a cursor or move that has not arrived fails
    // here and not as a puzzling picture difference.
    XFixesCursorImage *img = XFixesGetCursorImage(gDpy);
    QVERIFY(img);
    QCOMPARE(int(img->xhot), 5);
    QCOMPARE(int(img->yhot), 3);
    QCOMPARE(QPoint(img->x, img->y), where);

    std::unique_ptr<IScreenGrabber> grabber;
    if (duplication)
        grabber.reset(new desktop_dxgicapture(platform::desktopWindow()));
    else
        grabber.reset(new desktop_dccapture(platform::desktopWindow()));
    grabber->SetDrawCursor(true);
    const unsigned char *frame = grabber->Capture();
    if (duplication) {
        QVERIFY(!frame);
        // The pointer moving is news for duplication too.
        XWarpPointer(gDpy, None, root, 0, 0, 0, 0, where.x() + 1, where.y());
        // One pixel aside and back again: the grabber has a move to report, while the expected
        // place stays the same.
        XWarpPointer(gDpy, None, root, 0, 0, 0, 0, where.x(), where.y());
        XSync(gDpy, False);
        frame = grabber->Capture();
    }
    QVERIFY(frame);

    // XGetImage leaves the pointer out, so this is the bare screen the shape is laid over.
    Bytes want = xImage(root, m_root);
    int opaque = 0;
    for (int cy = 0; cy < int(img->height); ++cy)
        for (int cx = 0; cx < int(img->width); ++cx) {
            // XFixes stores each pixel in an unsigned long, 8 bytes on 64-bit Linux, with ARGB in
            // the low 32 bits. The elements must be converted one by one, not copied as a block.
            const quint32 c = quint32(img->pixels[cy * img->width + cx]);
            // For the pointer at (2, 1) the shape starts at (-3, -2), so its first three columns
            // and two rows fall off the screen and are skipped below.
            const int fx = where.x() - 5 + cx;
            const int fy = where.y() - 3 + cy;
            if (fx < 0 || fy < 0 || fx >= m_root.width() || fy >= m_root.height())
                continue;
            const quint32 a = c >> 24;
            // With alpha only 0 or 255, blending comes down to replacing a pixel or leaving it,
            // which is all the code below does.
            QVERIFY2(a == 0 || a == 255, "core cursors are opaque or clear");
            if (a == 255) {
                ++opaque;
                unsigned char *p = want.data() + (size_t(fy) * size_t(m_root.width()) + size_t(fx)) * 4;
                p[0] = c & 0xff;
                p[1] = (c >> 8) & 0xff;
                p[2] = (c >> 16) & 0xff;
            }
        }
    XFree(img);
    // Without an opaque pixel the comparison would pass with no pointer drawn at all. At the
    // corner 9 x 8 = 72 of the 120 remain.
    QVERIFY(opaque > 0);
    for (int y = 0; y < m_root.height(); ++y) {
        const size_t off = size_t(y) * size_t(m_root.width()) * 4;
        if (std::memcmp(frame + off, want.data() + off, size_t(m_root.width()) * 4) != 0)
            QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(y)));
    }
    // The shape's colours really landed: red at the hot-spot row's stripe.
    if (where.x() >= 5 && where.y() >= 3)
        QCOMPARE(pixelAt(frame, m_root.width(), where.x() - 5, where.y() - 3) & 0xFFFFFF, 0xFF0000u);

    XUndefineCursor(gDpy, root);
    XUndefineCursor(gDpy, m_window);
    XFreeCursor(gDpy, cursor);
    // Back outside the test window: windowTargetKeepsItsSize never calls SetDrawCursor and
    // compares that window's picture with one read without a pointer.
    XWarpPointer(gDpy, None, root, 0, 0, 0, 0, 5, 5);
    XSync(gDpy, False);
}

void TestGrabbers::windowTargetKeepsItsSize()
{
    desktop_dccapture grabber{HWND(m_window)};
    QCOMPARE(grabber.GetBufferSize(), m_windowRect.width() * m_windowRect.height() * 4);
    const unsigned char *frame = grabber.Capture();
    QVERIFY(frame);
    // The origin is (0, 0) because the window itself is read here, in its own coordinates, not the
    // screen's.
    Bytes want = xImage(m_window, QRect(QPoint(0, 0), m_windowRect.size()));
    QVERIFY(std::memcmp(frame, want.data(), want.size()) == 0);

    // Grown: the frame keeps its size and shows the window's top-left part.
    XResizeWindow(gDpy, m_window, unsigned(m_windowRect.width() + 40), unsigned(m_windowRect.height() + 30));
    XSync(gDpy, False);
    // Resizing discarded the old contents, so the pattern is painted again over the larger area,
    // with another seed to rule out a frame from before.
    paintPattern(m_window, m_windowRect.width() + 40, m_windowRect.height() + 30, 5);
    frame = grabber.Capture();
    QVERIFY(frame);
    QCOMPARE(grabber.GetBufferSize(), m_windowRect.width() * m_windowRect.height() * 4);
    want = xImage(m_window, QRect(QPoint(0, 0), m_windowRect.size()));
    QVERIFY(std::memcmp(frame, want.data(), want.size()) == 0);
    // The last column kept, pixel (319, 7), is 0xBE2355. A frame squeezed from 360 to 320 columns
    // would show a colour from near the window's right edge instead.
    QCOMPARE(pixelAt(frame, m_windowRect.width(), m_windowRect.width() - 1, 7) & 0xFFFFFF,
             patternPixel(m_windowRect.width() - 1, 7, 5));
    // The window is shared, so later tests need it at its old size; init then repaints it.
    XResizeWindow(gDpy, m_window, unsigned(m_windowRect.width()), unsigned(m_windowRect.height()));
    XSync(gDpy, False);
}

void TestGrabbers::extendedScreenArea()
{
    // An extending virtual display placed over a part of the X screen, so the
    // grab of "the second screen" can be checked against the server.
    platform::DisplayDevice dev;
    // Covers x 260 to 899 and y 150 to 629, which holds the whole test window, 40 pixels in from
    // the left and 50 from the top.
    dev.rect = QRect(260, 150, 640, 480);
    QVERIFY(platform::setRandrMonitor(QString::fromLatin1(platform::vdd::kTargetName), dev.rect));
    setExtendScreen(true);
    // Guards the setup: the monitor must exist and must not be the primary one, or the grabs below
    // would not be of an extended screen.
    QVERIFY(!isVirtualMonitorPrimaryOrAbsent());

    desktop_dccapture grabber(platform::desktopWindow());
    grabber.SetDrawCursor(false);
    QCOMPARE(grabber.area(), dev.rect);
    QCOMPARE(grabber.GetBufferSize(), 640 * 480 * 4);
    const unsigned char *frame = grabber.Capture();
    QVERIFY(frame);
    const Bytes want = xImage(DefaultRootWindow(gDpy), dev.rect);
    QVERIFY(std::memcmp(frame, want.data(), want.size()) == 0);
    // The right and bottom edge pixels belong to the area.
    QCOMPARE(pixelAt(frame, 640, 639, 479), pixelAt(want.data(), 640, 639, 479));
    // Frame pixel (43, 54) is window pixel (3, 4), colour 0x151407. A grab that started at the
    // screen's origin would show something else there.
    QCOMPARE(pixelAt(frame, 640, 300 - 260 + 3, 200 - 150 + 4) & 0xFFFFFF, patternPixel(3, 4, 0));

    // The duplication grabber picks the extended screen in that mode.
    desktop_dxgicapture dup(platform::desktopWindow());
    QCOMPARE(dup.outputChoice(), 2);

    // The monitor lives in the X server, not in this test, so it would stay for the tests that
    // follow.
    QVERIFY(platform::deleteRandrMonitor(QString::fromLatin1(platform::vdd::kTargetName)));
    setExtendScreen(false);
}

// Each letter of the outcomes stands for one Capture call. The counts tell apart cases that look
// alike from outside: managers rises with each rebuild, and frameCalls shows captures that never
// got as far as asking for a frame.
void TestGrabbers::duplicationRules_data()
{
    QTest::addColumn<QList<int>>("rectCodes");
    QTest::addColumn<QList<int>>("frameCodes");
    QTest::addColumn<QRect>("rect");
    // N no frame, F a new frame, S the same buffer and picture again, G the fallback's frame
    QTest::addColumn<QString>("outcomes");
    QTest::addColumn<int>("managers");
    QTest::addColumn<int>("frameCalls");
    const QRect r(0, 0, 64, 32);
    QTest::newRow("first frame swallowed") << QList<int>{} << QList<int>{0, 0} << r << "NF" << 1 << 2;
    QTest::newRow("time-out repeats") << QList<int>{} << QList<int>{0, 0, dupresult::WaitTimeout} << r << "NFS"
                                      << 1 << 3;
    // Even before any good frame a time-out returns the buffer, not null. It does not use up the
    // swallowing either: the first good frame after it is still held back.
    QTest::newRow("time-out before first") << QList<int>{} << QList<int>{dupresult::WaitTimeout, 0, 0} << r
                                           << "SNF" << 1 << 3;
    QTest::newRow("access denied repeats") << QList<int>{} << QList<int>{0, 0, dupresult::AccessDenied} << r
                                           << "NFS" << 1 << 3;
    // The capture that loses access gives no frame, and the next one, on the second manager, gives
    // a new frame straight away. The first frame is swallowed once for the grabber, not once for
    // each manager.
    QTest::newRow("access lost rebuilds") << QList<int>{} << QList<int>{0, 0, dupresult::AccessLost, 0} << r
                                          << "NFNF" << 2 << 4;
    // Only three of the five frame codes are used: after the third, the grabber does not ask the
    // manager again, although it would now succeed.
    QTest::newRow("unsupported falls back for good")
        << QList<int>{} << QList<int>{0, 0, dupresult::Unsupported, 0, 0} << r << "NFGGG" << 1 << 3;
    QTest::newRow("rect failure rebuilds") << QList<int>{dupresult::Fail} << QList<int>{0, 0} << r << "NNF" << 2
                                           << 2;
    // The first answer about the rectangle is good and the second fails. Three captures with two
    // frame calls show that the failed one stopped before asking for a frame.
    QTest::newRow("second rect failure rebuilds") << QList<int>{0, dupresult::AccessLost} << QList<int>{0, 0} << r
                                                  << "NNF" << 2 << 2;
    // Success with an empty rectangle counts as a failure: one manager to begin with and one more
    // for each of the two captures make three, and no frame is ever asked for.
    QTest::newRow("empty rect rebuilds") << QList<int>{} << QList<int>{} << QRect() << "NN" << 3 << 0;
}

void TestGrabbers::duplicationRules()
{
    QFETCH(QList<int>, rectCodes);
    QFETCH(QList<int>, frameCodes);
    QFETCH(QRect, rect);
    QFETCH(QString, outcomes);
    QFETCH(int, managers);
    QFETCH(int, frameCalls);
    gScript = Script();
    gScript.rectCodes = rectCodes;
    gScript.frameCodes = frameCodes;
    gScript.rect = rect;
    // The script and the factory have to be in place before the grabber is made, so that its first
    // manager is a scripted one.
    setDuplicationManagerFactory([] { return new ScriptedManager; });
    desktop_dxgicapture grabber(platform::desktopWindow());
    grabber.SetDrawCursor(false);
    const unsigned char *previous = nullptr;
    Bytes previousBytes;
    for (int i = 0; i < outcomes.size(); ++i) {
        const unsigned char *frame = grabber.Capture();
        const QChar want = outcomes.at(i);
        const QByteArray where = QByteArray::number(i);
        if (want == QLatin1Char('N')) {
            QVERIFY2(!frame, where);
        } else if (want == QLatin1Char('F')) {
            QVERIFY2(frame && frame == grabber.GetBuffer(), where);
            // The fill byte is the number of the latest call, so an older picture fails. The last
            // frame of "access lost rebuilds" has to hold 4.
            QCOMPARE(int(frame[0]), gScript.frameCalls);
        } else if (want == QLatin1Char('S')) {
            QVERIFY2(frame && frame == grabber.GetBuffer(), where);
            // A time-out on the very first capture has no earlier picture to compare with, so only
            // the buffer is checked then.
            if (previous) {
                QCOMPARE(frame, previous);
                QVERIFY(std::memcmp(frame, previousBytes.data(), previousBytes.size()) == 0);
            }
        } else {
            // The fallback's picture lies in a buffer of its own, so a pointer to the duplication
            // buffer would mean that the switch never happened.
            QVERIFY2(frame && frame != grabber.GetBuffer(), where);
            QVERIFY(grabber.usesFallback());
            // Still the duplication frame's size.
            QCOMPARE(grabber.GetBufferSize(), rect.width() * rect.height() * 4);
        }
        if (frame && frame == grabber.GetBuffer()) {
            previous = frame;
            // A copy is kept because the grabber may write into the same buffer again; an equal
            // pointer alone would not show that the picture stayed.
            previousBytes.assign(frame, frame + grabber.GetBufferSize());
        }
    }
    QCOMPARE(gScript.managers, managers);
    QCOMPARE(gScript.frameCalls, frameCalls);
    setDuplicationManagerFactory(nullptr);
}

// A QCoreApplication is enough, since the windows and the pointer are driven through Xlib and not
// through Qt.
QTEST_GUILESS_MAIN(TestGrabbers)
#include "tst_grabbers.moc"
