#pragma once
// One outgoing RTSP response, built as text: the status line, headers, then
// with a body "Content-Length" and the body, else one empty line.

typedef struct rtsp_response_s rtsp_response_t;

// First line "<protocol> <code> <reason>\r\n"; the code is printed with three digits.
rtsp_response_t *rtsp_response_create(const char *protocol, int code, const char *reason);
void rtsp_response_free(rtsp_response_t *response);
void rtsp_response_header(rtsp_response_t *response, const char *name, const char *value);
// Ends the headers; with a body of length above 0 adds "Content-Length" and the body.
void rtsp_response_end(rtsp_response_t *response, const char *body, int length);
// Whether the daemon closes the connection once this response is sent.
void rtsp_response_set_close(rtsp_response_t *response, int close);
int rtsp_response_wants_close(const rtsp_response_t *response);
int rtsp_response_complete(const rtsp_response_t *response);
const char *rtsp_response_text(const rtsp_response_t *response, int *length);
