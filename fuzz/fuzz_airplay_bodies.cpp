// Any bytes as the property-list body of SETUP and of TEARDOWN.
#include "fuzz/airplay_fuzzserver.h"
#include "preview/airplay/rtsp_request.h"

#include <cstdint>
#include <string>

namespace {
// Wraps the bytes in a request whose Content-Length equals their number, so all of them form the
// body, zero bytes included.
void ask(raop_conn_t *conn, const char *method, const uint8_t *data, size_t size)
{
    std::string bytes = std::string(method) + " rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 1\r\nContent-Length: "
                        + std::to_string(size) + "\r\n\r\n";
    bytes.append(reinterpret_cast<const char *>(data), size);
    rtsp_request_t *request = rtsp_request_create();
    rtsp_request_feed(request, bytes.data(), int(bytes.size()));
    // Only a request the parser has finished is passed on to the handler.
    if (rtsp_request_done(request))
        fuzzserver::answer(conn, request);
    rtsp_request_free(request);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static, so the key is made and the server started once, not for every input.
    static raop_server_t *server = fuzzserver::make(nullptr);
    if (size == 0)
        return 0;
    raop_conn_t *conn = fuzzserver::connect(server);
    // Both requests share a connection, so TEARDOWN meets whatever state SETUP left; the next
    // input gets a new connection.
    ask(conn, "SETUP", data, size);
    ask(conn, "TEARDOWN", data, size);
    raop_conn_destroy(conn);
    return 0;
}
