#pragma once
// The embedded receiver service: the two servers a receiver connects back to
// when it casts its screen, camera and microphone to the PC.
//
//   RTSP server (settings [Receiver] RtspPort, default 51040): the receiver
//     sets up the screen stream (type 110), an audio stream (type 96) and
//     ends the preview (TEARDOWN of type 119).
//   Framed stream server (StreamPort, default 51030): the receiver's screen
//     (packet types 0x100/0x101) and camera (0x200/0x201) as H.264.
//
// Use (from the owner, normally the reverse-stream hub, on any one thread):
//   raopservice_t *s = raopservice_init(owner, &handlers);
//   raopservice_set_allowed_peers(s, {receiver address, camera address}, n);
//   raopservice_start(s);
//   ... the handlers are called ...
//   raopservice_stop(s); raopservice_destroy(s);   // or never, for the process's life
//
// Threads: every handler is called on a library thread, never on the caller's
// or the UI thread: video_payload on the stream server's thread (one packet
// at a time, in stream order), stream_teardown on the RTSP thread,
// audio_payload on the audio receiver thread of its RTSP connection. A
// handler must not block for long and must not call back into the service.
// Ownership: data pointers belong to the library and are valid only during
// the call; copy what you keep. The owner pointer is passed through untouched.
// Lifetime: one service per process (the payload handlers are reached
// through a process-wide pointer); the owner and the handlers must stay
// valid until raopservice_destroy has returned; after it no handler runs.
// Only the allowed peers are served (none until they are set): other
// connections are closed at once and logged. All functions accept a null
// handle and then do nothing.

typedef struct raopservice_s raopservice_t;

typedef struct {
    // The receiver ended the preview (TEARDOWN of stream type 119).
    void (*stream_teardown)(void *owner, const char *peer);
    // One framed packet: payload, its length, its type (StreamPacketType).
    void (*video_payload)(void *owner, const char *peer, const unsigned char *data, int length, int type);
    // One RTP payload in sequence order with its format (4 PCM, 1 ALAC, 2 AAC, the
    // last always with length 0).
    void (*audio_payload)(void *owner, const char *peer, const void *data, int length, int format);
} raopservice_handlers_t;

// Creates the service and its stream server from the settings; the RTSP
// server is made at start. handlers is copied.
raopservice_t *raopservice_init(void *owner, const raopservice_handlers_t *handlers);
// Starts the stream server at once, and the RTSP server once the RSA key is
// read (or made, when its file is missing: a while at a first start), on the
// key's thread; the caller never waits for the key. Until then connections
// to the RTSP port are refused. A key that cannot be had, or a port that
// cannot be bound, leaves no RTSP server (logged).
void raopservice_start(raopservice_t *service);
// Also when the key is still being made: then the RTSP server is not made.
void raopservice_stop(raopservice_t *service);
void raopservice_destroy(raopservice_t *service);
// Waits up to timeout_ms for the started service's RTSP server: 1 when it
// listens, 0 when it cannot or the time ran out.
int raopservice_wait_rtsp(raopservice_t *service, int timeout_ms);
// 1 while the started service still waits for its key to make the RTSP server.
int raopservice_rtsp_pending(raopservice_t *service);

// The IPv4 addresses whose connections are served (the receiver connected
// to or previewed, and the camera's receiver while the camera runs); any
// call replaces the list. Connections already open stay.
void raopservice_set_allowed_peers(raopservice_t *service, const char *const *addresses, int count);

// The bound ports: the RTSP server's while it listens, else 0; the stream
// server's once started (the configured one before).
unsigned short raopservice_rtsp_port(const raopservice_t *service);
unsigned short raopservice_stream_port(const raopservice_t *service);
