// Under a real X server the first instance's window gets its designed size
// and sits where main puts it: x = (R - W) / 2, y = (B - H + 150) / 2.
#include "tests/support/hangbound.h"

#include <QProcess>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Found {
    bool ok = false;
    int x = 0, y = 0, w = 0, h = 0;
};

// The widest mapped top-level window whose name is the main window's title.
Found findWindow(Display *dpy, const char *title)
{
    Found f;
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n))
        return f;
    for (unsigned i = 0; i < n; ++i) {
        char *name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            XWindowAttributes a;
            // A first start also shows the client-name dialog under the same
            // title: the main window is the widest of them.
            if (qstrcmp(name, title) == 0 && XGetWindowAttributes(dpy, children[i], &a)
                && a.map_state == IsViewable && (!f.ok || a.width > f.w)) {
                f = {true, a.x, a.y, a.width, a.height};
            }
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return f;
}

} // namespace

class TstWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void placedBelowTheMiddle();
};

void TstWindowPlacement::placedBelowTheMiddle()
{
    Display *dpy = XOpenDisplay(nullptr);
    QVERIFY(dpy);
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy));
    const int screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    QCOMPARE(screenW, 1920);
    QCOMPARE(screenH, 1080);

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(QStringLiteral(NORTAVIA_CLIENT_EXE), QStringList());
    QVERIFY(client.waitForStarted(hang::kBoundMs));
    Found f;
    // 1920 x 1080: panel 860 wide, window 880 x 800, at ((1919 - 880) / 2, (1079 - 800 + 150) / 2).
    QTRY_COMPARE_WITH_TIMEOUT((f = findWindow(dpy, "Nortavia"), QSize(f.w, f.h)), QSize(880, 800), 10000);
    QTRY_COMPARE_WITH_TIMEOUT((f = findWindow(dpy, "Nortavia"), QPoint(f.x, f.y)), QPoint(519, 214), hang::kBoundMs);

    client.terminate();
    QVERIFY(client.waitForFinished(hang::kBoundMs));
    XCloseDisplay(dpy);
}

QTEST_GUILESS_MAIN(TstWindowPlacement)
#include "tst_window_placement.moc"
