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

#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using sessiontest::matchOfLast;

namespace {

const QSize kSize(640, 360);

// A video source as a desktop's screen cast offers one: BGRx in memfd
// buffers, a buffer sent at each push().
class Producer {
public:
    explicit Producer(const QImage &picture) : m_picture(picture.convertToFormat(QImage::Format_RGB32))
    {
        m_loop = pw_thread_loop_new("test-producer", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        pw_thread_loop_lock(m_loop);
        pw_thread_loop_start(m_loop);
        m_core = pw_context_connect(m_context, nullptr, 0);
        if (m_core) {
            m_stream = pw_stream_new(m_core, "nortavia-test-window",
                                     pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                       PW_KEY_MEDIA_CATEGORY, "Capture", nullptr));
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.state_changed = &Producer::onState;
                e.param_changed = &Producer::onParam;
                e.add_buffer = &Producer::onAddBuffer;
                e.remove_buffer = &Producer::onRemoveBuffer;
                return e;
            }();
            pw_stream_add_listener(m_stream, &m_listener, &events, this);
            uint8_t buffer[1024];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
            const spa_rectangle size = SPA_RECTANGLE(uint32_t(kSize.width()), uint32_t(kSize.height()));
            const spa_fraction rate = SPA_FRACTION(0, 1);
            const spa_pod *params[1];
            params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
                SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
            pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS), params, 1);
        }
        pw_thread_loop_unlock(m_loop);
    }
    ~Producer()
    {
        pw_thread_loop_lock(m_loop);
        if (m_stream) {
            spa_hook_remove(&m_listener);
            pw_stream_destroy(m_stream);
        }
        if (m_core)
            pw_core_disconnect(m_core);
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }
    uint32_t node() const { return m_node.load(); }
    bool streaming() const { return m_streaming.load(); }
    // One buffer, when the stream has one free.
    void push()
    {
        pw_thread_loop_lock(m_loop);
        if (m_streaming.load()) {
            if (pw_buffer *pb = pw_stream_dequeue_buffer(m_stream)) {
                fill(pb->buffer);
                pw_stream_queue_buffer(m_stream, pb);
            }
        }
        pw_thread_loop_unlock(m_loop);
    }

private:
    static void onState(void *data, pw_stream_state, pw_stream_state state, const char *)
    {
        auto *self = static_cast<Producer *>(data);
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            self->m_node.store(pw_stream_get_node_id(self->m_stream));
        self->m_streaming.store(state == PW_STREAM_STATE_STREAMING);
    }
    static void onParam(void *data, uint32_t id, const spa_pod *param)
    {
        auto *self = static_cast<Producer *>(data);
        if (id != SPA_PARAM_Format || !param)
            return;
        const int stride = kSize.width() * 4;
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod *params[1];
        params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(stride * kSize.height()), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        pw_stream_update_params(self->m_stream, params, 1);
    }
    static void onAddBuffer(void *, pw_buffer *pb)
    {
        spa_data &d = pb->buffer->datas[0];
        const size_t size = size_t(kSize.width()) * 4 * size_t(kSize.height());
        const int fd = memfd_create("nortavia-test-window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0 || ftruncate(fd, off_t(size)) != 0)
            return;
        void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mem == MAP_FAILED) {
            ::close(fd);
            return;
        }
        d.type = SPA_DATA_MemFd;
        d.flags = SPA_DATA_FLAG_READWRITE;
        d.fd = fd;
        d.mapoffset = 0;
        d.maxsize = uint32_t(size);
        d.data = mem;
    }
    static void onRemoveBuffer(void *, pw_buffer *pb)
    {
        spa_data &d = pb->buffer->datas[0];
        if (d.type == SPA_DATA_MemFd && d.data) {
            munmap(d.data, d.maxsize);
            ::close(int(d.fd));
            d.data = nullptr;
        }
    }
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
    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    spa_hook m_listener{};
    std::atomic<uint32_t> m_node{SPA_ID_INVALID};
    std::atomic<bool> m_streaming{false};
};

int pipewireConnection()
{
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/pipewire-0";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.constData(), sizeof(a.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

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
