nortavia_fuzz_target(NAME fuzz_port_json SOURCES fuzz/fuzz_port_json.cpp connection/socketPortTool.cpp kits/jsonreader.cpp kits/logger.cpp)
