# Readers of the mirroring session's replies: SETUP through the reply parser,
# the heart-beat's raw text, and the binary property lists.
nortavia_fuzz_target(NAME fuzz_rtsp_setup SOURCES fuzz/fuzz_rtsp_setup.cpp mirror/stream/rtspbodies.cpp kits/httpreply.cpp kits/jsonreader.cpp)
nortavia_fuzz_target(NAME fuzz_rtsp_options SOURCES fuzz/fuzz_rtsp_options.cpp mirror/stream/rtspbodies.cpp kits/httpreply.cpp kits/jsonreader.cpp)
nortavia_fuzz_target(NAME fuzz_rtsp_plist SOURCES fuzz/fuzz_rtsp_plist.cpp mirror/stream/rtspbodies.cpp kits/httpreply.cpp kits/jsonreader.cpp)
