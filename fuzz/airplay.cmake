# Parsers of the embedded receiver: RTSP requests fed in random pieces, the
# Digest header, Base64 with the challenge answer, SDP with the key unwrap,
# and the framed stream.
nortavia_fuzz_target(NAME fuzz_airplay_request SOURCES fuzz/fuzz_airplay_request.cpp preview/airplay/rtsp_request.cpp
                     preview/airplay/rtsp_response.cpp)
nortavia_fuzz_target(NAME fuzz_airplay_digest SOURCES fuzz/fuzz_airplay_digest.cpp preview/airplay/crypto.cpp
                     preview/airplay/utils.cpp)
nortavia_fuzz_target(NAME fuzz_airplay_base64 SOURCES fuzz/fuzz_airplay_base64.cpp preview/airplay/crypto.cpp
                     preview/airplay/utils.cpp)
nortavia_fuzz_target(NAME fuzz_airplay_sdp SOURCES fuzz/fuzz_airplay_sdp.cpp preview/airplay/sdp.cpp
                     preview/airplay/crypto.cpp preview/airplay/utils.cpp)
nortavia_fuzz_target(NAME fuzz_airplay_stream SOURCES fuzz/fuzz_airplay_stream.cpp preview/airplay/stream_parser.cpp)
# The request handler over a connection without sockets, across the whole
# method table; SETUP and TEARDOWN bodies; the audio reorder buffer.
set(airplay_handler_sources preview/airplay/raop.cpp preview/airplay/raop_rtp.cpp preview/airplay/raop_buffer.cpp
    preview/airplay/httpd.cpp preview/airplay/netutils.cpp preview/airplay/raop_log.cpp preview/airplay/crypto.cpp
    preview/airplay/utils.cpp preview/airplay/sdp.cpp preview/airplay/rtsp_request.cpp preview/airplay/rtsp_response.cpp
    kits/logger.cpp platform/linux/clock.cpp platform/linux/threadstack.cpp)
nortavia_fuzz_target(NAME fuzz_airplay_handler SOURCES fuzz/fuzz_airplay_handler.cpp ${airplay_handler_sources})
nortavia_fuzz_target(NAME fuzz_airplay_bodies SOURCES fuzz/fuzz_airplay_bodies.cpp ${airplay_handler_sources})
nortavia_fuzz_target(NAME fuzz_airplay_rtp SOURCES fuzz/fuzz_airplay_rtp.cpp preview/airplay/raop_buffer.cpp)
