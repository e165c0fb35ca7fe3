#pragma once
// The audio receiver's reorder buffer: 32 entries keyed by the 16-bit RTP
// sequence number (entry s mod 32), all arithmetic on sequence numbers in
// 16 bits with differences compared as signed 16-bit numbers.
//
// Each entry holds a whole RTP payload (up to 32768 - 12 bytes) in one fixed
// area made at creation: no allocation per packet. Used by one thread (the
// receiver's), apart from the final flush after that thread has ended.

#define RAOP_BUFFER_LENGTH 32
#define RAOP_PACKET_MIN 12
#define RAOP_PACKET_MAX 32768

typedef struct raop_buffer_s raop_buffer_t;

// Asks the sender again for count packets from seqnum on.
typedef int (*raop_resend_cb_t)(void *opaque, unsigned short seqnum, unsigned short count);

// A buffer for the RaopAudioFormat code (4 PCM, 1 ALAC, 2 AAC). AAC goes
// through a decoder step that yields no samples here: its payloads come out
// with length 0. Null when memory runs out.
raop_buffer_t *raop_buffer_create(int format);
void raop_buffer_free(raop_buffer_t *buffer);

// One RTP packet (header included). With use_seqnum its own sequence number
// (bytes 2-3) places it, else the buffer's first number. Returns -1 when its
// length is outside 12..32768, 0 when dropped (before the window, or a
// duplicate), 1 when stored. A packet 32 or more numbers ahead restarts the
// window at its number.
int raop_buffer_queue(raop_buffer_t *buffer, const unsigned char *data, int length, int use_seqnum);

// The next payload in sequence order, or null. With no_resend on, a missing
// packet is skipped at once; with it off, the buffer waits for it while
// fewer than 32 numbers are outstanding. The payload stays valid until its
// entry is filled again.
const unsigned char *raop_buffer_dequeue(raop_buffer_t *buffer, int *length, int no_resend);

// Asks for the packets missing between first and the next one held.
void raop_buffer_handle_resends(raop_buffer_t *buffer, raop_resend_cb_t callback, void *opaque);

// Drops every entry; next_seq in 0..0xFFFF becomes the first number wanted,
// any other value (such as -1) empties the buffer so that the next packet
// of any number starts it.
void raop_buffer_flush(raop_buffer_t *buffer, int next_seq);
