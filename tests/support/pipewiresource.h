// A video source on PipeWire as a desktop's screen cast offers one (run-with
// --pipewire): a driver stream of one format and size, memfd buffers mapped
// here, each buffer sent when the test fills one. The test links PipeWire.
#pragma once

#include <QByteArray>
#include <QSize>

#include <atomic>
#include <cstring>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pwtest {

// A connection to the test's PipeWire, as the portal hands one over; -1 when none.
inline int pipewireConnection()
{
    // With XDG_RUNTIME_DIR unset the path becomes "/pipewire-0".
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/pipewire-0";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The copy stops one byte short of the array, and the struct began zeroed, so the path always
    // ends in a null byte.
    std::strncpy(a.sun_path, path.constData(), sizeof(a.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // The descriptor now belongs to the caller, who has to close it or hand it on.
    return fd;
}

// Two threads meet here: PipeWire's loop thread runs the static callbacks, the test's thread calls
// the public methods. The constructor returns without waiting for the stream. Later onState
// publishes the node id, a consumer's format choice reaches onParam, which asks for buffers,
// onAddBuffer gives each one memory, and from then on sendOne has something to fill. A test
// therefore polls node() and streaming() before it relies on either.
class VideoSource {
public:
    // withMetas: header, damage and pointer metadata on each buffer, as mutter's.
    VideoSource(const char *name, spa_video_format format, QSize size, int stride, bool withMetas)
        : m_name(name), m_size(size), m_stride(stride), m_withMetas(withMetas)
    {
        m_loop = pw_thread_loop_new("test-producer", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        // Locked before the thread starts, so no callback runs until the stream, its listener and
        // m_stream are all in place.
        pw_thread_loop_lock(m_loop);
        pw_thread_loop_start(m_loop);
        // When no server answers, m_core and m_stream stay null, node() stays SPA_ID_INVALID and
        // streaming() stays false.
        m_core = pw_context_connect(m_context, nullptr, 0);
        if (m_core) {
            m_stream = pw_stream_new(m_core, name,
                                     pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                       PW_KEY_MEDIA_CATEGORY, "Capture", nullptr));
            // Static because the stream keeps a pointer to this table rather than a copy. All
            // sources can share it: the object itself travels as the listener's data.
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.state_changed = &VideoSource::onState;
                e.param_changed = &VideoSource::onParam;
                e.add_buffer = &VideoSource::onAddBuffer;
                e.remove_buffer = &VideoSource::onRemoveBuffer;
                return e;
            }();
            pw_stream_add_listener(m_stream, &m_listener, &events, this);
            uint8_t buffer[1024];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
            const spa_rectangle rect = SPA_RECTANGLE(uint32_t(size.width()), uint32_t(size.height()));
            // A rate of 0/1 means a variable rate: pictures come when the test sends them, not on
            // a clock.
            const spa_fraction rate = SPA_FRACTION(0, 1);
            const spa_pod *params[1];
            // Every property is a single value, not a choice, so a consumer that cannot take
            // exactly this format and size gets no stream.
            params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                SPA_POD_Id(format), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&rect), SPA_FORMAT_VIDEO_framerate,
                SPA_POD_Fraction(&rate)));
            // DRIVER lets this stream start the graph's cycles itself. ALLOC_BUFFERS makes the
            // producer supply the memory, which is what onAddBuffer does.
            pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS), params, 1);
        }
        pw_thread_loop_unlock(m_loop);
    }
    ~VideoSource()
    {
        pw_thread_loop_lock(m_loop);
        if (m_stream) {
            spa_hook_remove(&m_listener);
            pw_stream_destroy(m_stream);
        }
        if (m_core)
            pw_core_disconnect(m_core);
        // The lock must be released before the stop, which joins the loop thread: that thread
        // needs the lock to finish. The context goes only once the thread is gone, and the loop it
        // was built on goes last.
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }
    VideoSource(const VideoSource &) = delete;
    VideoSource &operator=(const VideoSource &) = delete;

    // SPA_ID_INVALID until the stream first reaches PAUSED or STREAMING.
    uint32_t node() const { return m_node.load(); }
    bool streaming() const { return m_streaming.load(); }
    QSize size() const { return m_size; }
    int stride() const { return m_stride; }

    // One buffer dequeued, filled by fill(spa_buffer *) and queued, under the
    // loop's lock; false when the stream had none free (or, with
    // onlyWhileStreaming, was not streaming).
    template <typename Fill>
    bool sendOne(Fill &&fill, bool onlyWhileStreaming = false)
    {
        bool sent = false;
        pw_thread_loop_lock(m_loop);
        // Tested under the lock, because the callbacks run with it held: the state cannot change
        // between this test and the dequeue.
        if (!onlyWhileStreaming || m_streaming.load()) {
            if (pw_buffer *pb = pw_stream_dequeue_buffer(m_stream)) {
                // fill runs on the caller's thread while the loop is held up, so it must not wait
                // for a callback. The chunk's size and stride and any metadata are its job too;
                // nothing here sets them.
                fill(pb->buffer);
                pw_stream_queue_buffer(m_stream, pb);
                sent = true;
            }
        }
        pw_thread_loop_unlock(m_loop);
        return sent;
    }

private:
    static void onState(void *data, pw_stream_state, pw_stream_state state, const char *)
    {
        auto *self = static_cast<VideoSource *>(data);
        // The server has given the stream its node id by the time it is paused, so it is not asked
        // for earlier.
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            self->m_node.store(pw_stream_get_node_id(self->m_stream));
        // Every other state stores false, so the flag drops again when the consumer pauses or
        // leaves.
        self->m_streaming.store(state == PW_STREAM_STATE_STREAMING);
    }
    static void onParam(void *data, uint32_t id, const spa_pod *param)
    {
        auto *self = static_cast<VideoSource *>(data);
        // A null param means the format was cleared, which calls for no buffers.
        if (id != SPA_PARAM_Format || !param)
            return;
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod *params[4];
        // Four buffers are preferred, two to eight accepted, each one block of stride times
        // height: a stride of 5120 and 720 rows give 3686400 bytes. dataType is a mask of bits,
        // hence the shift; memfd is the only kind offered.
        params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(self->m_stride * self->m_size.height()), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(self->m_stride),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        if (!self->m_withMetas) {
            pw_stream_update_params(self->m_stream, params, 1);
            return;
        }
        params[1] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        // Room for up to 16 damaged rectangles per buffer.
        params[2] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region) * 16)));
        // As mutter does: room for a 384 x 384 pointer.
        params[3] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_Int(int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + 384 * 384 * 4))));
        // All the pods lie in the one stack buffer above, so it has to hold them together until
        // this call. The pointer's pixels alone reserve 384 * 384 * 4 = 589824 bytes in each
        // stream buffer.
        pw_stream_update_params(self->m_stream, params, 4);
    }
    // As mutter does: each buffer a memfd of its own, mapped here.
    static void onAddBuffer(void *data, pw_buffer *pb)
    {
        auto *self = static_cast<VideoSource *>(data);
        spa_data &d = pb->buffer->datas[0];
        // Must agree with the size announced in onParam. Widened before multiplying, so the
        // product is not limited to an int.
        const size_t size = size_t(self->m_stride) * size_t(self->m_size.height());
        // The name is only a label, so several buffers may carry the same one.
        const int fd = memfd_create(self->m_name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0 || ftruncate(fd, off_t(size)) != 0)
            return;
        // Shared, so that what fill writes is seen by the consumer through the descriptor; a
        // private mapping would keep the writes here.
        void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mem == MAP_FAILED) {
            ::close(fd);
            return;
        }
        d.type = SPA_DATA_MemFd;
        d.flags = SPA_DATA_FLAG_READWRITE;
        // Mapping and descriptor both stay open as long as the buffer does; onRemoveBuffer
        // releases them.
        d.fd = fd;
        d.mapoffset = 0;
        d.maxsize = uint32_t(size);
        d.data = mem;
    }
    static void onRemoveBuffer(void *, pw_buffer *pb)
    {
        spa_data &d = pb->buffer->datas[0];
        // Skips a buffer that has no mapping. maxsize serves as the mapping's length, so fill must
        // leave it as onAddBuffer set it.
        if (d.type == SPA_DATA_MemFd && d.data) {
            munmap(d.data, d.maxsize);
            ::close(int(d.fd));
            // Cleared so that a second call for the same buffer would do nothing.
            d.data = nullptr;
        }
    }

    // Kept as a pointer, not copied, and read again for each new buffer: the string must outlive
    // the source.
    const char *m_name;
    QSize m_size;
    int m_stride;
    bool m_withMetas;
    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    // Linked into the stream's own listener list by address, so the object has to stay where it
    // is.
    spa_hook m_listener{};
    // Written on the loop thread and read from the test's, hence atomic, as is m_streaming.
    std::atomic<uint32_t> m_node{SPA_ID_INVALID};
    std::atomic<bool> m_streaming{false};
};

} // namespace pwtest
