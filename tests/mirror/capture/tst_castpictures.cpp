// The pieces of the Wayland desktop's grabber that need no stream: every
// byte order a screen cast may offer comes out as B, G, R, X rows of exactly
// width * 4 bytes, whatever the stream's stride, and only the rows asked for
// are written; the damage's rectangles become the changed rows (clipped,
// all when the stream says so or names too many); the cursor mode asked for;
// the cursor channel's position from the stream's pointer.
#include "mirror/capture/cursorcapture.h"
#include "mirror/capture/desktop_castcapture.h"
#include "platform/screencast.h"

#include <QtTest>

#include <vector>

using platform::PixelOrder;

Q_DECLARE_METATYPE(platform::PixelOrder)

class TstCastPictures : public QObject {
    Q_OBJECT
private slots:
    void byteOrders_data()
    {
        QTest::addColumn<PixelOrder>("order");
        // Where blue, green and red lie in a source pixel; -1: a copy as it is.
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("r");
        QTest::newRow("BGRx") << PixelOrder::BGRx << 0 << 1 << 2;
        QTest::newRow("BGRA") << PixelOrder::BGRA << 0 << 1 << 2;
        QTest::newRow("RGBx") << PixelOrder::RGBx << 2 << 1 << 0;
        QTest::newRow("RGBA") << PixelOrder::RGBA << 2 << 1 << 0;
        QTest::newRow("xRGB") << PixelOrder::xRGB << 3 << 2 << 1;
        QTest::newRow("ARGB") << PixelOrder::ARGB << 3 << 2 << 1;
        QTest::newRow("xBGR") << PixelOrder::xBGR << 1 << 2 << 3;
        QTest::newRow("ABGR") << PixelOrder::ABGR << 1 << 2 << 3;
    }
    void byteOrders()
    {
        QFETCH(PixelOrder, order);
        QFETCH(int, b);
        QFETCH(int, g);
        QFETCH(int, r);
        const int w = 5, h = 4, stride = w * 4 + 12;
        std::vector<unsigned char> src(size_t(stride) * h, 0xEE);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 4; ++x)
                src[size_t(y) * stride + x] = static_cast<unsigned char>(y * 40 + x);
        std::vector<unsigned char> dst(size_t(w) * h * 4, 0x55);
        // Rows 1 and 2 only.
        convertPictureRows(src.data(), stride, order, dst.data(), w, 1, 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const unsigned char *d = &dst[(size_t(y) * w + x) * 4];
                if (y < 1 || y >= 3) {
                    QVERIFY2(d[0] == 0x55 && d[1] == 0x55 && d[2] == 0x55 && d[3] == 0x55, "a row not asked for");
                    continue;
                }
                const unsigned char *s = &src[size_t(y) * stride + size_t(x) * 4];
                QCOMPARE(int(d[0]), int(s[b]));
                QCOMPARE(int(d[1]), int(s[g]));
                QCOMPARE(int(d[2]), int(s[r]));
                if (order != PixelOrder::BGRx && order != PixelOrder::BGRA)
                    QCOMPARE(int(d[3]), 0xFF);
            }
        }
    }

    void inPlaceOnlyForTheFrameFormat()
    {
        QVERIFY(pictureIsFrame(PixelOrder::BGRx, 64 * 4, 64));
        QVERIFY(pictureIsFrame(PixelOrder::BGRA, 64 * 4, 64));
        // Padded rows, or another byte order: converted.
        QVERIFY(!pictureIsFrame(PixelOrder::BGRx, 64 * 4 + 64, 64));
        QVERIFY(!pictureIsFrame(PixelOrder::RGBx, 64 * 4, 64));
        QVERIFY(!pictureIsFrame(PixelOrder::xBGR, 64 * 4, 64));
    }

    void damageBecomesRows()
    {
        platform::PictureDamage damage;
        damage.clear();
        damage.add(QRect(10, 100, 50, 20));  // rows 100..119
        damage.add(QRect(400, 110, 10, 30)); // 110..139, joins the first
        damage.add(QRect(0, 1070, 30, 40));  // clipped at 1080
        damage.add(QRect(5, 500, 0, 10));    // empty: nothing
        ChangedRows rows;
        rows.clear();
        damageRows(damage, 1080, &rows);
        QVERIFY(!rows.all());
        QCOMPARE(rows.count(), 2);
        QCOMPARE(rows.top(0), 100);
        QCOMPARE(rows.bottom(0), 140);
        QCOMPARE(rows.top(1), 1070);
        QCOMPARE(rows.bottom(1), 1080);

        // A rectangle inside one already named adds nothing; past the room
        // every row counts.
        platform::PictureDamage many;
        many.clear();
        many.add(QRect(0, 0, 100, 100));
        many.add(QRect(10, 10, 5, 5));
        QCOMPARE(many.count, 1);
        for (int i = 1; i < platform::PictureDamage::kMaxRects; ++i)
            many.add(QRect(0, 200 + i * 10, 4, 2));
        QVERIFY(!many.all);
        many.add(QRect(0, 900, 4, 2));
        QVERIFY(many.all);
        ChangedRows all;
        all.clear();
        damageRows(many, 1080, &all);
        QVERIFY(all.all());
    }

    void cursorModeAsked_data()
    {
        QTest::addColumn<uint>("available");
        QTest::addColumn<uint>("asked");
        QTest::newRow("GNOME: hidden, embedded, metadata") << 7u << 4u;
        QTest::newRow("sway: hidden, embedded") << 3u << 2u;
        QTest::newRow("metadata and hidden") << 5u << 4u;
        QTest::newRow("hidden only") << 1u << 1u;
        QTest::newRow("none") << 0u << 0u;
    }
    void cursorModeAsked()
    {
        QFETCH(uint, available);
        QFETCH(uint, asked);
        QCOMPARE(platform::chooseScreenCastCursorMode(available), asked);
    }

    void cursorChannelPosition_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QPoint>("hot");
        QTest::addColumn<QSize>("stream");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("shown");
        // The picture's top-left corner (position less hot spot) on the reference.
        QTest::newRow("1920 x 1080") << true << true << QPoint(500, 300) << QPoint(4, 2) << QSize(1920, 1080) << 496
                                     << 298 << 1;
        QTest::newRow("3840 x 2160, middle") << true << true << QPoint(1920, 1080) << QPoint(0, 0) << QSize(3840, 2160)
                                             << 960 << 540 << 1;
        QTest::newRow("1280 x 720") << true << true << QPoint(640, 360) << QPoint(0, 0) << QSize(1280, 720) << 960
                                    << 540 << 1;
        QTest::newRow("off the monitor") << true << true << QPoint(1920, 10) << QPoint(0, 0) << QSize(1920, 1080) << 0
                                         << 0 << 0;
        QTest::newRow("empty shape") << true << false << QPoint(100, 100) << QPoint(0, 0) << QSize(1920, 1080) << 0
                                     << 0 << 0;
        QTest::newRow("nothing known yet") << false << false << QPoint(100, 100) << QPoint(0, 0) << QSize(1920, 1080)
                                           << 0 << 0 << 0;
    }
    void cursorChannelPosition()
    {
        QFETCH(bool, known);
        QFETCH(bool, visible);
        QFETCH(QPoint, at);
        QFETCH(QPoint, hot);
        QFETCH(QSize, stream);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, shown);
        platform::ScreenCastPointer p;
        p.known = known;
        p.visible = visible;
        p.x = at.x();
        p.y = at.y();
        p.hotX = hot.x();
        p.hotY = hot.y();
        int gx = -1, gy = -1, gv = -1;
        castCursorState(p, stream, &gx, &gy, &gv);
        QCOMPARE(gv, shown);
        QCOMPARE(gx, x);
        QCOMPARE(gy, y);
    }
};

QTEST_GUILESS_MAIN(TstCastPictures)
#include "tst_castpictures.moc"
