#pragma once
// desktop_preview: the screenshot window, which shows the screen of a
// receiver without the second-generation preview as still pictures. The
// fetcher (ImageLoader) asks the receiver for them over UDP, about five a
// second at most; each whole one replaces the last. The receiver is never
// asked to start or stop anything: "Loading..." stays until the first
// picture, and comes back at every stop. Clicks, drags, keys, typed text,
// the toolbar and drawings go back through a command channel on the
// receiver's text port, as in the live window.
//
// Pictures are decoded by screenshotimage.h (JPEG and PNG only, size-capped);
// bytes that do not decode leave the picture shown as it is.
// All on the UI thread.

#include "preview/desktop_preview_control.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QWidget>

class DialogPublic;
class ImageLoader;
class MyLineEdit;
class PreviewDrawWidget;
class QLabel;
class PreviewSideBar;
class QPushButton;
class desktop_eventhelper;
class desktop_preview_toolbar;

namespace Ui {
class desktop_preview;
}

class desktop_preview : public QWidget, public desktop_preview_control {
    Q_OBJECT
public:
    static constexpr int kRotationResizeAgainMs = 1000;

    explicit desktop_preview(QWidget *parent = nullptr);
    ~desktop_preview() override;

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

    // Shows one picture the fetcher delivered; returns whether it was shown.
    bool showImage(QByteArray picture);

    // The parts, for tests.
    QLabel *imageLabel() const;
    desktop_preview_toolbar *toolBar() const;
    PreviewDrawWidget *drawLayer() const { return m_drawWidget; }
    QPushButton *arrowButton() const;
    QPushButton *resizeButton() const { return btn_resize; }
    MyLineEdit *textField() const { return m_textField; }
    DialogPublic *messageDialog() const { return m_messageDialog; }
    bool hasChannel() const { return m_channel != nullptr; }
    bool isFullscreen() const { return m_fullscreen; }
    QSize pictureSize() const { return m_pictureSize; }

signals:
    // Kept for the main window's wiring; a screenshot preview is never ended
    // by the receiver, so it is never emitted.
    void previewStopByServerSignal();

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

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void stopLoader();
    void closeChannel();
    void updateResizeButton();
    void showMessage(const QString &text);
    void refuse();
    void setTitleButtons();

    Ui::desktop_preview *ui;
    QWidget *m_owner = nullptr;
    QPushButton *btn_resize = nullptr;
    ImageLoader *m_loader = nullptr;
    int m_loaderGeneration = 0; // pictures of a fetcher already stopped are not shown
    desktop_eventhelper *m_channel = nullptr;
    bool m_fullscreen = false;
    bool m_controlAllowed = true;
    DialogPublic *m_messageDialog = nullptr;
    PreviewDrawWidget *m_drawWidget = nullptr;
    MyLineEdit *m_textField = nullptr;
    PreviewSideBar *m_sideBar = nullptr;
    int m_rotation = 0;
    QSize m_pictureSize{-1, -1};
};
