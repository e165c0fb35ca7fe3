/*
 * Builds a response as one growing string, in the order the calls come: create writes the status
 * line, header appends lines, and end adds the blank line and the body. Once end has run, header
 * and end do nothing, so the text no longer changes. The close flag is kept apart from the text
 * and can still be set then.
 */
#include "preview/airplay/rtsp_response.h"

#include <cstdio>
#include <string>

struct rtsp_response_s {
    std::string text;
    bool complete = false;
    bool close = false;
};

rtsp_response_t *rtsp_response_create(const char *protocol, int code, const char *reason)
{
    auto *r = new rtsp_response_t;
    r->text.reserve(4096);
    // Codes outside 0 to 999 become 500, which keeps the number at three digits; 7 is printed as
    // 007.
    if (code < 0 || code > 999)
        code = 500;
    char number[8];
    std::snprintf(number, sizeof number, "%03d", code);
    r->text.append(protocol ? protocol : "RTSP/1.0").append(" ").append(number).append(" ");
    r->text.append(reason ? reason : "").append("\r\n");
    return r;
}

void rtsp_response_free(rtsp_response_t *response) { delete response; }

void rtsp_response_header(rtsp_response_t *response, const char *name, const char *value)
{
    if (!response || !name || response->complete)
        return;
    // A value echoed from a request may never end the line early.
    std::string v(value ? value : "");
    for (char &c : v)
        if (c == '\r' || c == '\n')
            c = ' ';
    response->text.append(name).append(": ").append(v).append("\r\n");
}

void rtsp_response_end(rtsp_response_t *response, const char *body, int length)
{
    if (!response || response->complete)
        return;
    if (body && length > 0) {
        response->text.append("Content-Length: ").append(std::to_string(length)).append("\r\n\r\n");
        response->text.append(body, size_t(length));
    } else {
        response->text.append("\r\n");
    }
    response->complete = true;
}

void rtsp_response_set_close(rtsp_response_t *response, int close)
{
    if (response)
        response->close = close != 0;
}

int rtsp_response_wants_close(const rtsp_response_t *response) { return response && response->close; }

int rtsp_response_complete(const rtsp_response_t *response) { return response && response->complete; }

const char *rtsp_response_text(const rtsp_response_t *response, int *length)
{
    // The body may hold zero bytes, so the length marks the end of the text, not the terminator.
    if (length)
        *length = response ? int(response->text.size()) : 0;
    return response ? response->text.c_str() : nullptr;
}
