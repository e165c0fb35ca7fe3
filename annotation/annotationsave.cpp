#include "annotation/annotationsave.h"

#include "mirror/capture/desktoppicture.h"
#include "platform/paths.h"
#include "platform/screencapture.h"
#include "platform/windowkeys.h"
#include "platform/windowstacking.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace annotation {

namespace {
// The dialog took the keys as the user opened it. As it goes, a window
// manager may hand them to another window of this program rather than to
// the caller it was over (openbox passes over a tool window while its group
// has a normal one, and keeps a window that fills the screen on top only
// while it has them), and that window then stands above the caller. They go
// back to the caller, unless another program has taken them meanwhile.
void giveKeysBack(QWidget *caller)
{
    if (!caller || !caller->isVisible() || platform::keysWithAnotherProgram())
        return;
    caller->raise();
    platform::giveKeysToOwnWindow(caller->window()->windowHandle());
}
} // namespace

QPixmap desktopPicture(QWidget *caller, const QRect &area)
{
    const QString parent = caller ? QStringLiteral("x11:%1").arg(quintptr(caller->window()->winId()), 0, 16)
                                  : QString();
    QPoint monitor;
    const QImage shot = desktoppicture::grabScreen(parent, &monitor);
    if (shot.isNull())
        return QPixmap();
    return QPixmap::fromImage(area.isNull() ? shot : shot.copy(area.translated(-monitor)));
}

void saveScreenshot(QWidget *caller, QString &saveDir, QString &saveName, QString &savePath)
{
    QPixmap picture;
    if (platform::screenThroughDesktop()) {
        // The X root shows nothing of a Wayland desktop.
        picture = desktopPicture(caller);
    } else {
        QScreen *screen = caller && caller->screen() ? caller->screen() : QGuiApplication::primaryScreen();
        if (screen)
            picture = screen->grabWindow(0, 0, 0, -1, -1);
    }

    saveDir = platform::annotationPictureDir();
    QDir().mkpath(saveDir);
    saveName = QStringLiteral("Vimbly") + QStringLiteral("Board_")
               + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) + QStringLiteral(".jpg");
    savePath = saveDir + saveName;

    const QString chosen = QFileDialog::getSaveFileName(caller, QStringLiteral("Vimbly") + QStringLiteral("Board"),
                                                        savePath, QStringLiteral("jpg File (*.jpg)"));
    // Before the write, which takes a while.
    giveKeysBack(caller);
    if (!chosen.isEmpty())
        picture.save(chosen, "JPG", -1);
}

} // namespace annotation
