#pragma once
// The annotation picture save that the floating ball and the overlay share.
// The caller hides what must not be in the picture, waits 100 ms (a
// single-shot timer connected once for its life), then calls
//
//   annotation::saveScreenshot(this, saveDir, saveName, savePath);
//
// which grabs the whole screen of the caller's window (on a Wayland desktop
// through the desktop, see desktopPicture below), proposes
// "<pictures>/VimblyBoard/VimblyBoard_yyyyMMdd_hhmmss.jpg" (the folder is
// made when missing) in the standard save-file dialog, modal over the caller,
// and writes the picture as JPEG data to the chosen file whatever its
// extension. Cancel writes nothing. Nothing is reported either way; the
// caller brings its windows back afterwards. When the dialog goes, a caller
// still shown takes the keys back (and the top of the stacking), unless
// another program has them.

#include <QPixmap>
#include <QRect>
#include <QString>

class QWidget;

namespace annotation {

void saveScreenshot(QWidget *caller, QString &saveDir, QString &saveName, QString &savePath);

// A Wayland desktop's screen as it is shown now (area: that part of it, in
// desktop pixels; null: the whole monitor), read through the desktop
// (mirror/capture/desktoppicture.h): the screen a cast shares, else the
// portal's, which shows the desktop's dialog only where no grant is kept.
// Null when the desktop gives none.
QPixmap desktopPicture(QWidget *caller, const QRect &area = QRect());

} // namespace annotation
