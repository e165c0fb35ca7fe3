// Application windows under a private X server: the top-level list in
// stacking order with what the picker's filters ask of each window, window
// icons, and the window grabber's pictures while the window is covered,
// moved, resized and after it is gone.
#include "tests/support/helperwindows.h"
#include "mirror/capture/desktop_pwcapture.h"
#include "platform/windowlist.h"

#include <QtTest>

#include <cstring>

namespace {

// The result points into the given list, so it is good only while that list lives unchanged, and
// it is null when the window is not listed. Called on a temporary list, as listedFacts does, it
// can only be tested within the same statement.
const platform::TopLevelWindow *find(const QList<platform::TopLevelWindow> &list, Window w)
{
    for (const auto &t : list)
        if (t.window == HWND(w))
            return &t;
    return nullptr;
}

// Gives -1 for a window that is not listed. As -1 is less than any real index, an "is above"
// comparison alone would also hold when its left side is missing.
int indexOf(const QList<platform::TopLevelWindow> &list, Window w)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].window == HWND(w))
            return i;
    return -1;
}

// How many pixels of the frame differ from the helper's picture (alpha must be opaque).
int wrongPixels(const unsigned char *frame, int width, int height, int seed)
{
    // Rows are taken as tightly packed, four bytes a pixel: with width 1000, pixel (2, 1) is read
    // at byte (1 * 1000 + 2) * 4 = 4008.
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            quint32 v;
            std::memcpy(&v, frame + (size_t(y) * size_t(width) + size_t(x)) * 4, 4);
            // The top byte takes part in the comparison, so a pixel with the right colour but
            // alpha 0 counts as wrong.
            if (v != (0xFF000000u | helperwin::pixel(x, y, seed)))
                ++wrong;
        }
    return wrong;
}

} // namespace

class TestWindowCapture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void listIsTopmostFirst();
    void listedFacts_data();
    void listedFacts();
    void iconFromTheWindow();
    void captureKeepsTheWindowsOwnPicture();
    void closedWindowGivesNoFrame();

private:
    // One connection for all tests. The functions under test get only window ids, not this
    // connection, and Xlib buffers requests, so changes have to be pushed out with XSync before
    // those functions are asked about them.
    Display *m_dpy = nullptr;
};

void TestWindowCapture::initTestCase()
{
    m_dpy = XOpenDisplay(nullptr);
    QVERIFY(m_dpy);
}

void TestWindowCapture::cleanupTestCase()
{
    // Still null when opening failed, and XCloseDisplay must not be given null.
    if (m_dpy)
        XCloseDisplay(m_dpy);
}

void TestWindowCapture::listIsTopmostFirst()
{
    // The three overlap and are made lowest first, since X puts a new window above its siblings:
    // the expected order from the top is c, b, a.
    const Window a = helperwin::make(m_dpy, QRect(10, 10, 300, 200), "Alpha", "Editor");
    const Window b = helperwin::make(m_dpy, QRect(40, 40, 300, 200), "Beta", "Viewer");
    const Window c = helperwin::make(m_dpy, QRect(70, 70, 300, 200), "Gamma", "Player");
    QList<platform::TopLevelWindow> list = platform::topLevelWindows();
    // Checked first because the comparisons below would accept -1 for c. Once c is known to be
    // listed, they also prove that b and a are, which makes the find calls below safe to
    // dereference.
    QVERIFY(indexOf(list, c) >= 0);
    QVERIFY(indexOf(list, c) < indexOf(list, b));
    QVERIFY(indexOf(list, b) < indexOf(list, a));
    QCOMPARE(find(list, b)->title, QStringLiteral("Beta"));
    QCOMPARE(find(list, b)->className, QStringLiteral("Viewer"));

    // Raising the lowest puts it first.
    XRaiseWindow(m_dpy, a);
    XSync(m_dpy, False);
    // The list is a snapshot, so it has to be fetched again after the raise.
    list = platform::topLevelWindows();
    QVERIFY(indexOf(list, a) < indexOf(list, c));

    // A window manager's stacking list takes the place of the tree: c, a, b from the top.
    const Window root = DefaultRootWindow(m_dpy);
    const Atom stacking = XInternAtom(m_dpy, "_NET_CLIENT_LIST_STACKING", False);
    // The property runs from bottom to top, the reverse of the returned list. The tree now reads
    // a, c, b from the top, so a result of c, a, b can only come from the property. Xlib takes
    // format 32 data as an array of longs, even where a long has 64 bits.
    const unsigned long bottomUp[] = {b, a, c};
    XChangeProperty(m_dpy, root, stacking, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(bottomUp), 3);
    XSync(m_dpy, False);
    list = platform::topLevelWindows();
    // Removed before the checks, because a failing check leaves the function at once and the
    // property would then shape the lists seen by later tests.
    XDeleteProperty(m_dpy, root, stacking);
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].window, HWND(c));
    QCOMPARE(list[1].window, HWND(a));
    QCOMPARE(list[2].window, HWND(b));

    for (Window w : {a, b, c})
        XDestroyWindow(m_dpy, w);
    XSync(m_dpy, False);
}

void TestWindowCapture::listedFacts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("owned");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("tool");
    QTest::newRow("plain") << "plain" << "Editor" << false << true << false << false;
    QTest::newRow("dock is the task bar") << "dock" << "Shell_TrayWnd" << false << true << false << false;
    QTest::newRow("desktop is the program manager") << "desktop" << "Progman" << false << true << false << false;
    QTest::newRow("utility is a tool window") << "utility" << "Editor" << false << true << false << true;
    QTest::newRow("owned dialog") << "transient" << "Editor" << true << true << false << false;
    // Differs from the iconic row below only by the missing WM_STATE: without it, an unmapped
    // window is neither visible nor minimised.
    QTest::newRow("unmapped") << "unmapped" << "Editor" << false << false << false << false;
    QTest::newRow("minimised stays visible") << "iconic" << "Editor" << false << true << true << false;
    QTest::newRow("hidden state counts as minimised") << "hidden" << "Editor" << false << true << true << false;
    QTest::newRow("override-redirect is a tool") << "popup" << "" << false << true << false << true;
}

void TestWindowCapture::listedFacts()
{
    QFETCH(QString, kind);
    QFETCH(QString, className);
    QFETCH(bool, owned);
    QFETCH(bool, visible);
    QFETCH(bool, minimised);
    QFETCH(bool, tool);
    const Window main = helperwin::make(m_dpy, QRect(0, 0, 200, 100), "Main", "Editor");
    Window w = 0;
    if (kind == QLatin1String("popup")) {
        w = helperwin::cover(m_dpy, QRect(5, 5, 50, 50), 0xff0000);
    } else {
        w = helperwin::make(m_dpy, QRect(20, 20, 200, 100), "Probe", "Editor", kind != QLatin1String("unmapped")
                                                                                    && kind != QLatin1String("iconic"));
    }
    if (kind == QLatin1String("dock"))
        helperwin::setTypes(m_dpy, w, {"_NET_WM_WINDOW_TYPE_DOCK"});
    if (kind == QLatin1String("desktop"))
        helperwin::setTypes(m_dpy, w, {"_NET_WM_WINDOW_TYPE_DESKTOP"});
    // Types are listed in order of preference, so the NORMAL that follows must not undo the tool
    // answer.
    if (kind == QLatin1String("utility"))
        helperwin::setTypes(m_dpy, w, {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_NORMAL"});
    if (kind == QLatin1String("transient"))
        XSetTransientForHint(m_dpy, w, main);
    if (kind == QLatin1String("iconic")) {
        const Atom wmState = XInternAtom(m_dpy, "WM_STATE", False);
        // State 3 is IconicState and the 0 means no icon window.
        const unsigned long state[2] = {3, 0};
        XChangeProperty(m_dpy, w, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(state), 2);
    }
    if (kind == QLatin1String("hidden")) {
        const Atom hidden = XInternAtom(m_dpy, "_NET_WM_STATE_HIDDEN", False);
        XChangeProperty(m_dpy, w, XInternAtom(m_dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&hidden), 1);
    }
    XSync(m_dpy, False);

    const platform::TopLevelWindow info = platform::describeWindow(HWND(w));
    QCOMPARE(info.window, HWND(w));
    QCOMPARE(info.className, className);
    QCOMPARE(info.owned, owned);
    QCOMPARE(info.visible, visible);
    QCOMPARE(info.minimised, minimised);
    QCOMPARE(info.tool, tool);
    // Holds for the unmapped row too: the list leaves out nothing by visibility, it only reports
    // it.
    QVERIFY(find(platform::topLevelWindows(), w));

    XDestroyWindow(m_dpy, w);
    XDestroyWindow(m_dpy, main);
    XSync(m_dpy, False);
    // The id is stale now, and a zero window in the answer is how that shows.
    QCOMPARE(platform::describeWindow(HWND(w)).window, HWND(0));
}

void TestWindowCapture::iconFromTheWindow()
{
    const Window w = helperwin::make(m_dpy, QRect(0, 0, 100, 100), "Icons", "Editor");
    QVERIFY(platform::windowIcon(HWND(w)).isNull());
    // A 2x2 and a 4x3 image: the larger one up to 64 pixels wins.
    std::vector<unsigned long> icon = {2, 2, 1, 2, 3, 4, 4, 3};
    // Completes the 4x3 image whose size ends the list above. Values run from 0 to 11 * 20 = 220,
    // so they stay within the blue byte.
    for (int i = 0; i < 12; ++i)
        icon.push_back(0xFF000000ul | unsigned(i * 20));
    XChangeProperty(m_dpy, w, XInternAtom(m_dpy, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(icon.data()), int(icon.size()));
    XSync(m_dpy, False);
    const QImage image = platform::windowIcon(HWND(w));
    QCOMPARE(image.size(), QSize(4, 3));
    // Column 1 of row 2 is entry 2 * 4 + 1 = 9, which catches swapped axes or a wrong row length.
    QCOMPARE(image.pixel(1, 2), 0xFF000000u | 9 * 20);
    // A cut list (the size says more than follows) gives nothing past the last whole image.
    icon = {2, 2, 1, 2, 3, 4, 50, 50, 7};
    XChangeProperty(m_dpy, w, XInternAtom(m_dpy, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(icon.data()), int(icon.size()));
    XSync(m_dpy, False);
    // The 50x50 header asks for 2500 pixels but one value follows, so the answer falls back to the
    // 2x2 image.
    QCOMPARE(platform::windowIcon(HWND(w)).size(), QSize(2, 2));
    XDestroyWindow(m_dpy, w);
    XSync(m_dpy, False);
}

void TestWindowCapture::captureKeepsTheWindowsOwnPicture()
{
    const QRect r(100, 80, 1000, 700);
    const Window w = helperwin::make(m_dpy, r, "Shared", "Editor");
    desktop_pwcapture grabber{HWND(w)};
    // 1000 * 700 * 4 bytes.
    QCOMPARE(grabber.GetBufferSize(), 2800000);
    helperwin::paint(m_dpy, w, r.width(), r.height(), 4);
    const unsigned char *frame = grabber.Capture();
    QVERIFY(frame);
    QCOMPARE(frame, grabber.GetBuffer());
    QCOMPARE(wrongPixels(frame, r.width(), r.height(), 4), 0);

    // Covered by another window: still its own picture.
    const Window over = helperwin::cover(m_dpy, QRect(50, 50, 900, 600), 0x00ff00);
    // The cover hides the top-left 850 by 570 pixels of the window. Nothing is repainted, so a
    // grab of the screen would show the cover there.
    frame = grabber.Capture();
    QVERIFY(frame);
    QCOMPARE(wrongPixels(frame, r.width(), r.height(), 4), 0);

    // Moved partly off the screen: still all of it.
    XMoveWindow(m_dpy, w, 1500, 700);
    XSync(m_dpy, False);
    frame = grabber.Capture();
    QVERIFY(frame);
    QCOMPARE(wrongPixels(frame, r.width(), r.height(), 4), 0);

    // Grown: the frame keeps the size it was built for and shows the top-left part.
    XResizeWindow(m_dpy, w, 1100, 760);
    XSync(m_dpy, False);
    // A new seed, so that a leftover picture from the earlier captures cannot pass.
    helperwin::paint(m_dpy, w, 1100, 760, 6);
    frame = grabber.Capture();
    QVERIFY(frame);
    QCOMPARE(grabber.GetBufferSize(), 2800000);
    QCOMPARE(wrongPixels(frame, r.width(), r.height(), 6), 0);
    // A new grabber takes the new size (the capture loop rebuilds it on a size change).
    desktop_pwcapture resized{HWND(w)};
    QCOMPARE(resized.GetBufferSize(), 1100 * 760 * 4);

    XDestroyWindow(m_dpy, over);
    XDestroyWindow(m_dpy, w);
    XSync(m_dpy, False);
}

void TestWindowCapture::closedWindowGivesNoFrame()
{
    const Window w = helperwin::make(m_dpy, QRect(0, 0, 320, 240), "Closing", "Editor");
    desktop_pwcapture grabber{HWND(w)};
    helperwin::paint(m_dpy, w, 320, 240, 2);
    // Shows that the grabber worked, so the empty results below come from the window's end.
    QVERIFY(grabber.Capture());
    XDestroyWindow(m_dpy, w);
    XSync(m_dpy, False);
    QVERIFY(!grabber.Capture());
    // Asked again because a caller may keep polling: the failure has to repeat, not bring back the
    // old frame.
    QVERIFY(!grabber.Capture());
    // A grabber for a window that is already gone has no size and gives nothing.
    desktop_pwcapture gone{HWND(w)};
    QCOMPARE(gone.GetBufferSize(), 0);
    QVERIFY(!gone.Capture());
}

QTEST_GUILESS_MAIN(TestWindowCapture)
#include "tst_windowcapture.moc"
