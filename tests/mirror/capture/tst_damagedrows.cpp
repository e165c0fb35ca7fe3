// The duplication grabber under a real X server tells which rows changed
// (damage reports plus the pointer, old place and new), and the encoder that
// converts only those rows into the picture kept from the frame before ends
// with the picture a conversion of the whole frame gives.
#include "encoder/core/FFEncoder.h"
#include "mirror/capture/desktop_dxgicapture.h"
#include "platform/types.h"

#include <QtTest>

#include <X11/Xlib.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int kW = 1920, kH = 1080;

int rowsIn(const ChangedRows &rows)
{
    if (rows.all())
        return kH;
    int n = 0;
    for (int i = 0; i < rows.count(); ++i)
        n += rows.bottom(i) - rows.top(i);
    return n;
}

bool samePicture(const AVFrame *a, const AVFrame *b, QString *where)
{
    for (int plane = 0; plane < 3; ++plane) {
        const int pw = plane ? kW / 2 : kW;
        const int ph = plane ? kH / 2 : kH;
        for (int y = 0; y < ph; ++y) {
            if (std::memcmp(a->data[plane] + size_t(y) * size_t(a->linesize[plane]),
                            b->data[plane] + size_t(y) * size_t(b->linesize[plane]), size_t(pw))
                != 0) {
                *where = QStringLiteral("plane %1 row %2").arg(plane).arg(y);
                return false;
            }
        }
    }
    return true;
}

} // namespace

class TestDamagedRows : public QObject {
    Q_OBJECT
private slots:
    void onlyDamagedRowsConverted_data();
    void onlyDamagedRowsConverted();
    void changeWaitReportsWhatTheCaptureShows();
};

// The capture loop waits for a change between captures: the wait reports a
// drawing or a moved pointer, and the capture after it shows the change; with
// nothing new it hands back the picture it had.
void TestDamagedRows::changeWaitReportsWhatTheCaptureShows()
{
    Display *dpy = XOpenDisplay(nullptr);
    QVERIFY(dpy);
    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    XSetForeground(dpy, gc, 0x204060);
    XFillRectangle(dpy, root, gc, 0, 0, kW, kH);
    XWarpPointer(dpy, None, root, 0, 0, 0, 0, 1800, 1000);
    XSync(dpy, False);

    desktop_dxgicapture grabber(platform::desktopWindow());
    grabber.SetDrawCursor(true);
    const unsigned char *frame = nullptr;
    for (int i = 0; i < 5 && !frame; ++i)
        frame = grabber.Capture();
    QVERIFY(frame);
    ChangedRows rows;
    grabber.TakeChangedRows(&rows);

    QCOMPARE(grabber.WaitForChange(0), 0);
    const std::vector<unsigned char> still(frame, frame + grabber.GetBufferSize());
    frame = grabber.Capture();
    QVERIFY(frame);
    QVERIFY(std::memcmp(frame, still.data(), still.size()) == 0);

    XSetForeground(dpy, gc, 0xc0ffee);
    XFillRectangle(dpy, root, gc, 500, 400, 200, 100);
    XSync(dpy, False);
    QCOMPARE(grabber.WaitForChange(10000), 1); // a hang bound: the drawing is there already
    frame = grabber.Capture();
    QVERIFY(frame);
    quint32 pixel = 0;
    std::memcpy(&pixel, frame + (size_t(450) * kW + 600) * 4, 4);
    QCOMPARE(pixel & 0xffffffu, 0xc0ffeeu);
    grabber.TakeChangedRows(&rows);

    XWarpPointer(dpy, None, root, 0, 0, 0, 0, 900, 700);
    XSync(dpy, False);
    QCOMPARE(grabber.WaitForChange(10000), 1);
    frame = grabber.Capture();
    QVERIFY(frame);
    grabber.TakeChangedRows(&rows);
    // The pointer's old place and its new one, nothing drawn besides.
    QVERIFY(!rows.all());
    bool oldPlace = false, newPlace = false;
    for (int i = 0; i < rows.count(); ++i) {
        oldPlace = oldPlace || (rows.top(i) <= 1000 && rows.bottom(i) > 1000 - 64);
        newPlace = newPlace || (rows.top(i) <= 700 && rows.bottom(i) > 700 - 64);
    }
    QVERIFY(oldPlace);
    QVERIFY(newPlace);
    XFreeGC(dpy, gc);
    XCloseDisplay(dpy);
}

void TestDamagedRows::onlyDamagedRowsConverted_data()
{
    QTest::addColumn<QRect>("drawn");    // empty: nothing drawn
    QTest::addColumn<QPoint>("pointer"); // where the pointer goes before the frame
    QTest::addColumn<int>("mostRows");   // rows the grabber may report at most
    const QPoint rest(1800, 1000);
    QTest::newRow("none") << QRect() << rest << 0;
    QTest::newRow("one row") << QRect(0, 301, kW, 1) << rest << 2 + 2 * 64;
    QTest::newRow("a block") << QRect(333, 101, 250, 77) << rest << 78 + 2 * 64;
    QTest::newRow("the pointer moves") << QRect() << QPoint(400, 500) << 4 * 64;
    QTest::newRow("the whole screen") << QRect(0, 0, kW, kH) << rest << kH;
}

void TestDamagedRows::onlyDamagedRowsConverted()
{
    QFETCH(QRect, drawn);
    QFETCH(QPoint, pointer);
    QFETCH(int, mostRows);

    Display *dpy = XOpenDisplay(nullptr);
    QVERIFY(dpy);
    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    auto paint = [&](const QRect &r, unsigned long colour) {
        XSetForeground(dpy, gc, colour);
        XFillRectangle(dpy, root, gc, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()));
        XSync(dpy, False);
    };
    // Something with detail, so a stale row would show.
    for (int i = 0; i < 48; ++i)
        paint(QRect(i * 40, (i * 53) % 900, 40, 180), 0x102030ul * unsigned(i % 7 + 1));
    XWarpPointer(dpy, None, root, 0, 0, 0, 0, 1800, 1000);
    XSync(dpy, False);

    desktop_dxgicapture grabber(platform::desktopWindow());
    grabber.SetDrawCursor(true);
    const unsigned char *frame = nullptr;
    for (int i = 0; i < 5 && !frame; ++i)
        frame = grabber.Capture();
    QVERIFY(frame);
    QCOMPARE(grabber.GetBufferSize(), kW * kH * 4);

    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);
    FFEncoder partial, whole;
    QCOMPARE(partial.Init(kW, kH, 0, 20, 0, kW, kH), 0);
    QCOMPARE(whole.Init(kW, kH, 0, 20, 0, kW, kH), 0);
    ChangedRows rows;
    grabber.TakeChangedRows(&rows);
    QVERIFY(rows.all());
    int len = 0;
    partial.SetChangedRows(rows);
    partial.Encode(frame, out.data(), &len, true);

    // A frame with nothing new first, so the pointer is where it rests.
    frame = grabber.Capture();
    QVERIFY(frame);
    grabber.TakeChangedRows(&rows);
    partial.SetChangedRows(rows);
    partial.Encode(frame, out.data(), &len, false);

    if (!drawn.isEmpty())
        paint(drawn, 0xc0ffee);
    if (pointer != QPoint(1800, 1000)) {
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, pointer.x(), pointer.y());
        XSync(dpy, False);
    }
    frame = grabber.Capture();
    QVERIFY(frame);
    grabber.TakeChangedRows(&rows);
    const int reported = rowsIn(rows);
    QVERIFY2(reported <= mostRows, qPrintable(QString::number(reported)));
    if (!drawn.isEmpty()) {
        // Every drawn row is among the changed ones.
        for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
            bool in = rows.all();
            for (int i = 0; i < rows.count(); ++i)
                in = in || (y >= rows.top(i) && y < rows.bottom(i));
            QVERIFY2(in, qPrintable(QString::number(y)));
        }
    }
    partial.SetChangedRows(rows);
    partial.Encode(frame, out.data(), &len, false);
    whole.Encode(frame, out.data(), &len, true);
    QString where;
    QVERIFY2(samePicture(partial.convertedPicture(), whole.convertedPicture(), &where), qPrintable(where));

    partial.Close();
    whole.Close();
    XFreeGC(dpy, gc);
    XCloseDisplay(dpy);
}

QTEST_GUILESS_MAIN(TestDamagedRows)
#include "tst_damagedrows.moc"
