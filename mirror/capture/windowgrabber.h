#pragma once
// An older plain grabber of one window: each frame copies what the window
// shows now (not composited, so a window over it shows too) and can paint
// the pointer. The capture loop uses desktop_pwcapture instead.
//
//   WindowGrabber *g = createWindowGrabber(window);   // null when it is gone
//   const uint8_t *bgra = grabWindowFrame(g);          // width x height x 4, top-down
//   freeWindowGrabber(g);

#include "mirror/capture/duplicationmanager.h"
#include "platform/screencapture.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

struct WindowGrabber {
    HWND window = 0;
    std::unique_ptr<platform::ScreenConnection> connection;
    int width = 0;  // the window's size when the grabber was made
    int height = 0;
    std::vector<uint8_t> pixels;
    bool drawCursor = true;
    PointerState pointerShape;
};

WindowGrabber *createWindowGrabber(HWND window);
// The frame, or null when the window cannot be read.
const uint8_t *grabWindowFrame(WindowGrabber *grabber);
void freeWindowGrabber(WindowGrabber *grabber);
