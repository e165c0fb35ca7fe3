#pragma once
// The RTSP server the handler fuzz targets talk to: a key made for this run
// only, the audio callbacks a server needs, and a connection from a fixed
// peer. With a password the Digest check runs on every request.
#include "preview/airplay/raop.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>

namespace fuzzserver {

inline raop_server_t *make(const char *password)
{
    static raop_callbacks_t callbacks = [] {
        raop_callbacks_t t{};
        t.audio_init = [](void *, int, int, int) -> void * { return nullptr; };
        t.audio_payload = [](void *, void *, const char *, const void *, int, int) {};
        t.audio_destroy = [](void *, void *) {};
        t.video_setup = [](const char *) {};
        t.stream_teardown = [](void *, const char *) {};
        return t;
    }();
    EVP_PKEY *pkey = EVP_RSA_gen(2048);
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_write(bio, "", 1);
    char *pem = nullptr;
    BIO_get_mem_data(bio, &pem);
    raop_server_t *server = raop_server_create(4, &callbacks, pem, nullptr, nullptr);
    BIO_free(bio);
    EVP_PKEY_free(pkey);
    if (!server)
        abort();
    unsigned short port = 0;
    if (raop_server_start(server, &port, "\x02\x01\x02\x03\x04\x05", 6, password) != 1)
        abort();
    return server;
}

inline raop_conn_t *connect(raop_server_t *server)
{
    static const unsigned char local[4] = {127, 0, 0, 1}, remote[4] = {127, 0, 0, 2};
    return raop_conn_create(server, local, 4, remote, 4);
}

// Answers one complete request, checking the answer's shape.
inline void answer(raop_conn_t *conn, rtsp_request_t *request)
{
    rtsp_response_t *response = nullptr;
    raop_conn_request(conn, request, &response);
    if (response) {
        int n = 0;
        const char *text = rtsp_response_text(response, &n);
        if (!text || n < 12 || !rtsp_response_complete(response))
            abort();
        rtsp_response_free(response);
    }
}

} // namespace fuzzserver
