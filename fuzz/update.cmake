nortavia_fuzz_target(NAME fuzz_update_manifest SOURCES fuzz/fuzz_update_manifest.cpp update/updatemanifest.cpp update/httprange.cpp kits/jsonreader.cpp)
