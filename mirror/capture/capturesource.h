#pragma once
// Size of the capture source: the virtual monitor in extended-screen mode,
// otherwise the window (the primary screen for the desktop window).

#include "platform/display.h"
#include "platform/types.h"

#include <QSize>

int getWindowWidth(HWND window);
int getWindowHeight(HWND window);
// The same size, asked at every pass of the capture loop: the extended-screen
// setting as the loop read it for this cast, and the loop's own connection.
QSize captureSourceSize(HWND window, bool extendScreen, platform::DisplayQueries &queries);
