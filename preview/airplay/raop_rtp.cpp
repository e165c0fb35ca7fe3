/*
 * Receives one sender's audio on its own thread, over UDP or a single TCP connection, passes the
 * RTP packets through the reorder buffer and hands the payloads to the audio callbacks. The
 * setters do not call back directly: they park their values under the lock, and the thread
 * collects them in processEvents between polls of at most 5 ms. The order of use is create, start,
 * halt, destroy. Halt clears running, waits for the thread and only then closes the sockets and
 * flushes the buffer, after which start may be called again.
 */
#include "preview/airplay/raop_rtp.h"

#include "preview/airplay/netutils.h"
#include "preview/airplay/raop_buffer.h"
#include "platform/threadstack.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
// Marks that no flush is pending. It must differ from -1, which empties the buffer, and from
// 0..65535, which are sequence numbers; passing -42 to raop_rtp_flush therefore requests nothing.
constexpr int kNoFlush = -42;
constexpr int kPollMs = 5;
constexpr int kDatagramBytes = RAOP_PACKET_MAX;
} // namespace

struct raop_rtp_s {
    raop_log_t *logger = nullptr;
    raop_callbacks_t callbacks{};
    raop_buffer_t *buffer = nullptr;
    int format = RAOP_AUDIO_AAC;
    unsigned char remote[16] = {};
    int remoteLength = 0;
    char peer[16] = {};

    std::mutex lock; // the pending values and the thread state
    bool running = false;
    // False from start until halt has finished. It is separate from running, which halt clears
    // first, so start still refuses while a halt is under way.
    bool joined = true;
    float volume = 0.0f;
    bool volumeChanged = false;
    std::vector<unsigned char> metadata, coverart;
    std::string dacpId, activeRemote;
    bool remoteIdChanged = false;
    unsigned int progressStart = 0, progressCurrent = 0, progressEnd = 0;
    bool progressChanged = false;
    int flushPoint = kNoFlush;

    std::thread thread;
    bool udp = true;
    unsigned short controlRport = 0, timingRport = 0;
    int controlSocket = -1, timingSocket = -1, dataSocket = -1;
    sockaddr_in controlSender{};
    bool haveControlSender = false;
    uint16_t resendCounter = 0;

    bool fromPeer(const sockaddr_storage &from) const;
    bool processEvents(void *context);
    void udpThread();
    void tcpThread();
    void closeSockets();
    static int sendResend(void *opaque, unsigned short seqnum, unsigned short count);
};

raop_rtp_t *raop_rtp_create(raop_log_t *logger, const raop_callbacks_t *callbacks, int format,
                            const unsigned char *remote, int remote_length)
{
    if (!callbacks || !remote || remote_length < 4 || remote_length > 16)
        return nullptr;
    raop_buffer_t *buffer = raop_buffer_create(format);
    if (!buffer)
        return nullptr;
    auto *rtp = new raop_rtp_t;
    rtp->logger = logger;
    rtp->callbacks = *callbacks;
    rtp->buffer = buffer;
    rtp->format = format;
    std::memcpy(rtp->remote, remote, size_t(remote_length));
    rtp->remoteLength = remote_length;
    net_peer_text(remote, remote_length, rtp->peer, sizeof rtp->peer);
    return rtp;
}

int raop_rtp_format(const raop_rtp_t *rtp) { return rtp ? rtp->format : 0; }

int raop_rtp_start(raop_rtp_t *rtp, int use_udp, unsigned short control_rport, unsigned short timing_rport,
                   unsigned short *control_lport, unsigned short *timing_lport, unsigned short *data_lport)
{
    // Written before anything can fail: a failed start never leaves them unset.
    for (unsigned short *p : {control_lport, timing_lport, data_lport})
        if (p)
            *p = 0;
    if (!rtp)
        return -1;
    std::lock_guard<std::mutex> guard(rtp->lock);
    // A thread that ended by itself, after a socket error or a closed connection, leaves running
    // true, so a new start is refused until halt has been called.
    if (rtp->running || !rtp->joined)
        return -1;
    rtp->controlRport = control_rport;
    rtp->timingRport = timing_rport;
    rtp->udp = use_udp != 0;

    unsigned short cport = 0, tport = 0, dport = 0;
    bool ok;
    if (rtp->udp) {
        rtp->controlSocket = net_bind_socket(&cport, 0, 1);
        rtp->timingSocket = net_bind_socket(&tport, 0, 1);
        rtp->dataSocket = net_bind_socket(&dport, 0, 1);
        ok = rtp->controlSocket >= 0 && rtp->timingSocket >= 0 && rtp->dataSocket >= 0;
    } else {
        rtp->dataSocket = net_bind_socket(&dport, 0, 0);
        ok = rtp->dataSocket >= 0 && ::listen(rtp->dataSocket, 1) == 0;
    }
    if (!ok) {
        raop_log_print(rtp->logger, RAOP_LOG_INFO, "Initializing sockets failed");
        rtp->closeSockets();
        return -1;
    }
    if (control_lport)
        *control_lport = cport;
    if (timing_lport)
        *timing_lport = tport;
    if (data_lport)
        *data_lport = dport;
    // Set before the thread is made, since its first processEvents would otherwise see false and
    // end it at once. That call also waits for the lock held here, so no packet is read before
    // start is done.
    rtp->running = true;
    rtp->joined = false;
    rtp->thread = std::thread([rtp] {
        pthread_setname_np(pthread_self(), "raop-rtp");
        platform::ensureAlternateSignalStack();
        if (rtp->udp)
            rtp->udpThread();
        else
            rtp->tcpThread();
    });
    return 0;
}

// Returns once the thread has gone, about one poll interval plus any callback in progress. It must
// not be called from an audio callback, where the thread would be joining itself. A call before
// start, or a repeated one, returns at once.
void raop_rtp_halt(raop_rtp_t *rtp)
{
    if (!rtp)
        return;
    {
        std::lock_guard<std::mutex> guard(rtp->lock);
        if (!rtp->running && rtp->joined)
            return;
        // The lock is released before the join, because the thread needs it in processEvents to
        // see this flag.
        rtp->running = false;
    }
    if (rtp->thread.joinable())
        rtp->thread.join();
    // Only after the join: closed earlier, a descriptor number could be reused while the thread
    // still polls it. The buffer has no lock and waits for the same reason.
    rtp->closeSockets();
    raop_buffer_flush(rtp->buffer, -1);
    std::lock_guard<std::mutex> guard(rtp->lock);
    rtp->joined = true;
}

void raop_rtp_destroy(raop_rtp_t *rtp)
{
    if (!rtp)
        return;
    raop_rtp_halt(rtp);
    raop_buffer_free(rtp->buffer);
    delete rtp;
}

void raop_rtp_set_volume(raop_rtp_t *rtp, float volume)
{
    // NaN would slip past both range tests, as its comparisons are false. Other values are
    // clamped: 3.0 becomes 0.0 and -200.0 becomes -144.0.
    if (!rtp || std::isnan(volume))
        return;
    if (volume > 0.0f)
        volume = 0.0f;
    if (volume < -144.0f)
        volume = -144.0f;
    std::lock_guard<std::mutex> guard(rtp->lock);
    rtp->volume = volume;
    rtp->volumeChanged = true;
}

void raop_rtp_set_metadata(raop_rtp_t *rtp, const void *data, int length)
{
    if (!rtp || !data || length < 1)
        return;
    const auto *p = static_cast<const unsigned char *>(data);
    std::lock_guard<std::mutex> guard(rtp->lock);
    // Copied, so the caller's data may go after the call. A second block set before the thread
    // looks replaces the first, which is then never delivered.
    rtp->metadata.assign(p, p + length);
}

void raop_rtp_set_coverart(raop_rtp_t *rtp, const void *data, int length)
{
    if (!rtp || !data || length < 1)
        return;
    const auto *p = static_cast<const unsigned char *>(data);
    std::lock_guard<std::mutex> guard(rtp->lock);
    rtp->coverart.assign(p, p + length);
}

void raop_rtp_set_progress(raop_rtp_t *rtp, unsigned int start, unsigned int current, unsigned int end)
{
    if (!rtp)
        return;
    std::lock_guard<std::mutex> guard(rtp->lock);
    rtp->progressStart = start;
    rtp->progressCurrent = current;
    rtp->progressEnd = end;
    rtp->progressChanged = true;
}

void raop_rtp_remote_control_id(raop_rtp_t *rtp, const char *dacp_id, const char *active_remote)
{
    if (!rtp || !dacp_id || !active_remote)
        return;
    std::lock_guard<std::mutex> guard(rtp->lock);
    rtp->dacpId = dacp_id;
    rtp->activeRemote = active_remote;
    rtp->remoteIdChanged = true;
}

void raop_rtp_flush(raop_rtp_t *rtp, int next_seq)
{
    if (!rtp)
        return;
    std::lock_guard<std::mutex> guard(rtp->lock);
    rtp->flushPoint = next_seq;
}

void raop_rtp_s::closeSockets()
{
    for (int *fd : {&controlSocket, &timingSocket, &dataSocket}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// The port is not compared. Only a four-byte address can match, which is also what lets udpThread
// copy an accepted sender into a sockaddr_in.
bool raop_rtp_s::fromPeer(const sockaddr_storage &from) const
{
    int length = 0;
    const unsigned char *bytes = net_address_bytes(reinterpret_cast<const sockaddr *>(&from), &length);
    return bytes && length == 4 && remoteLength >= 4 && std::memcmp(bytes, remote, 4) == 0;
}

// Takes what is pending under the lock but runs the callbacks after releasing it, so a slow
// callback does not hold up the setters and a callback may itself call one. Returns false once
// halt has cleared running, the signal for the thread to end; values still pending then are not
// delivered.
bool raop_rtp_s::processEvents(void *context)
{
    bool volumeNow = false, remoteNow = false;
    float volumeValue = 0.0f;
    int flush = kNoFlush;
    std::vector<unsigned char> meta, cover;
    std::string dacp, active;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!running)
            return false;
        volumeNow = volumeChanged;
        volumeValue = volume;
        volumeChanged = false;
        flush = flushPoint;
        flushPoint = kNoFlush;
        meta.swap(metadata);
        cover.swap(coverart);
        remoteNow = remoteIdChanged;
        remoteIdChanged = false;
        dacp.swap(dacpId);
        active.swap(activeRemote);
        progressChanged = false; // taken, not passed on
    }
    if (volumeNow && callbacks.audio_set_volume)
        callbacks.audio_set_volume(callbacks.cls, context, volumeValue);
    // The old packets are gone before audio_flush runs, and both steps come before the next packet
    // is read.
    if (flush != kNoFlush) {
        raop_buffer_flush(buffer, flush);
        if (callbacks.audio_flush)
            callbacks.audio_flush(callbacks.cls, context);
    }
    if (!meta.empty() && callbacks.audio_set_metadata)
        callbacks.audio_set_metadata(callbacks.cls, context, meta.data(), int(meta.size()));
    if (!cover.empty() && callbacks.audio_set_coverart)
        callbacks.audio_set_coverart(callbacks.cls, context, cover.data(), int(cover.size()));
    if (remoteNow && callbacks.audio_remote_control_id)
        callbacks.audio_remote_control_id(callbacks.cls, dacp.c_str(), active.c_str());
    return true;
}

// Called by raop_buffer_handle_resends on the receiver thread. The 16-bit fields are big-endian:
// with the counter at 0, asking for packets 300 and 301 sends 80 D5 00 00 01 2C 00 02.
int raop_rtp_s::sendResend(void *opaque, unsigned short seqnum, unsigned short count)
{
    auto *rtp = static_cast<raop_rtp_s *>(opaque);
    // The address comes from an earlier control datagram. Until one has arrived nothing is sent,
    // but the next data packet asks again if the gap remains.
    if (!rtp->haveControlSender)
        return -1;
    unsigned char request[8] = {0x80, 0xD5, uint8_t(rtp->resendCounter >> 8), uint8_t(rtp->resendCounter),
                                uint8_t(seqnum >> 8), uint8_t(seqnum), uint8_t(count >> 8), uint8_t(count)};
    ++rtp->resendCounter;
    raop_log_print(rtp->logger, RAOP_LOG_DEBUG, "Got resend request %d %d", seqnum, count);
    if (::sendto(rtp->controlSocket, request, sizeof request, MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr *>(&rtp->controlSender), sizeof rtp->controlSender)
        < 0) {
        raop_log_print(rtp->logger, RAOP_LOG_WARNING, "Resend failed: %d", errno);
        return -1;
    }
    return 0;
}

void raop_rtp_s::udpThread()
{
    void *context = callbacks.audio_init ? callbacks.audio_init(callbacks.cls, 16, 2, 44100) : nullptr;
    std::vector<unsigned char> packet(static_cast<size_t>(kDatagramBytes));
    if (processEvents(context)) {
        for (;;) {
            pollfd fds[3] = {{controlSocket, POLLIN, 0}, {timingSocket, POLLIN, 0}, {dataSocket, POLLIN, 0}};
            const int n = ::poll(fds, 3, kPollMs);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                raop_log_print(logger, RAOP_LOG_ERR, "Error in select");
                break;
            }
            // Control comes before data, so a resent packet that is ready in the same round is
            // queued first and the dequeue loop below can already deliver it.
            for (int k = 0; n > 0 && k < 3; ++k) {
                if (!(fds[k].revents & POLLIN))
                    continue;
                sockaddr_storage from{};
                socklen_t fromLength = sizeof from;
                // MSG_TRUNC: the true length, so an over-long datagram is seen as such.
                const ssize_t got = ::recvfrom(fds[k].fd, packet.data(), packet.size(), MSG_TRUNC,
                                               reinterpret_cast<sockaddr *>(&from), &fromLength);
                if (got < 0)
                    continue;
                if (!fromPeer(from)) {
                    raop_log_print(logger, RAOP_LOG_DEBUG, "Dropped a datagram from another address");
                    continue;
                }
                const int length = int(got);
                if (k == 0) {
                    std::memcpy(&controlSender, &from, sizeof controlSender);
                    haveControlSender = true;
                    if (length >= 12 && length <= kDatagramBytes) {
                        const int type = packet[1] & 0x7f;
                        raop_log_print(logger, RAOP_LOG_DEBUG, "Got control packet of type 0x%02x", type);
                        // The resent RTP packet follows a 4-byte header. A 12-byte datagram leaves
                        // only 8 bytes, which the buffer refuses. What is stored here comes out
                        // when the next data packet runs the dequeue loop.
                        if (type == 0x56)
                            raop_buffer_queue(buffer, packet.data() + 4, length - 4, 1);
                    }
                } else if (k == 1) {
                    raop_log_print(logger, RAOP_LOG_INFO, "Would have timing packet in queue");
                } else {
                    raop_log_print(logger, RAOP_LOG_INFO, "recvfrom packetlen %d", length);
                    if (length < 12 || length > kDatagramBytes)
                        continue;
                    raop_buffer_queue(buffer, packet.data(), length, 1);
                    // A zero control port turns resends off. Say 13 arrives after 10: with resends
                    // off it is delivered at once, and 11 and 12 are dropped if they come later;
                    // with them on it is held, and handle_resends asks for 2 packets from 11.
                    const bool noResend = controlRport == 0;
                    for (;;) {
                        int payloadLength = 0;
                        const unsigned char *payload = raop_buffer_dequeue(buffer, &payloadLength, noResend);
                        if (!payload)
                            break;
                        if (callbacks.audio_payload)
                            callbacks.audio_payload(callbacks.cls, context, peer, payload, payloadLength, format);
                    }
                    if (!noResend)
                        raop_buffer_handle_resends(buffer, sendResend, this);
                }
            }
            if (!processEvents(context))
                break;
        }
    }
    raop_log_print(logger, RAOP_LOG_INFO, "Exiting UDP RAOP thread");
    if (callbacks.audio_destroy)
        callbacks.audio_destroy(callbacks.cls, context);
}

// Waits for a connection from the peer, then reads it until it closes, fails or breaks the
// framing; no second one is accepted without a halt and a new start. audio_init is not called on
// this path, so the callbacks get a null context.
void raop_rtp_s::tcpThread()
{
    int client = -1;
    while (client < 0) {
        if (!processEvents(nullptr))
            break;
        pollfd p{dataSocket, POLLIN, 0};
        const int n = ::poll(&p, 1, kPollMs);
        if (n < 0 && errno != EINTR) {
            raop_log_print(logger, RAOP_LOG_ERR, "Error in select");
            break;
        }
        if (n <= 0)
            continue;
        raop_log_print(logger, RAOP_LOG_INFO, "Accepting client");
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const int fd = ::accept4(dataSocket, reinterpret_cast<sockaddr *>(&from), &fromLength, SOCK_CLOEXEC);
        if (fd < 0) {
            raop_log_print(logger, RAOP_LOG_ERR, "Error in accept %d %s", errno, std::strerror(errno));
            break;
        }
        if (!fromPeer(from)) {
            ::close(fd);
            continue;
        }
        client = fd;
    }

    // Frames: '$', channel 0, a 16-bit big-endian length, one RTP packet.
    std::vector<unsigned char> frames(size_t(kDatagramBytes) + 4);
    size_t held = 0;
    while (client >= 0 && processEvents(nullptr)) {
        pollfd p{client, POLLIN, 0};
        const int n = ::poll(&p, 1, kPollMs);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raop_log_print(logger, RAOP_LOG_ERR, "Error in select");
            break;
        }
        if (n == 0)
            continue;
        // There is room on each pass: the largest frame, 32768 + 4 bytes, is exactly the size of
        // frames, and the loop below removes every complete frame. A result of 0 therefore means
        // that the peer closed, not that 0 bytes were asked for.
        const ssize_t got = ::recv(client, frames.data() + held, frames.size() - held, 0);
        if (got == 0) {
            raop_log_print(logger, RAOP_LOG_INFO, "TCP socket closed");
            break;
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            raop_log_print(logger, RAOP_LOG_ERR, "Error in recv");
            break;
        }
        held += size_t(got);
        bool broken = false;
        // One read may bring several frames or part of one. With a length field of 256 and 300
        // bytes held, 260 are consumed and 40 move to the front as the start of the next frame.
        while (held >= 4) {
            // Once the framing is lost nothing shows where the next frame begins, so the
            // connection is given up.
            if (frames[0] != '$' || frames[1] != 0) {
                broken = true;
                break;
            }
            const size_t length = size_t(frames[2] << 8 | frames[3]);
            if (length > 0x8000) {
                raop_log_print(logger, RAOP_LOG_ERR, "Error, packet too long %d", int(length));
                broken = true;
                break;
            }
            if (held < 4 + length)
                break;
            // TCP keeps the order, so the packet's own number is ignored and it takes the one the
            // buffer expects next; the dequeue that follows returns it at once. A frame under 12
            // bytes is refused and yields no payload, yet its bytes are still consumed.
            raop_buffer_queue(buffer, frames.data() + 4, int(length), 0);
            int payloadLength = 0;
            const unsigned char *payload = raop_buffer_dequeue(buffer, &payloadLength, 1);
            if (payload && callbacks.audio_payload)
                callbacks.audio_payload(callbacks.cls, nullptr, peer, payload, payloadLength, format);
            std::memmove(frames.data(), frames.data() + 4 + length, held - 4 - length);
            held -= 4 + length;
        }
        if (broken)
            break;
    }
    if (client >= 0)
        ::close(client);
    raop_log_print(logger, RAOP_LOG_INFO, "Exiting TCP RAOP thread");
    if (callbacks.audio_destroy)
        callbacks.audio_destroy(callbacks.cls, nullptr);
}
