#include "preview/desktop_preview_v2.h"

#include "ui_desktop_preview_v2.h"

#include "kits/logger.h"
#include "platform/display.h"
#include "platform/windowstate.h"
#include "preview/PreviewDrawWidget.h"
#include "preview/VideoPreviewServer.h"
#include "preview/desktop_eventhelper.h"
#include "preview/desktop_preview_toolbar.h"
#include "preview/previewsidebar.h"
#include "widgets/MyLineEdit.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>

desktop_preview_v2::desktop_preview_v2(QWidget *parent) : PreviewWindowBase(parent), ui(new Ui::desktop_preview_v2)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags());
    addCommonParts(ui->imageLabel);
    m_textField->setFocusPolicy(Qt::WheelFocus);

    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &desktop_preview_v2::resumeAfterReconnectDelay);
    m_leaveTimer = new QTimer(this);
    m_leaveTimer->setSingleShot(true);
    connect(m_leaveTimer, &QTimer::timeout, this, &desktop_preview_v2::stepLeavingFullscreen);

    showNormalWindow();

    connect(ui->imageLabel, &VideoPreview::VideoLoadingStatus, this, &desktop_preview_v2::SLOT_VideoLoadingStatus);
    connect(ui->imageLabel, &VideoPreview::VezeRequestAgain, this, &desktop_preview_v2::SLOT_VezeRequestAgain);
}

desktop_preview_v2::~desktop_preview_v2()
{
    LOG_DEBUG() << "desktop_preview_v2::~desktop_preview_v2";
    // No worker thread is left running behind a window that is gone.
    closeChannel();
    if (!m_receiverIp.isEmpty() && isVisible())
        VideoPreviewServer::instance()->setPreviewPeer(QString());
    disconnect(ui->imageLabel, nullptr, this, nullptr);
    ui->imageLabel->setPlaying(false);
    delete ui->imageLabel;
    m_textField = nullptr; // it lived on the video area
    delete ui;
}

// ---- the preview control interface

void desktop_preview_v2::startPreview(QString receiverIp, QString localIp, bool hideBars)
{
    setWindowFlag(Qt::FramelessWindowHint, false);
    // A new preview gets its reconnects anew, and no earlier one is pending.
    m_reconnectTimer->stop();
    m_reconnectCount = 0;
    m_receiverIp = receiverIp;
    VideoPreviewServer::instance()->setPreviewPeer(receiverIp);
    ui->imageLabel->setPlaying(true);
    if (!m_channel)
        openChannel(m_receiverIp);
    m_channel->sendStartTvMirror();
    showStarted(receiverIp, localIp);
    m_barsHidden = hideBars;
    if (hideBars) {
        m_sideBar->toolbar()->hide();
        m_sideBar->arrow()->hide();
    } else {
        m_sideBar->arrow()->show();
        m_sideBar->toolbar()->hide();
    }
    LOG_DEBUG() << "desktop_preview_v2::startPreview" << " ip:" << receiverIp;
}

void desktop_preview_v2::resetServerRotation(int) {}

void desktop_preview_v2::stopPreview()
{
    m_reconnectTimer->stop();
    stopLeavingFullscreen();
    ui->imageLabel->setPlaying(false);
    if (m_channel)
        m_channel->sendStopTvMirror();
    closeChannel();
    m_drawWidget->clearAndDetach();
    if (!m_receiverIp.isEmpty())
        VideoPreviewServer::instance()->setPreviewPeer(QString());
    m_sideBar->toolbar()->setDrawChecked(PreviewMenuDrawOff);
    hide();
    LOG_DEBUG() << "desktop_preview_v2::stopPreview" << " over";
}

bool desktop_preview_v2::isPreviewing() { return isVisible(); }

bool desktop_preview_v2::setCameraEnable(QString receiverIp, bool on)
{
    return ui->imageLabel->setCameraEnable(receiverIp, on);
}

bool desktop_preview_v2::isCameraEnabled() const { return ui->imageLabel->isCameraEnabled(); }

bool desktop_preview_v2::isLoadingShown() const { return ui->mLoadingLabel->isVisible(); }

// ---- loading and reconnecting

void desktop_preview_v2::SLOT_VideoLoadingStatus(int status)
{
    LOG_DEBUG() << "Preview loading status: " << status;
    switch (status) {
    case 0:
        ui->mLoadingLabel->hide();
        reconnect();
        break;
    case 1:
        ui->mLoadingLabel->show();
        break;
    case 2:
        // Video came: later time-outs get their reconnects again.
        m_reconnectCount = 0;
        ui->mLoadingLabel->hide();
        break;
    case 3:
        ui->mLoadingLabel->hide();
        break;
    case 4:
        // Only a running preview is stopped by the receiver; its answer to
        // our own stop (or another window's end) is no news to the user.
        if (!isVisible()) {
            LOG_DEBUG() << "desktop_preview_v2: the receiver ended a preview that is not shown";
            break;
        }
        emit previewStopByServerSignal();
        stopPreview();
        break;
    default:
        break;
    }
}

void desktop_preview_v2::reconnect()
{
    ++m_reconnectCount;
    LOG_DEBUG() << "desktop_preview_v2::reconnect" << m_reconnectCount;
    if (!isVisible())
        return;
    if (m_reconnectCount > kReconnectsAllowed) {
        LOG_DEBUG() << "desktop_preview_v2::reconnect" << "reconnect count is 3,stopPreview!";
        stopPreview();
        return;
    }
    ui->imageLabel->setPlaying(false);
    closeChannel();
    // The pause runs on a timer so that the window keeps answering.
    m_reconnectTimer->start(kReconnectDelayMs);
}

void desktop_preview_v2::resumeAfterReconnectDelay()
{
    if (!isVisible())
        return;
    if (!m_channel)
        openChannel(m_receiverIp);
    ui->imageLabel->setPlaying(true);
    m_channel->sendStartTvMirror();
}

void desktop_preview_v2::SLOT_VezeRequestAgain() { emit previewVezeRequestAgainSignal(); }

// ---- pointer

void desktop_preview_v2::mouseReleaseEvent(QMouseEvent *event)
{
    PreviewWindowBase::mouseReleaseEvent(event);
    if (m_textField->isVisible())
        m_textField->setFocus();
}

// ---- sizes

void desktop_preview_v2::showNormalWindow() { placeNormally(); }

namespace {
constexpr int kLeaveFirstStepMs = 100;
constexpr int kLeavePollMs = 50;
// How long a step waits for the window manager before it goes on anyway.
constexpr int kLeaveWaitMs = 5000;
} // namespace

void desktop_preview_v2::toggleFullscreen()
{
    stopLeavingFullscreen();
    if (m_fullscreen) {
        setWindowFlag(Qt::FramelessWindowHint, false);
        m_fullscreen = false;
        m_leaveStage = LeaveWaitShown;
        m_leaveWaited.start();
        m_leaveTimer->start(kLeaveFirstStepMs);
        QWidget::showNormal();
    } else {
        m_fullscreen = true;
        setWindowFlag(Qt::FramelessWindowHint, true);
        const QRect screen = primaryScreenGeometry();
        move(0, 0);
        resize(screen.width(), screen.height() + 1);
        LOG_DEBUG() << "iTitleBarHeight" << style()->pixelMetric(QStyle::PM_TitleBarHeight);
        LOG_DEBUG() << " QApplication::desktop()->screenGeometry().width() " << screen.width();
        LOG_DEBUG() << " QApplication::desktop()->screenGeometry().height() " << screen.height();
        QWidget::showNormal();
        m_leaveStage = EnterWaitPlaced;
        m_leaveWaited.start();
        m_leaveTimer->start(kLeavePollMs);
    }
    updateResizeButton();
}

void desktop_preview_v2::stopLeavingFullscreen()
{
    m_leaveTimer->stop();
    m_leaveStage = LeaveDone;
}

void desktop_preview_v2::stepLeavingFullscreen()
{
    // Stopped or closed meanwhile: nothing to show again.
    if (!isVisible()) {
        stopLeavingFullscreen();
        return;
    }
    const HWND window = HWND(QWidget::winId());
    const bool waitedEnough = m_leaveWaited.elapsed() > kLeaveWaitMs;
    switch (m_leaveStage) {
    case LeaveDone:
        return;
    case EnterWaitPlaced: {
        const QRect screen = primaryScreenGeometry();
        const QRect target(0, 0, screen.width(), screen.height() + 1);
        if (waitedEnough || (platform::isWindowShown(window) && platform::windowRect(window) == target)) {
            stopLeavingFullscreen();
            return;
        }
        if (platform::isWindowShown(window)) {
            // Qt may still believe the window is there and send nothing.
            if (geometry() == target)
                setGeometry(target.adjusted(0, 0, 0, -1));
            setGeometry(target);
        }
        m_leaveTimer->start(kLeavePollMs);
        return;
    }
    case LeaveWaitShown:
        // Taking the frame back unmapped the window; a window manager maps
        // it again when it has framed it, and minimising before that is lost.
        if (!platform::isWindowShown(window) && !waitedEnough) {
            m_leaveTimer->start(kLeavePollMs);
            return;
        }
        showNormalWindow();
        showMinimized();
        if (!platform::windowManagerRunning()) {
            // Nobody iconifies: the window never left the screen.
            QWidget::showNormal();
            stopLeavingFullscreen();
            return;
        }
        m_leaveStage = LeaveWaitIconic;
        m_leaveWaited.start();
        m_leaveTimer->start(kLeavePollMs);
        return;
    case LeaveWaitIconic:
        // Shown normal before the window manager iconified the window, it
        // would iconify it afterwards and leave it so.
        if (platform::isWindowShown(window) && !waitedEnough) {
            m_leaveTimer->start(kLeavePollMs);
            return;
        }
        QWidget::showNormal();
        stopLeavingFullscreen();
        return;
    }
}

void desktop_preview_v2::resizeEvent(QResizeEvent *event)
{
    LOG_DEBUG() << "desktop_preview_v2::resizeEvent";
    ui->mLoadingLabel->resize(size());
    PreviewWindowBase::resizeEvent(event);
}
