# The file-push server's request reader: heads taken from a stream in
# arbitrary pieces, request lines and headers, byte ranges against sizes.
nortavia_fuzz_target(NAME fuzz_filepush_request SOURCES fuzz/fuzz_filepush_request.cpp kits/singlefileserver.cpp
                     kits/logger.cpp)
