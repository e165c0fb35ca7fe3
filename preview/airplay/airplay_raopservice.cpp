#include "preview/airplay/airplay_raopservice.h"

#include "kits/logger.h"
#include "preview/airplay/airplay_settings.h"
#include "preview/airplay/netutils.h"
#include "preview/airplay/raop.h"
#include "preview/airplay/tcpserver.h"

#include <QDebug>

#include <openssl/crypto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct raopservice_s {
    void *owner = nullptr;
    raopservice_handlers_t handlers{};
    raop_callbacks_t callbacks{};
    raop_server_t *rtsp = nullptr;
    tcpserver_t *stream = nullptr;
    peerlist_t *peers = nullptr;
    std::mutex lock; // start, stop and the RTSP server's making
    std::condition_variable rtspChanged;
    bool running = false;
    bool rtspPending = false; // the key is awaited
    int keyTicket = 0; // -1 while being asked for
    std::atomic<unsigned short> rtspPort{0}; // 0 while the RTSP server is not listening
};

namespace {

// The payload callbacks carry no context: they reach the service here.
std::atomic<raopservice_t *> g_service{nullptr};

void videoSetup(const char *) { qDebug(" --%s", "video_setup"); }

void videoClose(const char *) { qDebug(" %s", "video_close"); }

void connHeartbeat(const char *) {}

void videoPayload(const char *peer, const unsigned char *data, int length, int type)
{
    raopservice_t *s = g_service.load();
    if (s && s->handlers.video_payload)
        s->handlers.video_payload(s->owner, peer, data, length, type);
}

void *audioInit(void *, int bits, int channels, int samplerate)
{
    qDebug(" %s %d %d %d", "audio_init", channels, samplerate, bits);
    return nullptr;
}

void audioPayload(void *, void *, const char *peer, const void *data, int length, int format)
{
    raopservice_t *s = g_service.load();
    if (s && s->handlers.audio_payload)
        s->handlers.audio_payload(s->owner, peer, data, length, format);
}

void audioDestroy(void *, void *session) { qDebug(" %s %x", "audio_destroy", unsigned(uintptr_t(session))); }

void audioFlush(void *, void *) { qDebug(" %s", "audio_flush"); }

void audioSetVolume(void *, void *, float volume) { qDebug(" %s %f", "audio_set_volume", double(volume)); }

void audioSetMetadata(void *, void *, const void *, int length) { qDebug(" %s %d", "audio_set_metadata", length); }

void audioSetCoverart(void *, void *, const void *, int length) { qDebug(" %s %d", "audio_set_coverart", length); }

// The library's chatter is dropped; its errors (a request that does not
// parse, a failed send or accept) go to the process log. Nothing it logs at
// that level holds key material.
void libraryLog(void *, int level, const char *text)
{
    if (level > RAOP_LOG_ERR)
        return;
    QByteArray line(text);
    while (line.endsWith('\n'))
        line.chop(1);
    LOG_INFO() << "Receiver library:" << line.constData();
}

} // namespace

raopservice_t *raopservice_init(void *owner, const raopservice_handlers_t *handlers)
{
    auto *s = new raopservice_t;
    s->owner = owner;
    if (handlers)
        s->handlers = *handlers;
    g_service.store(s);

    raop_callbacks_t &t = s->callbacks;
    t.video_setup = videoSetup;
    t.video_close = videoClose;
    t.stream_teardown = s->handlers.stream_teardown;
    t.conn_heartbeat = connHeartbeat;
    t.video_payload = videoPayload;
    t.audio_init = audioInit;
    t.audio_payload = audioPayload;
    t.audio_destroy = audioDestroy;
    t.audio_flush = audioFlush;
    t.audio_set_volume = audioSetVolume;
    t.audio_set_metadata = audioSetMetadata;
    t.audio_set_coverart = audioSetCoverart;

    s->peers = peerlist_create();
    // The RTSP server is made at start, once the key is there.
    s->stream = tcpserver_create(airplaysettings::streamPort(), &s->callbacks);
    tcpserver_set_peerlist(s->stream, s->peers);
    return s;
}

namespace {

// Under the service lock, with the RTSP server made.
void startRtsp(raopservice_t *s)
{
    raop_server_set_stream_port(s->rtsp, tcpserver_port(s->stream));
    const QByteArray hwaddr = airplaysettings::hardwareAddress();
    unsigned short port = airplaysettings::rtspPort();
    const int started = raop_server_start(s->rtsp, &port, hwaddr.constData(), hwaddr.size(), nullptr);
    if (started < 0) {
        LOG_DEBUG() << "ZerUrev start failed.";
        // Nothing half made is kept: a later start makes it anew.
        raop_server_destroy(s->rtsp);
        s->rtsp = nullptr;
        return;
    }
    s->rtspPort.store(port);
    LOG_DEBUG() << "ZerUrev start success.";
}

// On the key's thread: the RTSP server from the key, started unless the
// service was stopped meanwhile.
void rtspFromKey(raopservice_t *s, const QByteArray &key)
{
    std::lock_guard<std::mutex> guard(s->lock);
    s->keyTicket = 0;
    s->rtspPending = false;
    if (s->running && !s->rtsp) {
        QByteArray pem = key;
        if (!pem.isEmpty())
            s->rtsp = raop_server_create(48, &s->callbacks, pem.constData(), nullptr, s->owner);
        OPENSSL_cleanse(pem.data(), size_t(pem.size()));
        if (s->rtsp) {
            raop_server_set_peerlist(s->rtsp, s->peers);
            raop_server_set_log_level(s->rtsp, 8);
            raop_server_set_log_callback(s->rtsp, libraryLog, nullptr);
            LOG_DEBUG() << "ZerUrev init success.";
            startRtsp(s);
        } else {
            LOG_DEBUG() << "ZerUrev init faliled.";
            LOG_DEBUG() << "ZerUrev start failed.";
        }
    }
    s->rtspChanged.notify_all();
}

} // namespace

void raopservice_start(raopservice_t *s)
{
    if (!s)
        return;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        tcpserver_start(s->stream);
        s->running = true;
        if (s->rtsp) {
            if (!s->rtspPort.load())
                startRtsp(s);
            s->rtspChanged.notify_all();
            return;
        }
        if (s->rtspPending)
            return;
        s->rtspPending = true;
        s->keyTicket = -1;
    }
    // Not under the lock: the answer may come on this thread when no other can be had.
    const int ticket = airplaysettings::whenKeyReady([s](const QByteArray &pem) { rtspFromKey(s, pem); });
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->keyTicket == -1)
        s->keyTicket = ticket;
    s->rtspChanged.notify_all();
}

void raopservice_stop(raopservice_t *s)
{
    if (!s)
        return;
    int ticket = 0;
    {
        std::unique_lock<std::mutex> l(s->lock);
        s->running = false;
        // A start on another thread may be asking for the key right now.
        s->rtspChanged.wait(l, [s] { return s->keyTicket != -1; });
        ticket = s->keyTicket;
    }
    // A key still awaited is no longer wanted; its answer, if running, is waited for.
    airplaysettings::cancelKeyWait(ticket);
    std::lock_guard<std::mutex> guard(s->lock);
    s->keyTicket = 0;
    s->rtspPending = false;
    tcpserver_stop(s->stream);
    raop_server_stop(s->rtsp);
    s->rtspPort.store(0);
    s->rtspChanged.notify_all();
}

int raopservice_wait_rtsp(raopservice_t *s, int timeout_ms)
{
    if (!s)
        return 0;
    std::unique_lock<std::mutex> l(s->lock);
    s->rtspChanged.wait_for(l, std::chrono::milliseconds(timeout_ms), [s] { return !s->rtspPending; });
    return s->rtspPort.load() != 0 ? 1 : 0;
}

int raopservice_rtsp_pending(raopservice_t *s)
{
    if (!s)
        return 0;
    std::lock_guard<std::mutex> guard(s->lock);
    return s->rtspPending ? 1 : 0;
}

void raopservice_destroy(raopservice_t *s)
{
    if (!s)
        return;
    raopservice_stop(s);
    raop_server_destroy(s->rtsp);
    tcpserver_destroy(s->stream);
    raopservice_t *expected = s;
    g_service.compare_exchange_strong(expected, nullptr);
    peerlist_free(s->peers);
    delete s;
}

void raopservice_set_allowed_peers(raopservice_t *s, const char *const *addresses, int count)
{
    if (s)
        peerlist_set(s->peers, addresses, count);
}

unsigned short raopservice_rtsp_port(const raopservice_t *s) { return s ? s->rtspPort.load() : 0; }

unsigned short raopservice_stream_port(const raopservice_t *s) { return s ? tcpserver_port(s->stream) : 0; }
