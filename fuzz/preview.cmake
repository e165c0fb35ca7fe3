# The preview's decode path: the decoder wrapper with its reopen on codec
# configuration and the camera's picture fitting, over arbitrary payloads;
# the microphone resampler over arbitrary lengths.
nortavia_fuzz_target(NAME fuzz_preview_decode SOURCES fuzz/fuzz_preview_decode.cpp preview/H264Decoder.cpp
    preview/i420.cpp kits/av/packet.cpp kits/av/videoframe.cpp kits/av/videodecoder.cpp kits/logger.cpp)
nortavia_fuzz_target(NAME fuzz_preview_resample SOURCES fuzz/fuzz_preview_resample.cpp preview/micresampler.cpp)
