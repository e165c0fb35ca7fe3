# The local control API's request reader: lines in arbitrary pieces, each read as a request.
nortavia_fuzz_target(NAME fuzz_api_request SOURCES fuzz/fuzz_api_request.cpp localapi/apirequest.cpp
                     connection/jsonline.cpp kits/jsonreader.cpp)
