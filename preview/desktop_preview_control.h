#pragma once
// The one face through which the main window and the local control API
// drive a window that shows a receiver's screen: the live window (decoded
// video) and the screenshot window (still pictures) implement it. Every
// call comes from the UI thread.
//
// Contract of every implementation:
// - idle (hidden, no command channel) <-> previewing (shown, channel open);
// - startPreview while previewing opens no second command channel;
// - stopPreview is safe when idle and leaves the window reusable;
// - the caller's order: setServerRotation, then (when not previewing)
//   startPreview, then setControlEnabled.
// A window derives from its widget class first and from this second, and is
// destroyed through its widget base.

#include "platform/types.h"

#include <QString>
#include <QWidget>

class desktop_preview_control {
public:
    // Opens the command channel to receiverIp (unless open), starts receiving
    // and shows the window. When localIp equals receiverIp typing sends nothing.
    virtual void startPreview(QString receiverIp, QString localIp, bool hideBars) = 0;
    // Whether the receiver lets this PC control it (true until set).
    virtual void setControlEnabled(bool allowed) = 0;
    // 90 or 270: the title bar keeps only a minimize button.
    virtual void setServerRotation(int degrees) = 0;
    virtual void resetServerRotation(int degrees) = 0;
    virtual void stopPreview() = 0;
    // Stored, never read back.
    virtual void setOwner(QWidget *owner) = 0;
    virtual bool isPreviewing() = 0;
    virtual void closeDrawByServer() = 0;
    virtual void showNormal() = 0;
    virtual HWND winId() = 0;

protected:
    ~desktop_preview_control() = default;
};
