// The portal's PipeWire stream: pictures in the producer's shared-memory
// buffers, mapped here once per buffer and read in place; the pointer from
// the stream's cursor metadata; the changed areas from its damage metadata.
#include "platform/screencast.h"

#include "kits/logger.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// Room for the pointer's metadata: its header and a picture of up to 1024 x 1024.
constexpr int kMaxPointerSide = 1024;
// Bytes for the two headers and a square picture of 4 bytes a pixel: side 384 needs 589824 bytes
// beyond the headers, side 1024 needs 4194304.
constexpr size_t cursorMetaSize(int side)
{
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + size_t(side) * size_t(side) * 4;
}
// The room asked for the pointer's metadata: any size up to 1024 x 1024
// pixels (mutter offers 384 x 384, and a choice without it would leave the
// buffers with no pointer at all).
constexpr int kPreferredPointerSide = 384;
// The largest number of changed areas asked for with one buffer.
constexpr int kDamageRegions = 16;
// From the start of streaming until its first picture the screen is redrawn
// (shown and taken away) at this pace, for at most this long: a desktop that
// sends pictures only on change then sends the still screen at once.
constexpr int kRedrawStepMs = 50;
// With steps of 50 ms this makes 60 steps, 30 times shown and 30 times taken away.
constexpr int kRedrawForMs = 3000;

// Covers the same eight formats that the constructor offers; the two lists must change together.
// For any other format *order is left as it was.
bool orderOf(uint32_t format, PixelOrder *order)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx: *order = PixelOrder::BGRx; return true;
    case SPA_VIDEO_FORMAT_BGRA: *order = PixelOrder::BGRA; return true;
    case SPA_VIDEO_FORMAT_RGBx: *order = PixelOrder::RGBx; return true;
    case SPA_VIDEO_FORMAT_RGBA: *order = PixelOrder::RGBA; return true;
    case SPA_VIDEO_FORMAT_xRGB: *order = PixelOrder::xRGB; return true;
    case SPA_VIDEO_FORMAT_ARGB: *order = PixelOrder::ARGB; return true;
    case SPA_VIDEO_FORMAT_xBGR: *order = PixelOrder::xBGR; return true;
    case SPA_VIDEO_FORMAT_ABGR: *order = PixelOrder::ABGR; return true;
    default: return false;
    }
}

// One pointer pixel as 0xAARRGGBB; orders without alpha are opaque.
quint32 pointerPixel(const unsigned char *p, PixelOrder order)
{
    // Alpha starts at 255, so the orders with an unused byte come out opaque without reading it.
    unsigned r = 0, g = 0, b = 0, a = 255;
    switch (order) {
    case PixelOrder::BGRx: b = p[0]; g = p[1]; r = p[2]; break;
    case PixelOrder::BGRA: b = p[0]; g = p[1]; r = p[2]; a = p[3]; break;
    case PixelOrder::RGBx: r = p[0]; g = p[1]; b = p[2]; break;
    case PixelOrder::RGBA: r = p[0]; g = p[1]; b = p[2]; a = p[3]; break;
    case PixelOrder::xRGB: r = p[1]; g = p[2]; b = p[3]; break;
    case PixelOrder::ARGB: a = p[0]; r = p[1]; g = p[2]; b = p[3]; break;
    case PixelOrder::xBGR: b = p[1]; g = p[2]; r = p[3]; break;
    case PixelOrder::ABGR: a = p[0]; b = p[1]; g = p[2]; r = p[3]; break;
    }
    // The desktops hand the pointer premultiplied; a colour above its alpha is not.
    if (r > a || g > a || b > a) {
        // A premultiplied colour cannot exceed its alpha, so one that does shows the pixel is
        // straight. Alpha 128 with red 255 becomes red 255 * 128 / 255 = 128.
        r = r * a / 255;
        g = g * a / 255;
        b = b * a / 255;
    }
    return (quint32(a) << 24) | (quint32(r) << 16) | (quint32(g) << 8) | quint32(b);
}

// A buffer's memory as this side sees it.
struct Mapping {
    unsigned char *base = nullptr; // our own mapping (shared memory), else null
    size_t length = 0;
    unsigned char *pixels = nullptr; // start of the buffer's data
    bool inPlace = true;             // readable after the producer took it back
    bool removed = false;            // the stream dropped the buffer while it was held
    // May be called more than once: base is cleared, and memory that is PipeWire's own has no base
    // and is only forgotten.
    void unmap()
    {
        if (base)
            ::munmap(base, length);
        base = nullptr;
        pixels = nullptr;
    }
};

// pw_init runs once in the process, whichever stream is made first.
std::once_flag gPipeWireInit;

} // namespace

// Shared by the loop's thread, where the callbacks run with the loop locked, and by the callers of
// the public methods, which lock the loop around their access. A picture goes from onProcess()
// into `pending`, then through takePicture() into `held`, and back to the producer through
// releaseHeld(). At most one buffer stands in each place.
struct ScreenCastStream::Private {
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    bool open = false;
    // Atomic because hasEnded() reads it without the lock.
    std::atomic<bool> ended{false};
    std::function<void()> endedCallback;
    bool streaming = false;

    // Negotiated format.
    bool haveFormat = false;
    // The granted size until the first format arrives, then the negotiated one.
    QSize size;
    PixelOrder order = PixelOrder::BGRx;

    // The newest picture not yet taken, and the one being read.
    pw_buffer *pending = nullptr;
    // While this is set the producer cannot write into the buffer, which is why it can be read in
    // place.
    pw_buffer *held = nullptr;
    Mapping *heldMapping = nullptr; // outlives a held buffer the stream removed
    ScreenCastPicture heldPicture;
    bool havePicture = false;        // a picture is held (or kept after removal)
    // Gathers over pictures that were replaced before anyone took them, so their changes are not
    // lost.
    PictureDamage damage;            // since the last picture taken
    quint64 pictures = 0;
    quint64 taken = 0;

    ScreenCastPointer pointer;
    quint64 pointerSeen = 0; // the move serial the last wait saw

    // Set by the destructor to keep end() quiet while the stream is taken apart.
    bool destroying = false;

    // The still screen's redraw until the first picture (on the loop's thread).
    spa_source *redrawTimer = nullptr;
    std::unique_ptr<DesktopRedraw> redraw;
    // Not reset when the redraw stops, so the limit holds for the stream's whole life: if
    // streaming pauses and resumes before any picture, the redraw goes on from the old count.
    int redrawSteps = 0;

    // Called each time the stream enters streaming; a running timer or a picture already received
    // makes it do nothing.
    void startRedraw()
    {
        if (redrawTimer || pictures > 0)
            return;
        pw_loop *l = pw_thread_loop_get_loop(loop);
        redrawTimer = pw_loop_add_timer(l, &Private::onRedrawStep, this);
        if (!redrawTimer)
            return;
        // One nanosecond, so the first step comes at once; a time of zero would disarm the timer.
        timespec first{0, 1};
        timespec step{0, long(kRedrawStepMs) * 1000000L};
        pw_loop_update_timer(l, redrawTimer, &first, &step, false);
        LOG_DEBUG() << "screen cast: redrawn until the first picture";
    }
    void stopRedraw()
    {
        if (redrawTimer) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop), redrawTimer);
            redrawTimer = nullptr;
        }
        redraw.reset();
    }
    static void onRedrawStep(void *data, uint64_t expirations)
    {
        (void)expirations;
        auto *d = static_cast<Private *>(data);
        // Step 61 is the first above 3000 / 50 = 60 and ends the redraw. stopRedraw() also takes
        // away a window still shown.
        if (d->pictures > 0 || d->ended.load() || ++d->redrawSteps > kRedrawForMs / kRedrawStepMs) {
            d->stopRedraw();
            return;
        }
        // Odd steps show the windows, even ones remove them; each change makes the compositor
        // draw.
        if (d->redraw)
            d->redraw.reset();
        else
            d->redraw.reset(new DesktopRedraw);
    }

    // The first reason wins: exchange() lets one call through, so the callback runs once however
    // many errors follow. It runs on the loop's thread with the loop locked. The signal wakes
    // waitForPicture(), which then returns -1.
    void end(const char *why)
    {
        if (destroying || ended.exchange(true))
            return;
        LOG_INFO() << "screen cast: the stream ended:" << why;
        if (endedCallback)
            endedCallback();
        pw_thread_loop_signal(loop, false);
    }

    static void onCoreError(void *data, uint32_t id, int seq, int res, const char *message)
    {
        (void)seq;
        auto *d = static_cast<Private *>(data);
        LOG_WARN() << "screen cast: PipeWire error" << id << res << message;
        // Errors of other objects are only logged; an error on the core means that the connection
        // itself is lost.
        if (id == PW_ID_CORE)
            d->end("the PipeWire connection broke");
    }

    static void onStateChanged(void *data, pw_stream_state old, pw_stream_state state, const char *error)
    {
        auto *d = static_cast<Private *>(data);
        LOG_INFO() << "screen cast: stream" << pw_stream_state_as_string(old) << "->"
                   << pw_stream_state_as_string(state) << (error ? error : "");
        if (state == PW_STREAM_STATE_STREAMING) {
            d->streaming = true;
            d->startRedraw();
        }
        // Unconnected after anything but connecting means that a stream which had got further was
        // dropped.
        if (state == PW_STREAM_STATE_ERROR)
            d->end("stream error");
        else if (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_CONNECTING)
            d->end("the producer left");
    }

    // Runs when the format is settled or changes. It takes over the size and pixel order, then
    // tells the producer which buffers and metadata this side wants, which has to happen before
    // buffers are made.
    static void onParamChanged(void *data, uint32_t id, const spa_pod *param)
    {
        auto *d = static_cast<Private *>(data);
        // A null param only clears the format; the last one stays in force here.
        if (id != SPA_PARAM_Format || !param)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0 || !orderOf(info.format, &d->order)) {
            LOG_WARN() << "screen cast: a format we did not offer";
            return;
        }
        d->haveFormat = true;
        d->size = QSize(int(info.size.width), int(info.size.height));
        // A picture of the old size is no picture of the new one.
        d->damage.setAll();
        LOG_INFO() << "screen cast: format" << int(info.format) << d->size;

        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod *params[4];
        int n = 0;
        // Eight buffers wished for, at least three: one held by the reader, one pending and one
        // just dequeued can be on this side together. Only memory a CPU can read is accepted, in
        // one block.
        params[n++] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(8, 3, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        // The header carries the corrupted flag that hasPicture() checks.
        params[n++] = static_cast<const spa_pod *>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                       SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                                       SPA_POD_Int(sizeof(spa_meta_header))));
        // Room for 16 areas is asked for, but a producer with room for one is accepted as well.
        params[n++] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * kDamageRegions, sizeof(spa_meta_region),
                                     sizeof(spa_meta_region) * kDamageRegions)));
        params[n++] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(int(cursorMetaSize(kPreferredPointerSide)), int(sizeof(spa_meta_cursor)),
                                     int(cursorMetaSize(kMaxPointerSide)))));
        pw_stream_update_params(d->stream, params, uint32_t(n));
    }

    // Gives each buffer a Mapping in user_data, which lives until onRemoveBuffer() or, for a held
    // buffer, until releaseHeld(). When no memory can be read, pixels stays null; hasPicture()
    // then turns the buffer down and it goes straight back.
    static void onAddBuffer(void *data, pw_buffer *buffer)
    {
        (void)data;
        auto *m = new Mapping;
        buffer->user_data = m;
        spa_data &sd = buffer->buffer->datas[0];
        if (sd.type == SPA_DATA_MemFd && sd.fd >= 0) {
            // Mapped from 0, because mmap takes only page-aligned offsets and mapoffset need not
            // be one. With mapoffset 100 and maxsize 8000 the mapping is 8100 bytes long and the
            // pixels start at byte 100.
            m->length = size_t(sd.mapoffset) + sd.maxsize;
            void *p = ::mmap(nullptr, m->length, PROT_READ, MAP_SHARED, int(sd.fd), 0);
            if (p == MAP_FAILED) {
                LOG_WARN() << "screen cast: cannot map a buffer:" << strerror(errno);
                m->length = 0;
                return;
            }
            m->base = static_cast<unsigned char *>(p);
            m->pixels = m->base + sd.mapoffset;
        } else if (sd.type == SPA_DATA_MemPtr) {
            // PipeWire's own mapping, gone with the buffer.
            m->pixels = static_cast<unsigned char *>(sd.data);
            m->inPlace = false;
        }
    }

    // The stream drops buffers when it renegotiates or disconnects. Pending ones are simply
    // forgotten; a held one must stay readable, as the caller may be reading it without the lock.
    static void onRemoveBuffer(void *data, pw_buffer *buffer)
    {
        auto *d = static_cast<Private *>(data);
        auto *m = static_cast<Mapping *>(buffer->user_data);
        buffer->user_data = nullptr;
        if (d->pending == buffer)
            d->pending = nullptr;
        if (d->held == buffer) {
            // Still read: unmapped when it is given back.
            d->held = nullptr;
            if (m) {
                m->removed = true;
                // Our own mapping keeps shared memory alive after the buffer is gone; PipeWire's
                // pointer does not, so that picture can no longer be repeated.
                if (!m->inPlace)
                    d->havePicture = false;
            }
            // Ownership moves here, since no buffer points to the mapping any more; the next
            // releaseHeld() frees it.
            d->heldMapping = m;
            return;
        }
        if (m) {
            m->unmap();
            delete m;
        }
    }

    // Whether the buffer carries a picture (not only the pointer) we can read.
    bool hasPicture(pw_buffer *buffer) const
    {
        spa_buffer *sb = buffer->buffer;
        auto *m = static_cast<Mapping *>(buffer->user_data);
        if (!haveFormat || !m || !m->pixels || sb->n_datas < 1)
            return false;
        const spa_data &sd = sb->datas[0];
        // An empty chunk is how a producer sends news of the pointer alone.
        if (!sd.chunk || sd.chunk->size == 0 || (sd.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
            return false;
        auto *header = static_cast<spa_meta_header *>(spa_buffer_find_meta_data(sb, SPA_META_Header, sizeof(spa_meta_header)));
        if (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
            return false;
        // A stride that is missing or not positive means tightly packed rows of 4 bytes a pixel.
        // pictureOf() must use the same rule.
        const int stride = sd.chunk->stride > 0 ? sd.chunk->stride : size.width() * 4;
        // The whole picture must fit into the buffer. 1920 x 1080 at stride 7680 needs 8294400
        // bytes; with an offset of 64 a buffer of just that size is refused. qMax keeps the
        // remainder from dividing by zero.
        const quint64 needed = quint64(sd.chunk->offset % qMax(1u, sd.maxsize)) + quint64(stride) * size.height();
        return stride >= size.width() * 4 && needed <= sd.maxsize;
    }

    // Adds to what earlier pictures left; takePicture() clears the sum. Without the metadata the
    // whole picture counts as changed.
    void addDamage(pw_buffer *buffer)
    {
        spa_meta *meta = spa_buffer_find_meta(buffer->buffer, SPA_META_VideoDamage);
        if (!meta) {
            damage.setAll();
            return;
        }
        int valid = 0;
        spa_meta_region *r;
        spa_meta_for_each(r, meta)
        {
            // The list ends at the first invalid area, which need not be the last slot.
            if (!spa_meta_region_is_valid(r))
                break;
            ++valid;
            damage.add(QRect(r->region.position.x, r->region.position.y, int(r->region.size.width),
                             int(r->region.size.height)));
        }
        // Nothing named: nothing is known.
        if (valid == 0)
            damage.setAll();
    }

    // Position and shape travel separately: a buffer may bring a new position with no shape, and
    // then the last pixels, size and hot spot stay in use. It is called for every dequeued buffer,
    // also those without a picture.
    void readPointer(pw_buffer *buffer)
    {
        auto *cursor = static_cast<spa_meta_cursor *>(
            spa_buffer_find_meta_data(buffer->buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        if (!cursor || !spa_meta_cursor_is_valid(cursor))
            return;
        spa_meta *meta = spa_buffer_find_meta(buffer->buffer, SPA_META_Cursor);
        pointer.known = true;
        const bool moved = pointer.x != cursor->position.x || pointer.y != cursor->position.y;
        pointer.x = cursor->position.x;
        pointer.y = cursor->position.y;
        bool shaped = false;
        // An offset below the cursor header's size, such as 0, means that no shape came with this
        // buffer.
        if (cursor->bitmap_offset >= sizeof(spa_meta_cursor)
            && cursor->bitmap_offset + sizeof(spa_meta_bitmap) <= meta->size) {
            auto *bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, spa_meta_bitmap);
            PixelOrder order;
            const int w = int(bitmap->size.width);
            const int h = int(bitmap->size.height);
            const int stride = bitmap->stride > 0 ? bitmap->stride : w * 4;
            if (spa_meta_bitmap_is_valid(bitmap) && orderOf(bitmap->format, &order)) {
                shaped = true;
                pointer.hotX = cursor->hotspot.x;
                pointer.hotY = cursor->hotspot.y;
                // Two offsets add up here: the bitmap counted from the cursor header, its pixels
                // counted from the bitmap. The sum must stay within the metadata's size.
                const size_t end = size_t(cursor->bitmap_offset) + bitmap->offset + size_t(stride) * size_t(h);
                if (w > 0 && h > 0 && w <= kMaxPointerSide && h <= kMaxPointerSide && end <= meta->size) {
                    pointer.width = w;
                    pointer.height = h;
                    // Grows only: the same shape size reuses its room.
                    pointer.pixels.resize(w * h);
                    const auto *src = SPA_PTROFF(bitmap, bitmap->offset, const unsigned char);
                    quint32 *dst = pointer.pixels.data();
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            dst[y * w + x] = pointerPixel(src + size_t(y) * stride + size_t(x) * 4, order);
                } else {
                    // An empty shape: the pointer is off this monitor or hidden.
                    pointer.width = 0;
                    pointer.height = 0;
                }
                // Counts an empty shape too, so that a reader learns that the pointer has gone.
                ++pointer.shapeSerial;
            }
        }
        pointer.visible = pointer.width > 0 && pointer.height > 0;
        // One step for a move, a new shape or both; waitForPicture() compares this serial.
        if (moved || shaped)
            ++pointer.moveSerial;
    }

    // Empties the queue in one go, so that the newest picture wins and the older ones return to
    // the producer at once.
    static void onProcess(void *data)
    {
        auto *d = static_cast<Private *>(data);
        bool news = false;
        while (pw_buffer *buffer = pw_stream_dequeue_buffer(d->stream)) {
            // Compared over the call, so pointer news wakes a waiter even when the buffer has no
            // picture.
            const quint64 before = d->pointer.moveSerial;
            d->readPointer(buffer);
            news = news || d->pointer.moveSerial != before;
            if (!d->hasPicture(buffer)) {
                pw_stream_queue_buffer(d->stream, buffer);
                continue;
            }
            d->addDamage(buffer);
            // The picture nobody took goes back, but its damage was already added and counts for
            // the one that replaces it.
            if (d->pending)
                pw_stream_queue_buffer(d->stream, d->pending);
            d->pending = buffer;
            ++d->pictures;
            // The first real picture ends the need for redraws.
            if (d->pictures == 1)
                d->stopRedraw();
            news = true;
        }
        if (news)
            pw_thread_loop_signal(d->loop, false);
    }

    // With the loop locked: gives the held picture back.
    void releaseHeld()
    {
        // A buffer the stream still owns is queued and keeps its mapping for the next use; one it
        // has dropped leaves only heldMapping, which is freed here. After takePicture() or
        // release() has come through here, data pointers from the earlier picture must not be
        // used.
        if (held) {
            pw_stream_queue_buffer(stream, held);
            held = nullptr;
        }
        if (heldMapping) {
            heldMapping->unmap();
            delete heldMapping;
            heldMapping = nullptr;
        }
    }

    // With the loop locked: the picture a buffer holds.
    bool pictureOf(pw_buffer *buffer, ScreenCastPicture *out) const
    {
        // Relies on hasPicture() having accepted the buffer, so neither the mapping nor the chunk
        // is checked again.
        auto *m = static_cast<Mapping *>(buffer->user_data);
        const spa_data &sd = buffer->buffer->datas[0];
        out->width = size.width();
        out->height = size.height();
        out->stride = sd.chunk->stride > 0 ? sd.chunk->stride : size.width() * 4;
        out->order = order;
        out->data = m->pixels + sd.chunk->offset % qMax(1u, sd.maxsize);
        return true;
    }
};

namespace {
// Static, because a listener keeps the pointer to the table and does not copy it. The events not
// set here stay null and are skipped.
const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = &ScreenCastStream::Private::onCoreError;
    return e;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &ScreenCastStream::Private::onStateChanged;
    e.param_changed = &ScreenCastStream::Private::onParamChanged;
    e.add_buffer = &ScreenCastStream::Private::onAddBuffer;
    e.remove_buffer = &ScreenCastStream::Private::onRemoveBuffer;
    e.process = &ScreenCastStream::Private::onProcess;
    return e;
}();
} // namespace

// Owns fd from the first line: it is closed here when there is no loop or no context, and
// otherwise pw_context_connect_fd takes it over, even if connecting fails. A failure leaves the
// object usable but not open.
ScreenCastStream::ScreenCastStream(int fd, const ScreenCastGrant &grant) : m_grant(grant), d(new Private)
{
    std::call_once(gPipeWireInit, [] { pw_init(nullptr, nullptr); });
    d->size = grant.size;
    // Nothing has been shown yet, so the first picture counts as changed all over.
    d->damage.setAll();
    d->loop = pw_thread_loop_new("screen-cast", nullptr);
    if (!d->loop) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    pw_thread_loop_lock(d->loop);
    d->context = pw_context_new(pw_thread_loop_get_loop(d->loop), nullptr, 0);
    if (d->context)
        d->core = pw_context_connect_fd(d->context, fd, nullptr, 0);
    else if (fd >= 0)
        ::close(fd);
    if (d->core) {
        pw_core_add_listener(d->core, &d->coreListener, &kCoreEvents, d.get());
        d->stream = pw_stream_new(d->core, "nortavia-screen",
                                  pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                    PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    }
    if (d->stream) {
        pw_stream_add_listener(d->stream, &d->streamListener, &kStreamEvents, d.get());
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        // The default has to lie inside the offered range, so a grant without a size becomes 1 x
        // 1.
        const spa_rectangle defSize = SPA_RECTANGLE(uint32_t(qMax(1, grant.size.width())),
                                                    uint32_t(qMax(1, grant.size.height())));
        const spa_rectangle minSize = SPA_RECTANGLE(1, 1);
        const spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
        // A rate of 0/1 stands for a variable rate: pictures come when the screen changes.
        const spa_fraction defRate = SPA_FRACTION(0, 1);
        const spa_fraction minRate = SPA_FRACTION(0, 1);
        const spa_fraction maxRate = SPA_FRACTION(360, 1);
        // No modifier property: the producer offers no DMA-BUF.
        const spa_pod *params[1];
        // Nine values for eight formats, as the first is the default and is listed again among the
        // choices.
        params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                   SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                                   SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defRate, &minRate, &maxRate)));
        // DONT_RECONNECT keeps the stream from being linked to some other source when the granted
        // node goes away; it ends instead. PipeWire is not asked to map the buffers, so
        // onAddBuffer() does it for shared memory.
        const int r = pw_stream_connect(d->stream, PW_DIRECTION_INPUT, grant.node,
                                        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_DONT_RECONNECT),
                                        params, 1);
        d->open = r == 0;
        if (r != 0) {
            LOG_WARN() << "screen cast: cannot connect to node" << grant.node << r;
        }
    } else {
        LOG_WARN() << "screen cast: no PipeWire connection";
    }
    pw_thread_loop_unlock(d->loop);
    // Started last and without the lock, when the listeners and fields are in place for the
    // callbacks.
    if (d->open && pw_thread_loop_start(d->loop) != 0)
        d->open = false;
    if (!d->open)
        d->ended = true;
}

ScreenCastStream::~ScreenCastStream()
{
    if (!d->loop)
        return;
    // Waits for the loop's thread to end and must be called without the lock, which that thread
    // may need to finish.
    pw_thread_loop_stop(d->loop);
    // The loop no longer runs: its objects are ours alone.
    d->destroying = true;
    d->stopRedraw();
    // Before the disconnect, while the stream can still take the held buffer back.
    d->releaseHeld();
    if (d->stream) {
        // Hands every buffer back through remove_buffer, which unmaps it.
        pw_stream_disconnect(d->stream);
        spa_hook_remove(&d->streamListener);
        pw_stream_destroy(d->stream);
    }
    // Taken down in the reverse order of creation, as the stream needs the core, the core the
    // context and the context the loop.
    if (d->core) {
        spa_hook_remove(&d->coreListener);
        pw_core_disconnect(d->core);
    }
    if (d->context)
        pw_context_destroy(d->context);
    pw_thread_loop_destroy(d->loop);
}

bool ScreenCastStream::isOpen() const { return d->open; }
bool ScreenCastStream::hasEnded() const { return d->ended.load(); }

// If the stream has ended already, the callback runs at once on the caller's thread; otherwise
// later on the loop's thread. Reading `ended` under the same lock that sets the callback keeps an
// end in between from being missed.
void ScreenCastStream::setEndedCallback(std::function<void()> callback)
{
    if (!d->loop) {
        d->endedCallback = std::move(callback);
        return;
    }
    pw_thread_loop_lock(d->loop);
    d->endedCallback = std::move(callback);
    const bool already = d->ended.load();
    pw_thread_loop_unlock(d->loop);
    if (already && d->endedCallback)
        d->endedCallback();
}

QSize ScreenCastStream::size() const
{
    if (!d->loop)
        return m_grant.size;
    pw_thread_loop_lock(d->loop);
    const QSize s = d->size;
    pw_thread_loop_unlock(d->loop);
    return s;
}

quint64 ScreenCastStream::pictures() const
{
    if (!d->loop)
        return 0;
    pw_thread_loop_lock(d->loop);
    const quint64 n = d->pictures;
    pw_thread_loop_unlock(d->loop);
    return n;
}

// Shows the newest picture without taking it: damage, sequence and the held buffer stay as they
// are for takePicture(). The reader runs with the loop locked, so it should be brief and must not
// keep the data pointer.
bool ScreenCastStream::readNewest(const std::function<void(const ScreenCastPicture &)> &reader) const
{
    if (!d->loop || !reader)
        return false;
    pw_thread_loop_lock(d->loop);
    ScreenCastPicture picture;
    bool ok = false;
    if (d->pending) {
        ok = d->pictureOf(d->pending, &picture);
    } else if (d->havePicture && QSize(d->heldPicture.width, d->heldPicture.height) == d->size) {
        picture = d->heldPicture;
        ok = true;
    }
    if (ok)
        reader(picture);
    pw_thread_loop_unlock(d->loop);
    return ok;
}

// Returns 1 for news, 0 when the time is up, -1 when the stream has ended or never opened. A
// picture left untaken makes each later call return 1 at once.
int ScreenCastStream::waitForPicture(int timeoutMs, bool pointerCounts)
{
    if (!d->loop || !d->open)
        return -1;
    pw_thread_loop_lock(d->loop);
    timespec until{};
    // A fixed point in time, so that wake-ups without news do not lengthen the wait.
    pw_thread_loop_get_time(d->loop, &until, int64_t(qMax(0, timeoutMs)) * SPA_NSEC_PER_MSEC);
    int result = 0;
    for (;;) {
        if (d->ended.load()) {
            result = -1;
            break;
        }
        // Checked before the first wait, as news may have come between two calls.
        if (d->pending || (pointerCounts && d->pointer.moveSerial != d->pointerSeen)) {
            result = 1;
            break;
        }
        if (pw_thread_loop_timed_wait_full(d->loop, &until) != 0)
            break;
    }
    // Also after a picture or a timeout, so that the same move is not reported twice.
    if (pointerCounts)
        d->pointerSeen = d->pointer.moveSerial;
    pw_thread_loop_unlock(d->loop);
    return result;
}

// Gives the pending picture, or else the last one again with empty damage and *repeat set. The
// data is not copied: it stays with the caller until the next new picture is taken or release() is
// called.
bool ScreenCastStream::takePicture(ScreenCastPicture *out, PictureDamage *damage, bool *repeat)
{
    if (!d->loop)
        return false;
    pw_thread_loop_lock(d->loop);
    bool ok = false;
    if (d->pending) {
        // The old buffer goes back before the new one takes its place, as there is only one
        // `held`.
        d->releaseHeld();
        d->held = d->pending;
        d->pending = nullptr;
        d->pictureOf(d->held, &d->heldPicture);
        d->heldPicture.sequence = ++d->taken;
        d->havePicture = true;
        if (damage)
            *damage = d->damage;
        // Starts the sum afresh, even when the caller passed no place for the damage, which is
        // then lost to it.
        d->damage.clear();
        if (repeat)
            *repeat = false;
        ok = true;
    } else if (d->havePicture && QSize(d->heldPicture.width, d->heldPicture.height) == d->size) {
        // After a change of format the kept picture has the wrong size and is not repeated; the
        // call returns false until a new one comes.
        if (damage)
            damage->clear();
        if (repeat)
            *repeat = true;
        ok = true;
    }
    if (ok)
        *out = d->heldPicture;
    pw_thread_loop_unlock(d->loop);
    return ok;
}

// True when the pixels lie in our own mapping. False means that the memory may vanish with its
// buffer, or that nothing is held.
bool ScreenCastStream::heldInPlace() const
{
    if (!d->loop)
        return false;
    pw_thread_loop_lock(d->loop);
    bool inPlace = false;
    if (d->held) {
        auto *m = static_cast<Mapping *>(d->held->user_data);
        inPlace = m && m->inPlace;
    } else if (d->heldMapping) {
        inPlace = d->heldMapping->inPlace;
    }
    pw_thread_loop_unlock(d->loop);
    return inPlace;
}

void ScreenCastStream::release()
{
    if (!d->loop)
        return;
    pw_thread_loop_lock(d->loop);
    d->releaseHeld();
    // Without this takePicture() would repeat a picture whose buffer has gone back.
    d->havePicture = false;
    pw_thread_loop_unlock(d->loop);
}

// The caller passes the shape serial it already has. If it still matches, only position, hot spot
// and visibility are written, and the pixels in *out stay as they were, which saves copying the
// shape at every move.
void ScreenCastStream::pointer(ScreenCastPointer *out, quint64 knownShape) const
{
    if (!d->loop)
        return;
    pw_thread_loop_lock(d->loop);
    const ScreenCastPointer &p = d->pointer;
    out->known = p.known;
    out->visible = p.visible;
    out->x = p.x;
    out->y = p.y;
    out->hotX = p.hotX;
    out->hotY = p.hotY;
    out->moveSerial = p.moveSerial;
    if (p.shapeSerial != knownShape) {
        out->shapeSerial = p.shapeSerial;
        out->width = p.width;
        out->height = p.height;
        // Copies into the room *out already has when it is large enough.
        out->pixels.resize(p.pixels.size());
        if (!p.pixels.isEmpty())
            std::memcpy(out->pixels.data(), p.pixels.constData(), size_t(p.pixels.size()) * sizeof(quint32));
    }
    pw_thread_loop_unlock(d->loop);
}

} // namespace platform
