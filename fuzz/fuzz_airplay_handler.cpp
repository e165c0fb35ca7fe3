// Whatever a peer may send to the RTSP server, parsed in pieces and answered
// by the request handler on one connection, as the daemon would, with and
// without a password. No sockets of the daemon are involved; an audio
// SETUP starts a real audio receiver on loopback.
#include "fuzz/airplay_fuzzserver.h"
#include "preview/airplay/rtsp_request.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static raop_server_t *open = fuzzserver::make(nullptr);
    static raop_server_t *guarded = fuzzserver::make("fuzz");
    if (size < 1)
        return 0;
    raop_conn_t *conn = fuzzserver::connect(data[0] & 1 ? guarded : open);
    const int piece = 1 + (data[0] >> 1);
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    int left = int(size - 1);
    rtsp_request_t *request = nullptr;
    while (left > 0) {
        const int n = left < piece ? left : piece;
        const char *p = bytes;
        int pieceLeft = n;
        while (pieceLeft > 0) {
            if (!request)
                request = rtsp_request_create();
            const int rest = rtsp_request_feed(request, p, pieceLeft);
            if (rtsp_request_failed(request)) {
                rtsp_request_free(request);
                raop_conn_destroy(conn);
                return 0;
            }
            if (!rtsp_request_done(request))
                break;
            fuzzserver::answer(conn, request);
            rtsp_request_free(request);
            request = nullptr;
            p += pieceLeft - rest;
            pieceLeft = rest;
        }
        bytes += n;
        left -= n;
    }
    rtsp_request_free(request);
    raop_conn_destroy(conn);
    return 0;
}
