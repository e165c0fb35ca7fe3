# The screenshot preview: the fetcher's reassembly over arbitrary datagrams,
# and the window's picture decoding (JPEG and PNG only, size-capped) over
# arbitrary bytes.
nortavia_fuzz_target(NAME fuzz_screencap SOURCES fuzz/fuzz_screencap.cpp preview/screencap.cpp)
nortavia_fuzz_target(NAME fuzz_screenshot_image SOURCES fuzz/fuzz_screenshot_image.cpp preview/screenshotimage.cpp)
