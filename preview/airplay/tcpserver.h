#pragma once
// The framed stream server: takes the receiver's TCP connections (screen and
// camera as H.264 packets behind 128-byte headers) and hands every packet to
// the table's video_payload.
//
// Threads: one server thread accepts, reads and parses; video_payload runs
// on it, one packet at a time, in stream order. Start and stop may be called
// from any thread. At most TCPSERVER_MAX_CLIENTS connections are served at
// once; further ones wait in the listen backlog until a slot frees. Only
// peers in the peer list are served: anyone else is closed at once and the
// refusal goes to the process log. A connection whose header announces more
// than a packet can hold is closed; the others go on.

#include "preview/airplay/raop_callbacks.h"

#define TCPSERVER_MAX_CLIENTS 8

struct peerlist_s;

typedef struct tcpserver_s tcpserver_t;

// Port 0 lets the system choose (see tcpserver_port). The table and the
// peer list are used by reference and must outlive the server.
tcpserver_t *tcpserver_create(unsigned short port, const raop_callbacks_t *callbacks);
void tcpserver_set_peerlist(tcpserver_t *server, struct peerlist_s *peers);
// Listens and starts the thread: 0 (also when already started), -1 socket or
// bind failure, -2 listen failure.
int tcpserver_start(tcpserver_t *server);
// The bound port once started, else the configured one.
unsigned short tcpserver_port(const tcpserver_t *server);
// Ends the thread and every connection, and closes the listening socket.
void tcpserver_stop(tcpserver_t *server);
void tcpserver_destroy(tcpserver_t *server);
