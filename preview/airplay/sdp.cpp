/*
 * Splits a session description into C strings without copying the values one by one: the text is
 * copied once, and zero bytes are written over line ends and over the colon after an attribute
 * name. The getters return pointers into that copy, or null if no line set the field. sdp_parse
 * walks the lines and stores the single-letter fields itself, while takeAttribute files the
 * attributes that have a colon.
 */
#include "preview/airplay/sdp.h"

#include <cstring>
#include <string>

// The pointers refer to this object's own buffer, so it must not be copied or moved, and text must
// not be changed after parsing.
struct sdp_s {
    std::string text; // the copy; values point into it
    const char *version = nullptr, *origin = nullptr, *session = nullptr, *connection = nullptr,
               *time = nullptr, *media = nullptr;
    const char *rtpmap = nullptr, *fmtp = nullptr, *rsaaeskey = nullptr, *fpaeskey = nullptr,
               *aesiv = nullptr, *minLatency = nullptr;
};

namespace {
void takeAttribute(sdp_t *sdp, const char *name, const char *value)
{
    struct Slot {
        const char *name;
        const char *sdp_s::*field;
    };
    static const Slot table[] = {{"rtpmap", &sdp_s::rtpmap},       {"fmtp", &sdp_s::fmtp},
                                 {"rsaaeskey", &sdp_s::rsaaeskey}, {"fpaeskey", &sdp_s::fpaeskey},
                                 {"aesiv", &sdp_s::aesiv},         {"min-latency", &sdp_s::minLatency}};
    for (const Slot &s : table) {
        if (std::strcmp(name, s.name) == 0) {
            if (!(sdp->*s.field))
                sdp->*s.field = value;
            return;
        }
    }
}
} // namespace

sdp_t *sdp_parse(const char *text, int length)
{
    if (!text || length < 0)
        return nullptr;
    auto *sdp = new sdp_t;
    sdp->text.assign(text, size_t(length));
    char *base = &sdp->text[0];
    size_t start = 0;
    for (;;) {
        const size_t lf = sdp->text.find('\n', start);
        if (lf == std::string::npos)
            break; // an unterminated last line is not read
        size_t end = lf;
        // The test end > start keeps an empty line from looking at the byte before it. For
        // "v=0\r\n" at start 0, lf is 4, end becomes 3 and len is 3.
        if (end > start && base[end - 1] == '\r')
            --end;
        base[end] = '\0';
        base[lf] = '\0';
        char *line = base + start;
        const size_t len = end - start;
        start = lf + 1;
        // A line such as "s=" passes with length 2 and gives an empty string, not null.
        if (len < 2 || line[1] != '=' || line[0] < 'a' || line[0] > 'z')
            continue;
        char *value = line + 2;
        switch (line[0]) {
        case 'v': sdp->version = value; break;
        case 'o': sdp->origin = value; break;
        case 's': sdp->session = value; break;
        case 'c': sdp->connection = value; break;
        case 't': sdp->time = value; break;
        case 'm': sdp->media = value; break;
        case 'a': {
            // Splits at the first colon, so later ones stay in the value: "fmtp:96 1" gives "fmtp"
            // and "96 1". An attribute without a colon is skipped.
            char *colon = std::strchr(value, ':');
            if (!colon)
                break;
            *colon = '\0';
            takeAttribute(sdp, value, colon + 1);
            break;
        }
        default: break;
        }
    }
    return sdp;
}

void sdp_free(sdp_t *sdp) { delete sdp; }

const char *sdp_version(const sdp_t *sdp) { return sdp ? sdp->version : nullptr; }
const char *sdp_origin(const sdp_t *sdp) { return sdp ? sdp->origin : nullptr; }
const char *sdp_session_name(const sdp_t *sdp) { return sdp ? sdp->session : nullptr; }
const char *sdp_connection(const sdp_t *sdp) { return sdp ? sdp->connection : nullptr; }
const char *sdp_time(const sdp_t *sdp) { return sdp ? sdp->time : nullptr; }
const char *sdp_media(const sdp_t *sdp) { return sdp ? sdp->media : nullptr; }
const char *sdp_rtpmap(const sdp_t *sdp) { return sdp ? sdp->rtpmap : nullptr; }
const char *sdp_fmtp(const sdp_t *sdp) { return sdp ? sdp->fmtp : nullptr; }
const char *sdp_rsaaeskey(const sdp_t *sdp) { return sdp ? sdp->rsaaeskey : nullptr; }
const char *sdp_fpaeskey(const sdp_t *sdp) { return sdp ? sdp->fpaeskey : nullptr; }
const char *sdp_aesiv(const sdp_t *sdp) { return sdp ? sdp->aesiv : nullptr; }
const char *sdp_min_latency(const sdp_t *sdp) { return sdp ? sdp->minLatency : nullptr; }
