#pragma once
// Display geometry that the capture code and the windows share: the primary
// screen's longer side (the windows' scale), the virtual monitor's place on
// the desktop, and whether desktop duplication can be used.

#include "platform/types.h"

// The larger of the primary screen's whole width and height, in pixels
// (1920 without a screen). Evaluated anew at every call.
int getScreenLongerSide();

// The device string of the virtual monitor.
extern const char *const kVirtualMonitorDeviceString; // "Vimbly Virtual Monitor Assistant V4"

// The virtual monitor's current mode; outputs untouched when there is none.
void getVirtualMonitorRect(int *width, int *height, int *x, int *y);
bool isVirtualMonitorPrimaryOrAbsent();

// Whether desktop duplication can be used; a true answer is remembered.
bool isDxgiAvailable();
