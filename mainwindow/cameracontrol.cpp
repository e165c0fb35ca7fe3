/*
 * Keeps the button's picture, the feed and the requests to the receiver in step. The feed's
 * isCameraEnabled() is the one record of on or off; the class keeps no flag of its own. Switching
 * on runs through setButtonState, the open timer and openFeed, while switching off only sends a
 * request and leaves the closing to feedStopped. The monitor exists only between startMonitor and
 * endMonitor, so requests check it for null.
 */
#include "mainwindow/cameracontrol.h"

#include "kits/logger.h"
#include "platform/osversion.h"
#include "preview/CamereProMonitor.h"
#include "preview/desktop_preview_v2.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

namespace {
const int kCameraOpenDelayMs = 50;
const int kCameraRestartDelayMs = 2000;
} // namespace

CameraControl::CameraControl(QPushButton *button, desktop_preview_v2 *feed, QTimer *openTimer, QTimer *restartTimer,
                             QObject *parent)
    : QObject(parent), m_button(button), m_feed(feed), m_openTimer(openTimer), m_restartTimer(restartTimer)
{
}

CameraControl::~CameraControl()
{
    // The owner's timers and windows may be gone by now: only the monitor ends here.
    if (m_monitor) {
        m_monitor->stopWork();
        delete m_monitor;
    }
}

bool CameraControl::systemSupported()
{
    const platform::OsVersion v = platform::osVersion();
    int major = v.major;
    int minor = v.minor;
    // A program whose manifest names no system is told 6.2 by every later Windows.
    if (major > 6 || (major == 6 && minor > 2)) {
        // Everything above 6.2 is lowered to 6.2, so the test below accepts it: 10.0 becomes 6.2
        // and passes, while 6.1 stays as it is and fails.
        major = 6;
        minor = 2;
    }
    LOG_DEBUG() << "isWin8Up" << " osver.dwMajorVersion " << major << "osver.dwMinorVersion" << minor;
    return major == 6 && minor == 2;
}

void CameraControl::setButtonPicture(const char *picture, bool enabled)
{
    // The selector matches by object name, so the picture shows only on a button named btn_camera.
    m_button->setStyleSheet(
        QStringLiteral("QPushButton#btn_camera{background:none;border-radius:0px;border-image:url(:/res/ui/%1);}")
            .arg(QLatin1String(picture)));
    m_button->setEnabled(enabled);
}

void CameraControl::startMonitor(const QString &ip)
{
    if (m_monitor) {
        m_monitor->stopWork();
        delete m_monitor;
    }
    m_monitor = new CamereProMonitor(ip);
    // Connected before startWork, so that no early report is lost.
    connect(m_monitor, &CamereProMonitor::report_disconnect_signal, this, &CameraControl::feedStopped);
    connect(m_monitor, &CamereProMonitor::report_camera_support_signal, this, &CameraControl::setSupport);
    connect(m_monitor, &CamereProMonitor::report_camera_exit_signal, this, &CameraControl::monitorEnded);
    m_monitor->startWork();
}

void CameraControl::endMonitor()
{
    // Neither timer may act for a receiver that is gone.
    m_openTimer->stop();
    m_restartTimer->stop();
    if (m_monitor) {
        m_monitor->stopWork();
        delete m_monitor;
        // The slots test this pointer before each request, so it must not keep the deleted
        // monitor's address.
        m_monitor = nullptr;
    }
    // The monitor's own report of the stop may never come (no connection):
    // the virtual camera is not left open.
    if (m_feed->isCameraEnabled()) {
        m_feed->setCameraEnable(QString(), false);
        LOG_DEBUG() << "set camera ready:false";
    }
}

void CameraControl::buttonClicked()
{
    // The feed's state lags behind the button: a second click within the 50 ms delay still finds
    // the feed off and starts the timer afresh.
    if (m_feed->isCameraEnabled()) {
        setButtonState(false);
        LOG_DEBUG() << "btn_camera clicked false";
    } else {
        setButtonState(true);
        LOG_DEBUG() << "btn_camera clicked true";
    }
}

void CameraControl::setButtonState(bool on)
{
    if (on) {
        setButtonPicture("ic_camera_open.png", true);
        // Nothing is asked of the receiver yet; openFeed does that once the feed is open.
        m_openTimer->start(kCameraOpenDelayMs);
        return;
    }
    // The feed stays open here until the monitor reports the stop.
    if (m_monitor)
        m_monitor->setCameraRequest(true, false);
    setButtonPicture("ic_camera_close.png", true);
}

void CameraControl::openFeed(const QString &ip)
{
    const bool opened = m_feed->setCameraEnable(ip, true);
    LOG_DEBUG() << "set camera ready:true";
    // The receiver's camera is started only after the feed has opened. On failure the request is
    // for off and the button shows closed but stays enabled, so the user can try again.
    if (opened) {
        if (m_monitor)
            m_monitor->setCameraRequest(true, true);
        return;
    }
    LOG_DEBUG() << "camera open fail";
    emit messageWanted(QString(), QCoreApplication::translate("VimblyClientMain", "camera open fail"));
    if (m_monitor)
        m_monitor->setCameraRequest(true, false);
    setButtonPicture("ic_camera_close.png", true);
}

void CameraControl::feedStopped()
{
    // Also called from monitorEnded; when the feed is already closed, a further call only logs.
    if (m_feed->isCameraEnabled()) {
        m_feed->setCameraEnable(QString(), false);
        LOG_DEBUG() << "set camera ready:false";
    } else {
        LOG_DEBUG() << "camera no running,do nothing";
    }
}

void CameraControl::setSupport(bool support)
{
    if (support) {
        LOG_DEBUG() << "camera is support";
        setButtonPicture("ic_camera_close.png", true);
        emit tooltipShownChanged(false);
        return;
    }
    if (m_feed->isCameraEnabled()) {
        setButtonState(false);
        LOG_DEBUG() << "camera disable, stop camera";
    }
    LOG_DEBUG() << "camera is unsupport";
    // Must follow setButtonState(false), which sets the closed picture and enables the button; in
    // the other order the button would stay clickable.
    setButtonPicture("ic_camera_disable.png", false);
    emit tooltipShownChanged(true);
}

void CameraControl::monitorEnded()
{
    LOG_DEBUG() << "camera thread exit";
    // An ended monitor reports no stop, so its feed is closed here.
    if (m_feed->isCameraEnabled())
        feedStopped();
    // With the feed closed first, setSupport finds it off and sends no stop request to the ended
    // monitor.
    setSupport(false);
}

void CameraControl::feedStalled()
{
    LOG_DEBUG() << "Veze command request again";
    // The feed is not closed here, because restartFeed reads its state to learn whether the camera
    // is still wanted.
    if (m_monitor)
        m_monitor->setCameraRestartRequest(true, false);
    // Another stall during the wait starts the 2000 ms again.
    m_restartTimer->start(kCameraRestartDelayMs);
}

void CameraControl::restartFeed()
{
    LOG_DEBUG() << "Veze command request again slot";
    // Switched off in the meantime: the receiver's camera stays off.
    if (!m_feed->isCameraEnabled())
        return;
    if (m_monitor)
        m_monitor->setCameraRestartRequest(true, true);
}
