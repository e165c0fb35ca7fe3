/*
 * Carries a receiver's policy over to one preview window and switches the drawing overlay. apply()
 * branches on the state: a policy report adjusts or stops a preview, and other states are taken as
 * a wish to open one. The decisions come from SessionStateMachine's static functions; refusals and
 * permission requests leave as signals.
 */
#include "mainwindow/previewlauncher.h"

#include "annotation/DrawSuspendBall.h"
#include "annotation/RemoteDrawWindow.h"
#include "app/sessioninfo.h"
#include "app/startup.h"
#include "mainwindow/sessionstate.h"
#include "preview/desktop_preview_control.h"

#include <QCoreApplication>

void PreviewLauncher::refused()
{
    emit messageWanted(QCoreApplication::translate("VimblyClientMain", "quanxian"),
                       QCoreApplication::translate("VimblyClientMain", "Server has disabled this feature!"));
}

void PreviewLauncher::apply(int state, desktop_preview_control *preview, const ReceiverSessionInfo &info,
                            const QString &localIp)
{
    if (!preview)
        return;
    if (state == STATUS_MIRROR_MODE) {
        // Policy 0 with an open preview stops it before the user is told; with none open the
        // result is PreviewUnchanged and no message appears.
        switch (SessionStateMachine::previewChangeFor(info.mirrorMode, preview->isPreviewing())) {
        case SessionStateMachine::PreviewStopRefused:
            preview->stopPreview();
            refused();
            break;
        case SessionStateMachine::PreviewControlOn:
            preview->setControlEnabled(true);
            break;
        case SessionStateMachine::PreviewControlOffCloseDraw:
            preview->setControlEnabled(false);
            preview->closeDrawByServer();
            break;
        case SessionStateMachine::PreviewUnchanged:
            break;
        }
        return;
    }

    // Set ahead of the branch, so a preview already open and one about to start both get the
    // current rotation.
    preview->setServerRotation(info.rotation);
    // A repeated start only brings the open window forward: the policy is not consulted again.
    if (preview->isPreviewing()) {
        preview->showNormal();
        bringWindowToFront(preview->winId(), false);
        return;
    }
    switch (SessionStateMachine::previewStartFor(info.isPro, info.mirrorMode)) {
    case SessionStateMachine::PreviewRefused:
        refused();
        break;
    case SessionStateMachine::PreviewWithControl:
        preview->startPreview(info.ip, localIp, false);
        preview->setControlEnabled(true);
        break;
    case SessionStateMachine::PreviewViewOnly:
        preview->startPreview(info.ip, localIp, false);
        preview->setControlEnabled(false);
        break;
    case SessionStateMachine::PreviewAskFirst:
        // 1 is the value of PermissionRequest::Preview; no preview starts on this path.
        emit requestWanted(1);
        break;
    case SessionStateMachine::PreviewPlain:
        preview->startPreview(info.ip, localIp, false);
        break;
    case SessionStateMachine::PreviewNothing:
        break;
    }
}

void PreviewLauncher::openDrawBoard(bool open)
{
    m_drawOpen = open;
    RemoteDrawWindow *overlay = RemoteDrawWindow::instance();
    DrawSuspendBall *ball = DrawSuspendBall::instance();
    if (open)
        overlay->LocalShowDrawBoard(true);
    else
        ball->showBall(false);
    // Once: the ball must open the overlay once per click, however often this runs.
    connect(ball, &DrawSuspendBall::signalLocalShowDraw, overlay, &RemoteDrawWindow::LocalShowDrawBoard,
            Qt::UniqueConnection);
}
