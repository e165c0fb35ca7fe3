# Parsers of the control session and the heart-beat.
nortavia_fuzz_target(NAME fuzz_jsonline SOURCES fuzz/fuzz_jsonline.cpp connection/jsonline.cpp kits/jsonreader.cpp)
nortavia_fuzz_target(NAME fuzz_httpreply SOURCES fuzz/fuzz_httpreply.cpp kits/httpreply.cpp)
