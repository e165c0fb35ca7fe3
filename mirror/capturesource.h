#pragma once
// Size of the capture source: the virtual monitor in extended-screen mode,
// otherwise the window (the primary screen for the desktop window).

#include "platform/types.h"

int getWindowWidth(HWND window);
int getWindowHeight(HWND window);
