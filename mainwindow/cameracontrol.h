#pragma once
// CameraControl: the connected page's camera button and the receiver's camera
// and microphone behind it. The camera monitor asks the receiver to start and
// stop them; the hidden camera window opens and closes the virtual camera feed.
// Switching on: the button, 50 ms, the feed, then the monitor starts the
// camera; switching off: the monitor stops it and its report closes the feed.
// A stalled feed is stopped and, 2000 ms later, started again.
//
// Use (UI thread only; the monitor reports through queued signals):
//   auto *camera = new CameraControl(button, cameraWindow, openTimer, restartTimer, owner);
//   camera->startMonitor(ip);   // on the connected page
//   camera->endMonitor();       // when the receiver is gone
// The two single-shot timers stay the owner's, and so do their timeouts
// (openFeed, restartFeed): this class only arms and stops them.
#include <QObject>
#include <QString>

class CamereProMonitor;
class QPushButton;
class QTimer;
class desktop_preview_v2;

class CameraControl : public QObject {
    Q_OBJECT
public:
    CameraControl(QPushButton *button, desktop_preview_v2 *feed, QTimer *openTimer, QTimer *restartTimer,
                  QObject *parent = nullptr);
    ~CameraControl() override;

    // Whether the receiver's camera may be used: as a program without a
    // manifest sees Windows 8 and later.
    static bool systemSupported();
    CamereProMonitor *monitor() const { return m_monitor; }

    // A new monitor for the receiver at ip, in place of any earlier one.
    void startMonitor(const QString &ip);
    // Ends the monitor and the timers, and closes a feed left open.
    void endMonitor();
    // The button was clicked: the feed's state flips.
    void buttonClicked();
    void setButtonState(bool on);
    // The open timer ran out: the feed opens for the receiver at ip and its camera starts.
    void openFeed(const QString &ip);
    // The receiver's camera stopped.
    void feedStopped();
    // The receiver has a camera (or has none).
    void setSupport(bool support);
    // The monitor's thread ended.
    void monitorEnded();
    // The feed stalled; the restart timer starts it again.
    void feedStalled();
    void restartFeed();

signals:
    void messageWanted(QString title, QString text);
    // The button's tip shows only while the receiver has no camera.
    void tooltipShownChanged(bool shown);

private:
    void setButtonPicture(const char *picture, bool enabled);

    QPushButton *m_button;
    desktop_preview_v2 *m_feed;
    QTimer *m_openTimer;
    QTimer *m_restartTimer;
    CamereProMonitor *m_monitor = nullptr;
};
