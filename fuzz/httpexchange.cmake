# The reply reader of the program's own HTTP requests (update check, PIN
# lookup, crash report): status line, header, codings, every body framing.
nortavia_fuzz_target(NAME fuzz_http_reply SOURCES fuzz/fuzz_http_reply.cpp kits/httpresponseparser.cpp
                     kits/httpidentity.cpp)
