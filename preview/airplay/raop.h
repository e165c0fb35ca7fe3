#pragma once
// The RTSP server of the receiver library and its per-connection request
// handler: it echoes CSeq, answers the sender's challenge, negotiates the
// screen stream (SETUP of type 110, answered with the stream server's port),
// starts an audio receiver (SETUP of type 96), sets its parameters, and
// reports the end of the preview (TEARDOWN of type 119).
//
// Threads: every request and every callback of the video kind (video_setup,
// video_close, stream_teardown, conn_heartbeat) runs on the one RTSP daemon
// thread; the audio callbacks run on each connection's audio receiver
// thread. Start, stop, the running test and the reset may be called from
// any thread. Only peers in the peer list are served.

#include "preview/airplay/raop_callbacks.h"
#include "preview/airplay/raop_log.h"
#include "preview/airplay/rtsp_request.h"
#include "preview/airplay/rtsp_response.h"

struct peerlist_s;

typedef struct raop_server_s raop_server_t;
typedef struct raop_conn_s raop_conn_t;

// The table is copied and must hold audio_init, audio_payload and
// audio_destroy. pemkey is the RSA private key's PEM text (not kept).
// error is not used. owner comes back as stream_teardown's first argument.
// Null on any failure (missing callbacks, a key that does not read).
raop_server_t *raop_server_create(int max_clients, const raop_callbacks_t *callbacks, const char *pemkey,
                                  int *error, void *owner);
// The same with the key read from a file, and no owner.
raop_server_t *raop_server_create_from_keyfile(int max_clients, const raop_callbacks_t *callbacks,
                                               const char *keyfile, int *error);
void raop_server_destroy(raop_server_t *server);

// The peers served (see netutils.h); must outlive the server.
void raop_server_set_peerlist(raop_server_t *server, struct peerlist_s *peers);
// The port that SETUP of type 110 names as "dataPort" (the stream server's; 51030 at first).
void raop_server_set_stream_port(raop_server_t *server, unsigned short port);

// -1 for a hardware address over 6 bytes or a password over 64 characters
// (null or empty: no Digest authentication); else the daemon's result: 1
// started, 0 already running, -1 socket error, -2 listen error, with the
// bound port written back through port.
int raop_server_start(raop_server_t *server, unsigned short *port, const char *hwaddr, int hwaddr_length,
                      const char *password);
void raop_server_stop(raop_server_t *server);
int raop_server_is_running(raop_server_t *server);
void raop_server_reset_connections(raop_server_t *server);
void raop_server_set_log_level(raop_server_t *server, int level);
void raop_server_set_log_callback(raop_server_t *server, raop_log_callback_t callback, void *cls);

// The daemon's connection hooks, public so that the handler can be driven
// without sockets (tests, fuzzing).
raop_conn_t *raop_conn_create(raop_server_t *server, const unsigned char *local, int local_length,
                              const unsigned char *remote, int remote_length);
void raop_conn_request(raop_conn_t *conn, rtsp_request_t *request, rtsp_response_t **response);
void raop_conn_destroy(raop_conn_t *conn);
