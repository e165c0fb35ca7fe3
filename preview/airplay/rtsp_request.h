#pragma once
// One incoming RTSP (or HTTP) request, parsed incrementally as bytes arrive.
//
// Syntax: HTTP/1.1 request messages with the version "HTTP/x.y" or
// "RTSP/x.y"; methods from the fixed table below; the body delimited by
// Content-Length or the chunked coding. The request line and headers may
// take at most 81920 bytes and the body at most 1 MiB: a message announcing
// more is a parse error before anything is allocated for it.
//
// The parser stops after the first complete message and reports what is
// left, so pipelined requests are fed to fresh request objects one by one.
// A request object is used by one thread.

// Largest request line plus headers, and largest body.
#define RTSP_REQUEST_MAX_HEAD 81920
#define RTSP_REQUEST_MAX_BODY (1024 * 1024)

typedef struct rtsp_request_s rtsp_request_t;

rtsp_request_t *rtsp_request_create(void);
void rtsp_request_free(rtsp_request_t *request);

// Feeds bytes. Returns how many of them are left over after the first
// complete message (0 when all were used, while the message is incomplete,
// or after a parse error).
int rtsp_request_feed(rtsp_request_t *request, const char *data, int length);
int rtsp_request_failed(const rtsp_request_t *request);
// "HPE_OK" until a parse error, then the error's name (e.g. "HPE_INVALID_METHOD").
const char *rtsp_request_error_name(const rtsp_request_t *request);
int rtsp_request_done(const rtsp_request_t *request);

// The method name once the message is complete, else null.
const char *rtsp_request_method(const rtsp_request_t *request);
// The URL as far as it arrived (also after a parse error).
const char *rtsp_request_url(const rtsp_request_t *request);
// The value of the first header whose name matches without regard to case, or null.
const char *rtsp_request_header(const rtsp_request_t *request, const char *name);
// The body and its length (null with 0 when there is none).
const char *rtsp_request_body(const rtsp_request_t *request, int *length);

// The method table: code -> name, "<unknown>" outside it.
const char *rtsp_method_name(int code);
