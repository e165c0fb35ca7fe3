#pragma once
// The receiver-screen preview window as the local control API drives it. The
// window itself lives in a higher layer; the layer that has it implements
// ApiPreviewWindow and hands the API a factory (setApiPreviewFactory). Until
// one is set, the API's stand-in logs each call, never previews, and so the
// preview commands change nothing. Every call is made on the UI thread.

#include <QString>

#include <functional>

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

// Makes the window (once per process); it applies tvMirrorTitle and
// tvMirrorIcon when they are not empty.
using ApiPreviewFactory = std::function<ApiPreviewWindow *()>;

// Process-wide (UI thread). An empty factory restores the stand-in.
void setApiPreviewFactory(ApiPreviewFactory factory);
ApiPreviewFactory apiPreviewFactory();

// The title and icon path the API asked for; empty at start. A preview window
// applies them when it is made.
QString tvMirrorTitle();
QString tvMirrorIcon();
void setTvMirrorTitle(const QString &title);
void setTvMirrorIcon(const QString &path);
