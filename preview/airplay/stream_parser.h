#pragma once
// Cuts one connection's framed stream into packets at their 128-byte
// headers (payload length u32 little-endian at byte 0, type u16
// little-endian at byte 4) and hands each whole packet to video_payload.
//
// Bytes are never dropped: the buffer grows to hold one whole packet of up
// to DATA_MEMORY_LEN - 128 payload bytes, and a header announcing more ends the
// stream (feed returns -1 and the connection must be closed). Used by one
// thread; the payload pointer is valid only during the callback.

#include "preview/airplay/raop_callbacks.h"

#define DATA_MEMORY_LEN 0x200000
#define STREAM_HEADER_LEN 128
#define STREAM_MAX_PAYLOAD (DATA_MEMORY_LEN - STREAM_HEADER_LEN)

typedef struct stream_parser_s stream_parser_t;

// The table is used by reference and must outlive the parser.
stream_parser_t *stream_parser_create(const raop_callbacks_t *callbacks);
void stream_parser_destroy(stream_parser_t *parser);
// Takes count bytes of the stream from peer; returns 0, or -1 when the
// stream cannot go on (a header announced too long a packet, or no peer).
int stream_parser_feed(stream_parser_t *parser, const char *peer, const unsigned char *bytes, int count);
