// The Wayland desktop's grabber over a real PipeWire stream (run-with
// --pipewire): a producer of this test offers a video source as a desktop's
// screen cast does (one byte order, a stride, memfd buffers, damage and
// pointer metadata); the grabber reads it through platform::ScreenCastStream.
// Frames come in the grabbers' format whatever the order and stride, in place
// where the buffer is a frame already; the changed rows are the damage's; a
// buffer with the pointer alone is no frame (and, with the pointer's
// metadata, a painted pointer); no frame within the wait when nothing came;
// the grabber's size is the stream's before the first picture; once the
// frames run, neither the grabber nor the stream allocates per frame; and a
// second reader beside the grabber (the annotation's picture) gets a picture
// drawn after it asked, leaving the grabber's next frame as it was.
#include "mirror/capture/desktop_castcapture.h"
#include "mirror/capture/desktoppicture.h"
#include "platform/screencast.h"
#include "tests/support/pipewiresource.h"

#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

// --- allocations, counted on every thread but the producer's pushes ---------

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
thread_local bool t_exempt = false;
} // namespace

void *operator new(size_t n)
{
    if (g_counting.load(std::memory_order_relaxed) && !t_exempt)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace {

using pwtest::pipewireConnection;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kPointerSide = 16;

// The test's picture: B, G, R of pixel (x, y), shifted by seed.
inline void patternAt(int x, int y, int seed, unsigned char *b, unsigned char *g, unsigned char *r)
{
    *b = (unsigned char)(x + seed);
    *g = (unsigned char)(y + 3 * seed);
    *r = (unsigned char)((x ^ y) + 7 * seed);
}

struct Order {
    spa_video_format format;
    int b, g, r, x; // byte offsets in a pixel
};

Order orderOf(spa_video_format f)
{
    switch (f) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA: return {f, 0, 1, 2, 3};
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA: return {f, 2, 1, 0, 3};
    case SPA_VIDEO_FORMAT_xRGB:
    case SPA_VIDEO_FORMAT_ARGB: return {f, 3, 2, 1, 0};
    case SPA_VIDEO_FORMAT_xBGR:
    case SPA_VIDEO_FORMAT_ABGR: return {f, 1, 2, 3, 0};
    default: return {f, 0, 1, 2, 3};
    }
}

// A video source as a desktop's screen cast offers one, driven by the test:
// each push() sends one buffer.
class Producer : public pwtest::VideoSource {
public:
    struct Push {
        bool picture = true;     // false: the pointer's metadata alone
        int seed = 0;
        QRect damage;            // empty: no damage metadata written
        bool pointer = false;    // pointer metadata
        QPoint pointerAt;
        bool newShape = false;
    };

    Producer(spa_video_format format, int stride)
        : VideoSource("nortavia-test-screen", format, QSize(kWidth, kHeight), stride, true),
          m_order(orderOf(format)), m_stride(stride)
    {
    }

    // Sends one buffer; true once the producer has queued it.
    bool push(const Push &p)
    {
        // As mutter does: a buffer dequeued, filled and queued when the
        // screen has a new picture, which starts the graph's cycle.
        t_exempt = true;
        bool sent = false;
        QDeadlineTimer deadline(5000);
        while (!sent && !deadline.hasExpired()) {
            sent = sendOne([&](spa_buffer *buf) {
                m_push = p;
                fill(buf);
            });
            if (!sent)
                QThread::msleep(5);
        }
        t_exempt = false;
        return sent;
    }

private:
    void fill(spa_buffer *buf)
    {
        const Push &p = m_push;
        spa_data &d = buf->datas[0];
        if (p.picture && d.data && d.maxsize >= uint32_t(m_stride * kHeight)) {
            auto *base = static_cast<unsigned char *>(d.data);
            for (int y = 0; y < kHeight; ++y) {
                unsigned char *row = base + size_t(y) * size_t(m_stride);
                std::memset(row, 0xEE, size_t(m_stride)); // the padding too
                for (int x = 0; x < kWidth; ++x) {
                    unsigned char *px = row + x * 4;
                    patternAt(x, y, p.seed, &px[m_order.b], &px[m_order.g], &px[m_order.r]);
                    px[m_order.x] = 0xFF;
                }
            }
            d.chunk->offset = 0;
            d.chunk->size = uint32_t(m_stride * kHeight);
            d.chunk->stride = m_stride;
        } else {
            d.chunk->offset = 0;
            d.chunk->size = 0;
            d.chunk->stride = m_stride;
        }
        if (auto *h = static_cast<spa_meta_header *>(spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)))) {
            h->flags = 0;
            h->seq = ++m_seq;
            h->pts = 0;
            h->dts_offset = 0;
        }
        if (spa_meta *m = spa_buffer_find_meta(buf, SPA_META_VideoDamage)) {
            auto *r = static_cast<spa_meta_region *>(m->data);
            const int room = int(m->size / sizeof(spa_meta_region));
            int n = 0;
            if (!p.damage.isEmpty() && room > 1) {
                r[n].region = SPA_REGION(p.damage.x(), p.damage.y(), uint32_t(p.damage.width()),
                                         uint32_t(p.damage.height()));
                ++n;
            } else if (room > 1) {
                r[n].region = SPA_REGION(0, 0, uint32_t(kWidth), uint32_t(kHeight));
                ++n;
            }
            if (n < room)
                r[n].region = SPA_REGION(0, 0, 0, 0);
        }
        if (spa_meta *m = spa_buffer_find_meta(buf, SPA_META_Cursor)) {
            auto *c = static_cast<spa_meta_cursor *>(m->data);
            if (!p.pointer) {
                c->id = 0;
            } else {
                c->id = 1;
                c->flags = 0;
                c->position.x = p.pointerAt.x();
                c->position.y = p.pointerAt.y();
                c->hotspot.x = 0;
                c->hotspot.y = 0;
                c->bitmap_offset = 0;
                if (p.newShape) {
                    c->bitmap_offset = sizeof(spa_meta_cursor);
                    auto *bm = SPA_PTROFF(c, c->bitmap_offset, spa_meta_bitmap);
                    bm->format = SPA_VIDEO_FORMAT_BGRA;
                    bm->size.width = kPointerSide;
                    bm->size.height = kPointerSide;
                    bm->stride = kPointerSide * 4;
                    bm->offset = sizeof(spa_meta_bitmap);
                    auto *px = SPA_PTROFF(bm, bm->offset, uint32_t);
                    // Opaque pure red (B, G, R, A = 0, 0, 255, 255).
                    for (int i = 0; i < kPointerSide * kPointerSide; ++i)
                        px[i] = 0xFFFF0000u;
                }
            }
        }
    }

    Order m_order;
    int m_stride;
    Push m_push;
    uint64_t m_seq = 0;
};

// Pixels of the frame that differ from the pattern (seed), the pointer's
// square left out when given.
int wrongPixels(const unsigned char *frame, int seed, const QRect &skip = QRect())
{
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (skip.contains(x, y))
                continue;
            unsigned char b, g, r;
            patternAt(x, y, seed, &b, &g, &r);
            const unsigned char *px = frame + (size_t(y) * kWidth + x) * 4;
            if (px[0] != b || px[1] != g || px[2] != r)
                ++wrong;
        }
    return wrong;
}

struct Session {
    std::unique_ptr<Producer> producer;
    std::shared_ptr<platform::ScreenCastStream> stream;
    std::unique_ptr<desktop_castcapture> grabber;
};

} // namespace

Q_DECLARE_METATYPE(spa_video_format)

class TstCastGrabber : public QObject {
    Q_OBJECT
private:
    // A producer of that order and stride, a stream and grabber on it, the
    // first picture read.
    bool open(Session *s, spa_video_format format, int stride, uint cursorMode = platform::CursorEmbedded)
    {
        s->producer = std::make_unique<Producer>(format, stride);
        if (!QTest::qWaitFor([&] { return s->producer->node() != SPA_ID_INVALID; }, 10000))
            return false;
        platform::ScreenCastGrant grant;
        grant.node = s->producer->node();
        grant.size = QSize(kWidth, kHeight);
        grant.cursorMode = cursorMode;
        s->stream = std::make_shared<platform::ScreenCastStream>(pipewireConnection(), grant);
        if (!s->stream->isOpen())
            return false;
        s->grabber = std::make_unique<desktop_castcapture>(s->stream);
        return QTest::qWaitFor([&] { return s->producer->streaming(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        pw_init(nullptr, nullptr);
        const int fd = pipewireConnection();
        QVERIFY2(fd >= 0, "run under run-with --pipewire");
        ::close(fd);
    }

    void sizeFromTheStart()
    {
        platform::ScreenCastGrant grant;
        grant.node = 999999; // nobody
        grant.size = QSize(1366, 768);
        auto stream = std::make_shared<platform::ScreenCastStream>(pipewireConnection(), grant);
        desktop_castcapture grabber(stream);
        QCOMPARE(grabber.GetBufferSize(), 1366 * 768 * 4);
        QVERIFY(grabber.GetBuffer());
    }

    void ordersAndStrides_data()
    {
        QTest::addColumn<spa_video_format>("format");
        QTest::addColumn<int>("stride");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("BGRx") << SPA_VIDEO_FORMAT_BGRx << kWidth * 4 << true;
        QTest::newRow("BGRA") << SPA_VIDEO_FORMAT_BGRA << kWidth * 4 << true;
        QTest::newRow("BGRx padded rows") << SPA_VIDEO_FORMAT_BGRx << kWidth * 4 + 64 << false;
        QTest::newRow("RGBx") << SPA_VIDEO_FORMAT_RGBx << kWidth * 4 << false;
        QTest::newRow("RGBA padded rows") << SPA_VIDEO_FORMAT_RGBA << kWidth * 4 + 256 << false;
        QTest::newRow("xRGB") << SPA_VIDEO_FORMAT_xRGB << kWidth * 4 << false;
        QTest::newRow("ARGB") << SPA_VIDEO_FORMAT_ARGB << kWidth * 4 << false;
        QTest::newRow("xBGR") << SPA_VIDEO_FORMAT_xBGR << kWidth * 4 << false;
        QTest::newRow("ABGR") << SPA_VIDEO_FORMAT_ABGR << kWidth * 4 << false;
    }
    void ordersAndStrides()
    {
        QFETCH(spa_video_format, format);
        QFETCH(int, stride);
        QFETCH(bool, inPlace);
        Session s;
        QVERIFY(open(&s, format, stride));
        QVERIFY(s.producer->push({true, 1, {}, false, {}, false}));
        QCOMPARE(s.grabber->WaitForChange(5000), 1);
        const unsigned char *frame = s.grabber->Capture();
        QVERIFY(frame);
        QCOMPARE(wrongPixels(frame, 1), 0);
        QCOMPARE(s.grabber->lastFrameInPlace(), inPlace);
        ChangedRows rows;
        s.grabber->TakeChangedRows(&rows);
        QVERIFY(rows.all());
        // The next picture: another one, read as well.
        QVERIFY(s.producer->push({true, 2, QRect(0, 0, kWidth, kHeight), false, {}, false}));
        QCOMPARE(s.grabber->WaitForChange(5000), 1);
        frame = s.grabber->Capture();
        QVERIFY(frame);
        QCOMPARE(wrongPixels(frame, 2), 0);
    }

    // Only the damaged rows are said to have changed, copied or in place.
    void damagedRows_data()
    {
        QTest::addColumn<spa_video_format>("format");
        QTest::newRow("in place") << SPA_VIDEO_FORMAT_BGRx;
        QTest::newRow("converted") << SPA_VIDEO_FORMAT_RGBx;
    }
    void damagedRows()
    {
        QFETCH(spa_video_format, format);
        Session s;
        QVERIFY(open(&s, format, kWidth * 4));
        QVERIFY(s.producer->push({true, 1, {}, false, {}, false}));
        QCOMPARE(s.grabber->WaitForChange(5000), 1);
        QVERIFY(s.grabber->Capture());
        ChangedRows rows;
        s.grabber->TakeChangedRows(&rows);
        // The whole picture is new, the damage named rows 100 .. 139.
        QVERIFY(s.producer->push({true, 3, QRect(10, 100, 50, 40), false, {}, false}));
        QCOMPARE(s.grabber->WaitForChange(5000), 1);
        const unsigned char *frame = s.grabber->Capture();
        QVERIFY(frame);
        s.grabber->TakeChangedRows(&rows);
        QVERIFY(!rows.all());
        QCOMPARE(rows.count(), 1);
        QCOMPARE(rows.top(0), 100);
        QCOMPARE(rows.bottom(0), 140);
    }

    // Nothing came: no frame within the wait, the last frame still there.
    void noFrameWithoutAPicture()
    {
        Session s;
        QVERIFY(open(&s, SPA_VIDEO_FORMAT_BGRx, kWidth * 4));
        QVERIFY(s.producer->push({true, 1, {}, false, {}, false}));
        QCOMPARE(s.grabber->WaitForChange(5000), 1);
        const unsigned char *first = s.grabber->Capture();
        QVERIFY(first);
        QElapsedTimer t;
        t.start();
        QCOMPARE(s.grabber->WaitForChange(200), 0);
        QVERIFY(t.elapsed() >= 150);
        QCOMPARE(s.grabber->Capture(), first);
        ChangedRows rows;
        s.grabber->TakeChangedRows(&rows);
        s.grabber->TakeChangedRows(&rows);
        QVERIFY(rows.none());
    }

    // A buffer with the pointer alone: no frame where the pointer is in the
    // picture; with the pointer's metadata, a frame with the pointer painted
    // where it is (while the grabber draws it), its rows changed.
    void pointerAlone()
    {
        {
            Session s;
            QVERIFY(open(&s, SPA_VIDEO_FORMAT_BGRx, kWidth * 4));
            QVERIFY(s.producer->push({true, 1, {}, false, {}, false}));
            QCOMPARE(s.grabber->WaitForChange(5000), 1);
            QVERIFY(s.grabber->Capture());
            QVERIFY(s.producer->push({false, 0, {}, true, QPoint(50, 60), true}));
            QCOMPARE(s.grabber->WaitForChange(300), 0);
        }
        Session s;
        QVERIFY(open(&s, SPA_VIDEO_FORMAT_BGRx, kWidth * 4, platform::CursorMetadata));
        s.grabber->SetDrawCursor(true);
        QVERIFY(s.producer->push({true, 1, {}, false, {}, false}));
        QCOMPARE(s.grabber->WaitForChange(5000), 1);
        QVERIFY(s.grabber->Capture());
        ChangedRows rows;
        s.grabber->TakeChangedRows(&rows);
        QVERIFY(s.producer->push({false, 0, {}, true, QPoint(50, 60), true}));
        QCOMPARE(s.grabber->WaitForChange(5000), 1);
        const unsigned char *frame = s.grabber->Capture();
        QVERIFY(frame);
        const QRect pointer(50, 60, kPointerSide, kPointerSide);
        QCOMPARE(wrongPixels(frame, 1, pointer), 0);
        const unsigned char *px = frame + (size_t(65) * kWidth + 55) * 4;
        QCOMPARE(int(px[0]), 0);
        QCOMPARE(int(px[1]), 0);
        QCOMPARE(int(px[2]), 255);
        s.grabber->TakeChangedRows(&rows);
        QVERIFY(!rows.all());
        QCOMPARE(rows.count(), 1);
        QCOMPARE(rows.top(0), 60);
        QCOMPARE(rows.bottom(0), 60 + kPointerSide);
        // Moved: the old place is the picture again.
        QVERIFY(s.producer->push({false, 0, {}, true, QPoint(200, 150), false}));
        QCOMPARE(s.grabber->WaitForChange(5000), 1);
        frame = s.grabber->Capture();
        QCOMPARE(wrongPixels(frame, 1, QRect(200, 150, kPointerSide, kPointerSide)), 0);
    }

    // Once the frames run: no allocation per frame, converted or in place,
    // with the damage and the pointer's moves.
    // The annotation's picture of a shared screen: one drawn after the call,
    // RGB32 and opaque whatever the order; the grabber's next frame is still
    // that picture; none drawn, none given. A screen offered counts while it
    // is held and its producer is there.
    void pictureBesideTheGrabber_data()
    {
        QTest::addColumn<spa_video_format>("format");
        QTest::addColumn<int>("stride");
        QTest::newRow("in place") << SPA_VIDEO_FORMAT_BGRx << kWidth * 4;
        QTest::newRow("converted, padded") << SPA_VIDEO_FORMAT_RGBx << kWidth * 4 + 64;
    }
    void pictureBesideTheGrabber()
    {
        QFETCH(spa_video_format, format);
        QFETCH(int, stride);
        Session s;
        QVERIFY(open(&s, format, stride));
        QVERIFY(s.producer->push({true, 1, {}, false, {}, false}));
        QCOMPARE(s.grabber->WaitForChange(5000), 1);
        QVERIFY(s.grabber->Capture());
        // The picture held by the grabber was drawn before, and one more is
        // not enough: not fresh.
        QVERIFY(desktoppicture::freshPicture(s.stream.get(), 300).isNull());
        QTimer::singleShot(50, [&] { s.producer->push({true, 6, {}, false, {}, false}); });
        QVERIFY(desktoppicture::freshPicture(s.stream.get(), 400).isNull());

        // One picture may have been on its way: the second after the call counts.
        QTimer::singleShot(100, [&] { s.producer->push({true, 7, {}, false, {}, false}); });
        QTimer::singleShot(200, [&] { s.producer->push({true, 2, {}, false, {}, false}); });
        const QImage picture = desktoppicture::freshPicture(s.stream.get(), 5000);
        QCOMPARE(picture.size(), QSize(kWidth, kHeight));
        QCOMPARE(picture.format(), QImage::Format_RGB32);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                unsigned char b, g, r;
                patternAt(x, y, 2, &b, &g, &r);
                wrong += picture.pixel(x, y) != (0xff000000u | (uint(r) << 16) | (uint(g) << 8) | b);
            }
        QCOMPARE(wrong, 0);
        QCOMPARE(s.grabber->WaitForChange(5000), 1);
        const unsigned char *frame = s.grabber->Capture();
        QVERIFY(frame);
        QCOMPARE(wrongPixels(frame, 2), 0);

        desktoppicture::offerScreen(s.stream);
        QCOMPARE(desktoppicture::offeredScreen().get(), s.stream.get());
        s.producer.reset();
        QTRY_VERIFY_WITH_TIMEOUT(s.stream->hasEnded(), 10000);
        QVERIFY(!desktoppicture::offeredScreen());
        std::weak_ptr<platform::ScreenCastStream> gone = s.stream;
        s.grabber.reset();
        s.stream.reset();
        QVERIFY(gone.expired());
        QVERIFY(!desktoppicture::offeredScreen());
    }

    void noAllocationPerFrame_data()
    {
        QTest::addColumn<spa_video_format>("format");
        QTest::addColumn<int>("stride");
        QTest::addColumn<uint>("cursorMode");
        QTest::newRow("in place") << SPA_VIDEO_FORMAT_BGRx << kWidth * 4 << uint(platform::CursorEmbedded);
        QTest::newRow("converted, padded") << SPA_VIDEO_FORMAT_xBGR << kWidth * 4 + 64 << uint(platform::CursorEmbedded);
        QTest::newRow("pointer painted") << SPA_VIDEO_FORMAT_BGRx << kWidth * 4 << uint(platform::CursorMetadata);
    }
    void noAllocationPerFrame()
    {
        QFETCH(spa_video_format, format);
        QFETCH(int, stride);
        QFETCH(uint, cursorMode);
        Session s;
        QVERIFY(open(&s, format, stride, cursorMode));
        s.grabber->SetDrawCursor(true);
        const bool pointer = cursorMode == platform::CursorMetadata;
        ChangedRows rows;
        auto frame = [&](int n) {
            const QRect damage(0, (n * 17) % (kHeight - 20), kWidth, 20);
            if (!s.producer->push({true, n, damage, pointer, QPoint(20 + n, 30 + n), n == 0}))
                return false;
            if (s.grabber->WaitForChange(5000) != 1)
                return false;
            const unsigned char *f = s.grabber->Capture();
            s.grabber->TakeChangedRows(&rows);
            return f != nullptr;
        };
        // The count counts.
        g_allocations.store(0);
        g_counting.store(true);
        {
            std::string probe(200, 'x');
            asm volatile("" : : "r"(probe.data()) : "memory");
        }
        g_counting.store(false);
        QCOMPARE(g_allocations.load(), 1L);
        // The first frames may take their room.
        for (int n = 0; n < 3; ++n)
            QVERIFY(frame(n));
        g_allocations.store(0);
        g_counting.store(true);
        bool all = true;
        for (int n = 3; n < 40 && all; ++n)
            all = frame(n);
        g_counting.store(false);
        QVERIFY(all);
        QCOMPARE(g_allocations.load(), 0L);
    }
};

QTEST_GUILESS_MAIN(TstCastGrabber)
#include "tst_castgrabber.moc"
