// A cast of the desktop's stream to the fake receiver (192.0.2.2), the
// stream a real PipeWire one of this test's own producer (run-with
// --pipewire), as the Wayland desktop's portal hands one over. Marked as one
// window picked in the desktop's picker, its picture is the cast's at the
// stream's own size, the window counts as shown in every heart-beat, and no
// reverse input is made for it; the same stream as the whole screen gets the
// reverse input (the row that shows the check would see it).
#include "mirror/stream/desktop_rtsp.h"
#include "platform/screencast.h"
#include "platform/types.h"
#include "tests/support/casttestutil.h"
#include "tests/support/fake_audiosink.h"
#include "tests/support/fake_cursorsink.h"
#include "tests/support/fake_reversecontrol.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/hangbound.h"
#include "tests/support/knownpicture.h"
#include "tests/support/pipewiresource.h"

#include <QTimer>
#include <QtTest>

#include <cstring>
#include <memory>

#include <unistd.h>

using pwtest::pipewireConnection;
using sessiontest::matchOfLast;

namespace {

const QSize kSize(640, 360);

// A video source as a desktop's screen cast offers one: BGRx in memfd
// buffers, a buffer sent at each push().
class Producer : public pwtest::VideoSource {
public:
    explicit Producer(const QImage &picture)
        : VideoSource("nortavia-test-window", SPA_VIDEO_FORMAT_BGRx, kSize, kSize.width() * 4, false),
          m_picture(picture.convertToFormat(QImage::Format_RGB32))
    {
    }
    // One buffer, when the stream has one free.
    void push()
    {
        sendOne([this](spa_buffer *buf) { fill(buf); }, true);
    }

private:
    void fill(spa_buffer *buf)
    {
        spa_data &d = buf->datas[0];
        const int stride = kSize.width() * 4;
        if (d.data && d.maxsize >= uint32_t(stride * kSize.height())) {
            for (int y = 0; y < kSize.height(); ++y)
                std::memcpy(static_cast<unsigned char *>(d.data) + size_t(y) * size_t(stride),
                            m_picture.constScanLine(y), size_t(stride));
        }
        d.chunk->offset = 0;
        d.chunk->size = uint32_t(stride * kSize.height());
        d.chunk->stride = stride;
    }

    QImage m_picture;
};

} // namespace

class TstPickedWindowCast : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        pw_init(nullptr, nullptr);
        const int fd = pipewireConnection();
        QVERIFY2(fd >= 0, "run under run-with --pipewire");
        ::close(fd);
        sessiontest::setIni(platform::nortaviaIniPath(), QStringLiteral("Video/fps"), 10);
    }

    void streamCast_data()
    {
        QTest::addColumn<bool>("pickedWindow");
        QTest::newRow("a window picked on the desktop") << true;
        QTest::newRow("the whole screen") << false;
    }
    void streamCast()
    {
        QFETCH(bool, pickedWindow);
        fake::FakeReceiver rx;
        auto *rtsp = rx.make<fake::RtspSessionSide>();
        auto *video = rx.make<fake::FakeVideoSink>();
        auto *audio = rx.make<fake::AudioSink>();
        rx.make<fake::CursorSink>();
        auto *reverse = rx.make<fake::ReverseControl>();
        // The receiver asks for 1280 x 720; a window's picture keeps its own size.
        rtsp->setVideoSetupReply(fake::RtspSessionSide::Reply{
            fake::RtspSessionSide::videoSetupBody("1280", "720", "10", "0"), {}, 0, false, false});
        rtsp->setAudioSetupReply(fake::RtspSessionSide::Reply{
            fake::RtspSessionSide::audioSetupBody(audio->port(), 0, 51050), {}, 0, false, false});

        const QImage picture = desk::knownPicture(kSize, 5);
        Producer producer(picture);
        QVERIFY(QTest::qWaitFor([&] { return producer.node() != SPA_ID_INVALID; }, hang::kBoundMs));
        platform::ScreenCastGrant grant;
        grant.node = producer.node();
        grant.size = kSize;
        grant.cursorMode = platform::CursorEmbedded;
        auto stream = std::make_shared<platform::ScreenCastStream>(pipewireConnection(), grant);
        QVERIFY(stream->isOpen());
        QVERIFY(QTest::qWaitFor([&] { return producer.streaming(); }, hang::kBoundMs));
        QTimer pushes;
        QObject::connect(&pushes, &QTimer::timeout, [&] { producer.push(); });
        pushes.start(100);

        QList<int> statuses;
        desktop_rtsp session(rx.address().toLatin1().constData(), platform::desktopWindow(), false);
        session.setScreenCast(stream);
        session.setScreenCastIsWindow(pickedWindow);
        connect(&session, &desktop_rtsp::notifyStatus, this, [&statuses](int code) { statuses << code; });
        session.startRTSP();
        QTRY_COMPARE_WITH_TIMEOUT(statuses, QList<int>{0}, hang::kBoundMs);
        double db = 0;
        QVERIFY2(QTest::qWaitFor([&] {
                     db = matchOfLast(video, picture);
                     return db >= 35.0;
                 }, hang::kBoundMs),
                 qPrintable(QStringLiteral("%1 dB").arg(db)));
        const QSize got = video->pictures().last().size();
        // Two heart-beats after the first picture: reverse input, where made,
        // has connected by then (it starts before the capture loop).
        auto optionsSent = [&] {
            int n = 0;
            for (const fake::Record &r : rtsp->requests.all())
                n += r.what == QLatin1String("OPTIONS");
            return n;
        };
        const int before = optionsSent();
        QTRY_VERIFY_WITH_TIMEOUT(optionsSent() >= before + 2, hang::kBoundMs);
        QList<QByteArray> paused;
        for (const fake::Record &r : rtsp->requests.all())
            if (r.what == QLatin1String("OPTIONS"))
                paused << fake::parseRtspRequest(r.bytes).header("WindowSharePause");
        session.stopRTSP();
        pushes.stop();

        QCOMPARE(video->decodeErrors(), 0);
        if (pickedWindow) {
            QCOMPARE(got, kSize);
            QCOMPARE(reverse->events.count(), 0);
        } else {
            QVERIFY(reverse->events.waitFor([](const QList<fake::Record> &rs) {
                for (const fake::Record &r : rs)
                    if (r.what == QLatin1String("connected"))
                        return true;
                return false;
            }, 0));
        }
        QVERIFY(!paused.isEmpty());
        for (const QByteArray &p : paused)
            QCOMPARE(p, QByteArray("0"));
        qInfo("picture %dx%d, %.1f dB, reverse input %s", got.width(), got.height(), db,
              reverse->events.count() ? "made" : "not made");
    }
};

QTEST_MAIN(TstPickedWindowCast)
#include "tst_pickedwindowcast.moc"
