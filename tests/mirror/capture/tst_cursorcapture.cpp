// Pointer position and picture for the cursor channel, against Xvfb's real
// XFixes pointer, plus the mask forms of pointer shapes.
#include "mirror/capture/cursorcapture.h"
#include "platform/cursor.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

#include "tests/support/cursortestutil.h"
#include "tests/support/hangbound.h"

// Pointer tests put the server's pointer over a window with its own cursor, wait until the server
// reports the expected shape, and only then compare getCursorState and getCursorImage with it. The
// wait matters because the pointer is state shared with the server and changes some time after the
// request. The remaining tests need no pointer: they feed hand-made numbers, pixels and mask bits
// to the scaling, buffer, PNG and mask helpers and check exact results.
class TestCursorCapture : public QObject {
    Q_OBJECT
private slots:
    void scaling_data()
    {
        QTest::addColumn<int>("p");
        QTest::addColumn<int>("extent");
        QTest::addColumn<int>("ref");
        QTest::addColumn<int>("expected");
        QTest::newRow("origin") << 0 << 1920 << 1920 << 0;
        QTest::newRow("4k centre x") << 1920 << 3840 << 1920 << 960;
        QTest::newRow("4k centre y") << 1080 << 2160 << 1080 << 540;
        // 3839 * 1920 / 3840 is 1919.5, which rounds up to 1920. A scaled position can therefore
        // equal the reference extent, one past its last pixel.
        QTest::newRow("4k last x") << 3839 << 3840 << 1920 << 1920;
        QTest::newRow("4k last y") << 2159 << 2160 << 1080 << 1080;
        QTest::newRow("1366 rounds half up") << 683 << 1366 << 1920 << 960;
        // -1 scales to -0.5 and has to come out as 0, not -1.
        QTest::newRow("left of the screen truncates toward 0") << -1 << 3840 << 1920 << 0;
    }
    void scaling()
    {
        QFETCH(int, p);
        QFETCH(int, extent);
        QFETCH(int, ref);
        QFETCH(int, expected);
        QCOMPARE(scaleToReference(p, extent, ref), expected);
    }

    void stateFollowsPointerLessHotSpot_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("centre") << QPoint(960, 540);
        QTest::newRow("near origin") << QPoint(20, 30);
        QTest::newRow("bottom right") << QPoint(1919, 1079);
    }
    void stateFollowsPointerLessHotSpot()
    {
        QFETCH(QPoint, at);
        XCursorWindow win;
        win.moveTo(at.x(), at.y());
        QPoint hot;
        // A hot spot other than (0, 0) is required too: with a zero one, the subtraction checked
        // below would go untested.
        QTRY_VERIFY_WITH_TIMEOUT(!win.shape(&hot).isNull() && hot != QPoint(0, 0),
                                 hang::kBoundMs); // the text pointer has arrived
        // None of these start values is an expected result, so a call that leaves them unwritten
        // fails the test.
        int x = -1, y = -1, visible = -1;
        getCursorState(&x, &y, &visible);
        QCOMPARE(visible, 1);
        // 1920 x 1080 screen: the reference is the screen itself.
        QCOMPARE(QPoint(x, y), at - hot);
    }

    void pictureDecodesToTheServersPointer()
    {
        XCursorWindow win;
        win.moveTo(500, 500);
        QPoint hot;
        QImage expected;
        // The shape and its hot spot are assigned inside the polled condition, so both come from
        // the same read of the server's pointer.
        QTRY_VERIFY_WITH_TIMEOUT(!(expected = win.shape(&hot)).isNull() && hot != QPoint(0, 0), hang::kBoundMs);
        PointerImageBuffer buffer;
        const QByteArray png = getCursorImage(&buffer);
        QVERIFY(png.startsWith("\x89PNG"));
        QVERIFY(png.size() <= 1350);
        QImage got;
        QVERIFY(got.loadFromData(png, "PNG"));
        // QImage's comparison also looks at the pixel format, and the PNG loader picks its own, so
        // the picture is brought to ARGB32 first.
        QCOMPARE(got.convertToFormat(QImage::Format_ARGB32), expected);
        QCOMPARE(buffer.bytes.size(), size_t(PointerImageBuffer::kInitialSize));
    }

    // Programs hide the pointer under X by giving it an empty shape: it is
    // sent as hidden, without a picture, and shown again with a real shape.
    void transparentPointerCountsAsHidden()
    {
        XCursorWindow win;
        // One bitmap of depth 1 serves as both source and mask. With each mask bit 0, no pixel of
        // the cursor is drawn.
        const Pixmap empty = XCreatePixmap(win.d, win.w, 1, 1, 1);
        const GC gc = XCreateGC(win.d, empty, 0, nullptr);
        // A new pixmap's contents are undefined, so its single pixel has to be cleared explicitly.
        XSetForeground(win.d, gc, 0);
        XFillRectangle(win.d, empty, gc, 0, 0, 1, 1);
        XColor black{};
        const Cursor blank = XCreatePixmapCursor(win.d, empty, empty, &black, &black, 0, 0);
        XDefineCursor(win.d, win.w, blank);
        win.moveTo(700, 400);
        auto transparent = [&win] {
            const QImage s = win.shape();
            // A null shape means nothing could be read, which must not pass for a transparent one.
            if (s.isNull())
                return false;
            for (int y = 0; y < s.height(); ++y)
                for (int x = 0; x < s.width(); ++x)
                    if (qAlpha(s.pixel(x, y)) != 0)
                        return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(transparent(), hang::kBoundMs);
        int x = -1, y = -1, visible = -1;
        getCursorState(&x, &y, &visible);
        QCOMPARE(visible, 0);
        PointerImageBuffer buffer;
        QVERIFY(getCursorImage(&buffer).isEmpty());

        XDefineCursor(win.d, win.w, win.c);
        // Xlib queues requests; without the sync the cursor change could still be waiting on this
        // side while the shape is polled.
        XSync(win.d, False);
        QTRY_VERIFY_WITH_TIMEOUT(!transparent(), hang::kBoundMs);
        getCursorState(&x, &y, &visible);
        QCOMPARE(visible, 1);
        QVERIFY(getCursorImage(&buffer).startsWith("\x89PNG"));
        XFreeCursor(win.d, blank);
        XFreeGC(win.d, gc);
        XFreePixmap(win.d, empty);
    }

    void bufferGrowsOnlyWhenNeeded()
    {
        PointerImageBuffer b;
        b.reserveFor(1000);
        QCOMPARE(b.bytes.size(), size_t(524288));
        // 256 * 256 * 4 * 3 is 786432, more than the 524288 bytes held so far, so the buffer grows
        // to exactly that. The later request for 10 bytes must not shrink it.
        b.reserveFor(256 * 256 * 4 * 3);
        QCOMPARE(b.bytes.size(), size_t(256 * 256 * 4 * 3));
        b.reserveFor(10);
        QCOMPARE(b.bytes.size(), size_t(256 * 256 * 4 * 3));
    }

    void pngSize_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("noisy");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("small plain shape kept") << 32 << false << QSize(32, 32);
        // Random colours hardly compress: at three bytes a pixel, a side of 64 needs about 12288
        // bytes, 32 needs 3072 and 16 needs 768. Of these only the last fits the 1350 bytes the
        // real pointer's picture is held to above.
        QTest::newRow("large noisy shape shrunk") << 64 << true << QSize(16, 16);
    }
    void pngSize()
    {
        QFETCH(int, side);
        QFETCH(bool, noisy);
        QFETCH(QSize, expected);
        QVector<quint32> px(side * side, 0xFF202020u);
        if (noisy)
            for (quint32 &p : px)
                p = 0xFF000000u | (QRandomGenerator::global()->generate() & 0xFFFFFF);
        const QByteArray png = encodeCursorPng(reinterpret_cast<const unsigned char *>(px.constData()), side, side);
        QImage img;
        QVERIFY(img.loadFromData(png, "PNG"));
        QCOMPARE(img.size(), expected);
        if (!noisy)
            QCOMPARE(img.pixel(3, 3), 0xFF202020u);
    }

    // Bits count from the top of each byte: pixel 0 is 0x80 of the first byte, pixel 15 is 0x01 of
    // the second. A set bit gives 255, a clear one 0.
    void maskBits()
    {
        const unsigned char mask[] = {0x80, 0x01};
        QCOMPARE(maskBit(mask, 0), 255);
        QCOMPARE(maskBit(mask, 1), 0);
        QCOMPARE(maskBit(mask, 7), 0);
        QCOMPARE(maskBit(mask, 15), 255);
    }

    void colourShapeWithoutAlphaTakesMask()
    {
        // 32 x 32, all alpha 0; the AND mask marks the left half transparent.
        const int n = 32 * 32;
        QVector<unsigned char> bgra(n * 4, 0x40);
        for (int i = 0; i < n; ++i)
            bgra[i * 4 + 3] = 0;
        // One bit a pixel makes 32 / 8 = 4 bytes a row. The first two bytes of a row cover pixels
        // 0 to 15, the left half.
        QVector<unsigned char> andMask(32 * 4, 0);
        for (int row = 0; row < 32; ++row)
            andMask[row * 4] = andMask[row * 4 + 1] = 0xFF;
        applyMaskAlpha(bgra.data(), n, andMask.constData());
        QCOMPARE(int(bgra[3]), 0);              // pixel (0, 0)
        QCOMPARE(int(bgra[15 * 4 + 3]), 0);     // pixel (15, 0)
        QCOMPARE(int(bgra[16 * 4 + 3]), 255);   // pixel (16, 0)
        QCOMPARE(int(bgra[(31 * 32 + 31) * 4 + 3]), 255);

        // A shape that has alpha keeps it.
        bgra[5 * 4 + 3] = 7;
        // Pixel 5 lies under a set mask bit, so applying the mask again would turn its alpha of 7
        // into 0; the unchanged copy shows that it was left alone.
        QVector<unsigned char> before = bgra;
        applyMaskAlpha(bgra.data(), n, andMask.constData());
        QCOMPARE(bgra, before);
    }

    // The bytes read from the top bit: 0xC0 is 1100 0000 for AND, 0x50 is 0101 0000 for XOR. AND 1
    // with XOR 0 keeps the screen, hence a clear pixel; AND 0 gives black or white by the XOR bit.
    void monochromeTable()
    {
        // 8 x 1 pixels, one byte a row: AND row then XOR row.
        // pixels 0..3: (AND, XOR) = (1,0) (1,1) (0,0) (0,1)
        const unsigned char bits[] = {0xC0, 0x50};
        quint32 out[8] = {};
        monochromeToArgb(bits, 8, 1, 1, out);
        QCOMPARE(out[0], 0x00000000u);
        QCOMPARE(out[1], 0xFF000000u); // would invert the screen: opaque black
        QCOMPARE(out[2], 0xFF000000u);
        QCOMPARE(out[3], 0xFFFFFFFFu);
    }
};

QTEST_MAIN(TestCursorCapture)
#include "tst_cursorcapture.moc"
