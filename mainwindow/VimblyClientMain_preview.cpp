// The receiver's screen on the PC (states 11 and 25), the receiver's camera
// and microphone through the camera monitor and the hidden camera window,
// and the annotation overlay opened from the connected page.
#include "mainwindow/VimblyClientMain.h"

#include "annotation/DrawSuspendBall.h"
#include "annotation/RemoteDrawWindow.h"
#include "app/startup.h"
#include "kits/logger.h"
#include "platform/osversion.h"
#include "preview/CamereProMonitor.h"
#include "preview/desktop_preview_control.h"
#include "preview/desktop_preview_v2.h"
#include "ui_VimblyClientMain.h"

#include <QTimer>

namespace {
const int kCameraOpenDelayMs = 50;
const int kCameraRestartDelayMs = 2000;

QString cameraSheet(const char *picture)
{
    return QStringLiteral("QPushButton#btn_camera{background:none;border-radius:0px;border-image:url(:/res/ui/%1);}")
        .arg(QLatin1String(picture));
}
} // namespace

bool VimblyClientMain::isWin8Up()
{
    const platform::OsVersion v = platform::osVersion();
    int major = v.major;
    int minor = v.minor;
    // A program whose manifest names no system is told 6.2 by every later Windows.
    if (major > 6 || (major == 6 && minor > 2)) {
        major = 6;
        minor = 2;
    }
    LOG_DEBUG() << "isWin8Up" << " osver.dwMajorVersion " << major << "osver.dwMinorVersion" << minor;
    return major == 6 && minor == 2;
}

void VimblyClientMain::initPreviewConnections()
{
    connect(m_previewV2, &desktop_preview_v2::previewStopByServerSignal, this,
            &VimblyClientMain::dealServerStopPreview);
    connect(m_cameraPreview, &desktop_preview_v2::previewVezeRequestAgainSignal, this,
            &VimblyClientMain::dealVezeRequestAgain);
    m_cameraRestartTimer = new QTimer();
    m_cameraRestartTimer->setSingleShot(true);
    connect(m_cameraRestartTimer, &QTimer::timeout, this, &VimblyClientMain::camera_restart_slot);
    m_cameraTimer = new QTimer();
    m_cameraTimer->setSingleShot(true);
    connect(m_cameraTimer, &QTimer::timeout, this, &VimblyClientMain::camera_connected_slot);
}

void VimblyClientMain::on_btn_tv_mirror_clicked()
{
    emit signalNotifyStatus(STATUS_START_TV_MIRROR);
}

void VimblyClientMain::previewEffect(int state)
{
    if (!m_previewControl)
        return;
    if (state == STATUS_MIRROR_MODE) {
        switch (SessionStateMachine::previewChangeFor(m_sessionInfo.mirrorMode, m_previewControl->isPreviewing())) {
        case SessionStateMachine::PreviewStopRefused:
            m_previewControl->stopPreview();
            showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
            break;
        case SessionStateMachine::PreviewControlOn:
            m_previewControl->setControlEnabled(true);
            break;
        case SessionStateMachine::PreviewControlOffCloseDraw:
            m_previewControl->setControlEnabled(false);
            m_previewControl->closeDrawByServer();
            break;
        case SessionStateMachine::PreviewUnchanged:
            break;
        }
        return;
    }

    m_previewControl->setServerRotation(m_sessionInfo.rotation);
    if (m_previewControl->isPreviewing()) {
        m_previewControl->showNormal();
        bringWindowToFront(m_previewControl->winId(), false);
        return;
    }
    switch (SessionStateMachine::previewStartFor(m_sessionInfo.isPro, m_sessionInfo.mirrorMode)) {
    case SessionStateMachine::PreviewRefused:
        showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
        break;
    case SessionStateMachine::PreviewWithControl:
        m_previewControl->startPreview(m_sessionInfo.ip, m_localIp, false);
        m_previewControl->setControlEnabled(true);
        break;
    case SessionStateMachine::PreviewViewOnly:
        m_previewControl->startPreview(m_sessionInfo.ip, m_localIp, false);
        m_previewControl->setControlEnabled(false);
        break;
    case SessionStateMachine::PreviewAskFirst:
        sendRequest(1);
        break;
    case SessionStateMachine::PreviewPlain:
        m_previewControl->startPreview(m_sessionInfo.ip, m_localIp, false);
        break;
    case SessionStateMachine::PreviewNothing:
        break;
    }
}

void VimblyClientMain::dealServerStopPreview()
{
    showMessage(QString(), tr("Screen record of the Receiver is occupied"));
}

void VimblyClientMain::startCameraMonitor()
{
    if (m_cameraMonitor) {
        m_cameraMonitor->stopWork();
        delete m_cameraMonitor;
    }
    m_cameraMonitor = new CamereProMonitor(m_sessionInfo.ip);
    connect(m_cameraMonitor, &CamereProMonitor::report_disconnect_signal, this,
            &VimblyClientMain::camera_disconnect_slot);
    connect(m_cameraMonitor, &CamereProMonitor::report_camera_support_signal, this,
            &VimblyClientMain::camera_support_slot);
    connect(m_cameraMonitor, &CamereProMonitor::report_camera_exit_signal, this,
            &VimblyClientMain::report_camera_exit_slot);
    m_cameraMonitor->startWork();
}

void VimblyClientMain::endCameraMonitor()
{
    // Neither timer may act for a receiver that is gone.
    m_cameraTimer->stop();
    m_cameraRestartTimer->stop();
    if (m_cameraMonitor) {
        m_cameraMonitor->stopWork();
        delete m_cameraMonitor;
        m_cameraMonitor = nullptr;
    }
    // The monitor's own report of the stop may never come (no connection):
    // the virtual camera is not left open.
    if (m_cameraPreview->isCameraEnabled()) {
        m_cameraPreview->setCameraEnable(QString(), false);
        LOG_DEBUG() << "set camera ready:false";
    }
}

void VimblyClientMain::on_btn_camera_clicked()
{
    if (m_cameraPreview->isCameraEnabled()) {
        setCameraButtonState(false);
        LOG_DEBUG() << "btn_camera clicked false";
    } else {
        setCameraButtonState(true);
        LOG_DEBUG() << "btn_camera clicked true";
    }
}

void VimblyClientMain::setCameraButtonState(bool on)
{
    if (on) {
        ui->btn_camera->setStyleSheet(cameraSheet("ic_camera_open.png"));
        ui->btn_camera->setEnabled(true);
        m_cameraTimer->start(kCameraOpenDelayMs);
        return;
    }
    if (m_cameraMonitor)
        m_cameraMonitor->setCameraRequest(true, false);
    ui->btn_camera->setStyleSheet(cameraSheet("ic_camera_close.png"));
    ui->btn_camera->setEnabled(true);
}

void VimblyClientMain::camera_connected_slot()
{
    const bool opened = m_cameraPreview->setCameraEnable(m_sessionInfo.ip, true);
    LOG_DEBUG() << "set camera ready:true";
    if (opened) {
        if (m_cameraMonitor)
            m_cameraMonitor->setCameraRequest(true, true);
        return;
    }
    LOG_DEBUG() << "camera open fail";
    showMessage(QString(), tr("camera open fail"));
    if (m_cameraMonitor)
        m_cameraMonitor->setCameraRequest(true, false);
    ui->btn_camera->setStyleSheet(cameraSheet("ic_camera_close.png"));
    ui->btn_camera->setEnabled(true);
}

void VimblyClientMain::camera_disconnect_slot()
{
    if (m_cameraPreview->isCameraEnabled()) {
        m_cameraPreview->setCameraEnable(QString(), false);
        LOG_DEBUG() << "set camera ready:false";
    } else {
        LOG_DEBUG() << "camera no running,do nothing";
    }
}

void VimblyClientMain::camera_support_slot(bool support)
{
    if (support) {
        LOG_DEBUG() << "camera is support";
        ui->btn_camera->setStyleSheet(cameraSheet("ic_camera_close.png"));
        ui->btn_camera->setEnabled(true);
        m_cameraTooltip = false;
        return;
    }
    if (m_cameraPreview->isCameraEnabled()) {
        setCameraButtonState(false);
        LOG_DEBUG() << "camera disable, stop camera";
    }
    LOG_DEBUG() << "camera is unsupport";
    ui->btn_camera->setStyleSheet(cameraSheet("ic_camera_disable.png"));
    ui->btn_camera->setEnabled(false);
    m_cameraTooltip = true;
}

void VimblyClientMain::report_camera_exit_slot()
{
    LOG_DEBUG() << "camera thread exit";
    // An ended monitor reports no stop, so its feed is closed here.
    if (m_cameraPreview->isCameraEnabled())
        camera_disconnect_slot();
    camera_support_slot(false);
}

void VimblyClientMain::dealVezeRequestAgain()
{
    LOG_DEBUG() << "Veze command request again";
    if (m_cameraMonitor)
        m_cameraMonitor->setCameraRestartRequest(true, false);
    m_cameraRestartTimer->start(kCameraRestartDelayMs);
}

void VimblyClientMain::camera_restart_slot()
{
    LOG_DEBUG() << "Veze command request again slot";
    // Switched off in the meantime: the receiver's camera stays off.
    if (!m_cameraPreview->isCameraEnabled())
        return;
    if (m_cameraMonitor)
        m_cameraMonitor->setCameraRestartRequest(true, true);
}

void VimblyClientMain::openDrawBoard(bool state)
{
    m_drawFlag = state;
    RemoteDrawWindow *overlay = RemoteDrawWindow::instance();
    DrawSuspendBall *ball = DrawSuspendBall::instance();
    if (state)
        overlay->LocalShowDrawBoard(true);
    else
        ball->showBall(false);
    // Once: the ball must open the overlay once per click, however often this runs.
    connect(ball, &DrawSuspendBall::signalLocalShowDraw, overlay, &RemoteDrawWindow::LocalShowDrawBoard,
            Qt::UniqueConnection);
}

void VimblyClientMain::on_btn_draw_clicked()
{
    openDrawBoard(!m_drawFlag);
}
