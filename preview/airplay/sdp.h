#pragma once
// The SDP reader of ANNOUNCE: a private copy of the text and the values of
// the lines and attributes the RTSP handler asks for.
//
// Lines end at a line feed (a carriage return before it is dropped); text
// after the last line feed is not read. "v", "o", "s", "c", "t" and "m" lines
// keep their last value; the attributes "rtpmap", "fmtp", "rsaaeskey",
// "fpaeskey", "aesiv" and "min-latency" keep their first. Getters return null
// for what the text did not have; the texts live as long as the sdp object.

typedef struct sdp_s sdp_t;

sdp_t *sdp_parse(const char *text, int length);
void sdp_free(sdp_t *sdp);

const char *sdp_version(const sdp_t *sdp);
const char *sdp_origin(const sdp_t *sdp);
const char *sdp_session_name(const sdp_t *sdp);
const char *sdp_connection(const sdp_t *sdp);
const char *sdp_time(const sdp_t *sdp);
const char *sdp_media(const sdp_t *sdp);
const char *sdp_rtpmap(const sdp_t *sdp);
const char *sdp_fmtp(const sdp_t *sdp);
const char *sdp_rsaaeskey(const sdp_t *sdp);
const char *sdp_fpaeskey(const sdp_t *sdp);
const char *sdp_aesiv(const sdp_t *sdp);
const char *sdp_min_latency(const sdp_t *sdp);
