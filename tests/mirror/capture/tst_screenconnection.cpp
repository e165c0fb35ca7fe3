// The X layer under the grabbers: shared-memory images keep reading right
// long after the call that made them has returned and its stack is reused;
// the primary output is the display list's primary screen; duplication on a
// server without damage reports.
#include "mirror/capture/duplicationmanager.h"
#include "platform/display.h"
#include "platform/screencapture.h"
#include "tests/support/hangbound.h"

#include <QProcess>

#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Display *gDpy = nullptr;

Bytes xImage(const QRect &r, Display *dpy = gDpy)
{
    XImage *img = XGetImage(dpy, DefaultRootWindow(dpy), r.x(), r.y(), unsigned(r.width()),
                            unsigned(r.height()), AllPlanes, ZPixmap);
    if (!img)
        return Bytes();
    Bytes out(size_t(r.width()) * size_t(r.height()) * 4);
    for (int y = 0; y < r.height(); ++y)
        std::memcpy(out.data() + size_t(y) * size_t(r.width()) * 4,
                    img->data + size_t(y) * size_t(img->bytes_per_line), size_t(r.width()) * 4);
    XDestroyImage(img);
    return out;
}

void paintStripes(int seed, Display *dpy = gDpy)
{
    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    for (int i = 0; i < 64; ++i) {
        const unsigned long v = (unsigned long)((i * 41 + seed * 97) & 0xff);
        XSetForeground(dpy, gc, v << 16 | (255 - v) << 8 | (v ^ 0x5a));
        XFillRectangle(dpy, root, gc, i * 30, 0, 30, 1080);
    }
    XFreeGC(dpy, gc);
    XSync(dpy, False);
}

// Overwrites the stack below the caller, where the frames of earlier calls were.
__attribute__((noinline)) void scribbleStack(int depth)
{
    volatile unsigned char junk[4096];
    for (size_t i = 0; i < sizeof junk; ++i)
        junk[i] = 0xA5;
    if (depth > 0)
        scribbleStack(depth - 1);
    junk[0] = junk[sizeof junk - 1];
}

__attribute__((noinline)) std::unique_ptr<platform::ScreenImage> makeImage(platform::ScreenConnection &conn,
                                                                          int w, int h)
{
    return conn.createImage(w, h);
}

} // namespace

class TestScreenConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sharedImageOutlivesItsMaker();
    void readIntoStridedFrame();
    void primaryOutput_data();
    void primaryOutput();
    void primaryOutputIsThePrimaryScreen();
    void duplicationWithoutDamageReports();
};

void TestScreenConnection::initTestCase()
{
    gDpy = XOpenDisplay(nullptr);
    QVERIFY(gDpy);
}

void TestScreenConnection::cleanupTestCase()
{
    XCloseDisplay(gDpy);
}

void TestScreenConnection::sharedImageOutlivesItsMaker()
{
    platform::ScreenConnection conn;
    QVERIFY(conn.isOpen());
    QVERIFY(conn.hasFrameFormat());
    QVERIFY(conn.hasShm());
    const QRect area(100, 50, 320, 240);
    std::unique_ptr<platform::ScreenImage> image = makeImage(conn, area.width(), area.height());
    QVERIFY(image);
    // Still shared memory: the server took the segment.
    QVERIFY(conn.hasShm());
    for (int seed = 1; seed <= 3; ++seed) {
        paintStripes(seed);
        scribbleStack(16);
        QVERIFY2(conn.readInto(image.get(), area.x(), area.y()), qPrintable(QString("read %1").arg(seed)));
        const Bytes want = xImage(area);
        QVERIFY(std::memcmp(image->data(), want.data(), want.size()) == 0);
    }
}

void TestScreenConnection::readIntoStridedFrame()
{
    // Reads of any area (the duplication path), into rows wider than the area.
    platform::ScreenConnection conn;
    const QRect area(0, 0, 1920, 1080);
    const int stride = (area.width() + 16) * 4;
    Bytes frame(size_t(stride) * size_t(area.height()), 0x5A);
    for (int seed = 4; seed <= 5; ++seed) {
        paintStripes(seed);
        scribbleStack(16);
        QVERIFY(conn.read(area, frame.data(), stride));
        const Bytes want = xImage(area);
        for (int y = 0; y < area.height(); ++y) {
            const unsigned char *row = frame.data() + size_t(y) * size_t(stride);
            if (std::memcmp(row, want.data() + size_t(y) * size_t(area.width()) * 4, size_t(area.width()) * 4) != 0)
                QFAIL(qPrintable(QString("row %1 differs").arg(y)));
            // The gap between rows is left alone.
            for (int i = area.width() * 4; i < stride; ++i)
                QCOMPARE(int(row[i]), 0x5A);
        }
    }
}

void TestScreenConnection::primaryOutput_data()
{
    // Outputs as "x,y,w,h[,p]" (p: marked primary); the index that ends up primary.
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<int>("primary");
    QTest::newRow("marked one kept") << QStringList{"0,0,1920,1080", "1920,0,1280,720,p"} << 1;
    // Listed before the one at the origin: still the first, as the display list has it.
    QTest::newRow("none marked: the first") << QStringList{"1920,0,1280,720", "0,0,2560,1600"} << 0;
    QTest::newRow("one output") << QStringList{"0,0,800,600"} << 0;
    QTest::newRow("no outputs") << QStringList{} << -1;
}

void TestScreenConnection::primaryOutput()
{
    QFETCH(QStringList, outputs);
    QFETCH(int, primary);
    QList<platform::ScreenOutput> list;
    for (const QString &o : outputs) {
        const QStringList f = o.split(QLatin1Char(','));
        platform::ScreenOutput out;
        out.rect = QRect(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt());
        out.primary = f.size() > 4;
        list.append(out);
    }
    platform::choosePrimaryOutput(list);
    for (int i = 0; i < list.size(); ++i)
        QCOMPARE(list[i].primary, i == primary);
}

void TestScreenConnection::primaryOutputIsThePrimaryScreen()
{
    // The duplication grabber's primary output must be the screen whose size
    // the capture loop expects.
    platform::ScreenConnection conn;
    int primaries = 0;
    for (const platform::ScreenOutput &o : conn.outputs()) {
        if (o.primary) {
            ++primaries;
            QCOMPARE(o.rect, platform::primaryScreenRect());
        }
    }
    QCOMPARE(primaries, 1);
}

void TestScreenConnection::duplicationWithoutDamageReports()
{
    // A server of this test's own, without the damage extension.
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("320x240x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-extension"), QStringLiteral("DAMAGE")});
    QVERIFY(xvfb.waitForStarted(hang::kBoundMs));
    struct Stop {
        QProcess &p;
        QByteArray display = qgetenv("DISPLAY");
        ~Stop()
        {
            qputenv("DISPLAY", display);
            p.terminate();
            p.waitForFinished(5000);
        }
    } stop{xvfb};
    QByteArray number;
    QTRY_VERIFY_WITH_TIMEOUT((number += xvfb.readAllStandardOutput()).contains('\n'), hang::kBoundMs);
    const QByteArray name = ":" + number.trimmed();
    Display *dpy = XOpenDisplay(name.constData());
    QVERIFY(dpy);
    int event = 0, error = 0;
    QVERIFY(!XQueryExtension(dpy, "DAMAGE", &error, &event, &error));
    qputenv("DISPLAY", name);

    DuplicationManager manager;
    manager.SetOutputSelection(1);
    manager.SetDrawCursor(false);
    QRect rect;
    QCOMPARE(manager.GetOutputRect(&rect), dupresult::Ok);
    QCOMPARE(rect, QRect(0, 0, 320, 240));
    Bytes frame(size_t(rect.width()) * size_t(rect.height()) * 4);
    // Nothing tells what is new, so every call delivers the picture as it is.
    for (int seed = 1; seed <= 3; ++seed) {
        paintStripes(seed, dpy);
        QCOMPARE(manager.GetFrame(frame.data(), rect), dupresult::Ok);
        const Bytes want = xImage(rect, dpy);
        QVERIFY(std::memcmp(frame.data(), want.data(), want.size()) == 0);
    }
    XCloseDisplay(dpy);
}

QTEST_GUILESS_MAIN(TestScreenConnection)
#include "tst_screenconnection.moc"
