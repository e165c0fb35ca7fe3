nortavia_fuzz_target(NAME fuzz_discovery SOURCES fuzz/fuzz_discovery.cpp connection/discoveryreply.cpp connection/receivername.cpp connection/ReceiverFeature.cpp kits/logger.cpp)
