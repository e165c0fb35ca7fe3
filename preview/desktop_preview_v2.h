#pragma once
// desktop_preview_v2: the live window that shows a receiver's screen as
// decoded video ("VU Rodave"). startPreview asks the receiver, over a new
// command channel, to mirror its screen ("TVMirrorStart"); the receiver then
// streams to the PC's embedded receiver service and the video area shows it.
// Clicks and drags on the window go back as touches (scaled to the
// receiver's 1280 x 720 frame), typing as text and key commands, the
// toolbar's buttons as keys and drawing commands.
//
// Until the first frame the window shows "Loading desktop..."; a loading
// time-out tears the channel down and starts again after a second, twice,
// and the third time-out in a row stops the preview. The receiver's own end
// of the mirroring emits previewStopByServerSignal once and stops.
//
// The main window keeps two: one for the preview, one never shown that holds
// the receiver-camera switch (setCameraEnable). All on the UI thread.

#include "preview/desktop_preview_control.h"

#include <QString>
#include <QWidget>

class DialogPublic;
class MyLineEdit;
class PreviewDrawWidget;
class PreviewSideBar;
class QPushButton;
class QTimer;
class desktop_eventhelper;
class desktop_preview_toolbar;

namespace Ui {
class desktop_preview_v2;
}

class desktop_preview_v2 : public QWidget, public desktop_preview_control {
    Q_OBJECT
public:
    // Time-outs in a row that reconnect; the next one stops the preview.
    static constexpr int kReconnectsAllowed = 2;
    static constexpr int kReconnectDelayMs = 1000;

    explicit desktop_preview_v2(QWidget *parent = nullptr);
    ~desktop_preview_v2() override;

    void startPreview(QString receiverIp, QString localIp, bool hideBars) override;
    void setControlEnabled(bool allowed) override;
    void setServerRotation(int degrees) override;
    void resetServerRotation(int degrees) override;
    void stopPreview() override;
    void setOwner(QWidget *owner) override;
    bool isPreviewing() override;
    void closeDrawByServer() override;
    void showNormal() override;
    HWND winId() override;

    bool setCameraEnable(QString receiverIp, bool on);
    bool isCameraEnabled() const;

    // The parts, for tests and the screenshot window's sizing.
    desktop_preview_toolbar *toolBar() const;
    PreviewDrawWidget *drawLayer() const { return m_drawWidget; }
    QPushButton *arrowButton() const;
    QPushButton *resizeButton() const { return btn_resize; }
    MyLineEdit *textField() const { return m_textField; }
    DialogPublic *messageDialog() const { return m_messageDialog; }
    bool hasChannel() const { return m_channel != nullptr; }
    bool isFullscreen() const { return m_fullscreen; }
    int reconnectCount() const { return m_reconnectCount; }
    bool isLoadingShown() const;

    // The window's size for a primary screen of that size and a rotation.
    static QSize windowSizeFor(const QSize &screen, int rotation);

signals:
    void previewStopByServerSignal();
    void previewVezeRequestAgainSignal();

public slots:
    void closeButtonEvent(bool);
    void toggleFullscreen();
    void showNormalWindow();
    void showToolBar();
    void hideToolBar();
    void showRightMenu();
    void hideRightMenu();
    void onMenuClicked(int code);
    void inputStringEvent(QString text);
    void keySendEvent(int key);
    void SLOT_VideoLoadingStatus(int status);
    void SLOT_VezeRequestAgain();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void openChannel();
    void closeChannel();
    void reconnect();
    void resumeAfterReconnectDelay();
    void updateResizeButton();
    void showMessage(const QString &text);
    void refuse();
    void setTitleButtons();

    Ui::desktop_preview_v2 *ui;
    QWidget *m_owner = nullptr;
    QPushButton *btn_resize = nullptr;
    desktop_eventhelper *m_channel = nullptr;
    bool m_fullscreen = false;
    bool m_barsHidden = false; // the preview offers no toolbar
    bool m_controlAllowed = true;
    DialogPublic *m_messageDialog = nullptr;
    PreviewDrawWidget *m_drawWidget = nullptr;
    MyLineEdit *m_textField = nullptr;
    PreviewSideBar *m_sideBar = nullptr;
    int m_rotation = 0;
    int m_reconnectCount = 0;
    QString m_receiverIp;
    QTimer *m_reconnectTimer = nullptr;
};
