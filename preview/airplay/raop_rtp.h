#pragma once
// The audio receiver of one RTSP connection: UDP control, timing and data
// sockets on free ports, a thread that reads RTP packets into the reorder
// buffer and hands every payload that leaves it in order to audio_payload.
//
// Threads: the RTSP daemon thread creates, starts, halts and destroys the
// receiver and calls the setters; the receiver's own thread reads the
// sockets and calls every audio callback (audio_init first, audio_destroy
// last), never with the lock held. Setter values are applied on that thread
// between packets, within about 5 ms. Datagrams are taken only from the
// address of the connection's peer.

#include "preview/airplay/raop_callbacks.h"
#include "preview/airplay/raop_log.h"

// The format code handed with each payload.
enum RaopAudioFormat { RAOP_AUDIO_ALAC = 1, RAOP_AUDIO_AAC = 2, RAOP_AUDIO_PCM = 4 };

typedef struct raop_rtp_s raop_rtp_t;

// callbacks is copied; remote is the peer's address (4 bytes, IPv4). Null
// when the buffer cannot be made.
raop_rtp_t *raop_rtp_create(raop_log_t *logger, const raop_callbacks_t *callbacks, int format,
                            const unsigned char *remote, int remote_length);
// Only when idle: opens the sockets (UDP: control, timing and data; TCP: one
// listening data socket), writes the local ports out and starts the thread.
// 0 started, -1 when the sockets cannot be made or it already runs; the
// out ports are 0 unless it started.
int raop_rtp_start(raop_rtp_t *rtp, int use_udp, unsigned short control_rport, unsigned short timing_rport,
                   unsigned short *control_lport, unsigned short *timing_lport, unsigned short *data_lport);
// Ends the thread, closes the sockets and empties the buffer.
void raop_rtp_halt(raop_rtp_t *rtp);
void raop_rtp_destroy(raop_rtp_t *rtp);
int raop_rtp_format(const raop_rtp_t *rtp);

// Volume in dB, clamped to -144.0 .. 0.0 (a value that is no number is ignored).
void raop_rtp_set_volume(raop_rtp_t *rtp, float volume);
// Copies; nothing for a length below 1.
void raop_rtp_set_metadata(raop_rtp_t *rtp, const void *data, int length);
void raop_rtp_set_coverart(raop_rtp_t *rtp, const void *data, int length);
void raop_rtp_set_progress(raop_rtp_t *rtp, unsigned int start, unsigned int current, unsigned int end);
void raop_rtp_remote_control_id(raop_rtp_t *rtp, const char *dacp_id, const char *active_remote);
// The next sequence number wanted, or -1 to empty the buffer.
void raop_rtp_flush(raop_rtp_t *rtp, int next_seq);
