#pragma once
// One picture of the whole screen of a Wayland desktop, whose X root shows
// nothing of it (platform::screenThroughDesktop): the screen a cast shares,
// while one is shared, else a screen cast of the desktop's portal asked for
// this one picture, with the stored grant, so that the desktop asks the user
// no more than a Share does; that cast ends once the picture has come.
//
//   desktoppicture::offerScreen(stream);   // the session, once granted
//   QImage shot = desktoppicture::grabScreen("x11:1e00004", &where);
//
// The picture is one drawn after the call: whatever was hidden just before
// (bars, a ball) is out of it. UI thread; grabScreen runs the event loop
// while it waits, as a modal dialog does.

#include <QImage>
#include <QPoint>
#include <QString>

#include <memory>

namespace platform {
class ScreenCastStream;
}

namespace desktoppicture {

// A granted screen that later pictures may come from, kept weakly: it counts
// while its holder keeps it and the desktop has not ended it.
void offerScreen(const std::shared_ptr<platform::ScreenCastStream> &stream);
// The screen offered last that still counts (null when none).
std::shared_ptr<platform::ScreenCastStream> offeredScreen();

// The screen as RGB32 at its own pixel size; position (may be null) gets the
// monitor's place on the desktop. Null when the desktop gave none (refused,
// no portal, nothing drawn within the bound).
QImage grabScreen(const QString &parentWindow, QPoint *position = nullptr);

// A picture of stream drawn after the call, within timeoutMs: of a stream
// that has given pictures, the second one after the call (the first may
// have been on its way), else its first. The screen is redrawn (nothing
// visible) meanwhile, so that a desktop that sends pictures only on change
// sends them. Null when none came.
QImage freshPicture(platform::ScreenCastStream *stream, int timeoutMs);

// Bounds of the waits.
constexpr int kFreshPictureMs = 3000;  // a picture of a stream that runs
constexpr int kFirstPictureMs = 10000; // the first of a new cast

} // namespace desktoppicture
