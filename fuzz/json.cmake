# The reader every piece of peer JSON goes through.
nortavia_fuzz_target(NAME fuzz_jsonreader SOURCES fuzz/fuzz_jsonreader.cpp kits/jsonreader.cpp)
