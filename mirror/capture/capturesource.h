#pragma once
// Size of the capture source: the virtual monitor in extended-screen mode,
// otherwise the window (the primary screen for the desktop window). Where the
// desktop's screen cast gives the screen (a Wayland desktop), the desktop's
// size is the stream's: Xwayland's root spans every output and is in the
// desktop's own pixels, the stream is the one monitor granted.

#include "platform/display.h"
#include "platform/types.h"

#include <QSize>

namespace platform {
class ScreenCastStream;
}

int getWindowWidth(HWND window);
int getWindowHeight(HWND window);
// The same size, asked at every pass of the capture loop: the extended-screen
// setting as the loop read it for this cast, and the loop's own connection.
QSize captureSourceSize(HWND window, bool extendScreen, platform::DisplayQueries &queries);
// The same with the cast's screen stream (null: none), for the desktop window.
QSize captureSourceSize(HWND window, bool extendScreen, platform::DisplayQueries &queries,
                        const platform::ScreenCastStream *screenCast);
