#pragma once
// What the RTSP server computes with its RSA private key and with MD5: the
// answer to the sender's "Apple-Challenge", the unwrap of the session key
// offered in ANNOUNCE, the Digest check and the per-connection nonce.
//
// RSA, SHA-1, MD5 and the random source are OpenSSL's (blinded, constant
// time); Base64 is our own because its padding rules are the protocol's:
// no padding on output, padding optional on input. A key object is
// read-only once made and may be used from any one thread at a time.

#include <cstddef>

typedef struct raop_key_s raop_key_t;

// An RSA private key from PEM text (PKCS#1 "RSA PRIVATE KEY", as the key file
// holds it). Null when the text holds no RSA private key, when it is
// encrypted, or when its modulus is longer than 512 bytes.
raop_key_t *raop_key_from_pem(const char *pem);
void raop_key_free(raop_key_t *key);
// Modulus length in bytes (256 for a 2048-bit key).
int raop_key_length(const raop_key_t *key);

// The "Apple-Response" value: challenge bytes, then the local address bytes
// (4 or 16) and the hardware address, zero-filled to at least 32 bytes, as a
// PKCS#1 type-1 block through the private-key operation, in Base64 without
// padding (342 characters for a 256-byte key). Returns 0, or -1 when out
// cannot hold the answer and its zero byte, -2 when the challenge is not
// Base64, -3 when the message is longer than the key length less 11, -4 when
// the RSA operation fails.
int raop_key_answer_challenge(const raop_key_t *key, char *out, int capacity, const char *challenge,
                              const unsigned char *local, int local_length, const unsigned char *hwaddr,
                              int hwaddr_length);

// The AES key wrapped with RSAES-OAEP (SHA-1, MGF1 with SHA-1, empty label)
// in the Base64 text. Returns its length, or -1 for missing arguments, -2
// when the text is not Base64 or longer than the key, -3 when the OAEP
// decoding fails, -5 when the result is longer than capacity.
int raop_key_unwrap(const raop_key_t *key, unsigned char *out, int capacity, const char *b64);

// The AES IV from Base64: its length, -1 when not Base64, -2 when longer than capacity.
int raop_key_decode_iv(const raop_key_t *key, unsigned char *out, int capacity, const char *b64);

// Base64, standard alphabet. Encoding writes no padding and a zero byte:
// returns the text length or -1 when capacity is too small. Decoding takes
// the text with or without its padding ('=' only at the end, no blanks):
// returns the byte count, -1 when it is not Base64, -2 when it does not fit.
int raop_base64_encoded_length(int length); // without padding
int raop_base64_encode(const unsigned char *in, int length, char *out, int capacity);
int raop_base64_decode(const char *in, int length, unsigned char *out, int capacity);

// MD5 (RFC 1321) of the bytes, and as 32 lower-case hexadecimal characters
// plus a zero byte in hex.
void raop_md5(const void *data, size_t length, unsigned char digest[16]);
void raop_md5_hex(const void *data, size_t length, char hex[33]);

// A fresh nonce: 16 bytes from the system's random source as 32 lower-case
// hexadecimal characters, cut to capacity - 1.
void make_nonce(char *out, int capacity);

// RFC 2617 Digest without qop: 1 when the "Authorization" value names
// exactly this realm, nonce and URI and its response is the lower-case hex
// MD5 over the password, method and URI; 0 otherwise (also for no header).
int check_digest_auth(const char *realm, const char *password, const char *nonce, const char *method,
                      const char *uri, const char *authorization);

// The PEM text of the key file at path (malloc'ed; free with free()). When
// the file does not exist a fresh 2048-bit key is made and stored there,
// readable by its owner only (0600), without overwriting a file another
// process wrote meanwhile; *created tells which happened. Null on failure
// (unreadable file, folder missing, generation failed).
char *raop_key_file_read_or_create(const char *path, int *created);
// The same; while a key is made, keep_going(context) is asked now and then
// (from this thread) and a 0 ends the making: null, nothing stored.
char *raop_key_file_read_or_create_stoppable(const char *path, int *created, int (*keep_going)(void *),
                                             void *context);
