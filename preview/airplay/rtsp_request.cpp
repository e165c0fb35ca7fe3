/*
 * Turns the bytes of one request into a method, URL, headers and body with a state machine that
 * can pause and resume between two bytes. rtsp_request_feed drives it: body and chunk data are
 * copied in blocks, while step takes the other bytes singly and moves the state. At the blank line
 * after the headers, headersComplete picks between a chunked body, a counted body and none. The
 * state ends in Done or Failed and stays there, so later feeds change nothing.
 */
#include "preview/airplay/rtsp_request.h"

#include "kits/hexdigit.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

// The index of a name is its method code, used by methodCode and rtsp_method_name, so inserting or
// moving an entry renumbers those after it.
const char *const kMethods[] = {
    "DELETE",      "GET",        "HEAD",       "POST",     "PUT",      "CONNECT",     "OPTIONS",
    "TRACE",       "COPY",       "LOCK",       "MKCOL",    "MOVE",     "PROPFIND",    "PROPPATCH",
    "SEARCH",      "UNLOCK",     "REPORT",     "MKACTIVITY", "CHECKOUT", "MERGE",     "M-SEARCH",
    "NOTIFY",      "SUBSCRIBE",  "UNSUBSCRIBE", "PATCH",   "PURGE",    "DESCRIBE",    "ANNOUNCE",
    "SETUP",       "PLAY",       "PAUSE",      "TEARDOWN", "GET_PARAMETER", "SET_PARAMETER", "REDIRECT",
    "RECORD",      "FLUSH"};
const int kMethodCount = int(sizeof kMethods / sizeof kMethods[0]);

enum Error {
    HPE_OK,
    HPE_CB_message_begin,
    HPE_CB_url,
    HPE_CB_header_field,
    HPE_CB_header_value,
    HPE_CB_headers_complete,
    HPE_CB_body,
    HPE_CB_message_complete,
    HPE_INVALID_EOF_STATE,
    HPE_HEADER_OVERFLOW,
    HPE_CLOSED_CONNECTION,
    HPE_INVALID_VERSION,
    HPE_INVALID_STATUS,
    HPE_INVALID_METHOD,
    HPE_INVALID_URL,
    HPE_INVALID_HOST,
    HPE_INVALID_PORT,
    HPE_INVALID_PATH,
    HPE_INVALID_QUERY_STRING,
    HPE_INVALID_FRAGMENT,
    HPE_LF_EXPECTED,
    HPE_INVALID_HEADER_TOKEN,
    HPE_INVALID_CONTENT_LENGTH,
    HPE_INVALID_CHUNK_SIZE,
    HPE_INVALID_CONSTANT,
    HPE_INVALID_INTERNAL_STATE,
    HPE_STRICT,
    HPE_PAUSED,
    HPE_UNKNOWN,
};

// Indexed by Error, so both lists need the same entries in the same order.
const char *const kErrorNames[] = {
    "HPE_OK",
    "HPE_CB_message_begin",
    "HPE_CB_url",
    "HPE_CB_header_field",
    "HPE_CB_header_value",
    "HPE_CB_headers_complete",
    "HPE_CB_body",
    "HPE_CB_message_complete",
    "HPE_INVALID_EOF_STATE",
    "HPE_HEADER_OVERFLOW",
    "HPE_CLOSED_CONNECTION",
    "HPE_INVALID_VERSION",
    "HPE_INVALID_STATUS",
    "HPE_INVALID_METHOD",
    "HPE_INVALID_URL",
    "HPE_INVALID_HOST",
    "HPE_INVALID_PORT",
    "HPE_INVALID_PATH",
    "HPE_INVALID_QUERY_STRING",
    "HPE_INVALID_FRAGMENT",
    "HPE_LF_EXPECTED",
    "HPE_INVALID_HEADER_TOKEN",
    "HPE_INVALID_CONTENT_LENGTH",
    "HPE_INVALID_CHUNK_SIZE",
    "HPE_INVALID_CONSTANT",
    "HPE_INVALID_INTERNAL_STATE",
    "HPE_STRICT",
    "HPE_PAUSED",
    "HPE_UNKNOWN",
};

// The order matters: step compares states with HeadersLf and ChunkSize to decide which bytes count
// towards the head limit. Body sits between the two and is left out, so a new state belongs on the
// side that fits its bytes.
enum State {
    Start,
    Method,
    Url,
    Version,
    RequestLineLf,
    HeaderLineStart,
    HeaderName,
    HeaderValueStart,
    HeaderValue,
    HeaderLf,
    HeadersLf,
    Body,
    ChunkSize,
    ChunkExtension,
    ChunkSizeLf,
    ChunkData,
    ChunkDataCr,
    ChunkDataLf,
    TrailerLineStart,
    TrailerLine,
    TrailerLf,
    TrailersLf,
    Done,
    Failed,
};

bool isTokenChar(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    // strchr also finds the terminating zero, so a zero byte has to be ruled out first.
    return c && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

void trimRight(std::string *s)
{
    while (!s->empty() && (s->back() == ' ' || s->back() == '\t'))
        s->pop_back();
}

std::string trimmed(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

} // namespace

struct rtsp_request_s {
    State state = Start;
    Error error = HPE_OK;
    std::string methodToken;
    int methodCode = -1;
    const char *method = nullptr; // set when complete
    std::string url;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    long metaBytes = 0;          // request line, headers, chunk lines and trailers
    long remaining = 0;          // body or chunk bytes still to come
    long chunkSize = 0;
    // Tells a size line with no digits, which is an error, from a size of zero, which ends the
    // chunks.
    bool chunkDigits = false;
    bool chunked = false;

    bool fail(Error e)
    {
        error = e;
        state = Failed;
        return false;
    }
    bool step(unsigned char c);
    // Runs at the line feed of a chunk size line. Size 0 leads to the trailers; otherwise the size
    // becomes the count of data bytes to copy. Size and flag are cleared because the next size
    // line builds on them.
    void endChunkSizeLine()
    {
        if (chunkSize == 0) {
            state = TrailerLineStart;
        } else {
            remaining = chunkSize;
            state = ChunkData;
        }
        chunkSize = 0;
        chunkDigits = false;
    }
    bool headersComplete();
    void complete()
    {
        method = kMethods[methodCode];
        state = Done;
    }
};

// Runs at the line feed that ends the headers and chooses how the body is delimited. If chunked
// applies, a Content-Length is still checked but its number is not used. With no body the message
// completes right here, since no further byte may come to finish it.
bool rtsp_request_s::headersComplete()
{
    bool haveLength = false;
    long length = 0;
    for (const auto &h : headers) {
        if (strcasecmp(h.first.c_str(), "Transfer-Encoding") == 0) {
            const std::string &v = h.second;
            // What follows the last comma decides: "gzip, chunked" counts as chunked, "chunked,
            // gzip" does not. With several such headers the last one wins.
            const size_t comma = v.rfind(',');
            const std::string last = trimmed(comma == std::string::npos ? v : v.substr(comma + 1));
            chunked = strcasecmp(last.c_str(), "chunked") == 0;
        } else if (strcasecmp(h.first.c_str(), "Content-Length") == 0) {
            const std::string v = trimmed(h.second);
            if (v.empty())
                return fail(HPE_INVALID_CONTENT_LENGTH);
            long n = 0;
            for (char ch : v) {
                if (ch < '0' || ch > '9')
                    return fail(HPE_INVALID_CONTENT_LENGTH);
                n = n * 10 + (ch - '0');
                // Tested after each digit, so n is at most ten times the limit plus 9 here and
                // cannot overflow a 32-bit long.
                if (n > RTSP_REQUEST_MAX_BODY)
                    return fail(HPE_INVALID_CONTENT_LENGTH);
            }
            // A repeated header passes if the numbers agree: 5 and 5 are accepted, 5 and 6 fail.
            if (haveLength && n != length)
                return fail(HPE_INVALID_CONTENT_LENGTH);
            haveLength = true;
            length = n;
        }
    }
    if (chunked) {
        state = ChunkSize;
        chunkSize = 0;
        chunkDigits = false;
    } else if (length > 0) {
        body.reserve(size_t(length));
        remaining = length;
        state = Body;
    } else {
        complete();
    }
    return true;
}

// One byte of everything but body data.
bool rtsp_request_s::step(unsigned char c)
{
    // Chunk lines and trailers add to the same total as the headers, so a long run of tiny chunks
    // also meets this limit. Byte 81920 still passes and the next one fails.
    if (state <= HeadersLf || state >= ChunkSize) {
        if (++metaBytes > RTSP_REQUEST_MAX_HEAD)
            return fail(HPE_HEADER_OVERFLOW);
    }
    switch (state) {
    case Start:
        if (c == '\r' || c == '\n')
            return true;
        state = Method;
        [[fallthrough]];
    case Method: {
        if (c == ' ') {
            for (int i = 0; i < kMethodCount; ++i) {
                if (methodToken == kMethods[i]) {
                    methodCode = i;
                    state = Url;
                    return true;
                }
            }
            return fail(HPE_INVALID_METHOD);
        }
        methodToken.push_back(char(c));
        // The token must stay a prefix of some method, so "GEX" fails at the X. "GE" passes here
        // and is refused at the space, where the full name is compared.
        for (int i = 0; i < kMethodCount; ++i)
            if (std::strncmp(kMethods[i], methodToken.c_str(), methodToken.size()) == 0)
                return true;
        return fail(HPE_INVALID_METHOD);
    }
    case Url:
        if (c == ' ') {
            if (!url.empty())
                state = Version;
            return true;
        }
        if (c == '\r' || c == '\n')
            return fail(url.empty() ? HPE_INVALID_URL : HPE_INVALID_VERSION);
        if (c < 0x21 || c > 0x7e)
            return fail(HPE_INVALID_URL);
        url.push_back(char(c));
        return true;
    case Version: {
        if (c == '\r' || c == '\n') {
            // "HTTP/" or "RTSP/", digits, a dot, digits.
            const size_t dot = version.find('.', 5);
            // "RTSP/1.0" has size 8 and its dot at 6. A dot at 5 means no digit before it, a dot
            // in the last place none after it.
            if (version.size() < 8 || dot == std::string::npos || dot == 5 || dot + 1 == version.size())
                return fail(HPE_INVALID_VERSION);
            state = c == '\r' ? RequestLineLf : HeaderLineStart;
            return true;
        }
        const size_t at = version.size();
        if (at < 5) {
            const char *prefix = at == 0 ? (c == 'R' ? "RTSP/" : "HTTP/") : (version[0] == 'R' ? "RTSP/" : "HTTP/");
            if (char(c) != prefix[at])
                return fail(HPE_INVALID_VERSION);
        } else if (c == '.') {
            if (version.find('.', 5) != std::string::npos)
                return fail(HPE_INVALID_VERSION);
        } else if (c < '0' || c > '9') {
            return fail(HPE_INVALID_VERSION);
        }
        version.push_back(char(c));
        return true;
    }
    case RequestLineLf:
        if (c != '\n')
            return fail(HPE_LF_EXPECTED);
        state = HeaderLineStart;
        return true;
    case HeaderLineStart:
        if (c == '\r') {
            state = HeadersLf;
            return true;
        }
        if (c == '\n')
            return headersComplete();
        if (!isTokenChar(c))
            return fail(HPE_INVALID_HEADER_TOKEN); // also folded lines
        // Stored from the first name character on, so back() in the name and value states is the
        // header being read.
        headers.emplace_back(std::string(1, char(c)), std::string());
        state = HeaderName;
        return true;
    case HeaderName:
        if (c == ':') {
            state = HeaderValueStart;
            return true;
        }
        if (!isTokenChar(c))
            return fail(HPE_INVALID_HEADER_TOKEN);
        headers.back().first.push_back(char(c));
        return true;
    case HeaderValueStart:
        if (c == ' ' || c == '\t')
            return true;
        // The fallthrough handles c itself as the first value byte, or as the line end of an empty
        // value.
        state = HeaderValue;
        [[fallthrough]];
    case HeaderValue:
        if (c == '\r' || c == '\n') {
            trimRight(&headers.back().second);
            state = c == '\r' ? HeaderLf : HeaderLineStart;
            return true;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return fail(HPE_INVALID_HEADER_TOKEN);
        headers.back().second.push_back(char(c));
        return true;
    case HeaderLf:
        if (c != '\n')
            return fail(HPE_LF_EXPECTED);
        state = HeaderLineStart;
        return true;
    case HeadersLf:
        if (c != '\n')
            return fail(HPE_LF_EXPECTED);
        return headersComplete();
    case ChunkSize: {
        const int v = hexDigitValue(c);
        if (v >= 0) {
            chunkSize = chunkSize * 16 + v;
            chunkDigits = true;
            // Adds the body gathered so far, so the sum of the chunks is limited, not just one of
            // them. Testing at each digit also keeps the multiplication in range. "1a" gives 1,
            // then 1 * 16 + 10 = 26.
            if (long(body.size()) + chunkSize > RTSP_REQUEST_MAX_BODY)
                return fail(HPE_INVALID_CHUNK_SIZE);
            return true;
        }
        if (!chunkDigits)
            return fail(HPE_INVALID_CHUNK_SIZE);
        if (c == ';' || c == ' ' || c == '\t') {
            state = ChunkExtension;
            return true;
        }
        if (c == '\r') {
            state = ChunkSizeLf;
            return true;
        }
        if (c != '\n')
            return fail(HPE_INVALID_CHUNK_SIZE);
        endChunkSizeLine();
        return true;
    }
    case ChunkSizeLf:
        if (c != '\n')
            return fail(HPE_LF_EXPECTED);
        endChunkSizeLine();
        return true;
    case ChunkExtension:
        if (c == '\r')
            state = ChunkSizeLf;
        else if (c == '\n')
            endChunkSizeLine();
        return true;
    // A line end must separate chunk data from the next size, so data running past its announced
    // size meets this check.
    case ChunkDataCr:
        if (c == '\n') {
            state = ChunkSize;
            return true;
        }
        if (c != '\r')
            return fail(HPE_LF_EXPECTED);
        state = ChunkDataLf;
        return true;
    case ChunkDataLf:
        if (c != '\n')
            return fail(HPE_LF_EXPECTED);
        state = ChunkSize;
        return true;
    case TrailerLineStart:
        if (c == '\r') {
            state = TrailersLf;
            return true;
        }
        if (c == '\n') {
            complete();
            return true;
        }
        // Trailer lines are read past and not stored, so rtsp_request_header does not find them.
        state = TrailerLine;
        return true;
    case TrailerLine:
        if (c == '\r')
            state = TrailerLf;
        else if (c == '\n')
            state = TrailerLineStart;
        return true;
    case TrailerLf:
        if (c != '\n')
            return fail(HPE_LF_EXPECTED);
        state = TrailerLineStart;
        return true;
    case TrailersLf:
        if (c != '\n')
            return fail(HPE_LF_EXPECTED);
        complete();
        return true;
    case Body:
    case ChunkData:
    case Done:
    case Failed:
        break;
    }
    return fail(HPE_INVALID_INTERNAL_STATE);
}

rtsp_request_t *rtsp_request_create(void) { return new rtsp_request_t; }

void rtsp_request_free(rtsp_request_t *request) { delete request; }

int rtsp_request_feed(rtsp_request_t *request, const char *data, int length)
{
    if (!request || !data || length <= 0)
        return 0;
    if (request->state == Done)
        return length;
    int at = 0;
    while (at < length && request->state != Done && request->state != Failed) {
        if (request->state == Body || request->state == ChunkData) {
            // With 10 bytes to come and 4 in this call, take is 4 and remaining becomes 6, kept
            // for the next feed.
            const long take = std::min<long>(request->remaining, length - at);
            request->body.append(data + at, size_t(take));
            at += int(take);
            request->remaining -= take;
            if (request->remaining == 0) {
                if (request->state == Body)
                    request->complete();
                else
                    request->state = ChunkDataCr;
            }
            continue;
        }
        request->step(static_cast<unsigned char>(data[at++]));
    }
    // A failure gives 0, just like input that was used up, so callers tell the two apart with
    // rtsp_request_failed.
    if (request->state == Failed)
        return 0;
    // If 100 bytes are fed and the message ends with the 60th, the result is 40.
    return request->state == Done ? length - at : 0;
}

int rtsp_request_failed(const rtsp_request_t *request) { return request && request->state == Failed; }

const char *rtsp_request_error_name(const rtsp_request_t *request)
{
    return request ? kErrorNames[request->error] : kErrorNames[HPE_UNKNOWN];
}

int rtsp_request_done(const rtsp_request_t *request) { return request && request->state == Done; }

const char *rtsp_request_method(const rtsp_request_t *request) { return request ? request->method : nullptr; }

const char *rtsp_request_url(const rtsp_request_t *request) { return request ? request->url.c_str() : nullptr; }

// The pointer lies in the request's header list. Feeding an unfinished request can move that list,
// so fetch it again after a feed.
const char *rtsp_request_header(const rtsp_request_t *request, const char *name)
{
    if (!request || !name)
        return nullptr;
    for (const auto &h : request->headers)
        if (strcasecmp(h.first.c_str(), name) == 0)
            return h.second.c_str();
    return nullptr;
}

// Before the message is complete this gives the part received so far, and further feeding can
// invalidate the pointer.
const char *rtsp_request_body(const rtsp_request_t *request, int *length)
{
    if (length)
        *length = 0;
    if (!request || request->body.empty())
        return nullptr;
    if (length)
        *length = int(request->body.size());
    return request->body.data();
}

const char *rtsp_method_name(int code) { return code >= 0 && code < kMethodCount ? kMethods[code] : "<unknown>"; }
