#pragma once
// The callback table through which the receiver library reports to its
// user. Threads: the video callbacks run on the RTSP daemon thread, except
// video_payload, which runs on the stream server thread; the audio callbacks
// run on the RTP receiver thread of their connection. Data pointers belong
// to the library and are valid only during the call: copy what you keep.
// Unset slots are skipped.

typedef struct raop_callbacks_s {
    void *cls;

    // A stream of type 110 (the screen) was set up or closed by the peer.
    void (*video_setup)(const char *peer);
    void (*video_close)(const char *peer);
    // TEARDOWN of type 119: the peer ended the preview. owner is the pointer
    // given to the RTSP server.
    void (*stream_teardown)(void *owner, const char *peer);
    // Every OPTIONS request.
    void (*conn_heartbeat)(const char *peer);
    // One packet of the framed stream: payload, its length and its type
    // (StreamPacketType, read as a signed 16-bit number).
    void (*video_payload)(const char *peer, const unsigned char *data, int length, int type);

    // The audio receiver started: bits, channels, rate. Returns a context
    // that the other audio callbacks get back (may be null).
    void *(*audio_init)(void *cls, int bits, int channels, int samplerate);
    // One RTP payload in sequence order, with its RaopAudioFormat code.
    void (*audio_payload)(void *cls, void *session, const char *peer, const void *data, int length, int format);
    void (*audio_destroy)(void *cls, void *session);
    void (*audio_flush)(void *cls, void *session);
    // Volume in dB, -144.0 .. 0.0.
    void (*audio_set_volume)(void *cls, void *session, float volume);
    void (*audio_set_metadata)(void *cls, void *session, const void *data, int length);
    void (*audio_set_coverart)(void *cls, void *session, const void *data, int length);
    void (*audio_remote_control_id)(void *cls, const char *dacp_id, const char *active_remote);
    void (*audio_set_progress)(void *cls, void *session, unsigned int start, unsigned int current,
                               unsigned int end);
} raop_callbacks_t;
