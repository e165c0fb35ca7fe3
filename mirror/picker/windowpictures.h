#pragma once
// The window picker's pictures of the windows it lists.
//
// A window's own picture, also where others cover it, comes from XComposite:
// the redirected window draws into a pixmap of its own. Without a
// compositing manager nothing else keeps a window redirected, and each
// redirection clears the covered parts and asks the window to draw them
// again; so every listed window is redirected once, for as long as it is
// listed, and its first picture is taken only after it has drawn what the
// redirection exposed (or after kSettleMs, for a window that never does).
//
// One X connection and one thread of its own; grabs and scaling run there,
// never on the caller's thread.
//
//   WindowPictures pictures;
//   pictures.keep({a, b});                  // redirects a and b, releases the rest
//   QImage p = pictures.picture(a);         // blocks (not on the UI thread)
//   connect(&pictures, &WindowPictures::thumbnailReady, tile, ..., Qt::QueuedConnection);
//   quint64 ticket = pictures.requestThumbnail(a, QSize(160, 90));

#include "app/threadkit.h"
#include "platform/types.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>

#include <functional>

class WindowPictures : public QObject {
    Q_OBJECT
public:
    // How long a window may take to draw what its redirection exposed.
    static constexpr int kSettleMs = 2000;

    WindowPictures();
    ~WindowPictures() override;
    WindowPictures(const WindowPictures &) = delete;
    WindowPictures &operator=(const WindowPictures &) = delete;

    // Keeps exactly these windows redirected. Any thread; does not wait.
    void keep(const QList<HWND> &windows);
    // The window's picture (opaque RGB32) once it has drawn; null when it is
    // not kept, gone or not shown. Blocks: call it off the UI thread.
    QImage picture(HWND window);
    // The window's picture as it is now, scaled to fit box (smooth, keeping
    // its shape), delivered by thumbnailReady with the ticket returned here.
    quint64 requestThumbnail(HWND window, const QSize &box);

    // For tests: called on the thread that grabs, before each grab.
    static void setGrabObserverForTests(std::function<void(HWND)> observer);
    // For tests: how long a window may take to draw (ms; 0 restores kSettleMs).
    static void setSettleMsForTests(int ms);

signals:
    // A null picture: the window could not be grabbed.
    void thumbnailReady(HWND window, quint64 ticket, QImage picture);

private:
    class Worker;
    OwnedThread m_thread{QStringLiteral("window pictures")};
    Worker *m_worker = nullptr;
};
