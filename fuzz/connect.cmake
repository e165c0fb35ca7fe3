nortavia_fuzz_target(NAME fuzz_connect SOURCES fuzz/fuzz_connect.cpp connection/commandport.cpp connection/receivername.cpp
                     app/socketwait.cpp kits/jsonreader.cpp)
