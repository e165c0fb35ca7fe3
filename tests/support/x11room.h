#pragma once
// The X server of run-with --x11room: an Xvfb whose screen may grow to
// 5760 x 2160 while its one output shows only a part of it, as a PC whose
// graphics could drive more than its monitor. A test trims it to the
// layout it needs.

#include <QRect>
#include <QSize>

namespace fake {

// The largest screen the server allows.
constexpr int kRoomWidth = 5760;
constexpr int kRoomHeight = 2160;

// Shows output (at 0, 0) on the server's one output and sizes the screen
// (at least as large as output). false when the server refuses.
bool setOutputAndScreen(const QSize &output, const QSize &screen);
// The screen's size now.
QSize screenSize();
// The area the output shows now.
QRect outputArea();
// The largest screen the server at hand allows (RandR's size range).
QSize maximumScreenSize();
// Whether that screen may grow to hold a monitor of that size right of the output.
bool roomForAMonitor(const QSize &monitor = QSize(1920, 1080));
// Whether the test was registered to run on this server (NEEDS x11room sets
// NORTAVIA_X11ROOM=1; run by hand, set it too): what the test expects,
// which roomForAMonitor must then confirm.
bool roomPromised();

} // namespace fake
