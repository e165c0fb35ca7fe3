// Bytes as a peer may send them to the RTSP server, cut into pieces as TCP
// may deliver them, parsed as the daemon does: a fresh request after each
// complete one, until a parse error.
#include "preview/airplay/rtsp_request.h"
#include "preview/airplay/rtsp_response.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the piece sizes; the rest is the stream.
    const unsigned seed = data[0] | (data[1] << 8);
    const char *bytes = reinterpret_cast<const char *>(data + 2);
    int left = int(size - 2);
    unsigned state = seed | 1;

    rtsp_request_t *request = nullptr;
    while (left > 0) {
        state = state * 1103515245u + 12345u;
        int piece = 1 + int((state >> 16) % 97);
        if (piece > left)
            piece = left;
        int pieceLeft = piece;
        const char *p = bytes;
        while (pieceLeft > 0) {
            if (!request)
                request = rtsp_request_create();
            const int rest = rtsp_request_feed(request, p, pieceLeft);
            if (rest < 0 || rest > pieceLeft)
                abort();
            if (rtsp_request_failed(request)) {
                if (std::strcmp(rtsp_request_error_name(request), "HPE_OK") == 0)
                    abort();
                rtsp_request_free(request);
                return 0;
            }
            if (!rtsp_request_done(request)) {
                if (rest != 0)
                    abort();
                break;
            }
            const char *method = rtsp_request_method(request);
            int bodyLength = 0;
            rtsp_request_body(request, &bodyLength);
            if (!method || bodyLength < 0 || bodyLength > RTSP_REQUEST_MAX_BODY)
                abort();
            // What the handler reads of every request, and an answer to it.
            const char *cseq = rtsp_request_header(request, "CSeq");
            rtsp_request_header(request, "Content-Type");
            rtsp_response_t *response = rtsp_response_create("RTSP/1.0", 200, "OK");
            rtsp_response_header(response, "CSeq", cseq);
            rtsp_response_end(response, rtsp_request_url(request), int(std::strlen(rtsp_request_url(request))));
            int n = 0;
            const char *text = rtsp_response_text(response, &n);
            if (!text || int(std::strlen(text)) > n)
                abort();
            rtsp_response_free(response);
            rtsp_request_free(request);
            request = nullptr;
            p += pieceLeft - rest;
            pieceLeft = rest;
        }
        bytes += piece;
        left -= piece;
    }
    rtsp_request_free(request);
    return 0;
}
