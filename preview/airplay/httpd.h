#pragma once
// The RTSP server's connection daemon: one listening IPv4 socket, one thread
// that accepts, reads, parses requests and sends the answers its hooks make.
//
// Threads: the hooks all run on the daemon thread, one call at a time.
// httpd_start, httpd_stop, httpd_is_running and httpd_drop_all may be called
// from any thread. Output is written without blocking: a peer that stops
// reading delays only its own connection, which is dropped once its answer
// has made no progress for a while; a send error drops the connection too.
// Only peers in the peer list are served: anyone else is closed at once and
// the refusal goes to the process log.

#include "preview/airplay/raop_log.h"
#include "preview/airplay/rtsp_request.h"
#include "preview/airplay/rtsp_response.h"

struct peerlist_s;

typedef struct httpd_s httpd_t;

typedef struct {
    void *opaque;
    // A new connection: its local and remote address bytes (4 or 16 each).
    // Returns the connection's context; null refuses the connection.
    void *(*conn_init)(void *opaque, const unsigned char *local, int local_length, const unsigned char *remote,
                       int remote_length);
    // A complete request. *response stays null for no answer; the daemon
    // frees the request and the response after the call.
    void (*conn_request)(void *context, rtsp_request_t *request, rtsp_response_t **response);
    // The connection is gone; the context is not used again.
    void (*conn_destroy)(void *context);
} httpd_callbacks_t;

// The hooks are copied. The logger and the peer list must outlive the daemon.
httpd_t *httpd_create(raop_log_t *logger, const httpd_callbacks_t *callbacks, int max_connections);
void httpd_set_peerlist(httpd_t *httpd, struct peerlist_s *peers);
// Listens on all IPv4 addresses at *port (0: any; the bound port is written
// back) and starts the thread. 1 started, 0 already running, -1 socket
// error, -2 listen error.
int httpd_start(httpd_t *httpd, unsigned short *port);
// Ends the thread (at once, not at its next wake-up) and every connection.
void httpd_stop(httpd_t *httpd);
int httpd_is_running(httpd_t *httpd);
// Asks the thread to drop every connection.
void httpd_drop_all(httpd_t *httpd);
void httpd_free(httpd_t *httpd);
