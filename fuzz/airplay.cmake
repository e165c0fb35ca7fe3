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
