#pragma once
// desktop_preview_v2: the live window that shows a receiver's screen as
// decoded video ("VU Rodave"). startPreview asks the receiver, over a new
// command channel, to mirror its screen ("TVMirrorStart"); the receiver then
// streams to the PC's embedded receiver service and the video area shows it.
// Clicks and drags on the window go back as touches (scaled to the
// receiver's 1280 x 720 frame), typing as text and key commands, the
// toolbar's buttons as keys and drawing commands (PreviewWindowBase).
//
// Until the first frame the window shows "Loading desktop..."; a loading
// time-out tears the channel down and starts again after a second, twice,
// and the third time-out in a row stops the preview. The receiver's own end
// of the mirroring emits previewStopByServerSignal once and stops.
//
// The main window keeps two: one for the preview, one never shown that holds
// the receiver-camera switch (setCameraEnable). All on the UI thread.

#include "preview/previewwindowbase.h"

#include <QElapsedTimer>

#include <QString>

class QTimer;

namespace Ui {
class desktop_preview_v2;
}

class desktop_preview_v2 : public PreviewWindowBase {
    Q_OBJECT
public:
    // Time-outs in a row that reconnect; the next one stops the preview.
    static constexpr int kReconnectsAllowed = 2;
    static constexpr int kReconnectDelayMs = 1000;

    explicit desktop_preview_v2(QWidget *parent = nullptr);
    ~desktop_preview_v2() override;

    void startPreview(QString receiverIp, QString localIp, bool hideBars) override;
    void resetServerRotation(int degrees) override;
    void stopPreview() override;
    bool isPreviewing() override;

    bool setCameraEnable(QString receiverIp, bool on);
    bool isCameraEnabled() const;

    // For tests.
    int reconnectCount() const { return m_reconnectCount; }
    bool isLoadingShown() const;
    // Going to or from full screen is still under way (it waits on the window manager).
    bool isChangingFullscreen() const { return m_leaveStage != LeaveDone; }

signals:
    void previewStopByServerSignal();
    void previewVezeRequestAgainSignal();

public slots:
    void toggleFullscreen() override;
    void showNormalWindow() override;
    void SLOT_VideoLoadingStatus(int status);
    void SLOT_VezeRequestAgain();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void reconnect();
    void resumeAfterReconnectDelay();
    void stepLeavingFullscreen();
    void stopLeavingFullscreen();

    // Changing the frame hides the window and shows it again; a window manager
    // takes each change in its own time, so each step waits until it has
    // taken the one before (bounded, in case it never does). Entering full
    // screen: placed again once framed, as the window manager puts a window
    // it lets go back where it was. Leaving it: placed, minimised and shown
    // normal again.
    enum LeaveStage { LeaveDone, EnterWaitPlaced, LeaveWaitShown, LeaveWaitIconic };

    Ui::desktop_preview_v2 *ui;
    int m_reconnectCount = 0;
    QString m_receiverIp;
    QTimer *m_reconnectTimer = nullptr;
    QTimer *m_leaveTimer = nullptr;
    LeaveStage m_leaveStage = LeaveDone;
    QElapsedTimer m_leaveWaited;
};
