// The receiver's screen on the PC (states 11 and 25), the receiver's camera
// and microphone, and the annotation overlay opened from the connected page:
// the window's slots over PreviewLauncher and CameraControl.
#include "mainwindow/VimblyClientMain.h"

#include "mainwindow/cameracontrol.h"
#include "mainwindow/previewlauncher.h"
#include "preview/desktop_preview_v2.h"
#include "ui_VimblyClientMain.h"

#include <QTimer>

bool VimblyClientMain::isWin8Up()
{
    return CameraControl::systemSupported();
}

// The preview windows m_previewV2 and m_cameraPreview must exist before this runs, as their
// signals are connected here. The launcher and the camera control are made here, so the slots
// below that use them, such as isDrawOpen and startCameraMonitor, must not be called earlier.
void VimblyClientMain::initPreviewConnections()
{
    m_previewLauncher = new PreviewLauncher(this);
    connect(m_previewLauncher, &PreviewLauncher::messageWanted, this, &VimblyClientMain::showMessage);
    // A preview that needs the receiver's consent comes back through sendRequest, and its grant
    // then starts the preview from requests().
    connect(m_previewLauncher, &PreviewLauncher::requestWanted, this, &VimblyClientMain::sendRequest);
    connect(m_previewV2, &desktop_preview_v2::previewStopByServerSignal, this,
            &VimblyClientMain::dealServerStopPreview);
    connect(m_cameraPreview, &desktop_preview_v2::previewVezeRequestAgainSignal, this,
            &VimblyClientMain::dealVezeRequestAgain);
    // Both timers are made before CameraControl, which receives them by pointer. The window owns
    // the timeout connections and hands each timeout back to the control.
    m_cameraRestartTimer = new QTimer();
    // Single shot: one start gives at most one timeout, so a feed is not reopened again and again
    // unless the timer is started anew.
    m_cameraRestartTimer->setSingleShot(true);
    connect(m_cameraRestartTimer, &QTimer::timeout, this, &VimblyClientMain::camera_restart_slot);
    m_cameraTimer = new QTimer();
    m_cameraTimer->setSingleShot(true);
    connect(m_cameraTimer, &QTimer::timeout, this, &VimblyClientMain::camera_connected_slot);
    m_camera = new CameraControl(ui->btn_camera, m_cameraPreview, m_cameraTimer, m_cameraRestartTimer, this);
    connect(m_camera, &CameraControl::messageWanted, this, &VimblyClientMain::showMessage);
    // Keeps the window's own flag in step with the tooltip, so it can be read without asking the
    // control.
    connect(m_camera, &CameraControl::tooltipShownChanged, this, [this](bool shown) { m_cameraTooltip = shown; });
}

CamereProMonitor *VimblyClientMain::cameraMonitor() const { return m_camera->monitor(); }
bool VimblyClientMain::isDrawOpen() const { return m_previewLauncher->isDrawOpen(); }
void VimblyClientMain::on_btn_tv_mirror_clicked() { emit signalNotifyStatus(STATUS_START_TV_MIRROR); }

void VimblyClientMain::previewEffect(int state)
{
    // The preview control, session and local address are handed over at each state change, so the
    // launcher works with the current ones.
    m_previewLauncher->apply(state, m_previewControl, m_sessionInfo, m_localIp);
}

void VimblyClientMain::dealServerStopPreview()
{
    showMessage(QString(), tr("Screen record of the Receiver is occupied"));
}

void VimblyClientMain::startCameraMonitor() { m_camera->startMonitor(m_sessionInfo.ip); }
void VimblyClientMain::endCameraMonitor() { m_camera->endMonitor(); }
void VimblyClientMain::on_btn_camera_clicked() { m_camera->buttonClicked(); }
void VimblyClientMain::setCameraButtonState(bool on) { m_camera->setButtonState(on); }
// Runs when m_cameraTimer fires. The address is read at that moment, not when the timer was
// started, so a session changed in between changes the receiver that is used.
void VimblyClientMain::camera_connected_slot() { m_camera->openFeed(m_sessionInfo.ip); }
void VimblyClientMain::camera_disconnect_slot() { m_camera->feedStopped(); }
void VimblyClientMain::camera_support_slot(bool support) { m_camera->setSupport(support); }
void VimblyClientMain::report_camera_exit_slot() { m_camera->monitorEnded(); }
// Reached when the camera preview asks for its feed again; the control decides what follows, and
// the restart itself comes through camera_restart_slot.
void VimblyClientMain::dealVezeRequestAgain() { m_camera->feedStalled(); }
void VimblyClientMain::camera_restart_slot() { m_camera->restartFeed(); }
void VimblyClientMain::openDrawBoard(bool state) { m_previewLauncher->openDrawBoard(state); }
// Works as a toggle: an open board gives false and is closed, a closed one gives true.
void VimblyClientMain::on_btn_draw_clicked() { openDrawBoard(!isDrawOpen()); }
