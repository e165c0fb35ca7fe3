/*
 * Lists, queries, mutes and selects PulseAudio devices, watches one device's volume, records what
 * an output plays, and loads or removes the cast sink. Requests are asynchronous: a caller takes
 * the loop lock, starts an operation with a request object on its stack, and waits in finish()
 * until a callback on the loop thread has filled that object and signalled. The free functions
 * connect anew on each call, while VolumeWatch and LoopbackCapture keep their connection. A
 * finished operation only means that the reply came, so lookups and setters also test found or
 * success.
 */
#include "platform/audio.h"
#include "platform/castaudio.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <mutex>

namespace platform {
namespace audio {

namespace {

// One connection to the sound server on a threaded main loop. Callers hold
// the loop's lock around every request and wait on its signal.
class Pulse {
public:
    ~Pulse() { disconnect(); }

    // Blocks until the context is ready or has failed. A false return may leave ml or ctx set;
    // disconnect(), which the destructor runs, releases whatever was made.
    bool connect()
    {
        ml = pa_threaded_mainloop_new();
        if (!ml)
            return false;
        ctx = pa_context_new(pa_threaded_mainloop_get_api(ml), "nortaviaClient");
        if (!ctx)
            return false;
        // Set before connecting, because the wait below is woken by the signal that onState sends.
        pa_context_set_state_callback(ctx, &Pulse::onState, this);
        // Never start a sound server of our own.
        if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        if (pa_threaded_mainloop_start(ml) < 0)
            return false;
        started = true;
        // The loop thread runs callbacks with this lock held, so the state cannot change between
        // the test and the wait, which gives up the lock while it sleeps. The test comes first
        // because the context may be ready before the lock is taken.
        Lock lock(this);
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(ctx);
            if (s == PA_CONTEXT_READY)
                return true;
            if (!PA_CONTEXT_IS_GOOD(s))
                return false;
            pa_threaded_mainloop_wait(ml);
        }
    }

    // Call without the lock and not from the loop thread, since stopping waits for that thread to
    // end. After that no other thread runs callbacks, so the rest needs no lock. The cleared
    // pointers make a second call do nothing.
    void disconnect()
    {
        if (ml && started)
            pa_threaded_mainloop_stop(ml);
        started = false;
        if (ctx) {
            // The callbacks go first, because disconnecting changes the state and would call
            // onState again.
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
            ctx = nullptr;
        }
        if (ml) {
            pa_threaded_mainloop_free(ml);
            ml = nullptr;
        }
    }

    bool ready() const { return ctx && pa_context_get_state(ctx) == PA_CONTEXT_READY; }

    // With the lock held: waits until the operation is done.
    bool finish(pa_operation *op)
    {
        if (!op)
            return false;
        // Callbacks of one connection share the same signal, so a wake-up may belong to something
        // else and the state is tested again each time.
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (!ready()) {
                // No reply will come over a lost connection. Cancelling also makes sure the
                // callback does not run later and write into a request object that has left the
                // caller's stack.
                pa_operation_cancel(op);
                break;
            }
            pa_threaded_mainloop_wait(ml);
        }
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return done;
    }

    // Called from callbacks on the loop thread, which already holds the lock. The 0 means that it
    // does not wait for the woken thread to take note.
    void signal() { pa_threaded_mainloop_signal(ml, 0); }
    bool inLoopThread() const { return ml && pa_threaded_mainloop_in_thread(ml); }

    // Must be released before disconnect() runs, as the loop cannot be stopped under its lock.
    // Locals are therefore declared with the Pulse first and the Lock after it.
    struct Lock {
        explicit Lock(Pulse *p) : p(p) { pa_threaded_mainloop_lock(p->ml); }
        ~Lock() { pa_threaded_mainloop_unlock(p->ml); }
        Pulse *p;
    };

    pa_threaded_mainloop *ml = nullptr;
    pa_context *ctx = nullptr;

private:
    static void onState(pa_context *, void *self) { static_cast<Pulse *>(self)->signal(); }
    bool started = false;
};

float averageLevel(const pa_cvolume &v)
{
    // PA_VOLUME_NORM (0x10000) maps to 1.0. Two channels at 0x8000 and 0x10000 average 0xC000,
    // which gives 0.75; an amplified device gives more than 1.
    return float(double(pa_cvolume_avg(&v)) / double(PA_VOLUME_NORM));
}

// devices and indexes run in parallel: entry k of both describes the same item, so that a position
// chosen in devices leads to the server's index.
struct ListRequest {
    Pulse *pulse;
    QList<Device> devices;
    QList<uint32_t> indexes;
    bool renderOnly;
};

Device deviceFrom(const char *name, const char *description, int mute, const pa_cvolume &volume)
{
    Device d;
    d.id = QString::fromUtf8(name ? name : "");
    d.friendlyName = QString::fromUtf8(description ? description : "");
    d.muted = mute != 0;
    d.volume = averageLevel(volume);
    return d;
}

template <class Port>
bool portUsable(const Port *port)
{
    // A device without ports has no active port and counts as usable, and so does a port whose
    // availability is unknown.
    return !port || port->available != PA_PORT_AVAILABLE_NO;
}

bool listable(const pa_sink_info *i) { return portUsable(i->active_port); }
// Monitors of outputs are not capture devices of their own.
bool listable(const pa_source_info *i) { return i->monitor_of_sink == PA_INVALID_INDEX && portUsable(i->active_port); }

// One item of a sink or source list.
template <class Info>
void onListItem(pa_context *, const Info *i, int eol, void *user)
{
    auto *r = static_cast<ListRequest *>(user);
    // The closing call has a nonzero eol, negative on an error, and carries no item. Only this
    // call signals, so the waiter finds the list complete.
    if (eol) {
        r->pulse->signal();
        return;
    }
    if (i && listable(i)) {
        r->devices.append(deviceFrom(i->name, i->description, i->mute, i->volume));
        r->indexes.append(i->index);
    }
}

bool listWith(Pulse &p, Flow flow, ListRequest &req)
{
    Pulse::Lock lock(&p);
    pa_operation *op = flow == Flow::Render
        ? pa_context_get_sink_info_list(p.ctx, onListItem<pa_sink_info>, &req)
        : pa_context_get_source_info_list(p.ctx, onListItem<pa_source_info>, &req);
    return p.finish(op);
}

struct SuccessRequest {
    explicit SuccessRequest(Pulse *p) : pulse(p) {}
    Pulse *pulse;
    int success = 0;
};

void onSuccess(pa_context *, int success, void *user)
{
    auto *r = static_cast<SuccessRequest *>(user);
    r->success = success;
    r->pulse->signal();
}

struct ServerRequest {
    Pulse *pulse;
    QByteArray defaultSink;
};

void onServerInfo(pa_context *, const pa_server_info *i, void *user)
{
    auto *r = static_cast<ServerRequest *>(user);
    // The name is copied because the server info is valid only during the callback. Without a
    // default sink the name stays empty, which defaultRenderDevice treats as failure.
    if (i && i->default_sink_name)
        r->defaultSink = i->default_sink_name;
    r->pulse->signal();
}

// Serves sources too: onSourceByIndex fills found, device and index, and leaves spec, map and
// monitor at their defaults.
struct SinkRequest {
    explicit SinkRequest(Pulse *p) : pulse(p) {}
    Pulse *pulse;
    bool found = false;
    Device device;
    uint32_t index = PA_INVALID_INDEX;
    pa_sample_spec spec{};
    pa_channel_map map{};
    QByteArray monitor;
};

void onSinkByName(pa_context *, const pa_sink_info *i, int eol, void *user)
{
    auto *r = static_cast<SinkRequest *>(user);
    if (eol) {
        r->pulse->signal();
        return;
    }
    if (!i)
        return;
    r->found = true;
    r->device = deviceFrom(i->name, i->description, i->mute, i->volume);
    r->index = i->index;
    r->spec = i->sample_spec;
    r->map = i->channel_map;
    r->monitor = i->monitor_source_name ? i->monitor_source_name : "";
}

void onSourceByIndex(pa_context *, const pa_source_info *i, int eol, void *user)
{
    auto *r = static_cast<SinkRequest *>(user);
    if (eol) {
        r->pulse->signal();
        return;
    }
    if (!i)
        return;
    r->found = true;
    r->device = deviceFrom(i->name, i->description, i->mute, i->volume);
    r->index = i->index;
}

void onSinkByIndex(pa_context *c, const pa_sink_info *i, int eol, void *user)
{
    onSinkByName(c, i, eol, user);
}

bool querySink(Pulse &p, const QString &id, SinkRequest &req)
{
    Pulse::Lock lock(&p);
    const QByteArray name = id.toUtf8();
    // For an unknown name the operation still completes, with an error in eol and no item, so
    // found has to decide.
    return p.finish(pa_context_get_sink_info_by_name(p.ctx, name.constData(), onSinkByName, &req)) && req.found;
}

SampleFormat formatOf(pa_sample_format_t f, int *bits)
{
    switch (f) {
    case PA_SAMPLE_U8: *bits = 8; return SampleFormat::U8;
    case PA_SAMPLE_S16NE: *bits = 16; return SampleFormat::S16;
    case PA_SAMPLE_S24NE: *bits = 24; return SampleFormat::S24;
    case PA_SAMPLE_S32NE: *bits = 32; return SampleFormat::S32;
    case PA_SAMPLE_FLOAT32NE: *bits = 32; return SampleFormat::Float32;
    // Formats with no match above, including those in the other byte order, keep only their size:
    // 4 bytes per sample gives 32 bits. paFormatOf refuses Other, so start() cannot record with
    // it.
    default:
        *bits = int(pa_sample_size_of_format(f) * 8);
        return SampleFormat::Other;
    }
}

bool paFormatOf(SampleFormat f, pa_sample_format_t *out)
{
    switch (f) {
    case SampleFormat::U8: *out = PA_SAMPLE_U8; return true;
    case SampleFormat::S16: *out = PA_SAMPLE_S16NE; return true;
    case SampleFormat::S24: *out = PA_SAMPLE_S24NE; return true;
    case SampleFormat::S32: *out = PA_SAMPLE_S32NE; return true;
    case SampleFormat::Float32: *out = PA_SAMPLE_FLOAT32NE; return true;
    default: return false;
    }
}

} // namespace

QList<Device> activeDevices(Flow flow, bool *ok)
{
    Pulse p;
    ListRequest req{&p, {}, {}, flow == Flow::Render};
    const bool done = p.connect() && listWith(p, flow, req);
    // Lets the caller tell a failed connection or request from a system without devices, as both
    // return an empty list.
    if (ok)
        *ok = done;
    return done ? req.devices : QList<Device>();
}

bool defaultRenderDevice(Device *out)
{
    Pulse p;
    if (!p.connect())
        return false;
    ServerRequest server{&p, {}};
    {
        // The lock covers this request alone; querySink takes it again for the next one.
        Pulse::Lock lock(&p);
        if (!p.finish(pa_context_get_server_info(p.ctx, onServerInfo, &server)))
            return false;
    }
    if (server.defaultSink.isEmpty())
        return false;
    SinkRequest req(&p);
    // The default sink may vanish between the two requests. querySink then answers false and out
    // is left untouched.
    if (!querySink(p, QString::fromUtf8(server.defaultSink), req))
        return false;
    if (out)
        *out = req.device;
    return true;
}

bool setDefaultRenderDevice(const QString &id)
{
    Pulse p;
    if (!p.connect())
        return false;
    SuccessRequest req(&p);
    const QByteArray name = id.toUtf8();
    // Declared last, so it is released before p's destructor stops the loop.
    Pulse::Lock lock(&p);
    return p.finish(pa_context_set_default_sink(p.ctx, name.constData(), onSuccess, &req)) && req.success;
}

bool setRenderMute(const QString &id, bool mute)
{
    Pulse p;
    if (!p.connect())
        return false;
    SuccessRequest req(&p);
    const QByteArray name = id.toUtf8();
    Pulse::Lock lock(&p);
    return p.finish(pa_context_set_sink_mute_by_name(p.ctx, name.constData(), mute ? 1 : 0, onSuccess, &req))
        && req.success;
}

bool renderDevice(const QString &id, Device *out)
{
    Pulse p;
    if (!p.connect())
        return false;
    SinkRequest req(&p);
    if (!querySink(p, id, req))
        return false;
    if (out)
        *out = req.device;
    return true;
}

// ---------------------------------------------------------------- VolumeWatch

struct VolumeWatch::Impl {
    Pulse pulse;
    Flow flow = Flow::Render;
    uint32_t index = PA_INVALID_INDEX;
    // Called on the loop thread, so it must not close the watch, which would wait for that same
    // thread to end.
    Changed changed;
    // The state at opening, then the one last reported. update() compares against it to drop
    // events that change neither value.
    bool lastMuted = false;
    float lastVolume = 0.f;

    // Runs on the sound client's thread.
    static void onEvent(pa_context *c, pa_subscription_event_type_t t, uint32_t idx, void *user)
    {
        auto *self = static_cast<Impl *>(user);
        if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE || idx != self->index)
            return;
        // The event says which device changed but not how, so its state is asked for. Waiting here
        // would block the very thread that delivers the reply, so onInfo receives it instead.
        // Releasing the operation does not cancel it.
        pa_operation *op = self->flow == Flow::Render
            ? pa_context_get_sink_info_by_index(c, idx, onInfo<pa_sink_info>, self)
            : pa_context_get_source_info_by_index(c, idx, onInfo<pa_source_info>, self);
        if (op)
            pa_operation_unref(op);
    }
    // The watched sink's or source's new state.
    template <class Info>
    static void onInfo(pa_context *, const Info *i, int eol, void *user)
    {
        if (!eol && i)
            static_cast<Impl *>(user)->update(i->mute != 0, averageLevel(i->volume));
    }
    void update(bool muted, float volume)
    {
        // The server reports every state change of the device; only volume and mute matter.
        if (muted == lastMuted && volume == lastVolume)
            return;
        // Stored before the call, so that current() used inside changed already gives the new
        // values.
        lastMuted = muted;
        lastVolume = volume;
        if (changed)
            changed(muted, volume);
    }

    bool open(Flow f, const std::function<int(const QList<Device> &)> &pick, const Changed &cb)
    {
        flow = f;
        if (!pulse.connect())
            return false;
        ListRequest req{&pulse, {}, {}, f == Flow::Render};
        if (!listWith(pulse, f, req))
            return false;
        // pick returns a position in the list of listable devices, or -1 for none.
        const int at = pick(req.devices);
        if (at < 0 || at >= req.devices.size() || req.devices.at(at).id.isEmpty())
            return false;
        // Held during the setup so that the loop thread cannot run onEvent while the fields are
        // half set.
        Pulse::Lock lock(&pulse);
        index = req.indexes.at(at);
        lastMuted = req.devices.at(at).muted;
        lastVolume = req.devices.at(at).volume;
        changed = cb;
        pa_context_set_subscribe_callback(pulse.ctx, &Impl::onEvent, this);
        // Sinks and sources are numbered separately and onEvent compares only the number, so the
        // mask must match the flow.
        const auto mask = f == Flow::Render ? PA_SUBSCRIPTION_MASK_SINK : PA_SUBSCRIPTION_MASK_SOURCE;
        SuccessRequest ok(&pulse);
        return pulse.finish(pa_context_subscribe(pulse.ctx, mask, onSuccess, &ok)) && ok.success;
    }
};

VolumeWatch::VolumeWatch() = default;
VolumeWatch::~VolumeWatch() { close(); }

// Watches the first listed device whose friendly name contains lowerName. Only the friendly name
// is lowered here: "headset" finds "USB Headset", while "Headset" finds nothing. An earlier watch
// is closed even if this one fails.
bool VolumeWatch::openByName(Flow flow, const QString &lowerName, const Changed &changed)
{
    close();
    d = std::make_unique<Impl>();
    const bool ok = d->open(flow, [&](const QList<Device> &list) {
        for (int i = 0; i < list.size(); ++i)
            if (list.at(i).friendlyName.toLower().contains(lowerName))
                return i;
        return -1;
    }, changed);
    if (!ok)
        close();
    return ok;
}

// index is a position among the listed devices, not the server's number: with sinks 4 and 9
// listed, index 1 watches sink 9. A position past the end fails.
bool VolumeWatch::openByIndex(Flow flow, unsigned index, const Changed &changed)
{
    close();
    d = std::make_unique<Impl>();
    const bool ok = d->open(flow, [&](const QList<Device> &list) {
        return index < unsigned(list.size()) ? int(index) : -1;
    }, changed);
    if (!ok)
        close();
    return ok;
}

void VolumeWatch::close()
{
    // Stopping the loop first guarantees no callback runs after close returns.
    if (d)
        d->pulse.disconnect();
    // Members are destroyed in reverse order, so changed would go before pulse. That is harmless
    // only because the loop thread has already ended.
    d.reset();
}

bool VolumeWatch::isOpen() const { return d && d->index != PA_INVALID_INDEX; }

bool VolumeWatch::current(bool *muted, float *volume) const
{
    if (!isOpen())
        return false;
    // On the loop thread, as inside changed, waiting for a reply would never end, so the last
    // known state is given.
    if (d->pulse.inLoopThread()) {
        *muted = d->lastMuted;
        *volume = d->lastVolume;
        return true;
    }
    SinkRequest req(&d->pulse);
    {
        Pulse::Lock lock(&d->pulse);
        pa_operation *op = d->flow == Flow::Render
            ? pa_context_get_sink_info_by_index(d->pulse.ctx, d->index, onSinkByIndex, &req)
            : pa_context_get_source_info_by_index(d->pulse.ctx, d->index, onSourceByIndex, &req);
        if (!d->pulse.finish(op) || !req.found)
            return false;
    }
    *muted = req.device.muted;
    *volume = req.device.volume;
    return true;
}

// ------------------------------------------------------------ LoopbackCapture

struct LoopbackCapture::Impl {
    Pulse pulse;
    bool connected = false;
    pa_stream *stream = nullptr;
    pa_channel_map map{};
    bool haveMap = false;
    // Points into the stream's own memory and stays valid until the fragment is dropped. It is
    // null for a hole.
    const uint8_t *pending = nullptr;
    size_t pendingSize = 0;
    size_t pendingOffset = 0;
    bool pendingHole = false;
    // True while a fragment is held and pa_stream_drop is still owed.
    bool peeked = false;

    bool ensure()
    {
        if (!connected)
            connected = pulse.connect();
        return connected;
    }
    static void onStreamState(pa_stream *, void *self) { static_cast<Impl *>(self)->pulse.signal(); }

    // Call with the lock held. Dropping is allowed only after a peek that returned something,
    // which peeked records.
    void dropPending()
    {
        if (peeked && stream)
            pa_stream_drop(stream);
        peeked = false;
        pending = nullptr;
        pendingSize = pendingOffset = 0;
        pendingHole = false;
    }
};

LoopbackCapture::LoopbackCapture() : d(std::make_unique<Impl>()) {}
LoopbackCapture::~LoopbackCapture() { stop(); }

bool LoopbackCapture::mixFormat(const QString &renderId, CaptureFormat *out)
{
    if (!d->ensure())
        return false;
    SinkRequest req(&d->pulse);
    // An output is recorded through its monitor source, so a sink without one fails here and in
    // start().
    if (!querySink(d->pulse, renderId, req) || req.monitor.isEmpty())
        return false;
    out->sampleFormat = formatOf(req.spec.format, &out->bitsPerSample);
    out->channels = req.spec.channels;
    out->sampleRate = int(req.spec.rate);
    d->map = req.map;
    d->haveMap = true;
    return true;
}

// Blocks until the stream is ready or has failed. A failure after the stream was created leaves it
// in d->stream, where the next stop(), also run by the destructor, releases it.
bool LoopbackCapture::start(const QString &renderId, const CaptureFormat &format, int bufferMs, int packetMs)
{
    stop();
    if (!d->ensure())
        return false;
    SinkRequest req(&d->pulse);
    if (!querySink(d->pulse, renderId, req) || req.monitor.isEmpty())
        return false;
    pa_sample_spec spec{};
    // The channel count is checked as an int, before it is narrowed: 258 would turn into 2 in a
    // uint8_t.
    if (!paFormatOf(format.sampleFormat, &spec.format) || format.channels <= 0
        || format.channels > int(PA_CHANNELS_MAX) || format.sampleRate <= 0)
        return false;
    spec.channels = uint8_t(format.channels);
    spec.rate = uint32_t(format.sampleRate);
    if (!pa_sample_spec_valid(&spec))
        return false;
    pa_channel_map map;
    const pa_channel_map *useMap = nullptr;
    // The sink's own channel order is kept when the counts agree; otherwise the library's default
    // layout for the requested count is used.
    if (req.map.channels == spec.channels)
        useMap = &req.map;
    else if (pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT))
        useMap = &map;

    Pulse::Lock lock(&d->pulse);
    d->stream = pa_stream_new(d->pulse.ctx, "cast audio capture", &spec, useMap);
    if (!d->stream)
        return false;
    pa_stream_set_state_callback(d->stream, &Impl::onStreamState, d.get());
    pa_buffer_attr attr;
    // All bits set means "choose a default" in each field, so fields not assigned below are left
    // to the server.
    std::memset(&attr, 0xff, sizeof attr);
    // For 48000 Hz, stereo, 16 bits, this is 192000 / 1000 = 192 bytes. With packetMs 10 and
    // bufferMs 100, fragsize becomes 1920 and maxlength 192 * 400 = 76800.
    const uint32_t perMs = uint32_t(pa_bytes_per_second(&spec) / 1000);
    attr.maxlength = perMs * uint32_t(qMax(bufferMs, packetMs) * 4);
    attr.fragsize = perMs * uint32_t(packetMs);
    // ADJUST_LATENCY has the server fit the source's latency to fragsize, and DONT_MOVE keeps the
    // stream from being moved to another source.
    if (pa_stream_connect_record(d->stream, req.monitor.constData(), &attr,
                                 pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
        return false;
    for (;;) {
        const pa_stream_state_t s = pa_stream_get_state(d->stream);
        if (s == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(s))
            return false;
        pa_threaded_mainloop_wait(d->pulse.ml);
    }
}

// Gives -1 without a ready stream or when the peek fails, 0 when nothing waits, otherwise the
// bytes left in the held fragment. A new fragment is fetched only when none is held, so repeated
// calls do not skip data.
int LoopbackCapture::nextPacketSize()
{
    if (!d->stream)
        return -1;
    Pulse::Lock lock(&d->pulse);
    if (pa_stream_get_state(d->stream) != PA_STREAM_READY)
        return -1;
    if (!d->peeked) {
        const void *data = nullptr;
        size_t n = 0;
        if (pa_stream_peek(d->stream, &data, &n) < 0)
            return -1;
        if (n == 0)
            return 0; // nothing waiting (no drop needed)
        d->peeked = true;
        d->pending = static_cast<const uint8_t *>(data);
        // A null pointer with a nonzero size marks a hole, a stretch for which the stream has no
        // data.
        d->pendingHole = data == nullptr;
        d->pendingSize = n;
        d->pendingOffset = 0;
    }
    return int(qMin<size_t>(d->pendingSize - d->pendingOffset, size_t(INT32_MAX)));
}

// Copies at most capacity bytes and keeps the rest: a fragment of 1920 bytes read with capacity
// 1000 gives 1000, then 920. When nothing waits or the stream has failed it returns 0 and leaves
// silent unset.
int LoopbackCapture::readPacket(uint8_t *buffer, int capacity, bool *silent)
{
    if (nextPacketSize() <= 0)
        return 0;
    Pulse::Lock lock(&d->pulse);
    const size_t take = qMin(d->pendingSize - d->pendingOffset, size_t(qMax(capacity, 0)));
    *silent = d->pendingHole;
    if (d->pendingHole)
        std::memset(buffer, 0, take);
    else
        std::memcpy(buffer, d->pending + d->pendingOffset, take);
    d->pendingOffset += take;
    // Only a fully read fragment is handed back, since dropping discards all of it.
    if (d->pendingOffset >= d->pendingSize)
        d->dropPending();
    return int(take);
}

// Releases the stream but keeps the connection, which the next start() or mixFormat() uses again.
void LoopbackCapture::stop()
{
    if (!d || !d->stream)
        return;
    Pulse::Lock lock(&d->pulse);
    d->dropPending();
    pa_stream_set_state_callback(d->stream, nullptr, nullptr);
    pa_stream_disconnect(d->stream);
    pa_stream_unref(d->stream);
    d->stream = nullptr;
}

} // namespace audio
} // namespace platform

// ------------------------------------------------------------ virtual audio cable

namespace platform {
namespace audio {

namespace {
struct ModuleRequest {
    Pulse *pulse;
    uint32_t index = PA_INVALID_INDEX;
    QList<uint32_t> ours;
};

void onModuleLoaded(pa_context *, uint32_t index, void *user)
{
    auto *r = static_cast<ModuleRequest *>(user);
    // PA_INVALID_INDEX here means that loading failed, although the operation itself completed.
    r->index = index;
    r->pulse->signal();
}

void onModuleItem(pa_context *, const pa_module_info *i, int eol, void *user)
{
    auto *r = static_cast<ModuleRequest *>(user);
    if (eol) {
        r->pulse->signal();
        return;
    }
    // Name and marker must both match, so null sinks without the marker stay loaded. The argument
    // text may be null.
    if (i && i->name && i->argument && std::strcmp(i->name, "module-null-sink") == 0
        && std::strstr(i->argument, "nortavia.client=1"))
        r->ours.append(i->index);
}

void onModuleUnloaded(pa_context *, int, void *user)
{
    static_cast<ModuleRequest *>(user)->pulse->signal();
}
} // namespace

// Declared for the cable in castaudio.cpp.
bool loadCastAudioModule();
int unloadCastAudioModules();

// The module stays loaded after this connection closes, until unloadCastAudioModules removes it.
bool loadCastAudioModule()
{
    Pulse p;
    if (!p.connect())
        return false;
    ModuleRequest req{&p, PA_INVALID_INDEX, {}};
    Pulse::Lock lock(&p);
    return p.finish(pa_context_load_module(p.ctx, "module-null-sink", kCastAudioModuleArgs, onModuleLoaded, &req))
           && req.index != PA_INVALID_INDEX;
}

// Gives -1 when there is no connection or the module list could not be read, and 0 when no module
// carries the marker.
int unloadCastAudioModules()
{
    Pulse p;
    if (!p.connect())
        return -1;
    ModuleRequest req{&p, PA_INVALID_INDEX, {}};
    Pulse::Lock lock(&p);
    if (!p.finish(pa_context_get_module_info_list(p.ctx, onModuleItem, &req)))
        return -1;
    int n = 0;
    // Unloading waits for replies, which a callback cannot do, so the indexes are gathered first
    // and handled here.
    for (uint32_t index : req.ours)
        if (p.finish(pa_context_unload_module(p.ctx, index, onModuleUnloaded, &req)))
            ++n;
    return n;
}

} // namespace audio
} // namespace platform
