#pragma once
// The receiver-screen preview window as the local control API drives it.
// The controller makes its own (the live window, apipreview_v2.h) unless it
// is handed another maker; in a process without widgets it takes the
// stand-in, which logs each call, never previews, and so the preview
// commands change nothing. Every call is made on the UI thread.

#include <QString>

#include <functional>
#include <memory>

class ApiPreviewWindow {
public:
    virtual ~ApiPreviewWindow() = default;

    // Shows the receiver's screen and brings the window to the front.
    virtual void startPreview(QString receiverIp, QString localIp, bool hideBars) = 0;
    virtual void resetServerRotation(int rotation) = 0;
    // Stops the video, tells the receiver, hides the window.
    virtual void stopPreview() = 0;
    // True while the window shows.
    virtual bool isPreviewing() = 0;
    // The window title, and its icon from a picture file.
    virtual void applyTitle(const QString &title) = 0;
    virtual void applyIconFile(const QString &path) = 0;
};

// Makes a controller's window on its first preview command; the window
// applies tvMirrorTitle and tvMirrorIcon when they are not empty.
using ApiPreviewMaker = std::function<std::unique_ptr<ApiPreviewWindow>()>;

// The stand-in for a process that cannot show a window.
std::unique_ptr<ApiPreviewWindow> makeLoggingApiPreview();

// The title and icon path the API asked for; empty at start. A preview window
// applies them when it is made.
QString tvMirrorTitle();
QString tvMirrorIcon();
void setTvMirrorTitle(const QString &title);
void setTvMirrorIcon(const QString &path);
