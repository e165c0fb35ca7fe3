/*
 * Answers the RTSP requests of AirPlay senders. A server object owns the daemon, the key and the
 * logger; each connection object owns its peer's audio receiver. The daemon calls the conn hooks
 * on its own thread, and raop_conn_request checks the password, then answers a challenge or passes
 * the request to the handler for its method, and fills one response. ANNOUNCE or SETUP must have
 * created the audio receiver before SET_PARAMETER and FLUSH can act on it, and only SETUP starts
 * it. Video is not received here: SETUP just names the port set with raop_server_set_stream_port.
 */
#include "preview/airplay/raop.h"

#include "preview/airplay/crypto.h"
#include "preview/airplay/httpd.h"
#include "preview/airplay/netutils.h"
#include "preview/airplay/raop_rtp.h"
#include "preview/airplay/sdp.h"
#include "preview/airplay/utils.h"

#include <plist/plist.h>

#include <openssl/crypto.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Owns httpd, key and logger, which raop_server_destroy frees. The daemon thread reads password
// and hwaddr without a lock, so raop_server_start writes them only while the daemon is not
// running.
struct raop_server_s {
    raop_callbacks_t callbacks{};
    raop_log_t *logger = nullptr;
    httpd_t *httpd = nullptr;
    raop_key_t *key = nullptr;
    unsigned char hwaddr[6] = {};
    int hwaddrLength = 0;
    std::string password;
    // Handed back to stream_teardown; the heartbeat and video callbacks get only the peer text.
    void *owner = nullptr;
    // Atomic, since raop_server_set_stream_port may change it while the daemon thread is answering
    // a SETUP.
    std::atomic<unsigned short> streamPort{51030};
};

// Lives from conn_init to conn_destroy. The server is borrowed, the audio receiver is owned. local
// goes into the challenge answer, remote into the audio receiver.
struct raop_conn_s {
    raop_server_t *server = nullptr;
    // Null until an ANNOUNCE or an audio SETUP creates it, and again after a failed one, so each
    // user tests it first.
    raop_rtp_t *rtp = nullptr;
    unsigned char local[16] = {};
    int localLength = 0;
    unsigned char remote[16] = {};
    int remoteLength = 0;
    // Made once per connection and kept for all its requests, so a nonce sent in a 401 still fits
    // when the client comes back with its digest.
    char nonce[33] = {};
    char peer[16] = {};
};

namespace {

const char kRealm[] = "airplay";
const char kPublic[] = "ANNOUNCE, SETUP, RECORD, PAUSE, FLUSH, TEARDOWN, OPTIONS, GET_PARAMETER, SET_PARAMETER";

// opaque is the server that raop_server_create put into the hooks. A null from raop_conn_create
// makes the daemon refuse the connection.
void *connInit(void *opaque, const unsigned char *local, int localLength, const unsigned char *remote,
               int remoteLength)
{
    return raop_conn_create(static_cast<raop_server_t *>(opaque), local, localLength, remote, remoteLength);
}

void connRequest(void *context, rtsp_request_t *request, rtsp_response_t **response)
{
    raop_conn_request(static_cast<raop_conn_t *>(context), request, response);
}

void connDestroy(void *context) { raop_conn_destroy(static_cast<raop_conn_t *>(context)); }

void logAddress(raop_log_t *logger, const char *what, const unsigned char *a, int n)
{
    if (n == 4) {
        raop_log_print(logger, RAOP_LOG_INFO, "%s: %d.%d.%d.%d", what, a[0], a[1], a[2], a[3]);
    } else if (n == 16) {
        raop_log_print(logger, RAOP_LOG_INFO,
                       "%s: %02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", what, a[0],
                       a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]);
    }
}

// An unsigned integer of a dictionary, only when the node is one.
bool dictUint(plist_t dict, const char *key, uint64_t *value)
{
    // value is written only on success: a missing key or a node of another type leaves the
    // caller's default in place.
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return false;
    plist_get_uint_val(node, value);
    return true;
}

// The binary property list's first element of "streams", with its "type";
// false for anything else (the caller frees *root either way).
bool firstStream(const char *body, int length, plist_t *root, plist_t *stream, uint64_t *type)
{
    *root = nullptr;
    *stream = nullptr;
    if (!body || length <= 0)
        return false;
    // Data that cannot be parsed leaves *root null, which the next test catches together with a
    // root that is no dictionary.
    plist_from_bin(body, uint32_t(length), root);
    if (!*root || plist_get_node_type(*root) != PLIST_DICT)
        return false;
    plist_t streams = plist_dict_get_item(*root, "streams");
    if (!streams || plist_get_node_type(streams) != PLIST_ARRAY || plist_array_get_size(streams) < 1)
        return false;
    // The item still belongs to root, so the stream must not be used once the caller has freed
    // root. Further elements of the array are ignored.
    plist_t first = plist_array_get_item(streams, 0);
    if (!first || plist_get_node_type(first) != PLIST_DICT)
        return false;
    *stream = first;
    return dictUint(first, "type", type);
}

// {"streams": [{"type": t, "dataPort": d (, "controlPort": c)}]} as a binary property list.
std::string streamsReply(uint64_t type, uint64_t dataPort, bool withControl, uint64_t controlPort)
{
    plist_t root = plist_new_dict();
    plist_t streams = plist_new_array();
    plist_t stream = plist_new_dict();
    plist_dict_set_item(stream, "type", plist_new_uint(type));
    plist_dict_set_item(stream, "dataPort", plist_new_uint(dataPort));
    if (withControl)
        plist_dict_set_item(stream, "controlPort", plist_new_uint(controlPort));
    plist_array_append_item(streams, stream);
    plist_dict_set_item(root, "streams", streams);
    char *bin = nullptr;
    uint32_t n = 0;
    plist_to_bin(root, &bin, &n);
    // A binary property list contains zero bytes, so it is copied by its length, not as a C
    // string. If the conversion failed, the reply is empty.
    std::string out = bin ? std::string(bin, n) : std::string();
    if (bin)
        plist_to_bin_free(bin);
    // The dictionaries and the array took over the items put into them, so freeing root frees the
    // whole tree; out has its own copy of the bytes.
    plist_free(root);
    return out;
}

// What a handler leaves for raop_conn_request, which adds the body at the very end or swaps the
// whole response for the error.
struct Reply {
    std::string body;
    bool failed = false; // answer 500 instead of 200
};

// The type of the first stream picks the branch: 110 tells the video callback and answers with
// streamPort, 96 creates and starts the audio receiver and answers with its data and control
// ports. Another type or an unreadable list still gets 200 with the Session header but no body; a
// request without a body gets 200 without that header.
void handleSetup(raop_conn_t *conn, rtsp_request_t *request, rtsp_response_t *response, Reply *reply)
{
    raop_server_t *server = conn->server;
    int length = 0;
    const char *body = rtsp_request_body(request, &length);
    if (!body)
        return;
    plist_t root = nullptr, stream = nullptr;
    uint64_t type = 0;
    const bool typed = firstStream(body, length, &root, &stream, &type);
    if (typed && type == 110) {
        if (server->callbacks.video_setup)
            server->callbacks.video_setup(conn->peer);
        reply->body = streamsReply(110, server->streamPort.load(), false, 0);
    } else if (typed && type == 96) {
        uint64_t audioFormat = 0;
        const bool haveFormat = dictUint(stream, "audioFormat", &audioFormat);
        // AAC is the fallback: it stays when audioFormat is missing, is no integer, or is neither
        // 0x1000 (PCM) nor 0x40000 (ALAC).
        int format = RAOP_AUDIO_AAC;
        if (haveFormat && audioFormat == 0x1000) {
            format = RAOP_AUDIO_PCM;
            raop_log_print(server->logger, RAOP_LOG_ERR, "conn->raop_rtp create pcmdecoder\n");
        } else if (haveFormat && audioFormat == 0x40000) {
            format = RAOP_AUDIO_ALAC;
            raop_log_print(server->logger, RAOP_LOG_ERR, "conn->raop_rtp create alacdecoder\n");
        } else {
            raop_log_print(server->logger, RAOP_LOG_ERR, "conn->raop_rtp create aacdecoder\n");
        }
        // An ANNOUNCE or an earlier SETUP may have left a receiver. It is ended before its
        // successor is made, so a connection never has two.
        raop_rtp_destroy(conn->rtp);
        conn->rtp = raop_rtp_create(server->logger, &server->callbacks, format, conn->remote, conn->remoteLength);
        // Filled in by raop_rtp_start. The reply carries dport and cport; tport is not sent.
        unsigned short cport = 0, tport = 0, dport = 0;
        if (!conn->rtp || raop_rtp_start(conn->rtp, 1, 0, 0, &cport, &tport, &dport) < 0) {
            // Never "200 OK" with ports that nobody listens on.
            raop_log_print(server->logger, RAOP_LOG_ERR, "Error initializing the audio receiver");
            // Back to null, so that later SET_PARAMETER and FLUSH requests on this connection log
            // a warning instead of using a dead receiver.
            raop_rtp_destroy(conn->rtp);
            conn->rtp = nullptr;
            reply->failed = true;
        } else {
            reply->body = streamsReply(96, dport, true, cport);
        }
    }
    // stream points into root, so this comes after its last use. root can be set even when
    // firstStream returned false, for example when the list has no "streams".
    if (root)
        plist_free(root);
    // After a failure raop_conn_request builds a new response, so a header added to this one would
    // be lost.
    if (!reply->failed)
        rtsp_response_header(response, "Session", "DEADBEEF");
}

// Tells the owner which stream ends: type 110 goes to video_close, 119 to stream_teardown. Other
// types, audio's 96 among them, call nothing here; the audio receiver ends in raop_conn_destroy
// when the connection goes. With or without a body, the answer asks for the connection to be
// closed.
void handleTeardown(raop_conn_t *conn, rtsp_request_t *request, rtsp_response_t *response)
{
    raop_server_t *server = conn->server;
    int length = 0;
    const char *body = rtsp_request_body(request, &length);
    if (body) {
        plist_t root = nullptr, stream = nullptr;
        uint64_t type = 0;
        if (firstStream(body, length, &root, &stream, &type)) {
            if (type == 110 && server->callbacks.video_close)
                server->callbacks.video_close(conn->peer);
            else if (type == 119 && server->callbacks.stream_teardown)
                server->callbacks.stream_teardown(server->owner, conn->peer);
        }
        if (root)
            plist_free(root);
    }
    rtsp_response_header(response, "Connection", "close");
    rtsp_response_set_close(response, 1);
}

int lengthOf(const char *s) { return s ? int(std::strlen(s)) : 0; }

// Takes the codec from the SDP text and creates the audio receiver without starting it. A later
// SETUP of type 96 replaces that receiver with one whose format comes from its own property list.
// The key and IV are unwrapped just to log their lengths, then wiped.
void handleAnnounce(raop_conn_t *conn, rtsp_request_t *request, rtsp_response_t *response)
{
    raop_server_t *server = conn->server;
    int length = 0;
    const char *body = rtsp_request_body(request, &length);
    if (!body)
        return;
    sdp_t *sdp = sdp_parse(body, length);
    const char *rsaaeskey = sdp_rsaaeskey(sdp), *aesiv = sdp_aesiv(sdp), *fpaeskey = sdp_fpaeskey(sdp);
    const char *fmtp = sdp_fmtp(sdp);
    raop_log_print(server->logger, RAOP_LOG_DEBUG, "connection: %s", sdp_connection(sdp) ? sdp_connection(sdp) : "");
    raop_log_print(server->logger, RAOP_LOG_DEBUG, "rtpmap: %s", sdp_rtpmap(sdp) ? sdp_rtpmap(sdp) : "");
    raop_log_print(server->logger, RAOP_LOG_DEBUG, "fmtp: %s", fmtp ? fmtp : "");
    // Key material is never logged, only whether it came and its size.
    raop_log_print(server->logger, RAOP_LOG_DEBUG, "rsaaeskey: <%d characters>", lengthOf(rsaaeskey));
    raop_log_print(server->logger, RAOP_LOG_DEBUG, "aesiv: <%d characters>", lengthOf(aesiv));
    raop_log_print(server->logger, RAOP_LOG_DEBUG, "fpaeskey: <%d characters>", lengthOf(fpaeskey));

    unsigned char aeskey[16], iv[16];
    // -1 stays in the log when a value was not tried: with fpaeskey alone the unwrap is skipped
    // and aeskeylen shows -1.
    int aeskeyLength = -1, ivLength = -1;
    if (rsaaeskey || !fpaeskey)
        aeskeyLength = raop_key_unwrap(server->key, aeskey, sizeof aeskey, rsaaeskey);
    if (aesiv)
        ivLength = raop_key_decode_iv(server->key, iv, sizeof iv, aesiv);
    raop_log_print(server->logger, RAOP_LOG_DEBUG, "aeskeylen: %d", aeskeyLength);
    raop_log_print(server->logger, RAOP_LOG_DEBUG, "aesivlen: %d", ivLength);
    // The audio path decrypts nothing: key and IV go no further.
    OPENSSL_cleanse(aeskey, sizeof aeskey);
    OPENSSL_cleanse(iv, sizeof iv);

    // The codec family from fmtp: AAC (also AAC-eld) or else ALAC.
    const int format = fmtp && std::strstr(fmtp, "AAC") ? RAOP_AUDIO_AAC : RAOP_AUDIO_ALAC;
    // The old receiver goes first, as in handleSetup, so a repeated ANNOUNCE leaves one receiver
    // and not two.
    raop_rtp_destroy(conn->rtp);
    conn->rtp = raop_rtp_create(server->logger, &server->callbacks, format, conn->remote, conn->remoteLength);
    if (!conn->rtp) {
        raop_log_print(server->logger, RAOP_LOG_ERR, "Error initializing the audio decoder");
        // conn->rtp is null now, so the connection is marked for closing instead of going on
        // without audio.
        rtsp_response_set_close(response, 1);
    }
    sdp_free(sdp);
}

// Content-Type decides what the body is: volume or progress text, a cover image, or tagged
// metadata. The comparison is exact, so "text/parameters; charset=utf-8" matches nothing and is
// ignored. Whatever happens here, the answer stays 200, because the handler has no access to the
// response.
void handleSetParameter(raop_conn_t *conn, rtsp_request_t *request)
{
    raop_server_t *server = conn->server;
    const char *type = rtsp_request_header(request, "Content-Type");
    if (!type)
        return;
    int length = 0;
    const char *body = rtsp_request_body(request, &length);
    if (std::strcmp(type, "text/parameters") == 0) {
        // The copy adds the zero byte that sscanf needs, as the body comes with a length. Only the
        // start of the text is compared, so a parameter further down is not seen. "volume: -20.5"
        // matches its first 8 characters and gives -20.5.
        const std::string text(body ? body : "", size_t(length));
        if (!conn->rtp) {
            raop_log_print(server->logger, RAOP_LOG_WARNING, "RAOP not initialized at SET_PARAMETER");
        } else if (text.compare(0, 8, "volume: ") == 0) {
            float volume = 0.0f;
            if (std::sscanf(text.c_str() + 8, "%f", &volume) == 1)
                raop_rtp_set_volume(conn->rtp, volume);
        } else if (text.compare(0, 10, "progress: ") == 0) {
            // "progress: 100/200/900" gives start 100, current 200 and end 900. Unless all three
            // numbers are read, nothing is passed on.
            unsigned int start = 0, current = 0, end = 0;
            if (std::sscanf(text.c_str() + 10, "%u/%u/%u", &start, &current, &end) == 3)
                raop_rtp_set_progress(conn->rtp, start, current, end);
        }
    } else if (std::strcmp(type, "image/jpeg") == 0 || std::strcmp(type, "image/png") == 0) {
        raop_log_print(server->logger, RAOP_LOG_INFO, "Got image data of %d bytes", length);
        if (conn->rtp)
            raop_rtp_set_coverart(conn->rtp, body, length);
        else
            raop_log_print(server->logger, RAOP_LOG_WARNING, "RAOP not initialized at SET_PARAMETER coverart");
    } else if (std::strcmp(type, "application/x-dmap-tagged") == 0) {
        raop_log_print(server->logger, RAOP_LOG_INFO, "Got metadata of %d bytes", length);
        if (conn->rtp)
            raop_rtp_set_metadata(conn->rtp, body, length);
        else
            raop_log_print(server->logger, RAOP_LOG_WARNING, "RAOP not initialized at SET_PARAMETER metadata");
    }
}

void handleFlush(raop_conn_t *conn, rtsp_request_t *request)
{
    raop_server_t *server = conn->server;
    const char *info = rtsp_request_header(request, "RTP-Info");
    // -1 tells the receiver that no usable sequence number came; the flush happens all the same.
    int next = -1;
    if (info) {
        raop_log_print(server->logger, RAOP_LOG_INFO, "Flush with RTP-Info: %s", info);
        if (std::strncmp(info, "seq=", 4) == 0) {
            char *end = nullptr;
            const long n = std::strtol(info + 4, &end, 10);
            // From "seq=1234;rtptime=9" strtol reads 1234 and stops at the semicolon. "seq="
            // without digits leaves end at the start and gives -1, and so does 70000, as RTP
            // sequence numbers have 16 bits.
            next = end != info + 4 && n >= 0 && n <= 0xFFFF ? int(n) : -1;
        }
    }
    if (conn->rtp)
        raop_rtp_flush(conn->rtp, next);
    else
        raop_log_print(server->logger, RAOP_LOG_WARNING, "RAOP not initialized at FLUSH");
}

} // namespace

// The three audio callbacks and the key text are required; the heartbeat, video and teardown
// callbacks may be null and are tested before each call. error is never written: a null result is
// the only sign of failure.
raop_server_t *raop_server_create(int max_clients, const raop_callbacks_t *callbacks, const char *pemkey,
                                  int *error, void *owner)
{
    (void)error;
    if (!callbacks || !callbacks->audio_init || !callbacks->audio_payload || !callbacks->audio_destroy || !pemkey)
        return nullptr;
    if (net_startup() < 0)
        return nullptr;
    auto *server = new raop_server_t;
    server->owner = owner;
    server->callbacks = *callbacks;
    server->logger = raop_log_create();
    // A local is enough because httpd_create copies the hooks. The server pointer inside must stay
    // valid until httpd_free has returned.
    const httpd_callbacks_t hooks{server, connInit, connRequest, connDestroy};
    server->httpd = httpd_create(server->logger, &hooks, max_clients);
    server->key = raop_key_from_pem(pemkey);
    // Both failures share one way out: raop_server_destroy frees what was made and balances
    // net_startup, so it may be given a server whose httpd or key is null.
    if (!server->httpd || !server->key) {
        raop_server_destroy(server);
        return nullptr;
    }
    return server;
}

raop_server_t *raop_server_create_from_keyfile(int max_clients, const raop_callbacks_t *callbacks,
                                               const char *keyfile, int *error)
{
    char *pem = nullptr;
    if (file_read_all(&pem, keyfile) < 0)
        return nullptr;
    // This path has no owner, so stream_teardown gets null as its first argument.
    raop_server_t *server = raop_server_create(max_clients, callbacks, pem, error, nullptr);
    // The text holds the private key, so it is wiped before the memory goes back to the heap. The
    // server needs it only during raop_server_create.
    OPENSSL_cleanse(pem, std::strlen(pem));
    std::free(pem);
    return server;
}

void raop_server_destroy(raop_server_t *server)
{
    if (!server)
        return;
    httpd_free(server->httpd); // stops the daemon and ends every connection first
    // Requests on the daemon thread use the key and the logger, so both must outlive the daemon
    // and be freed after it.
    raop_key_free(server->key);
    raop_log_free(server->logger);
    // Wiped in place, before delete hands the string's buffer back.
    OPENSSL_cleanse(&server->password[0], server->password.size());
    delete server;
    net_cleanup();
}

// The list stays the caller's: raop_server_destroy does not free it.
void raop_server_set_peerlist(raop_server_t *server, peerlist_t *peers)
{
    if (server)
        httpd_set_peerlist(server->httpd, peers);
}

// Counts from the next SETUP of type 110; a peer that already has its answer keeps the old port.
void raop_server_set_stream_port(raop_server_t *server, unsigned short port)
{
    if (server)
        server->streamPort.store(port);
}

int raop_server_start(raop_server_t *server, unsigned short *port, const char *hwaddr, int hwaddr_length,
                      const char *password)
{
    // 6 is the size of the hwaddr field. A length of 0 passes even with a null hwaddr.
    if (!server || !port || hwaddr_length < 0 || hwaddr_length > 6 || (hwaddr_length > 0 && !hwaddr))
        return -1;
    if (password && std::strlen(password) > 64)
        return -1;
    // On a running server the password and hardware address stay as they were, even if the
    // arguments differ, and httpd_start reports 0. To change them, stop the server first. A null
    // or empty password turns the digest check off.
    if (!httpd_is_running(server->httpd)) {
        server->password = password ? password : "";
        std::memcpy(server->hwaddr, hwaddr, size_t(hwaddr_length));
        server->hwaddrLength = hwaddr_length;
    }
    return httpd_start(server->httpd, port);
}

void raop_server_stop(raop_server_t *server)
{
    if (server)
        httpd_stop(server->httpd);
}

int raop_server_is_running(raop_server_t *server) { return server ? httpd_is_running(server->httpd) : 0; }

// Only a request to the daemon thread, so connections may still exist when this returns. The
// server goes on listening.
void raop_server_reset_connections(raop_server_t *server)
{
    if (server)
        httpd_drop_all(server->httpd);
}

void raop_server_set_log_level(raop_server_t *server, int level)
{
    if (server)
        raop_log_set_level(server->logger, level);
}

void raop_server_set_log_callback(raop_server_t *server, raop_log_callback_t callback, void *cls)
{
    if (server)
        raop_log_set_callback(server->logger, callback, cls);
}

raop_conn_t *raop_conn_create(raop_server_t *server, const unsigned char *local, int local_length,
                              const unsigned char *remote, int remote_length)
{
    // Lengths other than 4 and 16 are refused, which also keeps the copies below within the
    // 16-byte arrays.
    if (!server || !local || !remote || (local_length != 4 && local_length != 16)
        || (remote_length != 4 && remote_length != 16))
        return nullptr;
    auto *conn = new raop_conn_t;
    conn->server = server;
    std::memcpy(conn->local, local, size_t(local_length));
    conn->localLength = local_length;
    std::memcpy(conn->remote, remote, size_t(remote_length));
    conn->remoteLength = remote_length;
    make_nonce(conn->nonce, sizeof conn->nonce);
    net_peer_text(remote, remote_length, conn->peer, sizeof conn->peer);
    logAddress(server->logger, "Local", local, local_length);
    logAddress(server->logger, "Remote", remote, remote_length);
    return conn;
}

void raop_conn_destroy(raop_conn_t *conn)
{
    if (!conn)
        return;
    raop_rtp_destroy(conn->rtp); // its thread ends first
    delete conn;
}

// Fills *response, which then belongs to the daemon, for a request that has a method and a CSeq;
// otherwise it stays null and no answer is sent. The steps depend on their order: the password
// check may replace the response, so the common headers come after it, and a refused request
// reaches neither the challenge nor a handler. A request with Apple-Challenge gets the challenge
// answer in place of its method's handler.
void raop_conn_request(raop_conn_t *conn, rtsp_request_t *request, rtsp_response_t **response)
{
    if (!response)
        return;
    *response = nullptr;
    if (!conn || !request)
        return;
    raop_server_t *server = conn->server;
    const char *method = rtsp_request_method(request);
    const char *url = rtsp_request_url(request);
    const char *cseq = rtsp_request_header(request, "CSeq");
    if (!method || !cseq)
        return;
    raop_log_print(server->logger, RAOP_LOG_INFO, "(%s)Heartbeat %s-%s", cseq, url, conn->peer);

    rtsp_response_t *res = rtsp_response_create("RTSP/1.0", 200, "OK");
    bool refused = false;
    // OPTIONS is answered without the password, even when one is set, and serves as the sign that
    // the peer is still there.
    if (std::strcmp(method, "OPTIONS") == 0) {
        if (server->callbacks.conn_heartbeat)
            server->callbacks.conn_heartbeat(conn->peer);
    } else if (!server->password.empty()) {
        const char *authorization = rtsp_request_header(request, "Authorization");
        if (authorization) {
            raop_log_print(server->logger, RAOP_LOG_DEBUG, "Our nonce: %s", conn->nonce);
            raop_log_print(server->logger, RAOP_LOG_DEBUG, "Authorization: <%d characters>", lengthOf(authorization));
        }
        // The digest covers the method, the URL and this connection's nonce, so a client has to
        // use the nonce from a 401 received on the same connection. A missing Authorization header
        // goes through the same check as null.
        if (check_digest_auth(kRealm, server->password.c_str(), conn->nonce, method, url, authorization)) {
            raop_log_print(server->logger, RAOP_LOG_DEBUG, "Authentication successful!");
        } else {
            // The prepared 200 is given up for a new 401, whose header carries the realm and nonce
            // the client needs for its next try.
            rtsp_response_free(res);
            res = rtsp_response_create("RTSP/1.0", 401, "Unauthorized");
            const std::string value = std::string("Digest realm=\"") + kRealm + "\", nonce=\"" + conn->nonce + "\"";
            rtsp_response_header(res, "WWW-Authenticate", value.c_str());
            raop_log_print(server->logger, RAOP_LOG_DEBUG, "Authentication unsuccessful, sending Unauthorized");
            refused = true;
        }
    }

    // Set on whichever response is now current, 200 or 401. CSeq is echoed as text, so the client
    // can match the answer to its request.
    rtsp_response_header(res, "CSeq", cseq);
    rtsp_response_header(res, "Apple-Jack-Status", "connected; type=analog");

    Reply reply;
    const char *challenge = rtsp_request_header(request, "Apple-Challenge");
    if (!refused && challenge) {
        // Sized from the key: its Base64 and a zero byte.
        std::vector<char> answer(size_t(raop_base64_encoded_length(raop_key_length(server->key))) + 1, '\0');
        // The answer is made from the challenge, the local address the peer connected to and the
        // hardware address given to raop_server_start. If that fails, the header is still sent,
        // but empty.
        if (raop_key_answer_challenge(server->key, answer.data(), int(answer.size()), challenge, conn->local,
                                      conn->localLength, server->hwaddr, server->hwaddrLength)
            != 0)
            answer[0] = '\0';
        rtsp_response_header(res, "Apple-Response", answer.data());
        raop_log_print(server->logger, RAOP_LOG_DEBUG, "Got challenge: %s", challenge);
        raop_log_print(server->logger, RAOP_LOG_DEBUG, "Got response: %s", answer.data());
    } else if (!refused) {
        // A method without a branch in this chain, such as PAUSE, gets 200 with just the common
        // headers.
        if (std::strcmp(method, "POST") == 0 && std::strcmp(url, "/fp-setup") == 0) {
        } else if (std::strcmp(method, "POST") == 0 && std::strcmp(url, "/auth-setup") == 0) {
            int length = 0;
            const char *body = rtsp_request_body(request, &length);
            // The body goes back unchanged, copied by its length so that zero bytes in it survive.
            reply.body.assign(body ? body : "", size_t(length));
        } else if (std::strcmp(method, "OPTIONS") == 0) {
            rtsp_response_header(res, "Public", kPublic);
        } else if (std::strcmp(method, "ANNOUNCE") == 0) {
            handleAnnounce(conn, request, res);
        } else if (std::strcmp(method, "SETUP") == 0) {
            handleSetup(conn, request, res, &reply);
        } else if (std::strcmp(method, "SET_PARAMETER") == 0) {
            handleSetParameter(conn, request);
        } else if (std::strcmp(method, "FLUSH") == 0) {
            handleFlush(conn, request);
        } else if (std::strcmp(method, "TEARDOWN") == 0) {
            handleTeardown(conn, request, res);
        } else if (std::strcmp(method, "RECORD") == 0) {
            rtsp_response_header(res, "Audio-Latency", "3750");
        } else if (std::strcmp(method, "GET_PARAMETER") == 0) {
            rtsp_response_header(res, "Content-Type", "text/parameters");
            reply.body = "Volume 1.000000";
        }
    }

    if (reply.failed) {
        // The audio receiver could not be set up: an error, with the CSeq.
        rtsp_response_t *error = rtsp_response_create("RTSP/1.0", 500, "Internal Server Error");
        // The new response has none of the headers set so far, so the common ones are set again.
        rtsp_response_header(error, "CSeq", cseq);
        rtsp_response_header(error, "Apple-Jack-Status", "connected; type=analog");
        rtsp_response_free(res);
        res = error;
        reply.body.clear();
    }
    // Comes last, when all headers are in place. An empty reply passes a length of 0.
    rtsp_response_end(res, reply.body.data(), int(reply.body.size()));
    raop_log_print(server->logger, RAOP_LOG_DEBUG, "Handled request %s with URL %s", method, url);
    *response = res;
}
