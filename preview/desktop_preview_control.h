#pragma once
// desktop_preview_control: the one face through which the main window drives
// a window that shows the receiver's screen (the live window and the
// screenshot window). The main window converts each window to this interface
// once, right after constructing it, and never calls the windows otherwise.
// UI thread only.
//
//   control->setServerRotation(rotation);
//   if (!control->isPreviewing()) { control->startPreview(ip, localIp, false); control->setControlEnabled(allowed); }
//   else { control->showNormal(); bringWindowToFront(control->winId(), false); }
//
// startPreview while previewing opens no second command channel; stopPreview
// hides the window and leaves it reusable, and is safe when nothing runs.

#include "platform/types.h"

#include <QString>

class QWidget;

class desktop_preview_control {
public:
    virtual void startPreview(QString receiverIp, QString localIp, bool hideBars) = 0;
    virtual void setControlEnabled(bool allowed) = 0;
    virtual void setServerRotation(int degrees) = 0;
    virtual void resetServerRotation(int degrees) = 0;
    virtual void stopPreview() = 0;
    virtual void setOwner(QWidget *owner) = 0;
    virtual bool isPreviewing() = 0;
    virtual void closeDrawByServer() = 0;
    virtual void showNormal() = 0;
    virtual HWND winId() = 0;

protected:
    // The windows are destroyed through their widget base.
    ~desktop_preview_control() = default;
};
